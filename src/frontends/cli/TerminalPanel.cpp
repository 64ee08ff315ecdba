/*
 * Runs the panel on a terminal: Start takes the terminal over, installs the signal handlers and
 * draws once, then a thread redraws until Stop joins it, draws the last state and puts everything
 * back. The handlers leave flags that Draw picks up on its next pass. Draw runs in the thread or
 * while no thread exists, so the drawing state needs no lock. The saved settings and handlers
 * belong to the process, so only one panel may be started at a time.
 */
#include "frontends/cli/TerminalPanel.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace vartoki {

namespace {

constexpr char HideCursor[] = "\x1b[?25l";
constexpr char ShowCursor[] = "\x1b[?25h";

// The settings to put back from a signal handler; set before restoreFd is published.
termios savedSettings{};
// -1 while there is nothing to restore. Stop and RestoreFromSignal swap it for -1, so whichever
// comes first restores the terminal and the other does not.
std::atomic<int> restoreFd{-1};
// Set by the size and resume signals, taken by the panel's thread.
std::atomic<bool> resized{false};
std::atomic<bool> resumed{false};

struct sigaction oldWinch {
}, oldTstp{}, oldCont{};

void WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        // A write may take only part of the data or be interrupted, so it goes on with the rest;
        // on any other error the text is dropped.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void OnResize(int)
{
    resized = true;
}

// Ctrl-Z: the terminal as the shell expects it, then stopped as by default.
void OnSuspend(int)
{
    int saved = errno;
    // Only read, not swapped: the terminal still has to be restored when the job ends after being
    // resumed.
    int fd = restoreFd.load();
    if (fd >= 0) {
        static const char text[] = "\x1b[?25h\r\n";
        WriteAll(fd, text, sizeof text - 1);
        ::tcsetattr(fd, TCSANOW, &savedSettings);
    }
    // The signal is blocked while its own handler runs, so the raised one stops the process when
    // this handler returns; OnResume then installs the handler again.
    std::signal(SIGTSTP, SIG_DFL);
    ::raise(SIGTSTP);
    errno = saved;
}

void OnResume(int)
{
    struct sigaction action {};
    action.sa_handler = OnSuspend;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTSTP, &action, nullptr);
    resumed = true;
}

} // namespace

int TTerminalPanel::FittingColumns(int fd)
{
    if (!::isatty(fd)) return 0;
    const char* term = std::getenv("TERM");
    if (term && std::strcmp(term, "dumb") == 0) return 0;
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
    if (size.ws_col < MinColumns || size.ws_row < PanelMinRows + 1) return 0;
    return size.ws_col;
}

TTerminalPanel::TTerminalPanel(int fd, TPanelDisplay& display, TPanelView view)
    : fd(fd), display(display), view(std::move(view))
{
}

TTerminalPanel::~TTerminalPanel()
{
    Stop();
}

bool TTerminalPanel::ReadSize(int& width, int& height) const
{
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
    width = size.ws_col;
    height = size.ws_row;
    return true;
}

void TTerminalPanel::TakeTerminal()
{
    termios settings{};
    if (::tcgetattr(fd, &settings) == 0) {
        savedSettings = settings;
        restoreFd = fd;
        // Echo would write typed keys into the panel. ISIG is left alone, so Ctrl-C and Ctrl-Z
        // still send their signals.
        settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOCTL);
        ::tcsetattr(fd, TCSANOW, &settings);
    }
    // The panel takes the bottom rows: what is on the screen moves up, into the scrollback.
    std::string text = HideCursor;
    int height = std::max(1, std::min(rows - 1, PanelRows));
    text += '\r';
    text.append(static_cast<std::size_t>(height), '\n');
    Write(text);
    drawnRows = 0;
}

void TTerminalPanel::Start()
{
    if (started) return;
    started = true;
    stopping = false;
    if (!ReadSize(columns, rows)) {
        columns = MinColumns;
        rows = PanelMinRows + 1;
    }
    // 3 columns go to the free last column and the bar's two brackets: 60 columns give 57 cells,
    // 80 give the limit of 65.
    display.ResizeBar(std::min(PanelMaxCells, columns - 3));
    pace.Begin(std::chrono::steady_clock::now());
    resized = false;
    resumed = false;

    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = OnResize;
    ::sigaction(SIGWINCH, &action, &oldWinch);
    action.sa_handler = OnSuspend;
    ::sigaction(SIGTSTP, &action, &oldTstp);
    action.sa_handler = OnResume;
    ::sigaction(SIGCONT, &action, &oldCont);

    TakeTerminal();
    Draw(true);
    refresher = std::thread([this] { Refresh(); });
}

