#pragma once
// What one job showed, as numbered events for its event stream: the display
// sink of the job (on its worker thread) and the record that readers replay
// from any number (on the server's threads). Marks that follow each other are
// gathered into one event; readers take them at most MarkDelayMs late.
//
// With a file, the events are streamed to it (one JSON line an event, its id
// its line number) and memory holds only the latest ones: older ones are read
// back from the file. Written in batches, without a flush to the disk: a
// killed process leaves every batch written, a power cut may lose the last.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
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
    static constexpr std::size_t MaxLines = 9;     // kept for the job's record
    static constexpr std::size_t Window = 512;     // latest events kept in memory, with a file
    static constexpr std::size_t WriteEvery = 256; // events gathered for one write
    static constexpr std::size_t MaxBatch = 1024;  // events one From returns at most
    static constexpr std::size_t IndexEvery = 256; // events between two offsets of the file's index

    // Without a file: every event stays in memory.
    TJobEvents() = default;
    // Streams to path, created anew at the first write.
    explicit TJobEvents(std::string path);
    ~TJobEvents() override;
    TJobEvents(const TJobEvents&) = delete;
    TJobEvents& operator=(const TJobEvents&) = delete;

    // Takes up the events already in path (after a restart): their ids go on
    // from its lines; a torn last line is cut off. writable: later events are
    // appended to the file, else kept in memory only. False with a message
    // when the file cannot be read (there are no events then).
    bool Attach(bool writable, std::string& error);

    // The Polish-letter standard of the job's texts.
    void SetCodePage(std::uint8_t index) { codePage = index; }

    void ClearDisplay() override {}
    void AddLine(const TShortStr& text) override;
    void SetTitle(const TShortStr& text) override;
    void AddHistory(std::uint16_t code) override;

    // Events of the gateway itself (state changes, the end), JSON data.
    void Add(const std::string& name, const std::string& data);
    // Marks the record complete and writes what is not written: readers end after its last event.
    void Close();
    // Writes the events not in the file yet; false with the reason when they cannot be (they are
    // kept, to be written by a later call).
    bool Flush(std::string& error);
    // The name of the last event; empty when there is none.
    std::string LastName();

    // Events from id first on; waits up to maxWait for one when there is none.
    // closed tells that no event will follow the ones returned.
    std::vector<TJobEvent> From(std::uint64_t first, std::chrono::milliseconds maxWait, bool& closed);
    // The last display lines (UTF-8), oldest first.
    std::vector<std::string> LastLines();
    // Wakes every waiting reader (the gateway is ending).
    void WakeAll();

    // The line of an event in the file, and back; false for a line that is none.
    static std::string LineOf(const TJobEvent& event);
    static bool EventOf(const std::string& line, TJobEvent& event);

  private:
    void AddLocked(const std::string& name, const std::string& data);
    void FlushMarksLocked();
    bool WriteLocked(std::string& error);
    void EvictLocked();
    std::uint64_t FirstInMemoryLocked() const { return nextId - window.size(); }
    // Events [first, last) of the file, read outside the lock: that part of it never changes.
    std::vector<TJobEvent> ReadFile(std::uint64_t first, std::uint64_t last, std::uint64_t offset,
                                    std::uint64_t offsetId) const;

    std::string path;     // empty: no file
    bool writable = true; // events go to the file
    bool created = false; // the file was made (or taken up)
    int fd = -1;
    std::uint64_t fileSize = 0;
    std::uint64_t written = 0;          // events [0, written) are in the file
    std::vector<std::uint64_t> offsets; // of the events 0, IndexEvery, 2 * IndexEvery...
    std::string writeError;

    std::uint8_t codePage = 10;
    mutable std::mutex lock;
    std::condition_variable added;
    std::deque<TJobEvent> window; // events [nextId - window.size(), nextId)
    std::uint64_t nextId = 0;
    std::vector<std::uint16_t> pendingMarks;
    std::chrono::steady_clock::time_point firstPending;
    std::vector<std::string> lastLines;
    bool closed = false;
    bool full = false;
    bool wakeAll = false;
};

} // namespace vartoki
