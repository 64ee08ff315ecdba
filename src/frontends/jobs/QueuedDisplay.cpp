/*
 * Turns each display call into an event on one mutex-guarded queue, with texts converted to UTF-8
 * on the way in, until Take empties it.
 */
#include <vartoki/frontends/jobs/QueuedDisplay.h>

#include <vartoki/formats/CodePage.h>
#include <vartoki/jobstate/JobContext.h>

namespace vartoki {

void TQueuedDisplay::ClearDisplay()
{
    std::lock_guard<std::mutex> guard(lock);
    events.push_back({TShownEvent::TKind::Clear, {}, {}});
}

void TQueuedDisplay::AddLine(const TShortStr& text)
{
    Push(TShownEvent::TKind::Line, text);
}

void TQueuedDisplay::SetTitle(const TShortStr& text)
{
    Push(TShownEvent::TKind::Title, text);
}

void TQueuedDisplay::AddHistory(std::uint16_t code)
{
    std::lock_guard<std::mutex> guard(lock);
    // Marks 5 and 6, a line, then mark 7 give three events: History {5, 6}, Line, History {7}.
    if (events.empty() || events.back().Kind != TShownEvent::TKind::History)
        events.push_back({TShownEvent::TKind::History, {}, {}});
    events.back().Codes.push_back(code);
}

void TQueuedDisplay::Push(TShownEvent::TKind kind, const TShortStr& text)
{
    // Converted before the lock is taken, so Take does not wait for it; without a job the text
    // counts as Latin-2.
    std::uint8_t page = job ? job->CodePages.Selected() : static_cast<std::uint8_t>(cpLatin2);
    std::string utf8 = ToUtf8(text.View(), page);
    std::lock_guard<std::mutex> guard(lock);
    events.push_back({kind, std::move(utf8), {}});
}

std::vector<TShownEvent> TQueuedDisplay::Take()
{
    std::lock_guard<std::mutex> guard(lock);
    std::vector<TShownEvent> taken;
    taken.swap(events);
    return taken;
}

} // namespace vartoki
