#include "imaging/jxl_decoder.h"

#include <jxl/decode.h>
#include <jxl/decode_cxx.h>
#include <jxl/thread_parallel_runner.h>
#include <jxl/thread_parallel_runner_cxx.h>

#include <cstdint>
#include <utility>

namespace texcut {

namespace {

// libjxl's thread pool behind a runner that ends the decoding at a stop
// request: once it is set no task does its work, and the library's next
// call for work fails, which fails the decoding.
struct StoppablePool {
  JxlThreadParallelRunnerPtr runner;
  StopRequest stop;

  static JxlParallelRetCode Run(void* pool_opaque, void* jpegxl_opaque, JxlParallelRunInit init,
                                JxlParallelRunFunction func, std::uint32_t start,
                                std::uint32_t end) {
    auto* pool = static_cast<StoppablePool*>(pool_opaque);
    if (pool->stop.requested()) return -1;
    struct Task {
      void* opaque;
      JxlParallelRunInit init;
      JxlParallelRunFunction func;
      const StopRequest* stop;
    } task{jpegxl_opaque, init, func, &pool->stop};
    const JxlParallelRunInit task_init = [](void* opaque, std::size_t threads) {
      const auto* t = static_cast<Task*>(opaque);
      return t->init(t->opaque, threads);
    };
    const JxlParallelRunFunction task_func = [](void* opaque, std::uint32_t value,
                                                std::size_t thread) {
      const auto* t = static_cast<Task*>(opaque);
      if (!t->stop->requested()) t->func(t->opaque, value, thread);
    };
    const JxlParallelRetCode code =
        JxlThreadParallelRunner(pool->runner.get(), &task, task_init, task_func, start, end);
    return pool->stop.requested() ? -1 : code;
  }
};

}  // namespace

struct JpegXlDecoder::State {
  JxlDecoderPtr decoder;
  StoppablePool pool;
};

namespace {

// libjxl writes 8-bit RGB rows padded to whole 4-byte words: exactly the
// DecodeBuffer's stride, so it writes straight into the buffer.
constexpr JxlPixelFormat kRgb8{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 4};

void RgbToBgr(std::uint8_t* buffer, std::int32_t stride, std::int32_t width,
              std::int32_t height) {
  for (std::int32_t y = 0; y < height; ++y) {
    std::uint8_t* p = buffer + static_cast<std::size_t>(y) * stride;
    for (std::int32_t x = 0; x < width; ++x, p += 3) std::swap(p[0], p[2]);
  }
}

}  // namespace

JpegXlDecoder::JpegXlDecoder() = default;
JpegXlDecoder::~JpegXlDecoder() = default;

bool JpegXlDecoder::probe(std::FILE* file, const char*) {
  release();
  std::uint8_t head[12];
  const std::size_t got = std::fread(head, 1, sizeof head, file);
  const JxlSignature signature = JxlSignatureCheck(head, got);
  if (signature != JXL_SIG_CODESTREAM && signature != JXL_SIG_CONTAINER) return false;

  WholeFile bytes = ReadWholeFile(file);
  if (!bytes) return false;
  auto state = std::make_unique<State>();
  state->decoder = JxlDecoderMake(nullptr);
  if (!state->decoder) return false;
  JxlDecoderStruct* d = state->decoder.get();
  // Both cores; the library wants the pool before it reads anything.
  state->pool.runner = JxlThreadParallelRunnerMake(nullptr, 2);
  state->pool.stop = stop_;
  if (state->pool.runner &&
      JxlDecoderSetParallelRunner(d, StoppablePool::Run, &state->pool) != JXL_DEC_SUCCESS) {
    return false;
  }
  if (JxlDecoderSubscribeEvents(d, JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS ||
      JxlDecoderSetInput(d, bytes.data.get(), bytes.size) != JXL_DEC_SUCCESS) {
    return false;
  }
  JxlDecoderCloseInput(d);
  if (JxlDecoderProcessInput(d) != JXL_DEC_BASIC_INFO) return false;
  JxlBasicInfo info;
  if (JxlDecoderGetBasicInfo(d, &info) != JXL_DEC_SUCCESS) return false;
  // xsize and ysize are the picture as shown, its orientation applied.
  if (info.xsize == 0 || info.ysize == 0 || info.xsize > INT32_MAX || info.ysize > INT32_MAX) {
    return false;
  }
  width_ = static_cast<std::int32_t>(info.xsize);
  height_ = static_cast<std::int32_t>(info.ysize);
  bytes_ = std::move(bytes);
  state_ = std::move(state);
  return true;
}

bool JpegXlDecoder::decode(std::uint8_t* buffer, std::int32_t stride) {
  if (!state_ || buffer == nullptr || stride != (3 * static_cast<std::int64_t>(width_) + 3) / 4 * 4) {
    release();
    return false;
  }
  JxlDecoderStruct* d = state_->decoder.get();
  const std::size_t size = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height_);
  bool complete = false;
  bool buffer_set = false;
  bool flushed = false;
  const char* why = "the JPEG XL data ends early";
  for (bool going = true; going;) {
    const JxlDecoderStatus status = JxlDecoderProcessInput(d);
    switch (status) {
      case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
        std::size_t needed = 0;
        if (JxlDecoderImageOutBufferSize(d, &kRgb8, &needed) != JXL_DEC_SUCCESS ||
            needed > size ||
            JxlDecoderSetImageOutBuffer(d, &kRgb8, buffer, size) != JXL_DEC_SUCCESS) {
          going = false;
        }
        buffer_set = going;
        break;
      }
      case JXL_DEC_FULL_IMAGE:
      case JXL_DEC_SUCCESS:
        // The first full image is the main frame; later frames are not read.
        complete = buffer_set;
        going = false;
        break;
      default:
        // An error or a file that ends early: what was decoded so far is
        // kept, the rest stays black; where nothing can be flushed, nothing
        // of the picture came.
        flushed = buffer_set && JxlDecoderFlushImage(d) == JXL_DEC_SUCCESS;
        if (status == JXL_DEC_ERROR) why = "JPEG XL data error";
        going = false;
        break;
    }
  }
  if (buffer_set) RgbToBgr(buffer, stride, width_, height_);
  if (!complete) ReportShortfall(!flushed, stop_.requested() ? "stopped" : why);
  release();
  return complete;
}

void JpegXlDecoder::release() {
  state_.reset();
  bytes_ = WholeFile{};
}

void RegisterJpegXlDecoder(DecoderRegistry& registry) {
  if (registry.IsRegistered("JPEG XL")) return;
  registry.RegisterDecoder(std::make_unique<JpegXlDecoder>());
}

}  // namespace texcut
