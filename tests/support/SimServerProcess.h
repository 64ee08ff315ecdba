#pragma once
// vartoki-ecr-sim as a child process, for tests that reach it over RFC 2217.

#include <string>
#include <sys/types.h>
#include <vector>

namespace vartoki {

// Path of the built simulator program (from VARTOKI_BIN), empty when unknown.
std::string SimServerPath();
// True when the program is there to be run.
bool SimServerAvailable();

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
