/*
 * Reads the service's command line into a TServiceOptions, turns such options back into the
 * switches for a registered service, and holds the help text. ParseServiceOptions gives
 * ParseProgramOptions a table and two callbacks, and the callbacks write straight into the
 * caller's options. ActivationArguments goes the other way: what it writes is what the same parser
 * reads when the bus starts the service. An option is thus spelled out in several places (enum,
 * table, switch, ActivationArguments, help text) that have to change together.
 */
#include "frontends/automation/ServiceOptions.h"

#include "frontends/options/ProgramOptions.h"

namespace vartoki {

// Fields are set as their switches arrive, so after a false return options may hold part of the
// command line.
bool ParseServiceOptions(const std::vector<std::string>& args, TServiceOptions& options, std::string& error)
{
    // A switch with a short form uses its letter as id; the long-only ones count up from 256,
    // beyond the range of a character, so the two kinds cannot collide.
    enum : int {
        OptHelp = 'h',
        OptVersion = 'V',
        OptRegister = 256,
        OptUnregister,
        OptActivated,
        OptIdleExit,
        OptPort,
        OptDirectory,
        OptMaxObjects,
        OptKeepWindow,
        OptTrace
    };
    // Each row gives the long name, the short letter (0 for none), whether a value follows, and
    // the id that onOption switches on.
    static constexpr TOptionSpec Options[] = {
        {"help", 'h', false, OptHelp},
        {"version", 'V', false, OptVersion},
        {"register", 0, false, OptRegister},
        {"unregister", 0, false, OptUnregister},
        {"activated", 0, false, OptActivated},
        {"idle-exit", 0, true, OptIdleExit},
        {"port", 0, true, OptPort},
        {"directory", 0, true, OptDirectory},
        {"max-objects", 0, true, OptMaxObjects},
        {"keep-window", 0, true, OptKeepWindow},
        {"trace", 0, false, OptTrace},
    };
    auto onOption = [&options](int id, const std::string& value, std::string& message) {
        switch (id) {
        case OptHelp:
            options.Action = TServiceOptions::TAction::Help;
            // message stays untouched here, unlike the empty port and directory below, which also
            // return false but leave a text.
            return false; // the rest is not read
        case OptVersion:
            options.Action = TServiceOptions::TAction::Version;
            return false;
        case OptRegister:
            options.Action = TServiceOptions::TAction::Register;
            // Reading goes on, so the options beside --register are kept for ActivationArguments.
            // With both --register and --unregister the later one wins.
            return true;
        case OptUnregister:
            options.Action = TServiceOptions::TAction::Unregister;
            return true;
        case OptActivated:
            options.Activated = true;
            return true;
        case OptIdleExit: {
            std::uint64_t seconds = 0;
            if (!ParseNumberOption("--idle-exit", value, 1, 86400, seconds, message)) return false;
            // The range ends at 86400, so the cast to 32 bits loses nothing.
            options.IdleExitSeconds = static_cast<std::uint32_t>(seconds);
            // Tells a given --idle-exit=300 from the default 300: the first is passed on by
            // ActivationArguments, the second is not.
            options.IdleGiven = true;
            return true;
        }
        case OptPort:
            // An empty Port stands for "not given" in the options, so an empty value cannot be
            // told from a missing switch later and is refused here.
            if (value.empty()) {
                message = "--port needs a port name";
                return false;
            }
            options.Port = value;
            return true;
        case OptDirectory:
            if (value.empty()) {
                message = "--directory needs a directory";
                return false;
            }
            options.Directory = value;
            return true;
        case OptMaxObjects: {
            std::uint64_t count = 0;
            if (!ParseNumberOption("--max-objects", value, 1, 100000, count, message)) return false;
            options.MaxObjects = static_cast<std::uint32_t>(count);
            options.MaxObjectsGiven = true;
            return true;
        }
        case OptTrace:
            options.Trace = true;
            return true;
        case OptKeepWindow: {
            std::uint64_t seconds = 0;
            // Zero is a valid value here, unlike for --idle-exit: the window then closes with its
            // job.
            if (!ParseNumberOption("--keep-window", value, 0, 3600, seconds, message)) return false;
            options.KeepWindowSeconds = static_cast<std::uint32_t>(seconds);
            return true;
        }
        }
        return true;
    };
    auto onArgument = [](const std::string& arg, bool, std::string& message) {
        message = "unexpected argument " + arg + " (the service takes options only)";
        return false;
    };
    // A text left from an earlier call must not survive a parse that sets none.
    error.clear();
    return ParseProgramOptions(args, Options, onOption, onArgument, error);
}

// Action is not passed on, so a registered service serves and does not register itself again. Each
// switch and its value share one element, which keeps a directory with spaces whole. Port "sim"
// with a given idle time of 60 yields --activated, --idle-exit=60, --port=sim.
std::vector<std::string> ActivationArguments(const TServiceOptions& options)
{
    std::vector<std::string> args{"--activated"};
    if (options.IdleGiven) args.push_back("--idle-exit=" + std::to_string(options.IdleExitSeconds));
    if (!options.Port.empty()) args.push_back("--port=" + options.Port);
    if (!options.Directory.empty()) args.push_back("--directory=" + options.Directory);
    if (options.MaxObjectsGiven) args.push_back("--max-objects=" + std::to_string(options.MaxObjects));
    // No "given" flag is needed: leaving the switch out and passing 0 mean the same.
    if (options.KeepWindowSeconds != 0)
        args.push_back("--keep-window=" + std::to_string(options.KeepWindowSeconds));
    if (options.Trace) args.push_back("--trace");
    return args;
}

// The defaults named in the text (300, 64, 0) are typed in, not taken from TServiceOptions; a
// changed default has to be changed here too.
std::string ServiceHelpText()
{
    return std::string(
               "Usage: vartoki-automation [--port NAME] [--directory DIR] [--idle-exit SECONDS] "
               "[--max-objects N]\n"
               "                          [--keep-window SECONDS] [--trace] [--activated]\n"
               "       vartoki-automation --register [options] | --unregister | --help | -h | --version | "
               "-V\n"
               "\n"
               "Serves VARTOKI jobs on the session bus as org.vartoki.Vartoki1.\n"
               "  --port NAME          the port of every job, with or without /P (a device, "
               "rfc2217:HOST:PORT,\n"
               "                       sim or sim:OPTIONS)\n"
               "  --directory DIR      resolve the jobs' file names in DIR (default: the directory the\n"
               "                       service starts in; the home directory when started by the bus)\n"
               "  --idle-exit SECONDS  after a start by the bus, end once idle this long (default 300)\n"
               "  --max-objects N      objects of its own a host may hold at once (default 64)\n"
               "  --keep-window SECONDS  keep a finished job's window open this long with its outcome\n"
               "                       and a Close button (default 0: it closes when the job ends)\n"
               "  --trace              write each job's line trace, as vartoki --trace writes it, to\n"
               "                       vartoki-trace-N.txt in the directory (N counts the jobs)\n"
               "  --activated          started by the bus (the service file passes it)\n"
               "  --register           install the bus service file (and a systemd user unit where\n"
               "                       systemd runs) that starts this program with the options given\n"
               "  --unregister         remove them\n"
               "  -h, --help           this text\n"
               "  -V, --version        program version\n"
               "\n"
               "Built with Qt 6 Widgets, it shows each job's progress window on a display (DISPLAY\n"
               "or WAYLAND_DISPLAY set).\n"
               "\n"
               "Exit status: 0 after SIGTERM or SIGINT, after an idle end, or when --register or\n"
               "--unregister succeeded; 1 when the service cannot start, the files cannot be\n"
               "written or removed, or a running session bus cannot reload them; 2 for a usage\n"
               "error.\n"
               "The methods, signals and errors: vartoki-automation(1) and ") +
           InstalledDocs("vartoki-automation", "README.md") + ".\n";
}

} // namespace vartoki
