#pragma once
// Runs one of the built programs with its standard error (and input) on a
// pseudo-terminal, the way a person starts it in a terminal window.

#include <string>
#include <vector>

namespace vartoki::test {

struct TTerminalRunResult {
    int ExitStatus = -1;    // exit code, or 128 + signal
    std::string Screen;     // everything the program wrote to the terminal
    std::string Out;        // standard output (a pipe)
    bool EchoAfter = false; // the terminal echoes input again after the program ended
    int Interrupts = 0;
};

// columns x rows terminal; SIGINT goes to the program as soon as the terminal
// has shown the first text of interruptOn (firstDelayMs later), a second one
// after the second text.
TTerminalRunResult RunOnTerminal(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& workDir, int columns, int rows,
                                 const std::vector<std::string>& interruptOn = {}, int firstDelayMs = 0);

} // namespace vartoki::test
