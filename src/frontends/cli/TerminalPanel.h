#pragma once
// The live panel of vartoki on a terminal: its own thread draws the panel
// sink's buffers in place at most every 200 ms, so the job never waits for the
// terminal. While it runs, typed characters are not echoed and the cursor is
// hidden; Stop (or a signal handler through RestoreFromSignal) puts both back.

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "frontends/cli/PanelDisplay.h"

namespace vartoki {

class TTerminalPanel {
  public:
    static constexpr int RefreshMs = 200;
    static constexpr int MinColumns = 40;

    // The terminal's width when fd is a terminal the panel fits on, else 0.
    static int FittingColumns(int fd);

    TTerminalPanel(int fd, TPanelDisplay& display, std::string caption, int columns);
    ~TTerminalPanel();
    TTerminalPanel(const TTerminalPanel&) = delete;
    TTerminalPanel& operator=(const TTerminalPanel&) = delete;

    // Prepares the terminal, draws the first frame and starts the refresh.
    void Start();
    // Ends the refresh, draws the last frame and restores the terminal.
    void Stop();

    // Restores the terminal of a running panel; safe in a signal handler.
    static void RestoreFromSignal();

  private:
    void Refresh();
    void Draw(bool force);
    void Write(const std::string& text);

    const int fd;
    TPanelDisplay& display;
    const std::string caption;
    const int columns;

    std::thread refresher;
    std::mutex wakeLock;
    std::condition_variable wake;
    bool stopping = false;
    bool started = false;

    // Panel thread only (and Start/Stop before and after it).
    bool drawn = false;
    std::uint64_t lastVersion = 0;
    bool lastActive = false;
    bool lastStopping = false;
};

} // namespace vartoki
