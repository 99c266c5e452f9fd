/*
 * Splits the raw arguments into operands and named options, and holds the small parsers and error
 * printers that commands build on. Split goes from left to right and stops at the first wrong
 * option, having printed the reason and set the exit code. It knows which option names exist and
 * whether they take a value, but not which command accepts them; refusing an option that doesn't
 * apply is left to the command. The number parsers print nothing and return nothing on bad text,
 * so the caller words the error.
 */
#include "cli/arguments.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "cli/commands.h"

namespace texcut::cli {

namespace {

// Options that take a value, as "--name VALUE" or "--name=VALUE".
const char* const kValueOptions[] = {"--size",   "--corners", "--texture", "--mapping",
                                     "--aspect", "--orient",  "--color",   "--job",
                                     "--write-job", "--threads", "--light",
                                     "--light-scale", "--lens", "--lines", "--maps", "--normal-y",
                                     "--height-strength", "--normal-strength", "--ao-strength",
                                     "--depth", "--material", "--filter"};
// Options that stand alone; they are kept with an empty value.
const char* const kFlagOptions[] = {"--strict", "--tile"};

}  // namespace

int UsageError(std::ostream& err, const std::string& message) {
  err << kProgram << ": " << message << "\n"
      << "Try '" << kProgram << " --help' for more information.\n";
  return kExitUsage;
}

int Failure(std::ostream& err, const std::string& message) {
  err << kProgram << ": " << message << "\n";
  return kExitFailure;
}

bool CheckReadable(const std::string& path, std::ostream& err) {
  // Without waiting: a FIFO with no writer would block the open for good.
  // The loaders then refuse what is not a regular file.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    Failure(err, "can't open '" + path + "': " + std::strerror(errno));
    return false;
  }
  close(fd);
  return true;
}

std::optional<std::int32_t> ParseInt(std::string_view text) {
  std::int32_t value = 0;
  // The whole text has to be the number: "12px" stops at 'p' and is refused, and so are a leading
  // space or plus sign, and a value beyond 32 bits.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<Arguments> Split(const std::vector<std::string>& args, std::ostream& err,
                               int& code) {
  Arguments parsed;
  bool options_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" is shorter than two characters and so counts as an operand, which lets it stand
    // for standard input. After "--" even "-x" is an operand.
    if (options_done || a.size() < 2 || a[0] != '-') {
      parsed.operands.push_back(a);
      continue;
    }
    if (a == "--") {
      options_done = true;
      continue;
    }
    // Without a '=' the search gives npos and the name is the whole argument.
    const std::string name = a.substr(0, a.find('='));
    bool takes_value = false, flag = false;
    for (const char* o : kValueOptions) takes_value = takes_value || name == o;
    // Flags are compared with the whole argument, not the name, so "--tile=1" is no flag and ends
    // as an unknown option.
    for (const char* o : kFlagOptions) flag = flag || a == o;
    if (flag) {
      // A plain assignment: a flag given twice means the same as once, unlike an option with a
      // value.
      parsed.options[a] = "";
      continue;
    }
    if (!takes_value) {
      code = UsageError(err, "unknown option '" + a + "'");
      return std::nullopt;
    }
    std::string value;
    // The name is shorter than the argument just when there was a '='. "--size=" thus gives an
    // empty value, which is left to the command to judge.
    if (name.size() < a.size()) {
      value = a.substr(name.size() + 1);
    } else if (i + 1 < args.size()) {
      // Takes the next argument whatever it looks like, a leading dash included, and moves past it
      // so that it isn't read again.
      value = args[++i];
    } else {
      code = UsageError(err, "option '" + name + "' needs a value");
      return std::nullopt;
    }
    // Which of two values was meant is anybody's guess.
    if (!parsed.options.emplace(name, value).second) {
      code = UsageError(err, "option '" + name + "' given more than once");
      return std::nullopt;
    }
  }
  return parsed;
}

std::optional<std::pair<std::int32_t, std::int32_t>> ParseTextureSize(std::string_view text,
                                                                      std::int32_t max) {
  // Splits at the first 'x': "512x256" gives 512 and 256. In "1x2x3" the second part is "2x3",
  // which ParseInt refuses, as it does the empty side of "512x".
  const auto x = text.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  const auto w = ParseInt(text.substr(0, x));
  const auto h = ParseInt(text.substr(x + 1));
  if (!w || !h || *w < 1 || *h < 1 || *w > max || *h > max) return std::nullopt;
  return std::pair{*w, *h};
}

int TextureSizeError(std::ostream& err, const std::string& text, std::int32_t max) {
  return UsageError(err, "invalid texture size '" + text + "': give WxH, each 1 to " +
                             std::to_string(max));
}

}  // namespace texcut::cli
