#pragma once

#include <cstdint>
#include <string>

#include "render/display_window.h"

namespace texcut {

// Codes EventPoll gives back. Any other non-zero code means "something
// happened that the program does not care about".
inline constexpr int kNoEvent = 0;
inline constexpr int kCloseEvent = 16;
inline constexpr int kControlEvent = 13100;

// Window flags: bit 0 centres the window on the screen (x and y are then
// ignored); the program's windows carry a caption, a system menu and a
// minimise box, and cannot be resized.
inline constexpr std::uint32_t kWindowCentred = 0x1;
inline constexpr std::uint32_t kProgramWindowFlags = 0xCA0001;

enum class FileRequest { kOpen, kSave };
enum class CursorAxis { kX, kY };

// The window-system services the program flow, the corner editor and the
// extraction use. Windows and controls are known by small numbers the caller
// chooses. One thread calls everything.
class WindowSystem {
 public:
  virtual ~WindowSystem() = default;

  // A modal message with one OK button; returns when dismissed.
  virtual void ShowMessage(const std::string& title, const std::string& text) = 0;

  // A modal file dialog. `pattern` is "Name|*.a;*.b|Name2|*.c": pairs of a
  // filter name and its patterns, matched without regard to case;
  // `pattern_index` selects the filter shown first. `default_file` is split
  // at its last '/': the folder to start in, and the name put into the
  // name field when it is a valid file name. Returns the chosen full path,
  // "" when cancelled. The save form asks nothing before replacing a file
  // and adds no extension.
  virtual std::string FileRequester(const std::string& title, const std::string& default_file,
                                    const std::string& pattern, int pattern_index,
                                    FileRequest mode) = 0;

  // Opens window `number` with a client area of width x height and shows it;
  // it becomes the most recently opened window, the parent of controls added
  // next. nullptr on failure.
  virtual DisplayWindow* OpenWindow(int number, int x, int y, int width, int height,
                                    std::uint32_t flags, const std::string& title) = 0;
  // The most recently opened window that is still open, or nullptr.
  virtual DisplayWindow* WindowHandle() = 0;
  virtual void CloseWindow(int number) = 0;
  // Closes every window still open.
  virtual void CloseAllWindows() = 0;

  // Controls of the most recently opened window.
  virtual void AddDropDownList(int number, int x, int y, int width, int height) = 0;
  virtual void AppendListEntry(int control, const std::string& text) = 0;
  virtual void SelectListEntry(int control, int index) = 0;
  virtual int SelectedListEntry(int control) = 0;
  // `caption` marks its mnemonic with '&' ("&Ok").
  virtual void AddPushButton(int number, int x, int y, int width, int height,
                             const std::string& caption) = 0;

  // Never waits: handles at most one pending event and tells what it was:
  // kNoEvent when nothing was pending, kCloseEvent when a program window was
  // asked to close (it stays open), kControlEvent when a control was used
  // (EventControl tells which), anything else non-zero otherwise.
  virtual int EventPoll() = 0;
  // The control of the last kControlEvent.
  virtual int EventControl() = 0;

  // The pointer in the client coordinates of the most recently opened
  // window, read live from the display server; -1 for both axes unless
  // 0 <= x <= client width and 0 <= y <= client height.
  virtual int ClientCursor(CursorAxis axis) = 0;
  // Non-zero while the left button is held, read live.
  virtual int LeftButtonDown() = 0;

  virtual void Pause(int milliseconds) = 0;
};

}  // namespace texcut
