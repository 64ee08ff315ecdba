/*
 * Numbers what a job shows and hands it to readers by id. The display calls and Add go through
 * AddLocked, which gives the event the next id, puts it in the window and, with a file, writes a
 * batch once enough are waiting; EvictLocked then drops written events from memory. From serves a
 * reader from the window, or through ReadFile for older ids. One mutex guards the window, the ids
 * and the file's state, and the methods ending in Locked expect it held. Attach, when used, comes
 * before new events, as it restarts the numbering.
 */
#include "frontends/gateway/JobEvents.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <unistd.h>

#include <vartoki/formats/CodePage.h>

namespace vartoki {

TJobEvents::TJobEvents(std::string path) : path(std::move(path)) {}

TJobEvents::~TJobEvents()
{
    if (fd >= 0) ::close(fd);
}

namespace {

// "%6.1f%% " at the start of a line: the progress of a data file being read for a send.
bool ProgressOf(const std::string& line, double& percent)
{
    // Example: "  42.5% " gives 42.5. The form also admits 999.9, hence the upper bound; on false
    // the caller must ignore percent, which may have been set.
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
    // Kept apart from the events, so the last lines stay current even when AddLocked refuses
    // events past MaxEvents.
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
    // A mark has no id yet. The time of the first pending one counts, so a steady run of marks
    // cannot keep putting off its own event.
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
    // Marks seen earlier must get the lower id, or a replay would show them after this event.
    FlushMarksLocked();
    // A job's end always gets in, so a reader sees it end.
    if (nextId >= MaxEvents && name != "end" && name != "state") {
        full = true;
        return;
    }
    window.push_back({nextId++, name, data});
    // A failed batch is not reported here: written stays put, the events stay in the window, and
    // the next event tries again unless the file was given up. Example: the second batch is
    // written at 512 events, and the 513th evicts id 0.
    if (!path.empty() && writable && nextId - written >= WriteEvery) {
        std::string error;
        WriteLocked(error);
    }
    EvictLocked();
}

void TJobEvents::FlushMarksLocked()
{
    if (pendingMarks.empty()) return;
    std::vector<std::uint16_t> marks;
    // Swapped out before the limit is checked, so past MaxEvents the marks are dropped instead of
    // piling up.
    marks.swap(pendingMarks);
    if (nextId >= MaxEvents) {
        full = true;
        return;
    }
    window.push_back({nextId++, "marks", nlohmann::json{{"codes", marks}}.dump()});
}

void TJobEvents::EvictLocked()
{
    // Only what the file holds leaves memory.
    if (path.empty()) return;
    // Dropping from the front keeps the window's ids consecutive, which FirstInMemoryLocked relies
    // on; unwritten events may hold its size above Window.
    while (window.size() > Window && window.front().Id < written)
        window.pop_front();
}

bool TJobEvents::WriteLocked(std::string& error)
{
    if (written == nextId) return true;
    if (fd < 0) {
        // The first open empties a leftover file; once created is set, an open after Close or
        // Attach must append instead, or the earlier events would be gone.
        const int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | (created ? 0 : O_TRUNC);
        fd = ::open(path.c_str(), flags, 0600);
        if (fd < 0) {
            writeError = "cannot write " + path + ": " + std::strerror(errno);
            error = writeError;
            return false;
        }
        created = true;
    }
    std::string text;
    std::vector<std::uint64_t> marks;
    for (auto it = window.begin() + static_cast<std::ptrdiff_t>(written - FirstInMemoryLocked());
         it != window.end(); ++it) {
        // Offsets are gathered aside and join the index after the whole batch is in, so a failed
        // write leaves offsets, fileSize and written agreeing.
        if (it->Id % IndexEvery == 0) marks.push_back(fileSize + text.size());
        text += LineOf(*it);
    }
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            writeError = "cannot write " + path + ": " + std::strerror(errno);
            error = writeError;
            // Whole lines or none: a later write starts where this one did.
            if (done > 0 && ::ftruncate(fd, static_cast<off_t>(fileSize)) != 0) {
                // A file that cannot be cut back takes no more: the rest stays in memory.
                writable = false;
                writeError += " (and it cannot be cut back to its whole events)";
                error = writeError;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    offsets.insert(offsets.end(), marks.begin(), marks.end());
    fileSize += text.size();
    written = nextId;
    writeError.clear();
    return true;
}

bool TJobEvents::Flush(std::string& error)
{
    std::lock_guard<std::mutex> guard(lock);
    FlushMarksLocked();
    if (path.empty() || !writable) return true;
    const bool ok = WriteLocked(error);
    EvictLocked();
    return ok;
}

void TJobEvents::Close()
{
    std::lock_guard<std::mutex> guard(lock);
    FlushMarksLocked();
    closed = true;
    if (!path.empty() && writable) {
        std::string error;
        // With nothing left to write there may be no descriptor at all. After a failed write it
        // stays open, for a later Flush or the destructor.
        if (WriteLocked(error) && fd >= 0) {
            ::close(fd);
            fd = -1;
        }
        EvictLocked();
    }
    added.notify_all();
}

bool TJobEvents::Attach(bool canWrite, std::string& error)
{
    std::lock_guard<std::mutex> guard(lock);
    writable = canWrite;
    window.clear();
    offsets.clear();
    nextId = 0;
    fileSize = 0;
    std::error_code ec;
    // No file yet: the events start here.
    if (!std::filesystem::exists(path, ec)) return true;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string line;
    TJobEvent event;
    // The eof test refuses a last line without its newline even if it would parse: the next append
    // would run into it.
    while (std::getline(in, line) && !in.eof() && EventOf(line, event)) {
        if (nextId % IndexEvery == 0) offsets.push_back(fileSize);
        event.Id = nextId++;
        window.push_back(std::move(event));
        if (window.size() > Window) window.pop_front();
        fileSize += line.size() + 1;
    }
    in.close();
    written = nextId;
    created = true;
    // What follows the last whole event (a line cut by a crash) goes.
    if (writable && std::filesystem::file_size(path, ec) != fileSize && !ec)
        std::filesystem::resize_file(path, fileSize, ec);
    if (ec) {
        error = "cannot cut " + path + " to its whole events: " + ec.message();
        return false;
    }
    return true;
}

std::string TJobEvents::LastName()
{
    std::lock_guard<std::mutex> guard(lock);
    FlushMarksLocked();
    return window.empty() ? std::string() : window.back().Name;
}

std::vector<TJobEvent> TJobEvents::From(std::uint64_t first, std::chrono::milliseconds maxWait,
                                        bool& isClosed)
{
    std::unique_lock<std::mutex> guard(lock);
    auto ready = [&] {
        if (!pendingMarks.empty() &&
            std::chrono::steady_clock::now() - firstPending >= std::chrono::milliseconds(MarkDelayMs))
            FlushMarksLocked();
        return closed || first < nextId;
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
    std::vector<TJobEvent> taken;
    const std::uint64_t inMemory = FirstInMemoryLocked();
    // Lost with a file that could not be written: the stream goes on from memory.
    if (first < inMemory && offsets.empty()) first = inMemory;
    if (first < inMemory) {
        // Older than memory holds: from the file, whose lines before inMemory stay as they are.
        const std::uint64_t last = std::min<std::uint64_t>(inMemory, first + MaxBatch);
        // Example: for first 700 with 2000 as the oldest id in memory, last is 1724 and mark 2, so
        // reading starts at event 512 and skips up to 700.
        const std::size_t mark = std::min<std::size_t>(first / IndexEvery, offsets.size() - 1);
        const std::uint64_t offset = offsets[mark];
        // The job can go on adding events during the read; what follows uses local copies and
        // path, which stays as constructed.
        guard.unlock();
        taken = ReadFile(first, last, offset, mark * IndexEvery);
        // Events the file no longer gives end the stream rather than leave a gap.
        isClosed = taken.size() != last - first;
        return taken;
    }
    isClosed = closed;
    if (first < nextId) {
        auto from = window.begin() + static_cast<std::ptrdiff_t>(first - inMemory);
        auto to = nextId - first > MaxBatch ? from + static_cast<std::ptrdiff_t>(MaxBatch) : window.end();
        taken.assign(from, to);
        // More events wait beyond this batch, and a reader told of the end now would miss them.
        // With 3000 events in memory and first 0, it gets 0 to 1023 and has to come back for 1024.
        if (to != window.end()) isClosed = false;
    }
    return taken;
}

std::vector<TJobEvent> TJobEvents::ReadFile(std::uint64_t first, std::uint64_t last, std::uint64_t offset,
                                            std::uint64_t offsetId) const
{
    std::vector<TJobEvent> taken;
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::string line;
    // The offset belongs to offsetId, so counting starts there; lines before first are read but
    // not parsed.
    for (std::uint64_t id = offsetId; id < last && std::getline(in, line); ++id) {
        if (id < first) continue;
        TJobEvent event;
        if (!EventOf(line, event)) break;
        event.Id = id;
        taken.push_back(std::move(event));
    }
    return taken;
}

std::string TJobEvents::LineOf(const TJobEvent& event)
{
    // As the JSON library writes {"data": ..., "event": ...}: data is JSON text already.
    return "{\"data\":" + event.Data + ",\"event\":" + nlohmann::json(event.Name).dump() + "}\n";
}

bool TJobEvents::EventOf(const std::string& line, TJobEvent& event)
{
    // The name is the last member; a quote inside data is escaped or ends one of its strings, so
    // the last ,"event": is the member's own.
    static const std::string head = "{\"data\":";
    static const std::string member = ",\"event\":\"";
    // The line comes without its newline. Example: {"data":{"text":"a"},"event":"line"} gives Data
    // {"text":"a"} and Name line.
    if (line.size() < head.size() + member.size() + 2 || line.compare(0, head.size(), head) != 0 ||
        line.compare(line.size() - 2, 2, "\"}") != 0)
        return false;
    const std::size_t at = line.rfind(member);
    if (at == std::string::npos || at < head.size()) return false;
    const std::size_t nameAt = at + member.size();
    event.Name = line.substr(nameAt, line.size() - 2 - nameAt);
    // Names are taken as written, without unescaping, so one holding a quote or a backslash is
    // refused.
    if (event.Name.empty() || event.Name.find_first_of("\"\\") != std::string::npos) return false;
    event.Data = line.substr(head.size(), at - head.size());
    return true;
}

std::vector<std::string> TJobEvents::LastLines()
{
    std::lock_guard<std::mutex> guard(lock);
    return lastLines;
}

void TJobEvents::WakeAll()
{
    std::lock_guard<std::mutex> guard(lock);
    // Set and notified under the lock; otherwise the call could fall between a reader's test and
    // its wait and be missed.
    wakeAll = true;
    added.notify_all();
}

} // namespace vartoki
