#pragma once
// The option convention of the three programs (vartoki, vartoki-ecr-sim,
// vartoki-automation): getopt_long with unambiguous abbreviations of long
// options, "--name VALUE" or "--name=VALUE", -h/--help and -V/--version, the
// same words for the same mistakes, and a usage error that ends with
// "Try 'PROGRAM --help'." and exit status 2.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace vartoki {

// Exit status of a usage error.
constexpr int UsageExitStatus = 2;

// An option with a short letter has that letter as its id; long-only ones take ids from 256.
struct TOptionSpec {
    const char* Long; // without "--"
    char Short;       // 0: none
    bool TakesValue;
    int Id;
};

// Called for each option with its value (empty when it takes none); false with a message in
// error, or false with error empty to end the parsing there with success (--help, --version).
using TOptionHandler = std::function<bool(int id, const std::string& value, std::string& error)>;
// Called for each argument that is no option, and for every one after "--" (afterDashes);
// false with a message.
using TArgumentHandler = std::function<bool(const std::string& arg, bool afterDashes, std::string& error)>;

// Parses args (without the program name). An argument that begins with "-" and is
// no option is refused as an unknown option, unless it follows "--".
bool ParseProgramOptions(const std::vector<std::string>& args, std::span<const TOptionSpec> specs,
                         const TOptionHandler& onOption, const TArgumentHandler& onArgument,
                         std::string& error);

// A whole decimal number of an option's value from low to high; otherwise false and
// "NAME needs a number from LOW to HIGH, not "VALUE"".
bool ParseNumberOption(const std::string& name, const std::string& value, std::uint64_t low,
                       std::uint64_t high, std::uint64_t& number, std::string& error);

// The address of --listen: HOST:PORT, or [IPv6]:PORT as in a URL; a port from 0 to 65535.
bool ParseListenOption(const std::string& value, std::string& host, std::uint16_t& port, std::string& error);

// The text a usage error prints on standard error: "PROGRAM: ERROR\nTry 'PROGRAM --help'.\n".
std::string UsageErrorText(const std::string& program, const std::string& error);

// Where a package's documentation file is installed (for the help texts):
// PREFIX/share/doc/PACKAGE/FILE of the configured prefix, /usr for the packages.
std::string InstalledDocs(const std::string& package, const std::string& file);

} // namespace vartoki
