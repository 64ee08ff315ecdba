// The command lines of the programs: the first byte picks the program, the
// rest are its arguments, split at NUL bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frontends/automation/ServiceOptions.h"
#include "frontends/cli/CommandLine.h"
#include "frontends/simserver/ServerConfig.h"
#include <vartoki/jobcontrol/PortItem.h>
#ifdef VARTOKI_WITH_GATEWAY
#include "frontends/gateway/GatewayOptions.h"
#endif

namespace {

using namespace vartoki;

// A refusal must come with a message: a failed parse that leaves error empty traps, which ends the
// process and so marks the input as a finding.
void Command(const std::vector<std::string>& args)
{
    TCommandLine line;
    std::string error;
    if (!ParseCommandLine(args, line, error)) {
        if (error.empty()) __builtin_trap();
        return;
    }
    if (line.Action != TCommandLine::TAction::RunJob || line.Port.empty()) return;
    // The port's /P is added only where none is.
    std::string params = WithPortItem(line.Params, line.Port);
    // The result must begin with the caller's own text unchanged, so an item may only be appended:
    // "/XS" may become longer, but never be reordered or rewritten.
    if (params.size() < line.Params.size() || params.compare(0, line.Params.size(), line.Params) != 0)
        __builtin_trap();
}

void Simulator(const std::vector<std::string>& args)
{
    TServerConfig config;
    std::string error;
    // Either outcome is accepted, except a refusal without a message; the parsed config itself is
    // not checked.
    if (!ParseServerArgs(args, config, error) && error.empty()) __builtin_trap();
}

void Service(const std::vector<std::string>& args)
{
    TServiceOptions options;
    std::string error;
    if (!ParseServiceOptions(args, options, error)) {
        if (error.empty()) __builtin_trap();
        return;
    }
    if (options.Action != TServiceOptions::TAction::Serve &&
        options.Action != TServiceOptions::TAction::Register)
        return;
    // A registered service starts with the switches it was registered with.
    TServiceOptions again;
    // Arguments built from accepted options must parse again, whatever text the first parse let
    // through.
    if (!ParseServiceOptions(ActivationArguments(options), again, error)) __builtin_trap();
    if (again.Port != options.Port || again.Directory != options.Directory ||
        again.IdleExitSeconds != options.IdleExitSeconds || again.MaxObjects != options.MaxObjects ||
        again.KeepWindowSeconds != options.KeepWindowSeconds || !again.Activated)
        __builtin_trap();
}

// Without the gateway the body is empty, but the function stays, so a first byte selects the same
// program in both builds.
void Gateway([[maybe_unused]] const std::vector<std::string>& args)
{
#ifdef VARTOKI_WITH_GATEWAY
    TGatewayOptions options;
    std::string error;
    if (!ParseGatewayOptions(args, options, error)) {
        if (error.empty()) __builtin_trap();
        return;
    }
    // The result is dropped; the call only has to get through any host text the parser accepted.
    IsLoopbackHost(options.ListenHost);
#endif
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > 4096) return 0;
    const std::uint8_t program = data[0] % 4;
    std::vector<std::string> args;
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::size_t at = 0;
    // An empty text gives no arguments at all. Otherwise the <= keeps a trailing empty one: "a\0"
    // has size 2, so after "a" at is 2 and "" is still added, then at becomes 3 and the loop ends.
    while (at <= text.size() && !text.empty()) {
        std::size_t end = text.find('\0', at);
        if (end == std::string::npos) end = text.size();
        args.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    switch (program) {
    case 0:
        Command(args);
        break;
    case 1:
        Simulator(args);
        break;
    case 2:
        Service(args);
        break;
    default:
        Gateway(args);
        break;
    }
    return 0;
}
