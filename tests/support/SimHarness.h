#pragma once
// Runs one whole job against the simulated register, the way the front ends
// do, and returns everything a test wants to look at.
//
//   TSimJobResult r = RunSimJob("/XS/P1", "status=0401");
//   EXPECT_EQ(r.Code, 0x0401);
//   EXPECT_TRUE(r.HasLine("KONIEC."));
//
// By default the job runs on a fresh virtual clock, so the protocol's seconds
// pass instantly; the port is "sim:" + the options (the /P number does not
// matter). The register of each number lives on in the process between jobs
// (what one job sends, the next reads); call ResetSimRegisters() from
// sim/line/SimBackend.h for a fresh one. With Clock = the real clock and the
// option "fast" the job runs on simulated time as a front end's would.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <vartoki/link/LineStats.h>

namespace vartoki {

class IClock;
class TJobContext;

// One event on the line as the PC saw it.
struct TSimTranscriptEntry {
    std::int64_t AtMs = 0; // since the first event (the port's open)
    char Kind = ' ';       // '>' sent by the PC, '<' received, '~' control line, '#' note
    std::string Text;      // the bytes, "DSR on" / "DTR off", or the note
};

struct TSimJobResult {
    std::int32_t Code = 0;
    std::string Message;              // as RunJob returned it (the job's code page)
    std::vector<std::string> Lines;   // display lines, in order (job's code page)
    std::vector<std::string> Titles;  // titles, in order
    std::vector<std::uint16_t> Marks; // history marks
    std::vector<TSimTranscriptEntry> Transcript;
    std::int64_t ElapsedMs = 0; // time the job took on its clock, from the first event
    TLineStats LineStats;       // what the job's line went through

    bool HasLine(std::string_view line) const;
    bool HasTitle(std::string_view title) const;
    // The transcript one event a line: "  1234 > <EOT><EOT><EOT>000001<ENQ>".
    std::string TranscriptText() const;
    // Times of the PC's sendings that begin with bytes.
    std::vector<std::int64_t> SentAt(std::string_view bytes) const;
    // The PC's frames (STX .. CR), in the order sent.
    std::vector<std::string> Frames() const;
};

struct TSimJobSetup {
    std::string Port;                          // replaces "sim:" + options, e.g. "rfc2217:127.0.0.1:2217"
    IClock* Clock = nullptr;                   // default: a fresh TVirtualClock
    std::function<void(TJobContext&)> Prepare; // called before RunJob
    std::function<void(TJobContext&)> Inspect; // called after RunJob
    // Called with every transcript event as it happens (e.g. to press stop).
    std::function<void(TJobContext&, const TSimTranscriptEntry&)> OnEvent;
};

TSimJobResult RunSimJob(std::string_view params, std::string_view simOptions = "",
                        const TSimJobSetup& setup = {});

// Control bytes as "<ACK>", other bytes as they are.
std::string SimVisible(std::string_view bytes);

} // namespace vartoki
