/*
 * Brackets a run: BeginRun drops any stop requested before it, and EndRun clears DisplayActive
 * after the closing marks.
 */
#include <vartoki/base/Display.h>

namespace vartoki {

void TKSVDisplay::BeginRun()
{
    AbortRequested = false;
    AbortAtOnce = false;
    DisplayActive = true;
    ClearDisplay();
}

void TKSVDisplay::EndRun()
{
    SetTitle("KONIEC");
    AddHistory(0x20);
    AddHistory(0x26);
    AddHistory(0x26);
    AddHistory(0x20);
    DisplayActive = false;
}

} // namespace vartoki
