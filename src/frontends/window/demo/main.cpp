// vartoki-window-demo: shows the progress window for one job run on a worker
// thread, by default a table read from the built-in simulated register.
//
//   vartoki-window-demo [--port NAME] [--title TEXT] [PARAMS]

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QGuiApplication>

#include "frontends/window/FormCSH.h"
#include "frontends/window/demo/DemoJob.h"
#include <vartoki/base/Clock.h>

using namespace vartoki;

namespace {

bool EnvironmentSet(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

const char* Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

int main(int argc, char** argv)
{
    // Qt aborts a program whose display it cannot open: try the display the session
    // names, then the offscreen platform, and say so when only that one opened. A
    // platform chosen with QT_QPA_PLATFORM (offscreen for tests) is taken as it is.
    const bool platformChosen = EnvironmentSet("QT_QPA_PLATFORM");
    if (!platformChosen) {
        if (!EnvironmentSet("DISPLAY") && !EnvironmentSet("WAYLAND_DISPLAY")) {
            std::fprintf(stderr,
                         "vartoki-window-demo: the progress window needs a display, and neither DISPLAY "
                         "nor WAYLAND_DISPLAY is set: run it in a desktop session, or under xvfb-run\n");
            return 1;
        }
        std::string platforms;
        if (EnvironmentSet("WAYLAND_DISPLAY")) platforms = "wayland;";
        if (EnvironmentSet("DISPLAY")) platforms += "xcb;";
        platforms += "offscreen";
        ::setenv("QT_QPA_PLATFORM", platforms.c_str(), 1);
    }
    QApplication application(argc, argv);
    if (!platformChosen && QGuiApplication::platformName() == QLatin1String("offscreen")) {
        std::fprintf(stderr,
                     "vartoki-window-demo: the display could not be opened (DISPLAY=%s, WAYLAND_DISPLAY=%s): "
                     "the progress window needs one\n",
                     Environment("DISPLAY"), Environment("WAYLAND_DISPLAY"));
        return 1;
    }
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string port = "sim";
    std::string title = "Odczyt tabeli PLU z kasy";
    std::string params = "/XU/P1/T12/AAB/Fdane.txt";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if ((args[i] == "--port" || args[i] == "--title") && i + 1 < args.size()) {
            (args[i] == "--port" ? port : title) = args[i + 1];
            ++i;
        } else if (args[i].rfind("--", 0) == 0) {
            std::fprintf(stderr, "Usage: vartoki-window-demo [--port NAME] [--title TEXT] [PARAMS]\n");
            return 2;
        } else {
            params = args[i];
        }
    }

    TFormCSH form;
    TDemoJobRunner runner(form, TRealClock::Instance(), port);
    form.SetJobStarter(runner.Starter());
    int modal = form.ExecuteModal(title, params);
    runner.Join();
    std::printf("%04X %s (modal result %d)\n", static_cast<unsigned>(form.ResultCode & 0xFFFF),
                form.ResultMessage.c_str(), modal);
    return form.ResultCode == 0 ? 0 : 1;
}