void TTerminalPanel::Stop()
{
    if (!started) return;
    {
        // Set under the lock, or the thread could miss it between its test and its wait and sleep
        // for a whole interval.
        std::lock_guard<std::mutex> guard(wakeLock);
        stopping = true;
    }
    wake.notify_all();
    refresher.join();
    ::sigaction(SIGTSTP, &oldTstp, nullptr);
    ::sigaction(SIGCONT, &oldCont, nullptr);
    ::sigaction(SIGWINCH, &oldWinch, nullptr);
    Draw(true);
    // Below the panel, which stays on the screen.
    Write(std::string("\r\n") + ShowCursor);
    int saved = restoreFd.exchange(-1);
    if (saved >= 0) ::tcsetattr(saved, TCSANOW, &savedSettings);
    started = false;
}

// Only write and tcsetattr are called for the terminal, both allowed in a signal handler.
void TTerminalPanel::RestoreFromSignal()
{
    int saved = restoreFd.exchange(-1);
    if (saved < 0) return;
    static const char text[] = "\x1b[?25h\r\n";
    WriteAll(saved, text, sizeof text - 1);
    ::tcsetattr(saved, TCSANOW, &savedSettings);
}

void TTerminalPanel::Refresh()
{
    std::unique_lock<std::mutex> guard(wakeLock);
    while (!stopping) {
        wake.wait_for(guard, std::chrono::milliseconds(RefreshMs), [this] { return stopping; });
        if (stopping) break;
        // Drawing without the lock lets Stop set its flag while a slow terminal is being written.
        guard.unlock();
        Draw(false);
        guard.lock();
    }
}

void TTerminalPanel::Draw(bool force)
{
    bool redrawAll = false;
    if (resumed.exchange(false)) {
        TakeTerminal();
        force = true;
    }
    if (resized.exchange(false)) {
        int width = 0, height = 0;
        if (ReadSize(width, height) && (width != columns || height != rows)) {
            // A bar that is resized starts empty, so a change of height alone leaves it.
            if (width != columns) display.ResizeBar(std::min(PanelMaxCells, width - 3));
            columns = width;
            rows = height;
            redrawAll = true;
        }
    }

    TPanelSnapshot snapshot = display.Snapshot();
    const auto now = std::chrono::steady_clock::now();
    pace.Update(now, snapshot.Done, snapshot.Total);
    if (!snapshot.Active) pace.End(now);
    view.ElapsedSeconds = pace.ElapsedSeconds();
    view.RecordsPerSecond = pace.RecordsPerSecond();
    view.SecondsLeft = pace.SecondsLeft();
    // The elapsed time changes every second even when nothing else does.
    const double second = std::floor(view.ElapsedSeconds);
    if (!force && !redrawAll && drawnRows > 0 && snapshot.Version == lastVersion &&
        snapshot.Active == lastActive && snapshot.Stopping == lastStopping && second == lastSecond)
        return;
    lastVersion = snapshot.Version;
    lastActive = snapshot.Active;
    lastStopping = snapshot.Stopping;
    lastSecond = second;

    std::vector<std::string> frame = PanelFrameRows(snapshot, view, columns, rows);
    int clearFrom = 0;
    if (redrawAll && drawnRows > 0) {
        // The old frame, rewrapped by a terminal that reflows its lines, may
        // reach further up than it was high.
        // A terminal grown taller may keep it at its old rows or move it down with the bottom.
        int wraps = std::max(1, (drawnColumns - 1 + columns - 1) / columns);
        // From 100 to 60 columns a row of up to 99 characters wraps to 2, so 16 rows may reach 32
        // up: with 40 screen rows clearing starts at 40 - 32 + 1 = 9. The smaller of the old and
        // new heights takes in a frame that stayed at its old rows.
        clearFrom = std::max(1, std::min(drawnScreenRows, rows) - drawnRows * wraps + 1);
    }
    Write(PanelFrameText(frame, rows, clearFrom));
    drawnRows = static_cast<int>(frame.size());
    drawnColumns = columns;
    drawnScreenRows = rows;
}

void TTerminalPanel::Write(const std::string& text)
{
    WriteAll(fd, text.data(), text.size());
}

} // namespace vartoki
