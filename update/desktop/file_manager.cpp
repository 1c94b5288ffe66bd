#include "update/desktop/file_manager.h"

#include "update/desktop/opener.h"

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace movri {

namespace {

constexpr const char* file_manager_name = "org.freedesktop.FileManager1";
constexpr int bus_call_timeout_ms = 2000;
// The whole exchange with the bus, connecting included, ends by then: a hung
// bus must not freeze the window whose thread waits here.
constexpr std::chrono::milliseconds bus_exchange_budget{2000};

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using BusConnection = std::unique_ptr<GDBusConnection, ObjectUnref>;

// Cancels every wait of the exchange once the budget is spent. The exchange
// blocks the calling thread, so the clock runs on a thread of its own.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds budget)
      : cancellable_(g_cancellable_new()), clock_([this, budget] {
          std::unique_lock lock(mutex_);
          if (!done_.wait_for(lock, budget, [this] { return finished_; })) g_cancellable_cancel(cancellable_);
        }) {}
  ~Deadline() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    done_.notify_one();
    clock_.join();
    g_object_unref(cancellable_);
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  GCancellable* cancellable() const { return cancellable_; }

 private:
  GCancellable* cancellable_;
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::thread clock_;  // last: starts once the members it reads exist
};

// The session bus the desktop announces, without starting one: the
// environment's address, else the per-user socket in the runtime folder.
std::optional<std::string> session_bus_address() {
  const char* announced = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (announced != nullptr && *announced != '\0') return std::string(announced);
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  if (runtime_dir == nullptr || *runtime_dir == '\0') return std::nullopt;
  std::string socket = std::string(runtime_dir) + "/bus";
  struct stat info {};
  if (stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return std::nullopt;
  gchar* escaped = g_dbus_address_escape_value(socket.c_str());
  std::string address = std::string("unix:path=") + escaped;
  g_free(escaped);
  return address;
}

BusConnection connect_to(const std::string& address, GCancellable* cancellable) {
  GError* error = nullptr;
  auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  GDBusConnection* bus =
      g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, cancellable, &error);
  if (error != nullptr) g_error_free(error);
  return BusConnection(bus);
}

// One call to the bus itself, answered at once by the bus daemon.
GVariant* ask_bus(GDBusConnection* bus, const char* method, GVariant* arguments, const char* answer_type,
                  GCancellable* cancellable) {
  GError* error = nullptr;
  GVariant* answer = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                 "org.freedesktop.DBus", method, arguments,
                                                 G_VARIANT_TYPE(answer_type), G_DBUS_CALL_FLAGS_NONE,
                                                 bus_call_timeout_ms, cancellable, &error);
  if (error != nullptr) g_error_free(error);
  return answer;
}

// A file manager runs under the name, or the bus knows how to start one.
bool file_manager_available(GDBusConnection* bus, GCancellable* cancellable) {
  bool available = false;
  if (GVariant* owned = ask_bus(bus, "NameHasOwner", g_variant_new("(s)", file_manager_name), "(b)", cancellable)) {
    g_variant_get(owned, "(b)", &available);
    g_variant_unref(owned);
  }
  if (available) return true;
  if (GVariant* names = ask_bus(bus, "ListActivatableNames", nullptr, "(as)", cancellable)) {
    GVariantIter* iter = nullptr;
    const gchar* name = nullptr;
    g_variant_get(names, "(as)", &iter);
    while (g_variant_iter_loop(iter, "&s", &name))
      if (g_strcmp0(name, file_manager_name) == 0) available = true;
    g_variant_iter_free(iter);
    g_variant_unref(names);
  }
  return available;
}

// Sends ShowItems without waiting for the answer, which may come only after
// the file manager has started.
bool send_show_items(GDBusConnection* bus, const std::filesystem::path& file, GCancellable* cancellable) {
  gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
  if (uri == nullptr) return false;
  const gchar* uris[] = {uri, nullptr};
  GDBusMessage* message = g_dbus_message_new_method_call(file_manager_name, "/org/freedesktop/FileManager1",
                                                         "org.freedesktop.FileManager1", "ShowItems");
  g_dbus_message_set_body(message, g_variant_new("(^ass)", uris, ""));
  g_dbus_message_set_flags(message, G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
  g_free(uri);

  bool sent = g_dbus_connection_send_message(bus, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr) &&
              g_dbus_connection_flush_sync(bus, cancellable, nullptr);
  g_object_unref(message);
  return sent;
}

bool ask_file_manager(const std::filesystem::path& file) {
  auto address = session_bus_address();
  if (!address) return false;
  Deadline deadline(bus_exchange_budget);
  BusConnection bus = connect_to(*address, deadline.cancellable());
  if (!bus) return false;
  bool handed_over = file_manager_available(bus.get(), deadline.cancellable()) &&
                     send_show_items(bus.get(), file, deadline.cancellable());
  g_dbus_connection_close_sync(bus.get(), deadline.cancellable(), nullptr);
  return handed_over;
}

}  // namespace

Status<> show_in_file_manager(const std::filesystem::path& file) {
  if (ask_file_manager(file)) return Unit{};
  return start_desktop_opener(file.parent_path().string());
}

}  // namespace movri
