#pragma once
// The rows of the terminal panel and the escape sequences that draw them in place.

#include <string>
#include <vector>

#include "frontends/cli/PanelDisplay.h"

namespace vartoki {

// Caption, title, history bar, PanelLines lines, progress bar, hint.
constexpr int PanelRows = 3 + PanelLines + 2;

// The character of a history icon on the terminal: lower case for a received
// byte, upper case for a sent one, '>' for the cursor, ' ' for a cell never drawn.
char PanelGlyph(int icon);

// The panel's rows, each at most columns - 1 characters wide. caption heads the panel.
std::vector<std::string> PanelFrameRows(const TPanelSnapshot& snapshot, const std::string& caption,
                                        int columns);

// Text that draws rows over the previous frame (none when first) and leaves the
// cursor on the line below them.
std::string PanelFrameText(const std::vector<std::string>& rows, bool first);

// Text of the progress bar: "[####------]  42.3%" in width characters.
std::string ProgressBar(double percent, int width);

// text cut to at most width characters (UTF-8 sequences count once).
std::string FitColumns(const std::string& text, int width);

} // namespace vartoki
