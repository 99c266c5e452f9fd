#include "cli/commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <ostream>

#include "imaging/decoder_registry.h"
#include "imaging/image_store.h"
#include "imaging/standard_decoders.h"
#include "saving/bmp_writer.h"

namespace texcut::cli {

namespace {

constexpr const char* kProgram = "texcut-cli";

constexpr const char* kUsage =
    "Usage: texcut-cli COMMAND [ARGUMENTS]\n"
    "Cuts square textures out of photographs, without a window.\n"
    "\n"
    "Commands:\n"
    "  decode IN OUT.bmp   load a picture (BMP, ICO, TGA, TIFF, PNG, JPEG) and\n"
    "                      write it at its own size as a 24-bit BMP file;\n"
    "                      an icon's transparent parts become black\n"
    "\n"
    "Options:\n"
    "  -h, --help          show this help and exit\n"
    "  --version           show the version and exit\n"
    "\n"
    "Exit status: 0 on success, 1 when the job failed, 2 on a wrong command line.\n";

int UsageError(std::ostream& err, const std::string& message) {
  err << kProgram << ": " << message << "\n"
      << "Try '" << kProgram << " --help' for more information.\n";
  return kExitUsage;
}

int Decode(const std::vector<std::string>& operands, std::ostream& err) {
  if (operands.size() != 2) return UsageError(err, "decode needs IN and OUT.bmp");
  const std::string& in = operands[0];
  const std::string& out = operands[1];

  DecoderRegistry registry;
  ImageStore store(registry);
  RegisterStandardDecoders(registry);

  // Say why when the file cannot even be opened; the loader only says no.
  const int fd = open(in.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    err << kProgram << ": can't open '" << in << "': " << std::strerror(errno) << "\n";
    return kExitFailure;
  }
  close(fd);

  SourceHandle picture = store.LoadPicture(1, in.c_str());
  if (picture == nullptr) {
    err << kProgram << ": can't load image '" << in << "'\n";
    return kExitFailure;
  }
  std::unique_ptr<SourceImage> flattened;
  if (picture->kind() == SourceKind::kIcon) {
    flattened = FlattenOverBlack(*picture);
    if (!flattened) {
      err << kProgram << ": not enough memory for '" << in << "'\n";
      return kExitFailure;
    }
    picture = flattened.get();
  }
  const SurfaceView view{reinterpret_cast<const std::uint8_t*>(picture->pixels()),
                         picture->width(), picture->height(),
                         static_cast<std::ptrdiff_t>(picture->width()) * 4, picture->depth(), {}};
  if (!WriteSurfaceBmp(view, out.c_str())) {
    err << kProgram << ": can't write '" << out << "'\n";
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::vector<std::string> operands;
  bool options_done = false;
  for (const std::string& a : args) {
    if (!options_done && a == "--") {
      options_done = true;
    } else if (!options_done && (a == "-h" || a == "--help")) {
      out << kUsage;
      return kExitOk;
    } else if (!options_done && a == "--version") {
      out << kProgram << " " << TEXCUT_VERSION << "\n";
      return kExitOk;
    } else if (!options_done && a.size() > 1 && a[0] == '-') {
      return UsageError(err, "unknown option '" + a + "'");
    } else {
      operands.push_back(a);
    }
  }
  if (operands.empty()) return UsageError(err, "no command given");
  const std::string command = operands.front();
  operands.erase(operands.begin());
  if (command == "decode") return Decode(operands, err);
  return UsageError(err, "unknown command '" + command + "'");
}

}  // namespace texcut::cli
