#pragma once
// What one job showed, as numbered events for its event stream: the display
// sink of the job (on its worker thread) and the record that readers replay
// from any number (on the server's threads). Marks that follow each other are
// gathered into one event; readers take them at most MarkDelayMs late.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <vartoki/base/Display.h>

namespace vartoki {

struct TJobEvent {
    std::uint64_t Id = 0;
    std::string Name; // title, line, marks, progress, state, end
    std::string Data; // JSON text
};

class TJobEvents final : public TKSVDisplay {
  public:
    static constexpr std::size_t MaxEvents = 200000;
    static constexpr int MarkDelayMs = 200;
    static constexpr std::size_t MaxLines = 9; // kept for the job's record

    // The Polish-letter standard of the job's texts.
    void SetCodePage(std::uint8_t index) { codePage = index; }

    void ClearDisplay() override {}
    void AddLine(const TShortStr& text) override;
    void SetTitle(const TShortStr& text) override;
    void AddHistory(std::uint16_t code) override;

    // Events of the gateway itself (state changes, the end), JSON data.
    void Add(const std::string& name, const std::string& data);
    // Marks the record complete: readers end after its last event.
    void Close();
    // Loads a record (after a restart): complete, or to go on with the ids after its last.
    void Restore(std::vector<TJobEvent> events, bool complete = true);
    // The name of the last event; empty when there is none.
    std::string LastName();

    // Events from id first on; waits up to maxWait for one when there is none.
    // closed tells that no event will follow the ones returned.
    std::vector<TJobEvent> From(std::uint64_t first, std::chrono::milliseconds maxWait, bool& closed);
    // A copy of every event.
    std::vector<TJobEvent> All();
    // The last display lines (UTF-8), oldest first.
    std::vector<std::string> LastLines();
    // Wakes every waiting reader (the gateway is ending).
    void WakeAll();

  private:
    void AddLocked(const std::string& name, const std::string& data);
    void FlushMarksLocked();

    std::uint8_t codePage = 10;
    std::mutex lock;
    std::condition_variable added;
    std::vector<TJobEvent> events;
    std::vector<std::uint16_t> pendingMarks;
    std::chrono::steady_clock::time_point firstPending;
    std::vector<std::string> lastLines;
    bool closed = false;
    bool full = false;
    bool wakeAll = false;
};

} // namespace vartoki
