#include "frontends/cli/TerminalPanel.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "frontends/cli/PanelFrame.h"

namespace vartoki {

namespace {

constexpr char HideCursor[] = "\x1b[?25l";
constexpr char ShowCursor[] = "\x1b[?25h";

// The settings to put back from a signal handler; set before restoreFd is published.
termios savedSettings{};
std::atomic<int> restoreFd{-1};

void WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

} // namespace

int TTerminalPanel::FittingColumns(int fd)
{
    if (!::isatty(fd)) return 0;
    const char* term = std::getenv("TERM");
    if (term && std::strcmp(term, "dumb") == 0) return 0;
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
    if (size.ws_col < MinColumns || size.ws_row < PanelRows + 2) return 0;
    return size.ws_col;
}

TTerminalPanel::TTerminalPanel(int fd, TPanelDisplay& display, std::string caption, int columns)
    : fd(fd), display(display), caption(std::move(caption)), columns(columns)
{
}

TTerminalPanel::~TTerminalPanel()
{
    Stop();
}

void TTerminalPanel::Start()
{
    if (started) return;
    started = true;
    stopping = false;
    termios settings{};
    if (::tcgetattr(fd, &settings) == 0) {
        savedSettings = settings;
        restoreFd = fd;
        settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOCTL);
        ::tcsetattr(fd, TCSANOW, &settings);
    }
    Write(HideCursor);
    drawn = false;
    Draw(true);
    refresher = std::thread([this] { Refresh(); });
}

void TTerminalPanel::Stop()
{
    if (!started) return;
    {
        std::lock_guard<std::mutex> guard(wakeLock);
        stopping = true;
    }
    wake.notify_all();
    refresher.join();
    Draw(true);
    Write(ShowCursor);
    int saved = restoreFd.exchange(-1);
    if (saved >= 0) ::tcsetattr(saved, TCSANOW, &savedSettings);
    started = false;
}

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
        guard.unlock();
        Draw(false);
        guard.lock();
    }
}

void TTerminalPanel::Draw(bool force)
{
    TPanelSnapshot snapshot = display.Snapshot();
    if (!force && drawn && snapshot.Version == lastVersion && snapshot.Active == lastActive &&
        snapshot.Stopping == lastStopping)
        return;
    lastVersion = snapshot.Version;
    lastActive = snapshot.Active;
    lastStopping = snapshot.Stopping;
    Write(PanelFrameText(PanelFrameRows(snapshot, caption, columns), !drawn));
    drawn = true;
}

void TTerminalPanel::Write(const std::string& text)
{
    WriteAll(fd, text.data(), text.size());
}

} // namespace vartoki
