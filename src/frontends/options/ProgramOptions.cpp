/*
 * Runs getopt_long over a private copy of the arguments and hands each option and argument, in
 * command-line order, to the caller's two handlers, which store the values and can end the run.
 * The number and address parsers suit such handlers: they write their outputs only on success and
 * otherwise leave a message in error. getopt keeps its state in globals, so two parses must not
 * overlap or nest.
 */
#include "frontends/options/ProgramOptions.h"

#include <charconv>
#include <getopt.h>

namespace vartoki {

namespace {

// Appended rather than concatenated: GCC 12 at -O3 takes "--" + name for an overlapping copy.
std::string NameOf(std::span<const TOptionSpec> specs, int id)
{
    // A long name adds the second dash, so an option with both forms is reported as "--help" even
    // when "-h" was typed.
    std::string name = "-";
    for (const TOptionSpec& spec : specs) {
        if (spec.Id != id) continue;
        if (spec.Long) {
            name += '-';
            name += spec.Long;
        } else {
            name += spec.Short;
        }
        return name;
    }
    // No entry has this id, so it is taken for a letter: 'x' gives "-x".
    name += static_cast<char>(id);
    return name;
}

} // namespace

bool ParseProgramOptions(const std::vector<std::string>& args, std::span<const TOptionSpec> specs,
                         const TOptionHandler& onOption, const TArgumentHandler& onArgument,
                         std::string& error)
{
    // getopt_long permutes its argv: work on a copy.
    std::vector<std::string> copies;
    copies.reserve(args.size() + 1);
    // getopt_long begins at argv[1]; without a name in front the first real argument would be
    // skipped.
    copies.push_back("program");
    copies.insert(copies.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers are taken once copies is complete, since a vector that grows moves its strings
    // and would leave them dangling.
    for (std::string& arg : copies)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(copies.size());

    // Short options take ids of their own letter; long ones keep theirs.
    std::string shortOptions =
        "-:"; // "-": arguments come back in order as id 1; ":": no messages of getopt's own
    std::vector<option> longOptions;
    // A short option comes back as its letter and a long one as Id, so an entry with both forms
    // reaches the handler as one option only if the two are equal. Entries for 'h' and 'V' without
    // values make "-:hV".
    for (const TOptionSpec& spec : specs) {
        if (spec.Short != 0) {
            shortOptions += spec.Short;
            if (spec.TakesValue) shortOptions += ':';
        }
        if (spec.Long)
            longOptions.push_back(
                {spec.Long, spec.TakesValue ? required_argument : no_argument, nullptr, spec.Id});
    }
    // getopt_long gets no count of the long options: the all-zero entry ends the table.
    longOptions.push_back({nullptr, 0, nullptr, 0});

    ::optind = 0;
    ::opterr = 0;
    // The zero in optind makes glibc start afresh, so a second call does not go on from the place
    // where the last one stopped.
    int id;
    while ((id = ::getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(), nullptr)) != -1) {
        if (id == 1) {
            const std::string arg = ::optarg;
            // A lone "-" is an ordinary argument, hence the size test.
            if (arg.size() > 1 && arg[0] == '-') {
                error = "unknown option " + arg.substr(0, arg.find('='));
                return false;
            }
            if (!onArgument(arg, false, error)) return false;
            continue;
        }
        // optopt holds the id of the option left without a value: a final "--listen" with id 256
        // gives "--listen needs a value".
        if (id == ':') {
            error = NameOf(specs, ::optopt) + " needs a value";
            return false;
        }
        if (id == '?') {
            // A known long option given a value it does not take has its id in optopt; an unknown
            // (or ambiguous) one is the argument just read.
            const std::string arg = argv[static_cast<std::size_t>(::optind) - 1];
            // "--trace=1" for a known option without a value ends here, "-x" in the second branch,
            // and "--foo=1", which leaves optopt 0, in the last one as "unknown option --foo".
            if (::optopt != 0 && arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
                error = NameOf(specs, ::optopt) + " takes no value";
            } else if (::optopt != 0 && arg.rfind("--", 0) != 0) {
                error = "unknown option -" + std::string(1, static_cast<char>(::optopt));
            } else {
                error = "unknown option " + arg.substr(0, arg.find('='));
            }
            return false;
        }
        // The result rests on error alone, so it must be empty when the parse begins, or a
        // handler's early end with success would count as a failure.
        if (!onOption(id, ::optarg ? std::string(::optarg) : std::string(), error)) return error.empty();
    }
    // After "--" everything is taken as it stands.
    for (int i = ::optind; i < argc; ++i)
        if (!onArgument(argv[static_cast<std::size_t>(i)], true, error)) return false;
    return true;
}

bool ParseNumberOption(const std::string& name, const std::string& value, std::uint64_t low,
                       std::uint64_t high, std::uint64_t& number, std::string& error)
{
    std::uint64_t parsed = 0;
    // from_chars takes no leading space or sign here and stops at the first non-digit, so the end
    // test refuses "12x"; a number beyond 64 bits is reported in ec.
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    if (value.empty() || ec != std::errc() || end != value.data() + value.size() || parsed < low ||
        parsed > high) {
        error = name + " needs a number from " + std::to_string(low) + " to " + std::to_string(high) +
                ", not \"" + value + "\"";
        return false;
    }
    number = parsed;
    return true;
}

bool ParseListenOption(const std::string& value, std::string& host, std::uint16_t& port, std::string& error)
{
    // "[::1]:2217" as in a URL, as well as "::1:2217" and "host:2217": the port follows the last colon.
    const bool bracketed = !value.empty() && value.front() == '[';
    // In "[::1]:2217" the find gives 4, so the colon is at 5 and the host runs from 1 up to 4.
    // Without "]:" npos + 1 wraps to 0, which the test for colon == 0 refuses.
    const std::size_t colon = bracketed ? value.find("]:") + 1 : value.rfind(':');
    const std::size_t hostStart = bracketed ? 1 : 0;
    const std::size_t hostEnd = bracketed ? colon - 1 : colon;
    // Refuses "2217" (no colon), ":2217" and "[]:2217" (no host) and "host:" (no port).
    if (colon == std::string::npos || colon == 0 || hostEnd <= hostStart || colon + 1 == value.size()) {
        error = "--listen needs HOST:PORT or [IPv6]:PORT, not \"" + value + "\"";
        return false;
    }
    std::uint64_t number = 0;
    if (!ParseNumberOption("the port of --listen", value.substr(colon + 1), 0, 65535, number, error))
        return false;
    // Written only after the port has passed, so a refused value changes neither output.
    host = value.substr(hostStart, hostEnd - hostStart);
    port = static_cast<std::uint16_t>(number);
    return true;
}

std::string UsageErrorText(const std::string& program, const std::string& error)
{
    return program + ": " + error + "\nTry '" + program + " --help'.\n";
}

std::string InstalledDocs(const std::string& package, const std::string& file)
{
#ifdef VARTOKI_DOC_ROOT
    return std::string(VARTOKI_DOC_ROOT) + "/" + package + "/" + file;
#else
    // Without the macro, "vartoki" and "simulator.md" give "/usr/share/doc/vartoki/simulator.md".
    return "/usr/share/doc/" + package + "/" + file;
#endif
}

} // namespace vartoki
