#include "saving/exr_writer.h"

#include <exception>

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
    for (int c = 0; c < planes.channels; ++c) {
      header.channels().insert(names[c], Imf::Channel(Imf::HALF));
      // The library turns the floats into halves as it writes them.
      frame.insert(names[c], Imf::Slice(Imf::FLOAT, const_cast<char*>(reinterpret_cast<const char*>(planes.plane[c])),
                                        sizeof(float), sizeof(float) * static_cast<std::size_t>(planes.width)));
    }
    Imf::StdOSStream stream;
    {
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
