#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/commands.h"

int main(int argc, char** argv) {
  using namespace texcut::cli;
  std::vector<std::string> args(argv + 1, argv + argc);
  int code = kExitFailure;
  try {
    code = Run(args, std::cout, std::cerr);
  } catch (const std::bad_alloc&) {
    code = Failure(std::cerr, "not enough memory");
  }
  // A full disk or a closed pipe shows only once the buffered output goes;
  // output that did not arrive is no success. A command that failed has
  // said why already.
  // Output past the stream's buffer went while the command ran: a write
  // that failed then left its reason in errno, unless the flush finds one.
  const bool failed_before = !std::cout || std::ferror(stdout);
  const int earlier = errno;
  errno = 0;
  std::cout.flush();
  const int reason = errno != 0 ? errno : failed_before && earlier != 0 ? earlier : EIO;
  if (code == kExitOk && (!std::cout || std::ferror(stdout))) {
    return Failure(std::cerr, std::string("can't write to standard output: ") + std::strerror(reason));
  }
  return code;
}
