#pragma once
// The rows of the terminal panel and the escape sequences that draw them at
// the bottom of the screen.

#include <string>
#include <vector>

#include "frontends/cli/PanelDisplay.h"

namespace vartoki {

// Caption, title, history bar, legend, PanelLines lines, progress bar, status, hint.
constexpr int PanelRows = 7 + PanelLines;
// The fewest rows the panel starts on: caption to legend, two lines, progress, status and hint.
constexpr int PanelMinRows = 9;

// What the panel shows beside the sink's buffers.
struct TPanelView {
    std::string Caption;          // "VARTOKI 1.96 - TITLE"
    std::string LineInfo;         // port, baud rate and register
    double ElapsedSeconds = 0;    // since the job began
    double RecordsPerSecond = -1; // data file lines a second; -1 while not known
    double SecondsLeft = -1;      // of a send; -1 while not known
};

// The character of a history icon on the terminal: lower case for a received
// byte, upper case for a sent one, '>' for the cursor, ' ' for a cell never drawn.
char PanelGlyph(int icon);

// The panel's rows for a screen of columns x rows: each at most columns - 1
// characters wide, at most rows - 1 of them (fewer job lines first, then the
// legend, the caption, the status and the hint go).
std::vector<std::string> PanelFrameRows(const TPanelSnapshot& snapshot, const TPanelView& view, int columns,
                                        int rows);

// "1:05  line 40 of 60  3.3/s  0:06 left" for a send, "1:05  records 40  3.3/s"
// for a read, the elapsed time alone before any data file line.
std::string PanelStatusText(const TPanelSnapshot& snapshot, const TPanelView& view);

// Text that draws rows on the bottom rows of a screen of screenRows rows,
// after clearing from row clearFrom (1-based; 0: only the rows themselves) to
// the end, and leaves the cursor at the end of the last row.
std::string PanelFrameText(const std::vector<std::string>& rows, int screenRows, int clearFrom = 0);

// Text of the progress bar: "[####------]  42.3%" in width characters.
std::string ProgressBar(double percent, int width);

// text cut to at most width characters (UTF-8 sequences count once).
std::string FitColumns(const std::string& text, int width);

} // namespace vartoki
