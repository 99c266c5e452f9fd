// Runs on a private session bus (dbus-run-session): the screen saver's
// signals must arrive as lock and unlock codes, and only from the owner of
// its name.
#include "gui/lock_notices.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <memory>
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

struct ConnectionUnref {
  void operator()(GDBusConnection* c) const { g_object_unref(c); }
};
using Connection = std::unique_ptr<GDBusConnection, ConnectionUnref>;

// A connection of its own to the session bus, as another process has.
Connection Connect() {
  GError* error = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      g_getenv("DBUS_SESSION_BUS_ADDRESS"),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (error != nullptr) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
  }
  return Connection(bus);
}

// Takes a well-known name on `bus`, as the screen saver does.
void Own(GDBusConnection* bus, const std::string& name) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", name.c_str(), 4u /* do not queue */),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  ASSERT_EQ(error, nullptr) << error->message;
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  g_variant_unref(reply);
  ASSERT_EQ(result, 1u) << "primary owner of " << name;
}

void Emit(GDBusConnection* from, const std::string& service, bool active) {
  std::string object_path = "/" + service;
  for (char& c : object_path) {
    if (c == '.') c = '/';
  }
  GError* error = nullptr;
  g_dbus_connection_emit_signal(from, nullptr, object_path.c_str(), service.c_str(),
                                "ActiveChanged", g_variant_new("(b)", active ? TRUE : FALSE),
                                &error);
  ASSERT_EQ(error, nullptr) << error->message;
  g_dbus_connection_flush_sync(from, nullptr, nullptr);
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
    // Another process that does not own the screen saver's name is not
    // heard.
    const Connection stranger = Connect();
    Emit(stranger.get(), "org.freedesktop.ScreenSaver", true);
    const Connection saver = Connect();
    Own(saver.get(), "org.freedesktop.ScreenSaver");
    Own(saver.get(), "org.gnome.ScreenSaver");
    for (const auto& c : cases) {
      codes.clear();
      Emit(saver.get(), c.service, c.active);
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
  const Connection saver = Connect();
  Own(saver.get(), "org.freedesktop.ScreenSaver");
  Emit(saver.get(), "org.freedesktop.ScreenSaver", true);
  EXPECT_TRUE(IterateUntil([&] { return !witness.empty(); }));
  EXPECT_TRUE(codes.empty());
}

}  // namespace
}  // namespace texcut
