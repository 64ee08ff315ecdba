#pragma once
// vartoki-ecr-sim as a child process, for tests that reach it over RFC 2217.

#include <gtest/gtest.h>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vartoki {

// The folder of the built programs (VARTOKI_BIN); without the variable the
// test fails, naming it, and "." is returned.
std::string ProgramFolder();
// Path of the built simulator program (from VARTOKI_BIN), empty when unknown.
std::string SimServerPath();
// Success when the program is there to be run; otherwise a failure that names
// VARTOKI_BIN and what to do (ctest sets it; a test binary run by hand needs it).
// A test that needs the program asserts it: ASSERT_TRUE(SimServerReady()).
::testing::AssertionResult SimServerReady();

class TSimServerProcess {
  public:
    // Starts the simulator with args (its standard output and error are read by Port and FirstLine).
    explicit TSimServerProcess(std::vector<std::string> args);
    ~TSimServerProcess(); // kills it if still running
    TSimServerProcess(const TSimServerProcess&) = delete;
    TSimServerProcess& operator=(const TSimServerProcess&) = delete;

    // The port of the first line "... listening on HOST:PORT", 0 when it does not come within 5 s.
    int Port();
    // The next line it printed (at most 5 s wait).
    std::string FirstLine();
    // SIGTERM, then its wait status (-1 when it did not end within 3 s).
    int Stop();
    // Its wait status once it ends by itself (-1 after 3 s).
    int Finish();
    pid_t Pid() const { return pid; }

  private:
    pid_t pid = -1;
    int out = -1;
};

} // namespace vartoki
