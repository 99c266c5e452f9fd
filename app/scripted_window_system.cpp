/*
 * Answers window calls from a script and records what was asked and shown. The constructor sorts
 * the script by time. After that, EventPoll removes events as it hands them out, while PointerNow
 * searches the pointer steps afresh at each call. Both compare against now_ms_, which only Pause
 * advances, so a loop that polls without pausing never reaches later events or the give-up time.
 * An opened window has a live object in open_, destroyed on closing, and a record in windows_,
 * which stays; current_ picks the record that control and cursor calls use.
 */
#include "app/scripted_window_system.h"

#include <algorithm>

namespace texcut {

// A program window placed at a fixed spot of a pretend screen.
class ScriptedWindowSystem::Window final : public DisplayWindow {
 public:
  Window(ScriptedWindowSystem& owner, std::int32_t width, std::int32_t height)
      : owner_(owner), client_{kLeft, kTop, kLeft + width, kTop + height} {}

  // Adds a 4 pixel border and 20 more on top for the caption: a 640 x 480 client is {320, 272,
  // 960, 752}, its window {316, 248, 964, 756}.
  Rect WindowRect() const override {
    return {client_.left - 4, client_.top - 24, client_.right + 4, client_.bottom + 4};
  }
  Rect ClientRect() const override { return client_; }
  PixelFormat DesktopFormat() const override { return kDesktopFormat; }
  void PresentFrame(const Surface& frame, const Rect&) override { owner_.RecordPresent(frame); }
  void Invalidate() override {}
  void Attach(DisplayEvents* events) override { events_ = events; }
  DisplayEvents* attached() const override { return events_; }

