// Stands in for the error-message mode in the fault guard's tests: the guard
// execs it in place of a faulting process. Prints its arguments, one a line,
// and exits 0. A fault signal it inherited blocked (a fault in the message
// mode would then kill it silently) adds a line "blocked N".
#include <signal.h>

#include <cstdio>
#include <initializer_list>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) std::printf("%s\n", argv[i]);
  sigset_t blocked;
  sigprocmask(SIG_BLOCK, nullptr, &blocked);
  for (const int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
    if (sigismember(&blocked, s) == 1) std::printf("blocked %d\n", s);
  }
  return 0;
}
