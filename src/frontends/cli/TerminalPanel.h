#pragma once
// The live panel of vartoki on a terminal: its own thread draws the panel
// sink's buffers on the bottom rows of the screen at most every 200 ms, so the
// job never waits for the terminal. While it runs, typed characters are not
// echoed and the cursor is hidden; Stop (or a signal handler through
// RestoreFromSignal) puts both back. A change of the terminal's size redraws
// the panel at the new size; Ctrl-Z gives the shell its terminal back and the
// panel is drawn anew on resume.
//
// One panel at a time per process: the size and suspend signals are the
// process's own.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "frontends/cli/PanelDisplay.h"
#include "frontends/cli/PanelFrame.h"
#include "frontends/common/JobPace.h"

namespace vartoki {

class TTerminalPanel {
  public:
    static constexpr int RefreshMs = 200;
    static constexpr int MinColumns = 40;

    // The terminal's width when fd is a terminal the panel fits on, else 0.
    static int FittingColumns(int fd);

    // view: caption and line; the panel keeps the times itself.
    TTerminalPanel(int fd, TPanelDisplay& display, TPanelView view);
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
    // Echo off and the cursor hidden; room made for the panel below what is on the screen.
    void TakeTerminal();
    bool ReadSize(int& columns, int& rows) const;

    const int fd;
    TPanelDisplay& display;
    TPanelView view;

    std::thread refresher;
    std::mutex wakeLock;
    std::condition_variable wake;
    bool stopping = false;
    bool started = false;

    // Panel thread only (and Start/Stop before and after it).
    int columns = 0;
    int rows = 0;
    int drawnRows = 0;    // rows of the frame on the screen, 0 before the first
    int drawnColumns = 0; // the size of the screen it was drawn on
    int drawnScreenRows = 0;
    std::uint64_t lastVersion = 0;
    bool lastActive = false;
    bool lastStopping = false;
    TJobPace pace;
    double lastSecond = -1;
};

} // namespace vartoki
