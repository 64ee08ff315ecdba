// vartoki-automation: VARTOKI jobs for back-office applications on the session bus.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMetaType>
#include <QSocketNotifier>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dbus/dbus.h>
#include <filesystem>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

#if VARTOKI_WITH_WINDOW
#include <QApplication>
#include <QGuiApplication>

#include "frontends/automation/window/ServiceWindow.h"
#include "frontends/common/ServiceLog.h"
#include "frontends/common/TimerSlack.h"
#endif

#include "frontends/automation/BusNames.h"
#include "frontends/automation/Registration.h"
#include "frontends/automation/ServiceOptions.h"
#include "frontends/automation/dbus/AutomationService.h"
#include "frontends/automation/dbus/BusReload.h"
#include "frontends/options/ProgramOptions.h"
#include <vartoki/formats/FileJournal.h>
#include <vartoki/jobstate/JobContext.h>

using namespace vartoki;

namespace {

int signalPipe[2] = {-1, -1};

void OnSignal(int)
{
    char byte = 1;
    ssize_t ignored = ::write(signalPipe[1], &byte, 1);
    (void)ignored;
}

std::string ProgramPath(const char* argv0)
{
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) return self.string();
    return std::filesystem::absolute(argv0, ec).string();
}

int Register(const TServiceOptions& options, const char* argv0)
{
    TRegistrationPaths paths;
    std::string report;
    std::string error;
    bool ok = RegistrationPaths(paths, error);
    const bool withUnit = SystemdRuns();
    if (ok && options.Action == TServiceOptions::TAction::Register)
        ok =
            RegisterService(paths, ProgramPath(argv0), ActivationArguments(options), withUnit, report, error);
    else if (ok)
        ok = UnregisterService(paths, report, error);
    // A bus already running takes the new files (or their absence) at once.
    if (ok) ok = ReloadSessionBus(withUnit, report, error);
    std::fputs(report.c_str(), stdout);
    if (!ok) {
        std::fprintf(stderr, "vartoki-automation: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

bool EnterDirectory(const TServiceOptions& options)
{
    std::string dir = options.Directory;
    if (dir.empty() && options.Activated) {
        const char* home = std::getenv("HOME");
        if (home && *home) dir = home;
    }
    if (dir.empty()) return true;
    std::error_code ec;
    std::filesystem::current_path(dir, ec);
    if (ec) {
        std::fprintf(stderr, "vartoki-automation: cannot enter the directory %s: %s\n", dir.c_str(),
                     ec.message().c_str());
        return false;
    }
    return true;
}

#if VARTOKI_WITH_WINDOW
bool EnvironmentSet(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

// The application for a service on a display; shown is false when no display
// can be opened (the service then runs without windows). Qt ends a program
// whose display it cannot open; offscreen at the end of the platforms to try
// keeps the service up instead.
std::unique_ptr<QCoreApplication> WindowApplication(int& argc, char** argv, bool& shown)
{
    std::string platforms;
    if (const char* chosen = std::getenv("QT_QPA_PLATFORM"); chosen && *chosen) {
        platforms = chosen;
    } else {
        if (EnvironmentSet("WAYLAND_DISPLAY")) platforms = "wayland;";
        if (EnvironmentSet("DISPLAY")) platforms += "xcb;";
    }
    if (platforms.find("offscreen") == std::string::npos) platforms += "offscreen";
    ::setenv("QT_QPA_PLATFORM", platforms.c_str(), 1);
    auto app = std::make_unique<QApplication>(argc, argv);
    // Windows come and go with the jobs; the bus decides when the service ends.
    QApplication::setQuitOnLastWindowClosed(false);
    QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
        std::fprintf(stderr,
                     "vartoki-automation: no display could be opened (DISPLAY=%s, WAYLAND_DISPLAY=%s); "
                     "jobs run without the progress window\n",
                     std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "",
                     std::getenv("WAYLAND_DISPLAY") ? std::getenv("WAYLAND_DISPLAY") : "");
        shown = false;
    } else {
        shown = true;
    }
    return app;
}
#endif

} // namespace

int main(int argc, char** argv)
{
    TightenTimerSlack();
    SetupServiceLog("vartoki-automation");
    std::vector<std::string> args(argv + 1, argv + argc);
    TServiceOptions options;
    std::string error;
    if (!ParseServiceOptions(args, options, error)) {
        std::fputs(UsageErrorText("vartoki-automation", error).c_str(), stderr);
        return UsageExitStatus;
    }
    switch (options.Action) {
    case TServiceOptions::TAction::Help:
        std::fputs(ServiceHelpText().c_str(), stdout);
        return 0;
    case TServiceOptions::TAction::Version:
        std::printf("vartoki-automation %s\n", ProgramVersion);
        return 0;
    case TServiceOptions::TAction::Register:
    case TServiceOptions::TAction::Unregister:
        return Register(options, argv[0]);
    case TServiceOptions::TAction::Serve:
        break;
    }
    if (!EnterDirectory(options)) return 1;
    // A copy over a data file that a killed job left cut is put back first.
    RecoverDataFiles(TFileCalls::Default());

    // On a display each job shows its progress window; without one the
    // service needs no window system.
    std::unique_ptr<QCoreApplication> app;
#if VARTOKI_WITH_WINDOW
    bool windows = false;
    if (EnvironmentSet("DISPLAY") || EnvironmentSet("WAYLAND_DISPLAY"))
        app = WindowApplication(argc, argv, windows);
#endif
    if (!app) app = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("VARTOKI"));
    // Qt takes the user's locale; the jobs' number texts stay locale-free.
    std::setlocale(LC_NUMERIC, "C");
    RegisterBusTypes();

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "vartoki-automation: no session bus: %s\n",
                     bus.lastError().message().toLocal8Bit().constData());
        return 1;
    }

    // libdbus stops reading a connection while the messages it has received and
    // not yet freed exceed its limit (63 MiB), and reads on once they are freed.
    // Calls are freed on this thread, and QtDBus's socket notifier, owned by its
    // own thread, cannot be switched on from here: one large call left the
    // service deaf. Calls are refused by their size as soon as they arrive, so
    // the limit is lifted (the bus limits each message).
    dbus_connection_set_max_received_size(static_cast<DBusConnection*>(bus.internalPointer()), LONG_MAX);
    TAutomationService service(bus, options);
#if VARTOKI_WITH_WINDOW
    if (windows) {
        TServiceWindowOptions windowOptions;
        windowOptions.ClientsHoldJobs = [&service] { return service.AnyBusy(); };
        windowOptions.Port = options.Port;
        windowOptions.KeepOpenMs = static_cast<int>(options.KeepWindowSeconds * 1000);
        service.SetWindowFactory(TServiceWindow::Factory(std::move(windowOptions)));
    }
#endif
    QString startError;
    if (!service.Start(startError)) {
        std::fprintf(stderr, "vartoki-automation: %s\n", startError.toLocal8Bit().constData());
        return 1;
    }

    // SIGTERM and SIGINT stop the jobs; the program ends once they have ended.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, app.get());
        QObject::connect(notifier, &QSocketNotifier::activated, &service, [&service] {
            char byte = 0;
            ssize_t ignored = ::read(signalPipe[0], &byte, 1);
            (void)ignored;
            service.Shutdown();
        });
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &action, nullptr);
        ::sigaction(SIGINT, &action, nullptr);
    }
    return app->exec();
}
