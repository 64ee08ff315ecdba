/*
 * Collects what a job reports and hands it out as one consistent copy. The display calls change
 * the state under the lock and raise version; Snapshot copies it under the same lock. History
 * icons go into a ring first and reach the visible cells only when a snapshot is taken.
 */
#include "frontends/cli/PanelDisplay.h"

#include <algorithm>
#include <cctype>

#include <vartoki/base/HistoryIcon.h>
#include <vartoki/formats/CodePage.h>
#include <vartoki/jobstate/JobContext.h>

namespace vartoki {

// "  45.3%" gives 45.3, and text after the percent sign is ignored. Exactly one decimal is needed,
// so "45%" gives -1, as does a value above 100.
double ProgressPercent(std::string_view line)
{
    std::size_t i = 0;
    while (i < line.size() && line[i] == ' ')
        ++i;
    std::size_t digits = i;
    double whole = 0;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])))
        whole = whole * 10 + (line[i++] - '0');
    if (i == digits || i + 2 >= line.size() || line[i] != '.' ||
        !std::isdigit(static_cast<unsigned char>(line[i + 1])) || line[i + 2] != '%')
        return -1;
    double value = whole + (line[i + 1] - '0') / 10.0;
    return value <= 100.0 ? value : -1;
}

// A width of 0 becomes 1, which keeps the later modulo by cellCount valid.
TPanelDisplay::TPanelDisplay(int cells) : cellCount(std::clamp(cells, 1, PanelMaxCells)), cells(cellCount, -1)
{
}

std::string TPanelDisplay::Utf8(const TShortStr& text) const
{
    std::uint8_t page = job ? job->CodePages.Selected() : static_cast<std::uint8_t>(cpLatin2);
    return ToUtf8(text.View(), page);
}

// The title and the history cells survive a clear.
void TPanelDisplay::ClearDisplay()
{
    std::lock_guard<std::mutex> guard(lock);
    lines.clear();
    percent = -1;
    done = 0;
    total = 0;
    ++version;
}

void TPanelDisplay::AddLine(const TShortStr& text)
{
    std::string line = Utf8(text);
    double linePercent = ProgressPercent(line);
    std::lock_guard<std::mutex> guard(lock);
    if (static_cast<int>(lines.size()) == PanelLines) lines.erase(lines.begin());
    lines.push_back(std::move(line));
    // A line without a percentage leaves the last one standing.
    if (linePercent >= 0) percent = linePercent;
    ++version;
}

void TPanelDisplay::SetTitle(const TShortStr& text)
{
    std::string utf8 = Utf8(text);
    std::lock_guard<std::mutex> guard(lock);
    title = std::move(utf8);
    ++version;
}

void TPanelDisplay::AddHistory(std::uint16_t code)
{
    int icon = HistoryIcon(code);
    std::lock_guard<std::mutex> guard(lock);
    ring[ringWrite] = icon;
    ringWrite = (ringWrite + 1) % cellCount;
    ++version;
}

void TPanelDisplay::ResizeBar(int newCells)
{
    std::lock_guard<std::mutex> guard(lock);
    cellCount = std::clamp(newCells, 1, PanelMaxCells);
    cells.assign(static_cast<std::size_t>(cellCount), -1);
    // Old positions mean nothing at the new width, so both indexes restart with the emptied cells.
    ringWrite = 0;
    ringPaint = 0;
    ++version;
}

void TPanelDisplay::ShowProgress(std::int32_t lineDone, std::int32_t lineTotal)
{
    std::lock_guard<std::mutex> guard(lock);
    done = lineDone;
    total = lineTotal;
    ++version;
}

TPanelSnapshot TPanelDisplay::Snapshot()
{
    TPanelSnapshot snapshot;
    std::lock_guard<std::mutex> guard(lock);
    if (ringPaint != ringWrite) {
        // With 5 cells, ringPaint 3 and ringWrite 1, cells 3, 4 and 0 are filled and the cursor
        // lands on 1.
        for (; ringPaint != ringWrite; ringPaint = (ringPaint + 1) % cellCount)
            cells[ringPaint] = ring[ringPaint];
        cells[ringPaint] = IconCursor;
    }
    snapshot.Title = title;
    snapshot.Lines = lines;
    snapshot.Cells = cells;
    snapshot.Percent = percent;
    snapshot.Done = done;
    snapshot.Total = total;
    // No method here raises version for these two flags.
    snapshot.Active = DisplayActive.load();
    snapshot.Stopping = AbortRequested.load();
    snapshot.Version = version;
    return snapshot;
}

} // namespace vartoki
