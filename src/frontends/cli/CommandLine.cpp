/*
 * Turns the command's arguments into a TCommandLine and checks that they fit together.
 * ParseProgramOptions reads the arguments by the Options table and calls two lambdas of
 * ParseCommandLine: one stores each option in line, the other collects the free arguments. What
 * can be judged only after the reading, such as the number of parameter texts, is checked behind
 * that call. An option has an id, a table row, a case in the switch and an entry in HelpText, so a
 * new one touches all four places.
 */
#include "frontends/cli/CommandLine.h"

#include "frontends/options/ProgramOptions.h"
#include <vartoki/jobstate/Param.h>

namespace vartoki {

namespace {

// Options with a short form use its letter as id. The others start at 256, above the values of an
// 8-bit character, so they cannot collide with a letter.
enum TOptionId : int {
    OptHelp = 'h',
    OptVersion = 'V',
    OptListPorts = 256,
    OptJson,
    OptPort,
    OptTitle,
    OptTrace,
    OptPlain,
    OptExplain,
    OptExplainParams
};

// Each row holds the long name, the short letter (0 for none), whether a value follows, and the id
// the callback receives.
constexpr TOptionSpec Options[] = {
    {"help", 'h', false, OptHelp},
    {"version", 'V', false, OptVersion},
    {"list-ports", 0, false, OptListPorts},
    {"explain", 0, true, OptExplain},
    {"explain-params", 0, true, OptExplainParams},
    {"json", 0, false, OptJson},
    {"port", 0, true, OptPort},
    {"title", 0, true, OptTitle},
    {"trace", 0, true, OptTrace},
    {"plain", 0, false, OptPlain},
};

} // namespace

// Does not reset line first: options left out keep what the caller's line held, and after a
// failure the options read before the bad one may be set. Of --list-ports, --explain and
// --explain-params the last one given decides the action.
bool ParseCommandLine(const std::vector<std::string>& args, TCommandLine& line, std::string& error)
{
    std::vector<std::string> positional;
    // False stops the reading. With a text in message it is a usage error; help and version leave
    // message empty, and that stop must still count as a successful parse for the test after the
    // call to be reached.
    auto onOption = [&line](int id, const std::string& value, std::string& message) {
        switch (id) {
        case OptHelp:
            line.Action = TCommandLine::TAction::Help;
            return false; // the rest is not read
        case OptVersion:
            line.Action = TCommandLine::TAction::Version;
            return false;
        case OptListPorts:
            line.Action = TCommandLine::TAction::ListPorts;
            return true;
        case OptExplain:
            line.Action = TCommandLine::TAction::Explain;
            line.ExplainCode = value;
            return true;
        case OptExplainParams:
            line.Action = TCommandLine::TAction::ExplainParams;
            line.Params = value;
            return true;
        case OptJson:
            line.Json = true;
            return true;
        case OptPlain:
            line.Plain = true;
            return true;
        case OptPort:
            // An empty Port is also the state without the option, so an empty name would otherwise
            // pass as if --port had not been given.
            if (value.empty()) {
                message = "--port needs a port name";
                return false;
            }
            line.Port = value;
            return true;
        case OptTitle:
            // An empty title is accepted and stays distinct from no title, because Title is
            // optional.
            line.Title = value;
            return true;
        case OptTrace:
            if (value.empty()) {
                message = "--trace needs a file name";
                return false;
            }
            line.TraceFile = value;
            return true;
        }
        return true;
    };
    // After "--" a text may begin with a dash. An empty argument is collected like any other,
    // which is how '' asks for a job without parameters.
    auto onArgument = [&positional](const std::string& arg, bool afterDashes, std::string& message) {
        // Parameter texts begin with "/" or are empty; "-" alone is no parameter text either.
        if (!afterDashes && !arg.empty() && arg[0] == '-') {
            message = "unknown option " + arg;
            return false;
        }
        positional.push_back(arg);
        return true;
    };
    error.clear();
    if (!ParseProgramOptions(args, Options, onOption, onArgument, error)) return false;
    // Arguments collected before --help or --version are not counted, so a stray text in front of
    // them is no error.
    if (line.Action == TCommandLine::TAction::Help || line.Action == TCommandLine::TAction::Version)
        return true;

    // The number of arguments is tested, not their content, so even an empty one is refused with
    // these actions.
    if (line.Action == TCommandLine::TAction::ListPorts || line.Action == TCommandLine::TAction::Explain ||
        line.Action == TCommandLine::TAction::ExplainParams) {
        if (!positional.empty()) {
            error = line.Action == TCommandLine::TAction::ListPorts ? "--list-ports takes no parameter text"
                    : line.Action == TCommandLine::TAction::Explain
                        ? "--explain takes no parameter text"
                        : "--explain-params takes the parameter text as its value";
            return false;
        }
        return true;
    }
    // A job takes exactly one text. Unquoted, /XU /P1 arrives from the shell as two arguments and
    // gets the hint to quote; no argument at all is an error too, so an empty text has to be given
    // on purpose.
    if (positional.size() != 1) {
        error = positional.empty() ? "the parameter text is missing (give '' for none)"
                                   : "give the parameter text as one argument (quote it)";
        return false;
    }
    line.Params = positional.front();
    return true;
}

std::string HelpText()
{
    // The raw string begins right behind the parenthesis, so no blank line comes first, and its
    // backslashes and quotes print as they stand. Nothing in the parser reads this text: a changed
    // option must be changed here by hand.
    return R"(Usage: vartoki [--port NAME] [--title TEXT] [--json] [--plain] [--trace FILE] [--] PARAMS
       vartoki --explain CODE | --explain-params PARAMS | --list-ports | --help | -h | --version | -V

Runs one job on a SHARP ER-A457P cash register. PARAMS is the parameter text,
items of a slash, one letter and its value, for example /XU/P1/T12/AAB/Fdane.txt.
Display lines go to standard error; the result goes to standard output as one
line (code in four hexadecimal digits and the message) or, with --json, as one
JSON object. Exit status: 0 for code 0000, 1 for any other code, 2 for a usage
error. Ctrl-C (or SIGTERM) stops the job (code FFF1) after the line is
released, then ends the program by the signal (exit status 130, or 143); a
second Ctrl-C ends it at once.

Options:
  --port NAME     port to use instead of /P: a device (ttyUSB0 or /dev/ttyUSB0),
                  a network port rfc2217:HOST:PORT or rfc2217://HOST:PORT, or
                  the built-in simulated register sim[:OPTIONS]; the text then
                  needs no /P
  --title TEXT    a title shown before the job
  --json          print the result as JSON with the result items (and, for a
                  refused line of a data file, its number as "line"; the lines
                  that explain a failure as "details")
  --plain         display lines one by one also on a terminal (instead of the
                  live panel of title, line traffic, last lines and progress)
  --trace FILE    write every byte and control-line change with timestamps
  --explain CODE  show a result code (four hexadecimal digits, as printed) with
                  its Polish message, its meaning in English and what to do
  --explain-params PARAMS
                  show the job a parameter text describes, its operation and
                  every field by name, and run nothing
  --list-ports    list the serial ports of this machine and exit
  -h, --help      show this text
  -V, --version   show the program name and version

Parameter letters (letters are case-sensitive):
  /X  operation: D send data, U read data, S status, P fiscal memory,
      J report, M mail, O switch the register off, F standard parameters
  /P  serial port: number (1 is /dev/ttyS0), device name, or rfc2217:HOST:PORT;
      with /I a hexadecimal port address
  /I  interrupt number used with a hexadecimal /P address
  /B  transmission speed in bits per second (default 19200)
  /E  the register's number (default 1)
  /Q  quiet mode: no error lines, banner, title or file progress lines
  /L  Polish-letter standard of files and display: S register, M Mazovia, D, L CP852,
      P ISO 8859-2, V, G, I, C, K, W Windows-1250 (default W; empty: W)
  /l  run log: empty for VARTOKI.log, or the log file name ("\" separates
      directories, as in /F)
  /V  register version; when given it must be 457
  /D  modem dialling: T (tone) or P (pulse) followed by the number
  /K  modem initialisation command replacing the built-in one (_ for a blank)
  /H  hang the modem up at the end of a job that ended without error
  /Y  number of status attempts after the operation (empty: no limit; default 5, 40 for /XJ)
  /W  seconds to wait before the status attempts
  /U  status read only after an error (empty) or only after error 2000 (any value)
  /*  no status read after the operation
  /?  show the banner and build line only
  /T  register file number, hexadecimal (1f is 1F)
  /F  name of the data file on the PC; "\" separates directories, as "/" ends
      the value: /Fdane\art.txt is dane/art.txt, /F\srv\art.txt is /srv/art.txt;
      a drive letter (C:\...) is refused
  /M  hexadecimal number for the first field of the register command (1f is 1F)
  /A  record layout or selection of its fields
  /R  range of records or reports
  /N  count field of the file header; number field of the report
  /r  records per message of a download (empty: 1; default 1000)
  /C  number checked by the download; command field of the upload and the report
  /J  report job number, hexadecimal
  /G  number field of the report
  /S  report: the command itself or the other report form; standard parameters: a switch
  /d  extra field of the report command (default 00)
  /Z  upload: group letters that form a bit field of the command
  /o  upload: leaves out one command field
  /p  + : stop after three unanswered sendings (2301) instead of retrying until stopped
  /8  register name fields of 8 characters
  /2  register name fields of 12 characters
)";
}

} // namespace vartoki
