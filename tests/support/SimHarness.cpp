/*
 * Runs one job from start to end, by default against the simulated serial device, and returns what
 * it showed, sent and received. RunSimJob wires a recording display, a transcript and a port
 * opener into the job context before RunJob starts. While the job runs, its trace calls land in
 * the result's transcript; the display's records are copied into the result afterwards. The query
 * methods then work on that finished result alone.
 */
#include "support/SimHarness.h"

#include "support/TranscriptTrace.h"

#include <cstdio>
#include <memory>

#include "support/RecordingDisplay.h"
#include <vartoki/base/Clock.h>
#include <vartoki/base/Display.h>
#include <vartoki/base/Trace.h>
#include <vartoki/jobcontrol/RunDriver.h>
#include <vartoki/jobstate/JobContext.h>
#include <vartoki/link/SerialPort.h>
#include <vartoki/sim/line/SimBackend.h>

namespace vartoki {

namespace {

class TTranscript final : public ITrace {
  public:
    TTranscript(TSimJobResult& result, IClock& clock) : result(result), clock(clock) {}

    std::function<void(const TSimTranscriptEntry&)> OnEvent;

    void Sent(std::string_view bytes) override { Add('>', std::string(bytes)); }
    void Received(std::string_view bytes) override { Add('<', std::string(bytes)); }
    void Line(std::string_view line, bool on) override
    {
        Add('~', std::string(line) + (on ? " on" : " off"));
    }
    void Note(std::string_view text) override { Add('#', std::string(text)); }

    // Since the first event (the port's open), as in a trace file.
    std::int64_t Elapsed()
    {
        // The first call sets the zero point: events at ticks 5000 and 5120 are stamped 0 and 120.
        if (!started) {
            start = clock.TickCount();
            started = true;
        }
        return static_cast<std::int32_t>(clock.TickCount() - start);
    }

  private:
    void Add(char kind, std::string text)
    {
        result.Transcript.push_back({Elapsed(), kind, std::move(text)});
        if (OnEvent) {
            // The callback gets a reference into the growing vector, so it must copy the entry if
            // it needs it after another event is recorded.
            OnEvent(result.Transcript.back());
        }
    }

    TSimJobResult& result;
    IClock& clock;
    bool started = false;
    std::int32_t start = 0;
};

} // namespace

std::string SimVisible(std::string_view bytes)
{
    std::string text;
    for (char c : bytes) {
        // Unsigned, because a plain char may be negative from 0x80 up and would then pass for a
        // control byte.
        auto b = static_cast<std::uint8_t>(c);
        if (b < 0x20) {
            text += '<';
            text += testing::ControlName(b);
            text += '>';
        } else {
            text += c;
        }
    }
    return text;
}

bool TSimJobResult::HasLine(std::string_view line) const
{
    for (const std::string& l : Lines) {
        if (l == line) {
            return true;
        }
    }
    return false;
}

bool TSimJobResult::HasTitle(std::string_view title) const
{
    for (const std::string& t : Titles) {
        if (t == title) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> TSimJobResult::Frames() const
{
    std::vector<std::string> out;
    for (const TSimTranscriptEntry& e : Transcript) {
        if (e.Kind != '>') continue;
        // Looks within one write at a time, so a frame split over two writes is not found, and an
        // STX without a later CR is skipped. For EOT STX '0' 'A' CR, s is 1 and end is 4, which
        // gives the 4 bytes from STX to CR.
        for (std::size_t s = e.Text.find('\x02'); s != std::string::npos; s = e.Text.find('\x02', s + 1)) {
            const std::size_t end = e.Text.find('\r', s);
            if (end != std::string::npos) out.push_back(e.Text.substr(s, end - s + 1));
        }
    }
    return out;
}

std::string TSimJobResult::TranscriptText() const
{
    std::string text;
    for (const TSimTranscriptEntry& e : Transcript) {
        // Fits the longest stamp: 20 characters of a 64-bit number, two spaces, the kind and the
        // closing zero make 24.
        char stamp[24];
        std::snprintf(stamp, sizeof stamp, "%6lld %c ", static_cast<long long>(e.AtMs), e.Kind);
        text += stamp;
        text += e.Kind == '>' || e.Kind == '<' ? SimVisible(e.Text) : e.Text;
        text += '\n';
    }
    return text;
}

std::vector<std::int64_t> TSimJobResult::SentAt(std::string_view bytes) const
{
    std::vector<std::int64_t> times;
    for (const TSimTranscriptEntry& e : Transcript) {
        // Matches only at the start of a write; empty bytes match every write.
        if (e.Kind == '>' && e.Text.compare(0, bytes.size(), bytes) == 0) {
            times.push_back(e.AtMs);
        }
    }
    return times;
}

TSimJobResult RunSimJob(std::string_view params, std::string_view simOptions, const TSimJobSetup& setup)
{
    TSimJobResult result;
    std::unique_ptr<TVirtualClock> ownClock;
    IClock* clock = setup.Clock;
    if (clock == nullptr) {
        ownClock = std::make_unique<TVirtualClock>();
        clock = ownClock.get();
    }
    testing::TRecordingDisplay display(*clock);
    TJobContext job(display, *clock);
    // The job's own clock, which "sim:fast" puts on simulated time.
    TTranscript transcript(result, job.Clock);
    job.Trace = &transcript;
    if (setup.OnEvent) {
        transcript.OnEvent = [&job, &setup](const TSimTranscriptEntry& e) { setup.OnEvent(job, e); };
    }
    job.PortOpener = [&job](const std::string& device, TPortError& error) {
        std::unique_ptr<ISerialBackend> backend = OpenSimBackend(device, job.Clock, error);
        // Falls back to the default backend only if the device is no simulator name and no error
        // was set; otherwise the failed open reaches the job as it is.
        if (!backend && error.Code == 0 && !IsSimDevice(device)) {
            backend = OpenDefaultBackend(device, job.Clock, error, job.Stop());
        }
        return backend;
    };
    std::string port = setup.Port;
    // A port in the setup wins and simOptions is then ignored; otherwise "fast" becomes
    // "sim:fast".
    if (port.empty()) {
        port = simOptions.empty() ? std::string("sim") : "sim:" + std::string(simOptions);
    }
    if (setup.Prepare) {
        setup.Prepare(job);
    }
    display.BeginRun();
    RunJob(job, params, result.Code, result.Message, NoPortHandle, port);
    result.LineStats = job.LineStats;
    // Counts from the first event, not from the start of this call; without events the zero point
    // is set only here.
    result.ElapsedMs = transcript.Elapsed();
    result.Lines = display.LineTexts();
    result.Titles = display.TitleTexts();
    result.Marks = display.MarkCodes();
    if (setup.Inspect) {
        // Last access to the job context, which ends with this call.
        setup.Inspect(job);
    }
    return result;
}

} // namespace vartoki
