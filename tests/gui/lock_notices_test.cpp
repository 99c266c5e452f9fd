// Runs on a private session bus (dbus-run-session): the screen saver's
// signals sent with gdbus must arrive as lock and unlock codes.
#include "app/lock_notices.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/display_window.h"
#include "tests/support/test_support.h"

namespace texcut {
namespace {

// Handles main-context work until `done` or five seconds have passed.
template <typename Done>
bool IterateUntil(Done done) {
  const gint64 end = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < end) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return done();
}

void Emit(const std::string& service, bool active) {
  std::string object_path = "/" + service;
  for (char& c : object_path) {
    if (c == '.') c = '/';
  }
  const test::CommandResult r = test::RunCommand(
      "gdbus emit --session --object-path " + object_path + " --signal " + service +
      ".ActiveChanged " + (active ? "true" : "false"));
  ASSERT_EQ(r.exit_code, 0);
}

TEST(LockNotices, ScreenSaverSignalsBecomeLockAndUnlock) {
  ASSERT_NE(g_getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
  std::vector<int> codes;
  {
    LockNotices notices([&codes](int code) { codes.push_back(code); });
    // Both screen saver names on the session bus.
    ASSERT_TRUE(IterateUntil([&] { return notices.subscriptions() >= 2; }));

    const struct {
      const char* service;
      bool active;
      int code;
    } cases[] = {
        {"org.freedesktop.ScreenSaver", true, kSessionLock},
        {"org.freedesktop.ScreenSaver", false, kSessionUnlock},
        {"org.gnome.ScreenSaver", true, kSessionLock},
        {"org.gnome.ScreenSaver", false, kSessionUnlock},
    };
    for (const auto& c : cases) {
      codes.clear();
      Emit(c.service, c.active);
      EXPECT_TRUE(IterateUntil([&] { return !codes.empty(); })) << c.service;
      EXPECT_EQ(codes, std::vector<int>{c.code}) << c.service << " " << c.active;
    }
  }

  // Gone: a later signal reaches nothing. A live listener made after it
  // shows the signal was delivered to the process.
  codes.clear();
  std::vector<int> witness;
  LockNotices later([&witness](int code) { witness.push_back(code); });
  ASSERT_TRUE(IterateUntil([&] { return later.subscriptions() >= 2; }));
  Emit("org.freedesktop.ScreenSaver", true);
  EXPECT_TRUE(IterateUntil([&] { return !witness.empty(); }));
  EXPECT_TRUE(codes.empty());
}

}  // namespace
}  // namespace texcut
