/*
 * Hands preview requests to one rendering thread through two single slots, both guarded by mutex_.
 * Post fills the first, and Loop empties it, renders with the lock released and fills the second
 * for Take. A result not taken by then is replaced.
 */
#include "app/precise/preview_worker.h"

#include "app/precise/finished_preview.h"

namespace texcut {

PreviewWorker::PreviewWorker(const PicturePyramid& pyramid, std::function<void()> ready)
    : pyramid_(pyramid), ready_(std::move(ready)), thread_([this](std::stop_token s) { Loop(s); }) {}

PreviewWorker::~PreviewWorker() {
  thread_.request_stop();
  wake_.notify_all();
}

unsigned PreviewWorker::Post(const PreviewRequest& request, const FinishOptions& finish) {
  std::lock_guard lock(mutex_);
  pending_ = Pending{++next_, request, finish};
  wake_.notify_all();
  return next_;
}

std::optional<std::pair<unsigned, std::optional<RectifiedImage>>> PreviewWorker::Take() {
  std::lock_guard lock(mutex_);
  return std::exchange(done_, std::nullopt);
}

void PreviewWorker::Loop(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  for (;;) {
    // False only when a stop is requested and nothing waits, so a request still pending is
    // rendered first.
    if (!wake_.wait(lock, stop, [this] { return pending_.has_value(); })) return;
    const Pending job = *std::exchange(pending_, std::nullopt);
    lock.unlock();
    std::optional<RectifiedImage> image = RenderFinishedPreview(pyramid_, job.request, job.finish);
    lock.lock();
    done_.emplace(job.number, std::move(image));
    lock.unlock();
    ready_();
    lock.lock();
  }
}

}  // namespace texcut