 private:
  static constexpr std::int32_t kLeft = 320;
  static constexpr std::int32_t kTop = 272;
  ScriptedWindowSystem& owner_;
  Rect client_;
  DisplayEvents* events_ = nullptr;
};

ScriptedWindowSystem::ScriptedWindowSystem(Script script) : script_(std::move(script)) {
  auto by_time = [](const auto& a, const auto& b) { return a.at_ms < b.at_ms; };
  // EventPoll looks only at the front event and PointerNow stops at the first later step, so both
  // need time order. Being stable, the sort hands out events of equal time as scripted, and the
  // last of equal pointer steps wins.
  std::stable_sort(script_.events.begin(), script_.events.end(), by_time);
  std::stable_sort(script_.pointer.begin(), script_.pointer.end(), by_time);
}

ScriptedWindowSystem::~ScriptedWindowSystem() = default;

void ScriptedWindowSystem::ShowMessage(const std::string& title, const std::string& text) {
  messages_.push_back({title, text});
}

std::string ScriptedWindowSystem::FileRequester(const std::string& title,
                                                const std::string& default_file,
                                                const std::string& pattern, int pattern_index,
                                                FileRequest mode) {
  requests_.push_back({title, default_file, pattern, pattern_index, mode});
  return mode == FileRequest::kOpen ? script_.open_answer : script_.save_answer;
}

DisplayWindow* ScriptedWindowSystem::OpenWindow(int number, int, int, int width, int height,
                                                std::uint32_t flags, const std::string& title) {
  // Tested before anything changes, so a refused open leaves an earlier window of the same number
  // open and current.
  if (std::find(script_.failing_windows.begin(), script_.failing_windows.end(), number) !=
      script_.failing_windows.end()) {
    return nullptr;
  }
  // A reused number ends the earlier window first, so that at most one record per number is marked
  // open.
  CloseWindow(number);
  WindowRecord record;
  record.number = number;
  record.title = title;
  record.width = width;
  record.height = height;
  record.flags = flags;
  record.open = true;
  windows_.push_back(std::move(record));
  current_ = static_cast<int>(windows_.size()) - 1;
  auto window = std::make_unique<Window>(*this, width, height);
  DisplayWindow* handle = window.get();
  open_[number] = std::move(window);
  return handle;
}

DisplayWindow* ScriptedWindowSystem::WindowHandle() {
  WindowRecord* record = Current();
  // The lookup cannot throw: a record is marked open only while open_ holds its number.
  return record == nullptr ? nullptr : open_.at(record->number).get();
}

void ScriptedWindowSystem::CloseWindow(int number) {
  if (open_.erase(number) == 0) return;
  for (WindowRecord& record : windows_) {
    if (record.number == number) record.open = false;
  }
}

// CloseWindow erases the entry, so each pass takes the first one left instead of advancing an
// iterator.
void ScriptedWindowSystem::CloseAllWindows() {
  while (!open_.empty()) CloseWindow(open_.begin()->first);
}

// The pointer goes into windows_ and may dangle once OpenWindow appends another record.
ScriptedWindowSystem::WindowRecord* ScriptedWindowSystem::Current() {
  if (current_ < 0 || !windows_[current_].open) return nullptr;
  return &windows_[current_];
}

void ScriptedWindowSystem::AddDropDownList(int, int, int, int, int) {}

void ScriptedWindowSystem::AppendListEntry(int, const std::string& text) {
  if (WindowRecord* record = Current()) record->list_entries.push_back(text);
}

void ScriptedWindowSystem::SelectListEntry(int, int index) {
  if (WindowRecord* record = Current()) record->selected = index;
}

int ScriptedWindowSystem::SelectedListEntry(int) {
  const WindowRecord* record = Current();
  return record == nullptr ? -1 : record->selected;
}

void ScriptedWindowSystem::AddPushButton(int, int, int, int, int, const std::string& caption) {
  if (WindowRecord* record = Current()) record->buttons.push_back(caption);
}

int ScriptedWindowSystem::EventPoll() {
  // Comes before the queue, so once time is up the remaining events are no longer handed out.
  if (now_ms_ >= script_.give_up_ms) {
    timed_out_ = true;
    return kCloseEvent;
  }
  if (script_.events.empty() || script_.events.front().at_ms > now_ms_) return kNoEvent;
  // Copied, because the erase would invalidate a reference.
  const Event event = script_.events.front();
  script_.events.erase(script_.events.begin());
  switch (event.kind) {
    case Event::kClose:
      return kCloseEvent;
    case Event::kControl:
      // Selected before the code is returned, so a caller reacting to it already reads the new
      // entry.
      if (event.select_entry) SelectListEntry(event.control, *event.select_entry);
      last_control_ = event.control;
      return kControlEvent;
    case Event::kOther:
      break;
  }
  return 512;  // a pointer move: nothing the program looks at
}

// Finds the last step not later than the clock: with steps at 0, 100 and 250, time 180 gives the
// one at 100. Before the first step the pointer is away at (-100, -100), button up.
const ScriptedWindowSystem::PointerStep& ScriptedWindowSystem::PointerNow() const {
  static constexpr PointerStep kAway{};
  const PointerStep* now = &kAway;
  for (const PointerStep& step : script_.pointer) {
    if (step.at_ms > now_ms_) break;
    now = &step;
  }
  return *now;
}

int ScriptedWindowSystem::ClientCursor(CursorAxis axis) {
  const WindowRecord* record = Current();
  const PointerStep& p = PointerNow();
  // Both far edges count as inside: at width 640, x = 640 is reported, while 641 gives -1 on both
  // axes.
  if (record == nullptr || p.x < 0 || p.x > record->width || p.y < 0 || p.y > record->height) {
    return -1;
  }
  return axis == CursorAxis::kX ? p.x : p.y;
}

int ScriptedWindowSystem::LeftButtonDown() { return PointerNow().button ? 1 : 0; }

void ScriptedWindowSystem::RecordPresent(const Surface& frame) {
  if (!last_frame_ || last_frame_->width() != frame.width() ||
      last_frame_->height() != frame.height()) {
    last_frame_ = Surface::Create(frame.width(), frame.height(), frame.format());
  }
  if (last_frame_) last_frame_->CopyFrom(frame, frame.bounds(), 0, 0);
  ++presents_;
  // Runs last, so the callback finds this present already counted and copied.
  if (script_.on_present) script_.on_present(presents_);
}

}  // namespace texcut
