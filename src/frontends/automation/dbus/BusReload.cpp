#include "frontends/automation/dbus/BusReload.h"

#include <chrono>
#include <cstdlib>
#include <dbus/dbus.h>
#include <filesystem>
#include <thread>

#include "frontends/automation/BusNames.h"

namespace vartoki {

namespace {

constexpr int ReloadTimeoutMs = 10000;
// How long a service that ends at once may take to leave the bus.
constexpr auto EndTimeout = std::chrono::seconds(10);
constexpr auto EndPoll = std::chrono::milliseconds(50);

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

// A service that runs already goes on serving with the options of the file
// it was started from: it is asked to end once nothing holds it, so that the
// next call starts the service of the new file. Never fails the
// registration: what is left to do is said in the report.
void EndRunningService(DBusConnection* connection, std::string& report)
{
    if (!dbus_bus_name_has_owner(connection, BusName, nullptr)) return;
    DBusMessage* call = dbus_message_new_method_call(BusName, RootPath, ServiceInterface, "EndWhenIdle");
    if (!call) return;
    DBusError failure;
    dbus_error_init(&failure);
    DBusMessage* reply =
        dbus_connection_send_with_reply_and_block(connection, call, ReloadTimeoutMs, &failure);
    dbus_message_unref(call);
    dbus_uint32_t busy = 0;
    if (!reply) {
        report += std::string("the running vartoki-automation keeps the options it was started with until it "
                              "ends (") +
                  (failure.message ? failure.message : "no reply") +
                  "); stop it, and the next call starts the one registered\n";
        dbus_error_free(&failure);
        return;
    }
    dbus_message_get_args(reply, nullptr, DBUS_TYPE_UINT32, &busy, DBUS_TYPE_INVALID);
    dbus_message_unref(reply);
    if (busy != 0) {
        report += "the running vartoki-automation ends once its " + std::to_string(busy) +
                  " jobs and hosts' objects are done; until then it keeps the options it was started with\n";
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + EndTimeout;
    while (dbus_bus_name_has_owner(connection, BusName, nullptr)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            report += "the running vartoki-automation was asked to end but still holds the bus name; "
                      "stop it, and the next call starts the one registered\n";
            return;
        }
        std::this_thread::sleep_for(EndPoll);
    }
    report += "the running vartoki-automation, started with the options before, has ended\n";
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
    if (ok) EndRunningService(connection, report);
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
    return ok;
}

} // namespace vartoki
