/*
 * Turns a snapshot of the panel's buffers and its caption and timing into text rows, and those
 * rows into escape sequences. PanelFrameRows picks the rows that fit the screen's height and cuts
 * or centres them to its width; PanelFrameText then places the finished rows by absolute position.
 * Nothing here keeps state or writes to a terminal, so equal input gives equal text.
 */
#include "frontends/cli/PanelFrame.h"

#include <algorithm>
#include <cstdio>

#include "frontends/common/JobPace.h"
#include <vartoki/base/HistoryIcon.h>

namespace vartoki {

namespace {

// Icons 0..16; 7 is a received NAK and also a sent byte without a letter of its own.
constexpr char Glyphs[HistoryIconCount + 1] = ">.sreqanSREQAN?_^";

constexpr const char* Legend = "in/OUT: s/S STX r/R CR e/E EOT q/Q ENQ a/A ACK n/N NAK ^/_ line on/off";

int Columns(const std::string& text)
{
    int length = 0;
    // A continuation byte has the top bits 10 and adds nothing, so the count is of characters, not
    // bytes: "żar" is 4 bytes and 3 columns. Padding by size() would pull accented titles to the
    // left.
    for (unsigned char c : text)
        length += (c & 0xC0) != 0x80;
    return length;
}

std::string Centred(const std::string& text, int width)
{
    std::string fitted = FitColumns(text, width);
    return std::string(static_cast<std::size_t>(std::max(0, (width - Columns(fitted)) / 2)), ' ') + fitted;
}

std::string Rate(double perSecond)
{
    char text[32];
    std::snprintf(text, sizeof text, perSecond < 10 ? "%.1f/s" : "%.0f/s", perSecond);
    return text;
}

} // namespace

char PanelGlyph(int icon)
{
    if (icon < 0 || icon >= HistoryIconCount) return ' ';
    return Glyphs[icon];
}

std::string FitColumns(const std::string& text, int width)
{
    int seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) == 0x80) continue;
        // The cut falls on the first byte of the character that no longer fits, so a multi-byte
        // sequence is never split.
        if (seen == width) return text.substr(0, i);
        ++seen;
    }
    return text;
}

std::string ProgressBar(double percent, int width)
{
    // 9 columns go to the two brackets and the 7 characters of the number: a width of 40 leaves
    // 31, and 42.3 % fills 13.1 of them, cut to 13. Cutting keeps the last cell open until 100 %.
    int inner = std::max(1, width - 9);
    double clamped = std::clamp(percent, 0.0, 100.0);
    int filled = static_cast<int>(clamped * inner / 100.0);
    char number[16];
    std::snprintf(number, sizeof number, "%6.1f%%", clamped);
    std::string bar(static_cast<std::size_t>(inner + 2), '-');
    bar.front() = '[';
    bar.back() = ']';
    bar.replace(1, static_cast<std::size_t>(filled), static_cast<std::size_t>(filled), '#');
    return bar + number;
}

std::string PanelStatusText(const TPanelSnapshot& snapshot, const TPanelView& view)
{
    std::string text = ClockText(view.ElapsedSeconds);
    if (snapshot.Done <= 0) return text;
    const bool send = snapshot.Total > 0;
    if (send)
        text += "  line " + std::to_string(snapshot.Done) + " of " + std::to_string(snapshot.Total);
    else
        text += "  records " + std::to_string(snapshot.Done);
    if (view.RecordsPerSecond > 0) {
        text += "  " + Rate(view.RecordsPerSecond);
        if (send && view.SecondsLeft >= 0) text += "  " + ClockText(view.SecondsLeft) + " left";
    }
    return text;
}

std::vector<std::string> PanelFrameRows(const TPanelSnapshot& snapshot, const TPanelView& view, int columns,
                                        int rows)
{
    // The last column stays free so that no row wraps, and one screen row stays above the panel.
    const int width = std::max(1, columns - 1);
    const int room = std::max(2, rows - 1);
    std::string caption = view.Caption;
    if (!view.LineInfo.empty()) caption += caption.empty() ? view.LineInfo : "  |  " + view.LineInfo;
    std::string bar = "[";
    for (int icon : snapshot.Cells)
        bar += PanelGlyph(icon);
    bar += "]";
    std::string hint;
    if (snapshot.Active)
        hint = snapshot.Stopping ? "stopping the job (Ctrl-C again to quit at once)" : "Ctrl-C stops the job";

    // Rows that give way to a small screen, in the order they go.
    bool showLegend = room >= 8, showCaption = room >= 7, showStatus = room >= 6, showHint = room >= 5,
         showProgress = room >= 4, showTitle = room >= 3;
    // Each threshold drops a row exactly when the fixed rows would leave none for a job line: room
    // 8 has 7 fixed rows and 1 line, room 7 loses the legend and keeps 1 line, room 12 shows 5.
    // The 1 is the history bar, which is always there.
    int fixed = showCaption + showTitle + 1 + showLegend + showProgress + showStatus + showHint;
    int lineRows = std::clamp(room - fixed, 0, PanelLines);

    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(fixed + lineRows));
    if (showCaption) out.push_back(FitColumns(caption, width));
    if (showTitle) out.push_back(Centred(snapshot.Title, width));
    out.push_back(Centred(bar, width));
    if (showLegend) out.push_back(Centred(Legend, width));
    // The newest lines, from the top; blank rows below while there are fewer.
    const int count = static_cast<int>(snapshot.Lines.size());
    const int first = std::max(0, count - lineRows);
    for (int i = 0; i < lineRows; ++i)
        out.push_back(first + i < count
                          ? FitColumns(snapshot.Lines[static_cast<std::size_t>(first + i)], width)
                          : std::string());
    if (showProgress)
        out.push_back(snapshot.Percent >= 0 ? ProgressBar(snapshot.Percent, width) : std::string());
    if (showStatus) out.push_back(FitColumns(PanelStatusText(snapshot, view), width));
    if (showHint) out.push_back(FitColumns(hint, width));
    return out;
}

std::string PanelFrameText(const std::vector<std::string>& rows, int screenRows, int clearFrom)
{
    // 16 rows on a screen of 24 start at row 24 - 16 + 1 = 9. Rows are placed by position without
    // line feeds, as one after the bottom row would scroll the screen.
    const int top = std::max(1, screenRows - static_cast<int>(rows.size()) + 1);
    std::string text;
    if (clearFrom > 0 && clearFrom < top) text += "\x1b[" + std::to_string(clearFrom) + ";1H\x1b[J";
    for (std::size_t i = 0; i < rows.size(); ++i)
        text += "\x1b[" + std::to_string(top + static_cast<int>(i)) + ";1H\x1b[2K" + rows[i];
    return text;
}

} // namespace vartoki
