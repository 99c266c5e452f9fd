#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "app/precise/preview.h"

namespace texcut {

// Renders exact previews (finished, when asked) on a thread of its own, so the window keeps
// answering while one is made (a thread, not a task of the pool, for it
// waits for requests between them). Only the latest request matters: one posted
// while another renders replaces any still waiting.
class PreviewWorker {
 public:
  // `ready` is called on the worker's thread after each result is stored;
  // the window passes it on to its own thread. The pyramid must outlive
  // the worker.
  PreviewWorker(const PicturePyramid& pyramid, std::function<void()> ready);
  ~PreviewWorker();
  PreviewWorker(const PreviewWorker&) = delete;
  PreviewWorker& operator=(const PreviewWorker&) = delete;

  // Returns the request's number. `finish`: the steps the exact preview
  // shows (RenderFinishedPreview).
  unsigned Post(const PreviewRequest& request, const FinishOptions& finish = {});
  // The newest finished preview and its request's number, once.
  std::optional<std::pair<unsigned, std::optional<RectifiedImage>>> Take();

 private:
  void Loop(std::stop_token stop);

  const PicturePyramid& pyramid_;
  std::function<void()> ready_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  struct Pending {
    unsigned number;
    PreviewRequest request;
    FinishOptions finish;
  };
  std::optional<Pending> pending_;
  std::optional<std::pair<unsigned, std::optional<RectifiedImage>>> done_;
  unsigned next_ = 0;
  std::jthread thread_;  // last: everything above exists before it starts
};

}  // namespace texcut
