#include "frontends/cli/PanelFrame.h"

#include <algorithm>
#include <cstdio>

#include "base/HistoryIcon.h"

namespace vartoki {

namespace {

// Icons 0..16; 7 is a received NAK and also a sent byte without a letter of its own.
constexpr char Glyphs[HistoryIconCount + 1] = ">.sreqanSREQAN?_^";

constexpr const char* Legend = "  s/S STX  r/R CR  e/E EOT  q/Q ENQ  a/A ACK  n/N NAK  ^/_ line on/off";

std::string Centred(const std::string& text, int width)
{
    std::string fitted = FitColumns(text, width);
    int length = 0;
    for (unsigned char c : fitted)
        length += (c & 0xC0) != 0x80;
    return std::string(static_cast<std::size_t>(std::max(0, (width - length) / 2)), ' ') + fitted;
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
        if (seen == width) return text.substr(0, i);
        ++seen;
    }
    return text;
}

std::string ProgressBar(double percent, int width)
{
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

std::vector<std::string> PanelFrameRows(const TPanelSnapshot& snapshot, const std::string& caption,
                                        int columns)
{
    int width = std::max(1, columns - 1);
    std::vector<std::string> rows;
    rows.reserve(PanelRows);
    rows.push_back(FitColumns(caption, width));
    rows.push_back(Centred(snapshot.Title, width));
    std::string bar = "[";
    for (int icon : snapshot.Cells)
        bar += PanelGlyph(icon);
    bar += "]";
    rows.push_back(Centred(bar, width));
    for (int i = 0; i < PanelLines; ++i)
        rows.push_back(i < static_cast<int>(snapshot.Lines.size()) ? FitColumns(snapshot.Lines[i], width)
                                                                   : std::string());
    rows.push_back(snapshot.Percent >= 0 ? ProgressBar(snapshot.Percent, width) : std::string());
    std::string hint;
    if (snapshot.Active)
        hint = snapshot.Stopping ? "stopping the job (Ctrl-C again to quit at once)"
                                 : std::string("Ctrl-C stops the job") + Legend;
    rows.push_back(FitColumns(hint, width));
    return rows;
}

std::string PanelFrameText(const std::vector<std::string>& rows, bool first)
{
    std::string text;
    if (!first) text += "\x1b[" + std::to_string(rows.size()) + "A";
    for (const std::string& row : rows)
        text += "\r\x1b[2K" + row + "\r\n";
    return text;
}

} // namespace vartoki
