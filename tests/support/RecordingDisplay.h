#pragma once
// A display sink that records what it is shown, in order and with the time it
// was shown (on the clock it was given; 0 without one). Recording is guarded by
// a mutex, so a job may run on another thread; while it runs, read through
// Snapshot(), afterwards the public vectors directly.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <vartoki/base/Clock.h>
#include <vartoki/base/Display.h>

namespace vartoki::testing {

struct TShownText {
    std::string Text; // the bytes as shown, in the job's Polish-letter standard
    std::int64_t Time = 0;
};

struct TShownMark {
    std::uint16_t Code = 0;
    std::int64_t Time = 0;
};

struct TDisplayEvent {
    enum class TKind { Clear, Line, Title, History };
    TKind Kind = TKind::Clear;
    std::string Text;       // Line and Title
    std::uint16_t Code = 0; // History
    std::int64_t Time = 0;
};

class TRecordingDisplay : public TKSVDisplay {
  public:
    TRecordingDisplay() = default;
    explicit TRecordingDisplay(TVirtualClock& clock) : virtualClock(&clock) {}
    explicit TRecordingDisplay(IClock& clock) : anyClock(&clock) {}

    void ClearDisplay() override
    {
        std::lock_guard<std::mutex> guard(Lock);
        ++Clears;
        Events.push_back({TDisplayEvent::TKind::Clear, {}, 0, Now()});
    }
    void AddLine(const TShortStr& text) override
    {
        std::lock_guard<std::mutex> guard(Lock);
        std::int64_t t = Now();
        Lines.push_back({text.Str(), t});
        Events.push_back({TDisplayEvent::TKind::Line, text.Str(), 0, t});
    }
    void SetTitle(const TShortStr& text) override
    {
        std::lock_guard<std::mutex> guard(Lock);
        std::int64_t t = Now();
        Titles.push_back({text.Str(), t});
        Events.push_back({TDisplayEvent::TKind::Title, text.Str(), 0, t});
    }
    void AddHistory(std::uint16_t code) override
    {
        std::lock_guard<std::mutex> guard(Lock);
        std::int64_t t = Now();
        Marks.push_back({code, t});
        Events.push_back({TDisplayEvent::TKind::History, {}, code, t});
    }

    // A copy of all events so far, safe while the job runs.
    std::vector<TDisplayEvent> Snapshot() const
    {
        std::lock_guard<std::mutex> guard(Lock);
        return Events;
    }
    std::vector<std::string> LineTexts() const { return TextsOf(TDisplayEvent::TKind::Line); }
    std::vector<std::string> TitleTexts() const { return TextsOf(TDisplayEvent::TKind::Title); }
    std::vector<std::uint16_t> MarkCodes() const
    {
        std::lock_guard<std::mutex> guard(Lock);
        std::vector<std::uint16_t> codes;
        for (const auto& m : Marks)
            codes.push_back(m.Code);
        return codes;
    }
    // Times of the lines that are exactly text.
    std::vector<std::int64_t> TimesOf(const std::string& text) const
    {
        std::lock_guard<std::mutex> guard(Lock);
        std::vector<std::int64_t> times;
        for (const auto& line : Lines) {
            if (line.Text == text) times.push_back(line.Time);
        }
        return times;
    }
    // Number of lines that contain part.
    std::size_t CountLinesWith(const std::string& part) const
    {
        std::lock_guard<std::mutex> guard(Lock);
        std::size_t n = 0;
        for (const auto& line : Lines) {
            if (line.Text.find(part) != std::string::npos) ++n;
        }
        return n;
    }
    void Forget()
    {
        std::lock_guard<std::mutex> guard(Lock);
        Lines.clear();
        Titles.clear();
        Marks.clear();
        Events.clear();
        Clears = 0;
    }

    std::vector<TShownText> Lines;
    std::vector<TShownText> Titles;
    std::vector<TShownMark> Marks;
    std::vector<TDisplayEvent> Events; // everything above, in the order shown
    std::size_t Clears = 0;
    mutable std::mutex Lock;

  private:
    std::int64_t Now() const
    {
        if (virtualClock) return virtualClock->Now();
        if (anyClock) return anyClock->TickCount();
        return 0;
    }
    std::vector<std::string> TextsOf(TDisplayEvent::TKind kind) const
    {
        std::lock_guard<std::mutex> guard(Lock);
        std::vector<std::string> texts;
        for (const auto& e : Events) {
            if (e.Kind == kind) texts.push_back(e.Text);
        }
        return texts;
    }

    TVirtualClock* virtualClock = nullptr;
    IClock* anyClock = nullptr;
};

} // namespace vartoki::testing
