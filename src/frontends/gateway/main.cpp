// vartoki-gateway: VARTOKI jobs on configured registers over an authenticated HTTP JSON API.

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <malloc.h>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

#include "frontends/common/ServiceLog.h"
#include "frontends/common/TimerSlack.h"
#ifdef VARTOKI_WITH_FLEET
#include "frontends/fleet/shop/FleetShop.h"
#endif
#include "frontends/gateway/Gateway.h"
#include "frontends/gateway/GatewayOptions.h"
#include "frontends/gateway/HttpApi.h"
#include "frontends/gateway/RegistersFile.h"
#include "frontends/gateway/TokenFile.h"
#include "frontends/options/ProgramOptions.h"
#include <vartoki/formats/FileJournal.h>
#include <vartoki/jobstate/JobContext.h>

#ifndef VARTOKI_CONSOLE_FROM_PROGRAM
// Relative to the program's own folder; the build may define another.
#define VARTOKI_CONSOLE_FROM_PROGRAM "../share/vartoki/console"
#endif
#ifndef VARTOKI_CONSOLE_DIR
#define VARTOKI_CONSOLE_DIR "/usr/share/vartoki/console"
#endif

using namespace vartoki;

namespace {

// Returns the status so that main can report and leave in one statement.
int Fail(const std::string& text, int status = 1)
{
    std::fprintf(stderr, "vartoki-gateway: %s\n", text.c_str());
    return status;
}

// The console's folder beside the program (bin/../share/vartoki/console), wherever the
// program was installed or built; the configured prefix's folder when /proc is not there.
std::string ConsoleBesideProgram()
{
    std::error_code ec;
    // The link names the running program's file whatever argv[0] or the working directory says.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || !self.is_absolute()) return VARTOKI_CONSOLE_DIR;
    // The ".." is folded as text: with the default path, /usr/bin/vartoki-gateway gives
    // /usr/share/vartoki/console.
    return (self.parent_path() / VARTOKI_CONSOLE_FROM_PROGRAM).lexically_normal().string();
}

} // namespace

// Starts in a fixed order: options, registers, tokens, data file recovery, signal mask, gateway,
// API, fleet link. A failure before the gateway runs just returns; one after it shuts the gateway
// down first. Then the main thread only waits for a stop signal and takes the parts down.
int main(int argc, char** argv)
{
    TightenTimerSlack();
    SetupServiceLog("vartoki-gateway");
    // Each connection's thread would otherwise get an allocator arena of its own that it keeps: a
    // few arenas keep the memory of many threads' short requests flat.
    mallopt(M_ARENA_MAX, 2);
    std::vector<std::string> args(argv + 1, argv + argc);
    TGatewayOptions options;
    std::string error;
    if (!ParseGatewayOptions(args, options, error)) {
        std::fputs(UsageErrorText("vartoki-gateway", error).c_str(), stderr);
        return UsageExitStatus;
    }
    // Help and version are answered before any registers or token file is touched, so they work
    // without a configuration and create nothing.
    if (options.Help) {
        std::fputs(GatewayHelpText().c_str(), stdout);
        return 0;
    }
    if (options.Version) {
        std::printf("vartoki-gateway %s\n", ProgramVersion);
        return 0;
    }
    if (options.Tokens.empty()) options.Tokens = DefaultTokensPath();
    if (options.StateDir.empty()) options.StateDir = DefaultStateDir();
    if (options.ConsoleDir.empty()) options.ConsoleDir = ConsoleBesideProgram();

    std::vector<TRegisterConfig> registers;
    TFleetSection fleetSection;
    // Passing fleetSection lets ParseRegisters accept [fleet]; what to do with it is decided
    // below, by how the program was built.
    if (!LoadRegisters(options.Registers, registers, error, &fleetSection)) return Fail(error);
#ifdef VARTOKI_WITH_FLEET
    TFleetConfig fleetConfig;
    if (fleetSection.Present && !ReadFleetConfig(fleetSection, fleetConfig, error))
        return Fail(options.Registers + ": " + error);
#else
    // The start stops here, so that a configured link is not silently left out.
    if (fleetSection.Present)
        return Fail(options.Registers +
                    ": [fleet] needs a gateway built with libmosquitto (libmosquitto-dev)");
#endif
    TTokenSet tokens;
    bool created = false;
    if (!tokens.Load(options.Tokens, created, error)) return Fail(error);
    // A copy over a data file that a killed job left cut is put back first.
    RecoverDataFiles(TFileCalls::Default());
    if (created)
        std::fprintf(stderr,
                     "vartoki-gateway: created the token file %s with a new token; give its last line to the "
                     "clients (Authorization: Bearer TOKEN)\n",
                     options.Tokens.c_str());

    // Every thread started from here on leaves SIGTERM and SIGINT to the wait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // New threads inherit this mask, so it must be set before the gateway starts its own. Without
    // it SIGTERM's default action would end the process and skip the shutdown below. A signal that
    // comes during the start stays pending until sigwait takes it.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A write to a connection the client has closed then fails with an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    TGatewayLimits limits;
    limits.KeepDays = options.KeepDays;
    limits.KeepJobs = options.KeepJobs;
    limits.MaxQueue = options.MaxQueue;
    TGateway gateway(registers, options.StateDir, limits);
    if (!gateway.Start(error)) return Fail(error);
    THttpApi api(gateway, tokens, options);
    // Binding here, before the serving thread exists, lets a failure end the program with a
    // message and a status.
    if (!api.Bind(error)) {
        gateway.Shutdown();
        return Fail(error);
    }
    // An IPv6 address holds colons, so it gets brackets: ::1 with port 8080 prints as [::1]:8080.
    std::string host = options.ListenHost.find(':') != std::string::npos ? "[" + options.ListenHost + "]"
                                                                         : options.ListenHost;
    std::fprintf(stderr, "vartoki-gateway: listening on %s://%s:%u (%zu registers, state in %s)\n",
                 api.Tls() ? "https" : "http", host.c_str(), static_cast<unsigned>(api.Port()),
                 registers.size(), options.StateDir.c_str());
    std::fflush(stderr);

#ifdef VARTOKI_WITH_FLEET
    // The object exists even without a [fleet] section and is then not started, yet Stop below is
    // called in both cases.
    TFleetShop fleet(gateway, fleetConfig, [](const std::string& line) {
        std::fprintf(stderr, "vartoki-gateway: %s\n", line.c_str());
        std::fflush(stderr);
    });
    if (fleetSection.Present) {
        if (!fleet.Start(error)) {
            gateway.Shutdown();
            return Fail(options.Registers + ": " + error);
        }
        std::fprintf(stderr, "vartoki-gateway: fleet: shop %s, broker %s\n", fleetConfig.Shop.c_str(),
                     fleetConfig.Url.c_str());
        std::fflush(stderr);
    }
#endif

    // Serving has a thread of its own because the main thread blocks in sigwait.
    std::thread serving([&api] { api.Serve(); });
    int signal = 0;
    sigwait(&stopSignals, &signal);
    std::fprintf(stderr, "vartoki-gateway: %s: stopping running jobs, keeping queued ones\n",
                 signal == SIGTERM ? "SIGTERM" : "SIGINT");
#ifdef VARTOKI_WITH_FLEET
    // The fleet link was given the gateway, so it stops while the gateway is still up.
    fleet.Stop();
#endif
    gateway.Shutdown();
    api.Stop();
    // The thread uses api by reference, so it must end before api is destroyed; a std::thread
    // destroyed unjoined would also terminate the program.
    serving.join();
    std::fprintf(stderr, "vartoki-gateway: stopped\n");
    return 0;
}
