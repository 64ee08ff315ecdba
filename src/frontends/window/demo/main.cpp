// vartoki-window-demo: shows the progress window for one job run on a worker
// thread, by default a table read from the built-in simulated register.
//
//   vartoki-window-demo [--port NAME] [--title TEXT] [PARAMS]

#include <cstdio>
#include <string>
#include <vector>

#include <QApplication>

#include "base/Clock.h"
#include "frontends/window/FormCSH.h"
#include "frontends/window/demo/DemoJob.h"

using namespace vartoki;

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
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
