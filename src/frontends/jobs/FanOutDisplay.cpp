/*
 * Passes display calls on to the added sinks one after another, in the order they were added and
 * on the caller's thread. Sinks are held as bare pointers, so they must outlive the last call.
 */
#include <vartoki/frontends/jobs/FanOutDisplay.h>

namespace vartoki {

void TFanOutDisplay::ClearDisplay()
{
    for (TKSVDisplay* sink : sinks)
        sink->ClearDisplay();
}

void TFanOutDisplay::AddLine(const TShortStr& text)
{
    for (TKSVDisplay* sink : sinks)
        sink->AddLine(text);
}

void TFanOutDisplay::SetTitle(const TShortStr& text)
{
    for (TKSVDisplay* sink : sinks)
        sink->SetTitle(text);
}

void TFanOutDisplay::AddHistory(std::uint16_t code)
{
    for (TKSVDisplay* sink : sinks)
        sink->AddHistory(code);
}

void TFanOutDisplay::ShowProgress(std::int32_t done, std::int32_t total)
{
    for (TKSVDisplay* sink : sinks)
        sink->ShowProgress(done, total);
}

void TFanOutDisplay::BeginRun()
{
    // Cleared before the sinks begin, so a stop requested in an earlier run does not end this one.
    AbortRequested = false;
    AbortAtOnce = false;
    DisplayActive = true;
    for (TKSVDisplay* sink : sinks)
        sink->BeginRun();
}

void TFanOutDisplay::EndRun()
{
    for (TKSVDisplay* sink : sinks)
        sink->EndRun();
    DisplayActive = false;
}

} // namespace vartoki
