#pragma once
// The local tty backend: a serial device under /dev, configured with termios2
// so that every accepted rate can be set, opened for exclusive use.

#include <memory>
#include <string>

#include <vartoki/link/SerialBackend.h>
#include <vartoki/link/SysCalls.h>
#include <vartoki/link/TtyLockFile.h>
#include <vartoki/link/UniqueFd.h>

namespace vartoki {

struct TTtyOptions {
    // Where the UUCP lock file goes; skipped when the folder is missing or read-only.
    std::string LockDir = "/var/lock";
    // The system calls; the plain ones when null.
    TSysCalls* Sys = nullptr;
};

class TTtyBackend final : public ISerialBackend {
  public:
    // Opens path for exclusive use: a second opener fails at once with EBUSY.
    static std::unique_ptr<TTtyBackend> Open(const std::string& path, TPortError& error,
                                             const TTtyOptions& options = {});
    // Uses a descriptor the caller opened: never closed here, DTR kept on, the
    // descriptor's flags restored when the backend goes.
    static std::unique_ptr<TTtyBackend> Adopt(int fd, TPortError& error, TSysCalls* sys = nullptr);

    ~TTtyBackend() override;
    TTtyBackend(const TTtyBackend&) = delete;
    TTtyBackend& operator=(const TTtyBackend&) = delete;

    bool Configure(const TPortSettings& settings, TConfigStep& failedStep, TPortError& error) override;
    bool Read(std::uint8_t* buffer, std::size_t max, std::size_t& got, TPortError& error) override;
    bool Write(const std::uint8_t* data, std::size_t count, std::size_t& written, TPortError& error) override;
    bool Drain(TPortError& error) override;
    bool PurgeInput(TPortError& error) override;
    bool SetLine(int line, bool on, TPortError& error) override;
    bool GetModemStatus(TModemStatus& status, TPortError& error) override;
    // Reads the input lines every WaitLinesPollMs: TIOCMIWAIT has no time-out, and not
    // every driver offers it. False at once on a device without modem lines.
    bool WaitModemChange(int timeoutMs) override;
    void SetStop(TStopToken token) override { stop = token; }

    int Fd() const { return fd; }
    static constexpr int WaitLinesPollMs = 1;

  private:
    TTtyBackend(TSysCalls& sys, int fd) : sys(sys), fd(fd) {}

    // Waits for the events on the descriptor; false on a system failure.
    bool Wait(short events, int timeoutMs, short& revents, TPortError& error);
    // The stop came while bytes were still to go: they are dropped.
    bool Stopped(TPortError& error);

    TSysCalls& sys;
    TTtyLockFile lock;
    TUniqueFd owned; // empty for an adopted descriptor
    int fd;
    bool adopted = false;
    int savedFlags = 0;
    std::uint32_t intervalMs = ReadIntervalMs(19200);
    std::uint32_t baud = 19200;
    TStopToken stop;
};

} // namespace vartoki
