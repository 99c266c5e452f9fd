#include "gui/lock_notices.h"

#include <gio/gio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "render/display_window.h"

namespace texcut {
namespace {

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

bool Cancelled(const GError* error) {
  return error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

}  // namespace

struct LockNotices::State {
  struct Subscription {
    GObjectPtr<GDBusConnection> bus;
    guint id = 0;
  };

  std::function<void(int)> deliver;
  GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
  std::vector<Subscription> subscriptions;

  ~State() {
    g_cancellable_cancel(cancellable.get());
    for (Subscription& s : subscriptions) g_dbus_connection_signal_unsubscribe(s.bus.get(), s.id);
  }

  // Only the owner of `sender` (a well-known name) is heard: any process on
  // the bus could send the same signal.
  void Subscribe(GDBusConnection* bus, const char* sender, const char* interface,
                 const char* member, const char* path, GDBusSignalCallback callback) {
    const guint id = g_dbus_connection_signal_subscribe(
        bus, sender, interface, member, path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, callback, this,
        nullptr);
    if (id != 0) {
      subscriptions.push_back({GObjectPtr<GDBusConnection>(
                                   static_cast<GDBusConnection*>(g_object_ref(bus))),
                               id});
    }
  }

  // The async callbacks get the State as user data. Destroying the State
  // cancels first, and a cancelled operation reports cancellation even when
  // it had finished, so a callback that sees it touches nothing.
  static void OnSessionBus(GObject*, GAsyncResult* result, gpointer data) {
    GError* raw = nullptr;
    GObjectPtr<GDBusConnection> bus(g_bus_get_finish(result, &raw));
    ErrorPtr error(raw);
    if (Cancelled(error.get())) return;
    if (!bus) return;
    auto* self = static_cast<State*>(data);
    for (const char* name : {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"}) {
      self->Subscribe(bus.get(), name, name, "ActiveChanged", nullptr, &State::OnActiveChanged);
    }
  }

  static void OnSystemBus(GObject*, GAsyncResult* result, gpointer data) {
    GError* raw = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &raw);
    ErrorPtr error(raw);
    if (Cancelled(error.get())) {
      if (bus != nullptr) g_object_unref(bus);
      return;
    }
    if (bus == nullptr) return;
    auto* self = static_cast<State*>(data);
    // The connection travels with the call and is given back in its callback.
    g_dbus_connection_call(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                           "org.freedesktop.login1.Manager", "GetSessionByPID",
                           g_variant_new("(u)", static_cast<guint32>(getpid())),
                           G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000,
                           self->cancellable.get(), &State::OnSessionPath, data);
  }

  static void OnSessionPath(GObject* source, GAsyncResult* result, gpointer data) {
    GObjectPtr<GDBusConnection> bus(G_DBUS_CONNECTION(source));
    GError* raw = nullptr;
    VariantPtr reply(g_dbus_connection_call_finish(bus.get(), result, &raw));
    ErrorPtr error(raw);
    if (Cancelled(error.get()) || !reply) return;
    auto* self = static_cast<State*>(data);
    const gchar* path = nullptr;
    g_variant_get(reply.get(), "(&o)", &path);
    for (const char* member : {"Lock", "Unlock"}) {
      self->Subscribe(bus.get(), "org.freedesktop.login1", "org.freedesktop.login1.Session",
                      member, path, &State::OnLogindSignal);
    }
  }

  static void OnActiveChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                              const gchar*, GVariant* parameters, gpointer data) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
    gboolean active = FALSE;
    g_variant_get(parameters, "(b)", &active);
    static_cast<State*>(data)->deliver(active ? kSessionLock : kSessionUnlock);
  }

  static void OnLogindSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                             const gchar* member, GVariant*, gpointer data) {
    const std::string name = member;
    static_cast<State*>(data)->deliver(name == "Lock" ? kSessionLock : kSessionUnlock);
  }
};

LockNotices::LockNotices(std::function<void(int code)> deliver) : state_(std::make_unique<State>()) {
  state_->deliver = std::move(deliver);
  // Only a session bus that is already there: asking GIO for one without an
  // address may autolaunch a bus daemon.
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') {
    g_bus_get(G_BUS_TYPE_SESSION, state_->cancellable.get(), &State::OnSessionBus, state_.get());
  }
  // The system bus lives at a fixed socket (or its own variable); when the
  // socket is missing the connection just fails.
  g_bus_get(G_BUS_TYPE_SYSTEM, state_->cancellable.get(), &State::OnSystemBus, state_.get());
}

LockNotices::~LockNotices() = default;

int LockNotices::subscriptions() const { return static_cast<int>(state_->subscriptions.size()); }

}  // namespace texcut
