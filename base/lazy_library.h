#pragma once

#include <mutex>

namespace texcut {

// A shared library opened the first time one of its functions is called
// instead of when the program starts. Most runs never decode a HEIF, AVIF
// or JPEG XL file, yet loading and binding those libraries (and their
// codecs) took about 20 of the 26 ms a `texcut-cli` run spends before
// main(). A library that cannot be opened then, or lacks a function, is a
// broken installation, as a missing one at start would be: the process
// says which and ends.
class LazyLibrary {
 public:
  explicit LazyLibrary(const char* soname) : soname_(soname) {}
  LazyLibrary(const LazyLibrary&) = delete;
  LazyLibrary& operator=(const LazyLibrary&) = delete;

  // The address of `name` in the library, opening it on first use.
  void* Symbol(const char* name);

 private:
  const char* soname_;
  std::once_flag opened_;
  void* handle_ = nullptr;
};

}  // namespace texcut

// The function `name` of the library `lib()` returns, looked up once, cast
// to the type the library's own header declares it with.
#define TEXCUT_LAZY(lib, name)                                                           \
  ([]() {                                                                                \
    static const auto fn = reinterpret_cast<decltype(&name)>(lib().Symbol(#name));       \
    return fn;                                                                           \
  }())
