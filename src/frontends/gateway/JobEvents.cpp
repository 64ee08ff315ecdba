#include "frontends/gateway/JobEvents.h"

#include <nlohmann/json.hpp>
#include <regex>

#include <vartoki/formats/CodePage.h>

namespace vartoki {

namespace {

// "%6.1f%% " at the start of a line: the progress of a data file being read for a send.
bool ProgressOf(const std::string& line, double& percent)
{
    static const std::regex pattern(R"(^ *([0-9]{1,3}\.[0-9])% )");
    std::smatch match;
    if (!std::regex_search(line, match, pattern)) return false;
    percent = std::stod(match[1].str());
    return percent <= 100.0;
}

} // namespace

void TJobEvents::AddLine(const TShortStr& text)
{
    std::string utf8 = ToUtf8(text.View(), codePage);
    std::string data = nlohmann::json{{"text", utf8}}.dump();
    double percent = 0;
    bool progress = ProgressOf(utf8, percent);
    std::lock_guard<std::mutex> guard(lock);
    lastLines.push_back(utf8);
    if (lastLines.size() > MaxLines) lastLines.erase(lastLines.begin());
    AddLocked("line", data);
    if (progress) AddLocked("progress", nlohmann::json{{"percent", percent}}.dump());
    added.notify_all();
}

void TJobEvents::SetTitle(const TShortStr& text)
{
    std::string data = nlohmann::json{{"text", ToUtf8(text.View(), codePage)}}.dump();
    std::lock_guard<std::mutex> guard(lock);
    AddLocked("title", data);
    added.notify_all();
}

void TJobEvents::AddHistory(std::uint16_t code)
{
    std::lock_guard<std::mutex> guard(lock);
    if (pendingMarks.empty()) firstPending = std::chrono::steady_clock::now();
    pendingMarks.push_back(code);
}

void TJobEvents::Add(const std::string& name, const std::string& data)
{
    std::lock_guard<std::mutex> guard(lock);
    AddLocked(name, data);
    added.notify_all();
}

void TJobEvents::AddLocked(const std::string& name, const std::string& data)
{
    FlushMarksLocked();
    // A job's end always gets in, so a reader sees it end.
    if (events.size() >= MaxEvents && name != "end" && name != "state") {
        full = true;
        return;
    }
    events.push_back({events.size(), name, data});
}

void TJobEvents::FlushMarksLocked()
{
    if (pendingMarks.empty()) return;
    std::vector<std::uint16_t> marks;
    marks.swap(pendingMarks);
    if (events.size() >= MaxEvents) {
        full = true;
        return;
    }
    events.push_back({events.size(), "marks", nlohmann::json{{"codes", marks}}.dump()});
}

void TJobEvents::Close()
{
    std::lock_guard<std::mutex> guard(lock);
    FlushMarksLocked();
    closed = true;
    added.notify_all();
}

void TJobEvents::Restore(std::vector<TJobEvent> restored, bool complete)
{
    std::lock_guard<std::mutex> guard(lock);
    events = std::move(restored);
    for (std::size_t i = 0; i < events.size(); ++i)
        events[i].Id = i;
    closed = complete;
    added.notify_all();
}

std::string TJobEvents::LastName()
{
    std::lock_guard<std::mutex> guard(lock);
    return events.empty() ? std::string() : events.back().Name;
}

std::vector<TJobEvent> TJobEvents::From(std::uint64_t first, std::chrono::milliseconds maxWait,
                                        bool& isClosed)
{
    std::unique_lock<std::mutex> guard(lock);
    auto ready = [&] {
        if (!pendingMarks.empty() &&
            std::chrono::steady_clock::now() - firstPending >= std::chrono::milliseconds(MarkDelayMs))
            FlushMarksLocked();
        return closed || first < events.size();
    };
    auto deadline = std::chrono::steady_clock::now() + maxWait;
    while (!ready()) {
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) break;
        // Pending marks are looked at again after their delay.
        auto step = pendingMarks.empty() ? deadline - now : std::chrono::milliseconds(MarkDelayMs / 2);
        added.wait_for(guard, std::min<std::chrono::steady_clock::duration>(step, deadline - now));
        if (wakeAll) break;
    }
    isClosed = closed;
    std::vector<TJobEvent> taken;
    if (first < events.size())
        taken.assign(events.begin() + static_cast<std::ptrdiff_t>(first), events.end());
    return taken;
}

std::vector<TJobEvent> TJobEvents::All()
{
    std::lock_guard<std::mutex> guard(lock);
    FlushMarksLocked();
    return events;
}

std::vector<std::string> TJobEvents::LastLines()
{
    std::lock_guard<std::mutex> guard(lock);
    return lastLines;
}

void TJobEvents::WakeAll()
{
    std::lock_guard<std::mutex> guard(lock);
    wakeAll = true;
    added.notify_all();
}

} // namespace vartoki
