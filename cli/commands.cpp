/*
 * Takes the arguments after the program's name, finds the command and runs it, returning the exit
 * code. Run is the entry: batch goes its own way at once, while for the rest help and version are
 * looked for first, then the line is split and the thread option taken out before the command sees
 * its options. Decode, Extract and Info live here, and the others are called from their own files.
 * Decode, extract and finish run inside WatchingSignals, which turns a signal into a failure.
 * Commands check their command line before they touch files, so a usage error leaves the disk as
 * it was.
 */
#include "cli/commands.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>

#include "app/extraction.h"
#include "app/offscreen_window.h"
#include "app/session.h"
#include "base/worker_pool.h"
#include "imaging/decoder_registry.h"
#include "imaging/image_store.h"
#include "imaging/standard_decoders.h"
#include "render/render_device.h"
#include "cli/arguments.h"
#include "cli/batch_command.h"
#include "cli/finish_command.h"
#include "cli/material_options.h"
#include "cli/job_commands.h"
#include "cli/projective_commands.h"
#include "cli/signal_watch.h"
#include "cli/thread_option.h"
#include "saving/bmp_writer.h"
#include "saving/temporary_name.h"

namespace texcut::cli {

namespace {

// Printed as it stands: nothing builds it from the option tables or the limits in the code, so a
// new option or a changed range has to be written here as well.
constexpr const char* kUsage =
    "Usage: texcut-cli COMMAND [ARGUMENTS]\n"
    "Cuts textures out of photographs, without a window.\n"
    "\n"
    "Commands:\n"
    "  extract IN OUT.bmp [--size N] [--corners X1,Y1,X2,Y2,X3,Y3,X4,Y4] [--texture WxH]\n"
    "                      cut the region marked by four corners out of IN and\n"
    "                      write it as an N x N 24-bit BMP file. Corners are\n"
    "                      P1 top left, P2 top right, P3 bottom right, P4 bottom\n"
    "                      left, in pixels of the N x N square the picture is\n"
    "                      stretched over, each 0 to N. N is 64, 128, ..., 4096\n"
    "                      (default 256); the default corners are the centred\n"
    "                      square of half the edge. --texture sets the size the\n"
    "                      picture is resampled to first (default: the largest\n"
    "                      texture, see info)\n"
    "  extract IN OUT --mapping projective [--corners X1,Y1,...,X4,Y4]\n"
    "          [--size N|WxH|Wx|xH] [--aspect auto|square|RATIO]\n"
    "          [--orient exif|none] [--color srgb|none]\n"
    "          [--light flat|keep-colour] [--light-scale PX] [--tile] [MAPS]\n"
    "                      the true perspective cut: corners are real numbers in\n"
    "                      picture pixels ((0,0) is the top-left corner of the\n"
    "                      picture; default: the centred half), the output any\n"
    "                      size from 1 to 16384 a side (default 256). With\n"
    "                      --aspect, N is the longer side and the other follows:\n"
    "                      auto estimates the surface's width : height from the\n"
    "                      corners, RATIO is a number or W:H. OUT ends in .bmp,\n"
    "                      .png, .tga, .exr or .dds, which chooses the format. IN may also be\n"
    "                      HEIC, AVIF, WebP or JPEG XL; it is turned upright by\n"
    "                      its EXIF orientation and converted from its colour\n"
    "                      profile to sRGB unless --orient none or --color none\n"
    "                      keeps the stored pixels. --light, --tile and MAPS\n"
    "                      finish the cut as finish does\n"
    "          [--lens none|auto|fit|ptlens:A,B,C|poly3:K|poly5:K1,K2]\n"
    "          [--lines X,Y,X,Y,...[;X,Y,...]]\n"
    "                      the lens, so that straight edges come out straight\n"
    "          [--filter clamped|lanczos3|mitchell]\n"
    "                      the resampling filter: clamped (default) does not\n"
    "                      ring along high-contrast edges (grout, mortar, text)\n"
    "                      and is nearly as sharp as lanczos3, the sharpest,\n"
    "                      which rings; mitchell is softer and does not ring\n"
    "  extract ... --write-job FILE\n"
    "                      also write the cut's corner file (NAME.texcut.json):\n"
    "                      picture, its SHA-256, corners, mapping, size, output\n"
    "  extract --job FILE [OUT] [--size ...] [--mapping ...] [--aspect ...]\n"
    "          [--corners ...] [--texture ...] [--light ...] [--light-scale PX]\n"
    "          [--filter ...]\n"
    "          [--strict] [--write-job FILE]\n"
    "                      make the cut a corner file describes again, the\n"
    "                      options given replacing its own; a picture changed\n"
    "                      since is a warning, an error with --strict\n"
    "  batch JOBS [--jobs N] [--memory SIZE] [--report FILE] [--quiet] [--force]\n"
    "        [--strict] [--shard K/N]\n"
    "                      make many cuts: JOBS is a JSON Lines file of corner\n"
    "                      files, a folder of .texcut.json files or - for\n"
    "                      standard input (texcut-cli batch --help)\n"
    "  finish IN OUT [--light flat|keep-colour] [--light-scale PX] [--tile]\n"
    "          [--size N|WxH] [MAPS]\n"
    "                      even the light of a texture file: its large-scale\n"
    "                      light (gradients, vignetting, shadows) is divided out\n"
    "                      in linear light, fine detail kept; flat takes a\n"
    "                      colour cast that varies across it out too,\n"
    "                      keep-colour leaves the colours. Variation larger than\n"
    "                      PX pixels counts as light (default: a quarter of the\n"
    "                      shorter side). --tile makes it tile seamlessly (a\n"
    "                      resample to whole periods is said on standard error);\n"
    "                      --size resamples the tile. IN is any picture\n"
    "                      texcut-cli reads, OUT ends in .bmp, .png, .tga, .exr\n"
    "                      (half float, linear light) or .dds (BC1, mips)\n"
    "  MAPS: --maps height,normal,ao [--normal-y up|down] [--height-strength X]\n"
    "        [--normal-strength X] [--ao-strength X] [--depth 8|16]\n"
    "        [--material NAME.gltf]\n"
    "                      beside NAME.EXT write NAME_height.EXT (16-bit in PNG),\n"
    "                      NAME_normal.EXT (green up unless down) and NAME_ao.EXT,\n"
    "                      wrapping around when tiled; --depth sets the bits of\n"
    "                      every PNG; --material writes a glTF material binding\n"
    "                      them (PNG only). All the files are written or none\n"
    "  measure IN [--corners X1,Y1,...,X4,Y4] [--orient exif|none]\n"
    "          [--lens ... [--lines ...]]\n"
    "                      print the surface's estimated aspect, the camera's\n"
    "                      focal length and the largest useful output size\n"
    "  decode IN OUT.bmp   load a picture (BMP, ICO, TGA, TIFF, PNG, JPEG) and\n"
    "                      write it at its own size as a 24-bit BMP file;\n"
    "                      an icon's transparent parts become black\n"
    "  info                show what the renderer offers\n"
    "\n"
    "Options:\n"
    "  --threads N         decode, extract, finish and batch: use N threads at most\n"
    "                      (default: TEXCUT_THREADS, else one per core the\n"
    "                      process may run on, which taskset can limit)\n"
    "  -h, --help          show this help and exit\n"
    "  --version           show the version and exit\n"
    "\n"
    "Exit status: 0 on success, 1 when the job failed, 2 on a wrong command line.\n";

int Decode(const Arguments& a, std::ostream& err) {
  // Run has taken --threads out by now, so whatever is still here doesn't belong to decode.
  if (!a.options.empty()) return UsageError(err, "decode takes no options");
  if (a.operands.size() != 2) return UsageError(err, "decode needs IN and OUT.bmp");
  const std::string& in = a.operands[0];
  const std::string& out = a.operands[1];
  // Comes before the loader because it can name the system's reason, such as a missing file, where
  // a failed load gives just a null picture.
  if (!CheckReadable(in, err)) return kExitFailure;
  RemoveDeadTemporaries(FolderOf(out));

  DecoderRegistry registry;
  ImageStore store(registry);
  RegisterStandardDecoders(registry);
  SourceHandle picture = store.LoadPicture(1, in.c_str());
  if (picture == nullptr) return Failure(err, "can't load image '" + in + "'");
  // Owns the flattened icon. It is declared outside the branch because picture, and the view made
  // from it, point into it until the file is written.
  std::unique_ptr<SourceImage> flattened;
  if (picture->kind() == SourceKind::kIcon) {
    flattened = FlattenOverBlack(*picture);
    if (!flattened) return Failure(err, "not enough memory for '" + in + "'");
    picture = flattened.get();
  }
  // Rows follow each other without padding at 4 bytes a pixel, so a picture 100 pixels wide has a
  // stride of 400 bytes. The width is widened before the multiplication, so that a very wide
  // picture can't overflow 32 bits.
  const SurfaceView view{reinterpret_cast<const std::uint8_t*>(picture->pixels()),
                         picture->width(), picture->height(),
                         static_cast<std::ptrdiff_t>(picture->width()) * 4, picture->depth(), {}};
  // Cleared so that the message can't show the reason of some earlier call; a failure that sets no
  // errno is reported as EIO.
  errno = 0;
  if (!WriteSurfaceBmp(view, out.c_str())) {
    return Failure(err, "can't write '" + out + "': " + std::strerror(errno != 0 ? errno : EIO));
  }
  return kExitOk;
}

int Extract(const Arguments& a, std::ostream& err) {
  // The checks down to the operands refuse options that Split knows but this cut would ignore, so
  // that nobody takes them to have had an effect. The first one found is named in the message.
  if (a.options.count("--aspect")) return UsageError(err, "--aspect needs --mapping projective");
  // The classic cut writes its BMP straight from the renderer's surface.
  for (const char* finishing : {"--light", "--light-scale", "--tile"}) {
    if (a.options.count(finishing)) {
      return UsageError(err, std::string(finishing) + " needs --mapping projective");
    }
  }
  for (const char* maps : kMaterialOptionNames) {
    if (a.options.count(maps)) return UsageError(err, std::string(maps) + " needs --mapping projective");
  }
  for (const char* photo : {"--orient", "--color", "--lens", "--lines", "--filter"}) {
    if (a.options.count(photo)) return UsageError(err, std::string(photo) + " needs --mapping projective");
  }
  if (a.operands.size() != 2) return UsageError(err, "extract needs IN and OUT.bmp");
  ExtractionJob job;
  job.input = a.operands[0];
  job.output = a.operands[1];
  // Has to be read before the corners, whose upper limit is this size: 300 is refused with --size
  // 256 and accepted with --size 512.
  if (auto it = a.options.find("--size"); it != a.options.end()) {
    const auto n = ParseInt(it->second);
    if (!n || !IsTextureSize(*n)) {
      return UsageError(err, "invalid size '" + it->second +
                                 "': use 64, 128, 256, 512, 1024, 2048 or 4096");
    }
    job.size = *n;
  }
  if (auto it = a.options.find("--corners"); it != a.options.end()) {
    std::vector<std::int32_t> v;
    std::stringstream list(it->second);
    std::string item;
    bool ok = true;
    while (std::getline(list, item, ',')) {
      const auto n = ParseInt(item);
      // A bad item clears ok for good, but the loop goes on. Both ends are allowed, since a corner
      // may lie on the far edge of the square.
      ok = ok && n && *n >= 0 && *n <= job.size;
      if (n) v.push_back(*n);
    }
    // getline gives no empty item after a last comma, so "1,2,3,4,5,6,7,8," would pass as eight
    // numbers without the third test. An empty text has no numbers and is caught by the count,
    // before back() is asked for its last character. An empty item in the middle is refused by
    // ParseInt.
    if (!ok || v.size() != 8 || it->second.back() == ',') {
      return UsageError(err, "invalid corners '" + it->second + "': give eight whole numbers " +
                                 "X1,Y1,X2,Y2,X3,Y3,X4,Y4, each 0 to " + std::to_string(job.size));
    }
    // Pairs the eight numbers as x and y in the order given: top left, top right, bottom right,
    // bottom left.
    job.corners = CornerSet{{v[0], v[1]}, {v[2], v[3]}, {v[4], v[5]}, {v[6], v[7]}};
  }
  if (auto it = a.options.find("--texture"); it != a.options.end()) {
    // The same limit goes to the parser and to the message, so the range named is the one that was
    // tested.
    const auto max = static_cast<std::int32_t>(RenderDevice::kMaxTextureSide);
    const auto size = ParseTextureSize(it->second, max);
    if (!size) return TextureSizeError(err, it->second, max);
    job.texture = TextureDimensions{size->first, size->second};
  }
  // From here on the disk is touched. The input is tried first, so a wrong path ends the command
  // before anything beside the output is removed.
  if (!CheckReadable(job.input, err)) return kExitFailure;
  RemoveDeadTemporaries(FolderOf(job.output));

  int write_error = 0;
  // Each failure gets a message of its own but the same exit code. write_error is read just for a
  // failed write, where it gives the system's reason.
  switch (RunExtraction(job, &write_error)) {
    case ExtractionStatus::kOk: return kExitOk;
    case ExtractionStatus::kNoBackBuffer:
      return Failure(err, "can't create the " + std::to_string(job.size) + "x" +
                              std::to_string(job.size) + " surface (use a smaller size)");
    case ExtractionStatus::kCannotLoad: return Failure(err, "can't load image '" + job.input + "'");
    case ExtractionStatus::kCannotRender: return Failure(err, "rendering failed");
    case ExtractionStatus::kCannotWrite:
      return Failure(err, "can't write '" + job.output + "': " + std::strerror(write_error));
  }
  // Reached only by a status outside the named ones; it fails rather than passing for success.
  return kExitFailure;
}

int Info(const Arguments& a, std::ostream& out, std::ostream& err) {
  if (!a.options.empty() || !a.operands.empty()) return UsageError(err, "info takes no arguments");
  OffscreenWindow window;  // outlives the session, which talks to it until the end
  Session session;
  // The smallest size will do, as nothing is drawn and just the device's limits are asked for.
  if (!OpenEditorSurface(session, window, kMinTextureSize)) {
    return Failure(err, "can't create a display surface");
  }
  session.renderer().BeginQuadScene();
  // Asked for between Begin and End, but tested after the scene has been ended, so the two calls
  // stay paired even when there is no device.
  RenderDevice* device = session.renderer().device();
  session.renderer().EndQuadScene();
  if (device == nullptr) return Failure(err, "no render device");
  const DeviceCaps caps = device->GetCaps();
  out << "max texture size: " << caps.max_texture_width << "x" << caps.max_texture_height << "\n";
  return kExitOk;
}

// Runs a command that writes files with SIGINT, SIGTERM and SIGPIPE
// watched from before its first thread: they no longer end the process
// while a temporary file is there. A run a signal came to fails.
int WatchingSignals(const std::function<int(StopRequest)>& command, std::ostream& err) {
  // Declared before the command runs and destroyed after it returns: the stop request handed over
  // points into it.
  SignalWatch watch;
  const int code = command(StopRequest(&watch.stop()));
  const int signal = watch.signal();
  // No signal came, so the command's own result stands.
  if (signal == 0) return code;
  err << kProgram << ": " << (signal == SIGTERM ? "terminated" : "interrupted")
      << ": no file is left half written\n";
  // A command that completed in spite of the signal still fails, so that a script doesn't go on as
  // if nothing had happened. A code that already tells of an error is kept: 2 stays 2.
  return code == kExitOk ? kExitFailure : code;
}

}  // namespace

// Gives the exit code rather than ending the process, and writes to the streams passed in. Just
// the batch command is also handed standard input.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // The batch command has a command line of its own, help included.
  if (!args.empty() && args.front() == "batch") {
    SignalWatch watch;  // before the command starts any thread
    // The word "batch" is dropped, and the rest goes unsplit to the batch's own parser, which has
    // short options such as -j that Split would refuse.
    return Batch(std::vector<std::string>(args.begin() + 1, args.end()), std::cin, out, err, watch);
  }
  // Help and version win wherever they stand, as in most tools.
  for (const std::string& a : args) {
    // What follows "--" is an operand, so a file named "--help" can be given after it.
    if (a == "--") break;
    // Looked for before splitting, so help is shown even when the rest of the line is wrong, and
    // also where the word stands in the place of an option's value.
    if (a == "-h" || a == "--help") {
      out << kUsage;
      return kExitOk;
    }
    if (a == "--version") {
      out << kProgram << " " << TEXCUT_VERSION << "\n";
      return kExitOk;
    }
  }
  int code = kExitUsage;
  std::optional<Arguments> parsed = Split(args, err, code);
  if (!parsed) return code;
  if (parsed->operands.empty()) return UsageError(err, "no command given");
  // The first operand, not the first argument: options may stand before the command, as in
  // "--threads 2 decode IN OUT.bmp". It is taken off the list so that the command counts just its
  // own operands.
  const std::string command = parsed->operands.front();
  parsed->operands.erase(parsed->operands.begin());
  // The commands that decode or cut take the pool's size; the others
  // refuse --threads as any option they do not know.
  std::optional<WorkerPool> pool;
  if (command == "decode" || command == "extract" || command == "finish") {
    std::optional<std::string> threads;
    if (auto it = parsed->options.find("--threads"); it != parsed->options.end()) {
      threads = it->second;
      // Taken out after its value has been copied; left in, it would make decode refuse the line,
      // as decode accepts no options.
      parsed->options.erase(it);
    }
    const std::optional<int> chosen = ChosenThreads(threads, err, code);
    if (!chosen) return code;
    // Held in a variable of the whole function, so the pool outlives the command run below, though
    // no command is passed it.
    pool.emplace(*chosen);
  }
  if (command == "decode") return WatchingSignals([&](StopRequest) { return Decode(*parsed, err); }, err);
  if (command == "extract") {
    // Empty until the watch exists. The lambda below refers to this variable and doesn't copy it,
    // so it sees the request stored here later.
    StopRequest stop;
    // Takes its arguments by value, because it removes --mapping from them and the caller's set
    // has to stay as it was.
    const auto extract = [&](Arguments plain) {
      const auto mapping = plain.options.find("--mapping");
      if (mapping == plain.options.end()) return Extract(plain, err);
      // Copied before the erase, which ends the life of the text the iterator points to. The
      // option is removed because the value has done its work once the kind of cut is chosen.
      const std::string value = mapping->second;
      plain.options.erase(mapping);
      if (value == "projective") return ProjectiveExtract(plain, err, stop);
      // Naming "classic" does the same as leaving --mapping out.
      if (value == "classic") return Extract(plain, err);
      return UsageError(err, "invalid mapping '" + value + "': use classic or projective");
    };
    return WatchingSignals(
        [&](StopRequest watched) {
          // Has to come before either call below, or a projective cut would start with the empty
          // request and not learn of a signal.
          stop = watched;
          // A cut from a corner file is given the same lambda, so the choice between classic and
          // projective is made in one place for both ways in.
          if (UsesCornerFile(*parsed)) return ExtractWithCornerFile(*parsed, err, extract, stop);
          return extract(*parsed);
        },
        err);
  }
  if (command == "finish") {
    return WatchingSignals([&](StopRequest stop) { return FinishCommand(*parsed, err, stop); }, err);
  }
  // Measure and info print to out and are run without the watch, so a signal acts on them in the
  // usual way.
  if (command == "measure") return Measure(*parsed, out, err);
  if (command == "info") return Info(*parsed, out, err);
  // Reached when no name matched. The options have been split by then, so a wrong option is
  // reported before a wrong command.
  return UsageError(err, "unknown command '" + command + "'");
}

}  // namespace texcut::cli
