/*
 * Converts float planes to half floats and has OpenEXR compress them into a memory stream, whose
 * bytes WriteExr then puts on disk through AtomicFile. Encoding comes first, so planes that cannot
 * be encoded leave the target alone. Standard exceptions from the library end inside EncodeExr and
 * become a false result with a message.
 */
#include "saving/exr_writer.h"

#include <exception>

#include <Imath/half.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfStdIO.h>

#include "saving/atomic_file.h"

namespace texcut {

namespace {

bool Fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

}  // namespace

bool EncodeExr(const FloatPlanes& planes, std::vector<std::uint8_t>& bytes, std::string* error) {
  if (planes.width <= 0 || planes.height <= 0 || (planes.channels != 1 && planes.channels != 3))
    return Fail(error, "an EXR file takes 1 or 3 planes of a positive size");
  static const char* const kColour[3] = {"R", "G", "B"};
  static const char* const kGrey[1] = {"Y"};
  const char* const* names = planes.channels == 3 ? kColour : kGrey;
  try {
    Imf::Header header(planes.width, planes.height);
    header.compression() = Imf::ZIP_COMPRESSION;
    Imf::FrameBuffer frame;
    const std::size_t n = static_cast<std::size_t>(planes.width) * planes.height;
    // The frame buffer only points into these arrays, so they must outlive writePixels.
    std::vector<half> halves[3];
    for (int c = 0; c < planes.channels; ++c) {
      header.channels().insert(names[c], Imf::Channel(Imf::HALF));
      halves[c].assign(planes.plane[c], planes.plane[c] + n);  // rounded to nearest
      // Both strides are in bytes: at width 4 a sample takes 2 and a row 8.
      frame.insert(names[c], Imf::Slice(Imf::HALF, reinterpret_cast<char*>(halves[c].data()), sizeof(half),
                                        sizeof(half) * static_cast<std::size_t>(planes.width)));
    }
    Imf::StdOSStream stream;
    {
      // The enclosing block ends the file's life before the stream is read, because its destructor
      // completes the table of line offsets near the start of the data.
      Imf::OutputFile file(stream, header);
      file.setFrameBuffer(frame);
      file.writePixels(planes.height);
    }
    const std::string data = stream.str();
    bytes.assign(data.begin(), data.end());
    return true;
  } catch (const std::exception& e) {
    return Fail(error, std::string("can't encode EXR: ") + e.what());
  }
}

bool WriteExr(const FloatPlanes& planes, const char* path, std::string* error) {
  std::vector<std::uint8_t> bytes;
  if (!EncodeExr(planes, bytes, error)) return false;
  AtomicFile file;
  if (!file.Open(path) || !file.Write(bytes.data(), bytes.size()) || !file.Commit())
    return Fail(error, file.error());
  return true;
}

}  // namespace texcut
