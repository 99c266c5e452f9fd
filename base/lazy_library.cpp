#include "base/lazy_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace texcut {

namespace {
[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "texcut: %s\n", what != nullptr ? what : "a library cannot be loaded");
  std::fflush(stderr);
  std::abort();
}
}  // namespace

void* LazyLibrary::Symbol(const char* name) {
  // RTLD_LOCAL: its symbols stay out of the global scope, where they could
  // bind another library's calls differently from a start-up load.
  std::call_once(opened_, [this] { handle_ = dlopen(soname_, RTLD_NOW | RTLD_LOCAL); });
  if (handle_ == nullptr) Broken(dlerror());
  void* symbol = dlsym(handle_, name);
  if (symbol == nullptr) Broken(dlerror());
  return symbol;
}

}  // namespace texcut
