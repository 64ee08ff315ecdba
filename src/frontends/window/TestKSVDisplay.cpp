/*
 * Passes a job's display calls on to the form, turning lines and titles into UTF-8 first; history
 * marks and progress numbers go through unchanged.
 */
#include "frontends/window/TestKSVDisplay.h"

#include "frontends/window/FormCSH.h"
#include <vartoki/formats/CodePage.h>
#include <vartoki/jobstate/JobContext.h>

namespace vartoki {

std::string TTestKSVDisplay::Utf8(const TShortStr& text) const
{
    // Looked up for each text, because the job selects its page only while running, after SetJob.
    std::uint8_t page = job ? job->CodePages.Selected() : static_cast<std::uint8_t>(cpLatin2);
    return ToUtf8(text.View(), page);
}

void TTestKSVDisplay::ClearDisplay()
{
    form.ClearOutput();
}

void TTestKSVDisplay::AddLine(const TShortStr& text)
{
    form.AddOutputLine(Utf8(text));
}

void TTestKSVDisplay::SetTitle(const TShortStr& text)
{
    form.SetTitleText(Utf8(text));
}

void TTestKSVDisplay::AddHistory(std::uint16_t code)
{
    form.AddHistoryMark(code);
}

void TTestKSVDisplay::ShowProgress(std::int32_t done, std::int32_t total)
{
    form.SetProgress(done, total);
}

} // namespace vartoki
