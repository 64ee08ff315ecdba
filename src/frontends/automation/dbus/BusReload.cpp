#include "frontends/automation/dbus/BusReload.h"

#include <cstdlib>
#include <dbus/dbus.h>
#include <filesystem>

namespace vartoki {

namespace {

constexpr int ReloadTimeoutMs = 10000;

// The session bus's address, or empty when none runs: the environment's, else
// the bus of the user's runtime folder. Never an autolaunch, which would start a bus.
std::string SessionBusAddress()
{
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || *runtime != '/') return "";
    const std::string socket = std::string(runtime) + "/bus";
    std::error_code ec;
    return std::filesystem::is_socket(socket, ec) ? "unix:path=" + socket : "";
}

// One method call without arguments; false with the bus's error.
bool CallMethod(DBusConnection* connection, const char* destination, const char* path, const char* interface,
                const char* method, std::string& error)
{
    DBusMessage* call = dbus_message_new_method_call(destination, path, interface, method);
    if (!call) {
        error = "out of memory";
        return false;
    }
    DBusError failure;
    dbus_error_init(&failure);
    DBusMessage* reply =
        dbus_connection_send_with_reply_and_block(connection, call, ReloadTimeoutMs, &failure);
    dbus_message_unref(call);
    if (!reply) {
        error = failure.message ? failure.message : "no reply";
        dbus_error_free(&failure);
        return false;
    }
    dbus_message_unref(reply);
    return true;
}

} // namespace

bool ReloadSessionBus(bool withSystemd, std::string& report, std::string& error)
{
    const std::string address = SessionBusAddress();
    if (address.empty()) return true;
    const std::string remedy = "; the change takes effect when the session bus starts again (log in again), "
                               "or run: busctl --user call org.freedesktop.DBus /org/freedesktop/DBus "
                               "org.freedesktop.DBus ReloadConfig";
    DBusError failure;
    dbus_error_init(&failure);
    DBusConnection* connection = dbus_connection_open_private(address.c_str(), &failure);
    if (!connection || !dbus_bus_register(connection, &failure)) {
        error = "cannot reach the session bus at " + address +
                " to reload its service files: " + (failure.message ? failure.message : "no reason given") +
                remedy;
        dbus_error_free(&failure);
        if (connection) {
            dbus_connection_close(connection);
            dbus_connection_unref(connection);
        }
        return false;
    }
    std::string reason;
    bool ok = CallMethod(connection, DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "ReloadConfig",
                         reason);
    if (ok) {
        report += "the session bus reloaded its service files\n";
    } else {
        error = "the session bus did not reload its service files: " + reason + remedy;
    }
    // A bus of its own (dbus-run-session) has no systemd on it, and starts the Exec= line.
    if (ok && withSystemd && dbus_bus_name_has_owner(connection, "org.freedesktop.systemd1", nullptr)) {
        ok = CallMethod(connection, "org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                        "org.freedesktop.systemd1.Manager", "Reload", reason);
        if (ok) {
            report += "the user's systemd reloaded its units\n";
        } else {
            error = "the user's systemd did not reload its units: " + reason +
                    "; run: systemctl --user daemon-reload";
        }
    }
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
    return ok;
}

} // namespace vartoki
