#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/window_system.h"
#include "render/surface.h"

namespace texcut {

// A window system that plays a script instead of a person, on a virtual
// clock that only pauses move: what the dialogs answer, where the pointer is
// and whether the button is held at each moment, and when events arrive. It
// records what the program showed and asked. For tests.
class ScriptedWindowSystem final : public WindowSystem {
 public:
  // From `at_ms` on, the pointer is at (x, y) in client coordinates of the
  // most recent window, with the left button held or not.
  struct PointerStep {
    std::int64_t at_ms = 0;
    std::int32_t x = -100;
    std::int32_t y = -100;
    bool button = false;
  };
  // An event EventPoll hands out once the clock reaches `at_ms`.
  struct Event {
    enum Kind { kClose, kControl, kOther };
    std::int64_t at_ms = 0;
    Kind kind = kOther;
    int control = 0;
    std::optional<int> select_entry;  // a list change that selects this entry
  };
  struct Script {
    std::string open_answer;  // "" cancels the open dialog
    std::string save_answer;  // "" cancels the save dialog
    std::vector<Event> events;
    std::vector<PointerStep> pointer;
    // Windows that cannot be opened, by number.
    std::vector<int> failing_windows;
    // Past this virtual time every poll reports a close request, so that a
    // script that forgot one still ends (timed_out() then tells).
    std::int64_t give_up_ms = 120000;
    // Called at every present, with the number of presents so far.
    std::function<void(int)> on_present;
  };

  struct Message {
    std::string title, text;
    friend bool operator==(const Message&, const Message&) = default;
  };
  struct Request {
    std::string title, default_file, pattern;
    int pattern_index = 0;
    FileRequest mode = FileRequest::kOpen;
  };
  struct WindowRecord {
    int number = 0;
    std::string title;
    std::int32_t width = 0, height = 0;
    std::uint32_t flags = 0;
    bool open = false;
    std::vector<std::string> list_entries;
    int selected = -1;
    std::vector<std::string> buttons;
  };

  explicit ScriptedWindowSystem(Script script);
  ~ScriptedWindowSystem() override;

  // Shorthands for scripts: the Ok button pressed, the close box clicked.
  static Event Ok(std::int64_t at_ms = 0) { return {at_ms, Event::kControl, 2, {}}; }
  static Event Close(std::int64_t at_ms) { return {at_ms, Event::kClose, 0, {}}; }
  static Event Choose(int entry, std::int64_t at_ms = 0) {
    return {at_ms, Event::kControl, 1, entry};
  }

  void ShowMessage(const std::string& title, const std::string& text) override;
  std::string FileRequester(const std::string& title, const std::string& default_file,
                            const std::string& pattern, int pattern_index,
                            FileRequest mode) override;
  DisplayWindow* OpenWindow(int number, int x, int y, int width, int height, std::uint32_t flags,
                            const std::string& title) override;
  DisplayWindow* WindowHandle() override;
  void CloseWindow(int number) override;
  void CloseAllWindows() override;
  void AddDropDownList(int number, int x, int y, int width, int height) override;
  void AppendListEntry(int control, const std::string& text) override;
  void SelectListEntry(int control, int index) override;
  int SelectedListEntry(int control) override;
  void AddPushButton(int number, int x, int y, int width, int height,
                     const std::string& caption) override;
  int EventPoll() override;
  int EventControl() override { return last_control_; }
  int ClientCursor(CursorAxis axis) override;
  int LeftButtonDown() override;
  void Pause(int milliseconds) override { now_ms_ += milliseconds; }

  // What happened.
  std::int64_t now_ms() const { return now_ms_; }
  bool timed_out() const { return timed_out_; }
  const std::vector<Message>& messages() const { return messages_; }
  const std::vector<Request>& requests() const { return requests_; }
  // Every window in the order opened.
  const std::vector<WindowRecord>& windows() const { return windows_; }
  int presents() const { return presents_; }
  // A copy of the last frame presented, or nullptr.
  const Surface* last_frame() const { return last_frame_.get(); }

 private:
  class Window;
  WindowRecord* Current();
  const PointerStep& PointerNow() const;
  void RecordPresent(const Surface& frame);

  Script script_;
  std::vector<WindowRecord> windows_;
  std::map<int, std::unique_ptr<Window>> open_;  // by number
  int current_ = -1;                              // index into windows_
  std::int64_t now_ms_ = 0;
  int last_control_ = 0;
  bool timed_out_ = false;
  std::vector<Message> messages_;
  std::vector<Request> requests_;
  int presents_ = 0;
  std::unique_ptr<Surface> last_frame_;
};

}  // namespace texcut
