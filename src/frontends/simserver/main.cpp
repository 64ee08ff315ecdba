// vartoki-ecr-sim: a simulated SHARP ER-A457P register on an RFC 2217 port.

#include <cstdio>
#include <string>
#include <vector>

#include "frontends/common/TimerSlack.h"
#include "frontends/options/ProgramOptions.h"
#include "frontends/simserver/ServerConfig.h"
#include "frontends/simserver/SimServer.h"
#include <vartoki/jobstate/JobContext.h>

// Parses the command line into a configuration, then either prints a text and exits or hands over
// to RunSimServer, whose result becomes the exit status.
int main(int argc, char** argv)
{
    using namespace vartoki;
    TightenTimerSlack();
    std::vector<std::string> args(argv + 1, argv + argc);
    TServerConfig config;
    std::string error;
    if (!ParseServerArgs(args, config, error)) {
        std::fputs(UsageErrorText("vartoki-ecr-sim", error).c_str(), stderr);
        return UsageExitStatus;
    }
    // Help is tested before version, so when both are set only the usage text is printed and the
    // server does not start.
    if (config.Help) {
        std::fputs(ServerUsage().c_str(), stdout);
        return 0;
    }
    if (config.Version) {
        std::printf("vartoki-ecr-sim %s\n", ProgramVersion);
        return 0;
    }
    return RunSimServer(config);
}
