// libjxl_threads's functions this program calls, each opening the library on first
// use (see base/lazy_library.h). The definitions are checked against the
// library's own header.
#include <jxl/thread_parallel_runner.h>

#include "base/lazy_library.h"

namespace {
texcut::LazyLibrary& JxlThreads() {
  static texcut::LazyLibrary library(TEXCUT_SONAME_JXL_THREADS);
  return library;
}
}  // namespace

extern "C" {

JxlParallelRetCode JxlThreadParallelRunner(void* runner_opaque, void* jpegxl_opaque, JxlParallelRunInit init, JxlParallelRunFunction func, uint32_t start_range, uint32_t end_range) {
  return TEXCUT_LAZY(JxlThreads, JxlThreadParallelRunner)(runner_opaque, jpegxl_opaque, init, func, start_range, end_range);
}
void* JxlThreadParallelRunnerCreate(const JxlMemoryManager* memory_manager, size_t num_worker_threads) {
  return TEXCUT_LAZY(JxlThreads, JxlThreadParallelRunnerCreate)(memory_manager, num_worker_threads);
}
void JxlThreadParallelRunnerDestroy(void* runner_opaque) {
  TEXCUT_LAZY(JxlThreads, JxlThreadParallelRunnerDestroy)(runner_opaque);
}

}  // extern "C"
