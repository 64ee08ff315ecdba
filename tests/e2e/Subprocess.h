#pragma once
// Runs one of the built programs and captures what it prints.

#include <csignal>
#include <string>
#include <vector>

namespace vartoki::test {

struct TRunResult {
    int ExitStatus = -1; // exit code, or 128 + signal
    int Signal = 0;      // the signal that ended the program; 0 when it exited
    std::string Out;
    std::string Err;
};

// Path of a built program (from VARTOKI_BIN, set by the test build).
std::string ProgramPath(const std::string& name);

// Runs the program with args in workDir; when interruptAfterMs >= 0 sends the signal
// (SIGINT by default) that many milliseconds after the start (a second one after
// secondInterruptMs when >= 0).
TRunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& workDir = ".", int interruptAfterMs = -1, int secondInterruptMs = -1,
                      int signal = SIGINT);

} // namespace vartoki::test
