#pragma once
// Arguments of the vartoki command.

#include <optional>
#include <string>
#include <vector>

namespace vartoki {

struct TCommandLine {
    enum class TAction { RunJob, Help, Version, ListPorts, Explain, ExplainParams };
    TAction Action = TAction::RunJob;
    std::string Params; // also the text of --explain-params
    std::string Port;
    std::optional<std::string> Title;
    std::optional<std::string> TraceFile;
    bool Json = false;
    bool Plain = false;      // display lines one by one also on a terminal
    std::string ExplainCode; // --explain CODE
};

// Fills the command line; on a usage error returns false with a one-line hint in error.
bool ParseCommandLine(const std::vector<std::string>& args, TCommandLine& line, std::string& error);

// The text of --help.
std::string HelpText();

} // namespace vartoki
