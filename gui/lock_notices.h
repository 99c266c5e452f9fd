#pragma once

#include <functional>
#include <memory>

namespace texcut {

// Listens for the session being locked and unlocked: the screen saver's
// ActiveChanged signal on the session bus (freedesktop and GNOME names) and
// logind's Lock/Unlock for this process's session on the system bus.
// Everything is asynchronous: start-up never waits for a bus, a missing bus
// means no notices, and no bus is ever launched. Notices are delivered as
// kSessionLock / kSessionUnlock from the GLib main context, so they arrive
// while the program polls its events.
class LockNotices {
 public:
  explicit LockNotices(std::function<void(int code)> deliver);
  ~LockNotices();
  LockNotices(const LockNotices&) = delete;
  LockNotices& operator=(const LockNotices&) = delete;

  // How many signal subscriptions are in place (for tests and diagnostics).
  int subscriptions() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace texcut
