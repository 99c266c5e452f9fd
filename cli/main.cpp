/*
 * Hands the arguments after the program name to Run and returns its exit code.
 */
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const int code = texcut::cli::Run(args, std::cout, std::cerr);
  std::cout.flush();
  return code;
}
