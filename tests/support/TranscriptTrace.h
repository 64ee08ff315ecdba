#pragma once
// An ITrace that keeps the transcript of the serial line with virtual times,
// for tests: bytes sent and received, control-line changes and notes, in order.
// Events read as "TX <EOT><EOT><EOT>000042<ENQ>", "RX <ACK>", "DTR on".

#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <vartoki/base/Clock.h>
#include <vartoki/base/Trace.h>

namespace vartoki::testing {

// The ASCII name of a control byte below 0x20.
inline const char* ControlName(std::uint8_t b)
{
    static const char* const names[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                          "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                          "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                          "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
    return names[b & 0x1F];
}

// Bytes with control characters spelled out: <STX>, <EOT>, ..., <0x7F> and above in hex.
inline std::string Spell(std::string_view bytes)
{
    std::string out;
    for (char c : bytes) {
        auto b = static_cast<std::uint8_t>(c);
        if (b < 0x20) {
            out += '<';
            out += ControlName(b);
            out += '>';
        } else if (b >= 0x7F) {
            static const char hex[] = "0123456789ABCDEF";
            out += "<0x";
            out += hex[b >> 4];
            out += hex[b & 0x0F];
            out += '>';
        } else {
            out += c;
        }
    }
    return out;
}

struct TTranscriptEvent {
    enum class TKind { Tx, Rx, Line, Note };
    std::int64_t TimeMs = 0;
    TKind Kind = TKind::Note;
    std::string Bytes; // Tx, Rx; the note's text
    std::string Name;  // Line: "DTR", "RTS", "DSR", ...
    bool On = false;

    // The event without its time.
    std::string Text() const
    {
        switch (Kind) {
        case TKind::Tx:
            return "TX " + Spell(Bytes);
        case TKind::Rx:
            return "RX " + Spell(Bytes);
        case TKind::Line:
            return Name + (On ? " on" : " off");
        case TKind::Note:
            break;
        }
        return "-- " + Bytes;
    }
};

class TTranscriptTrace final : public ITrace {
  public:
    explicit TTranscriptTrace(const TVirtualClock& clock) : clock(clock) {}

    void Sent(std::string_view bytes) override { AddBytes(TTranscriptEvent::TKind::Tx, bytes); }
    void Received(std::string_view bytes) override { AddBytes(TTranscriptEvent::TKind::Rx, bytes); }
    void Line(std::string_view line, bool on) override
    {
        TTranscriptEvent e;
        e.TimeMs = clock.Now();
        e.Kind = TTranscriptEvent::TKind::Line;
        e.Name = std::string(line);
        e.On = on;
        events.push_back(e);
    }
    void Note(std::string_view text) override
    {
        if (!KeepNotes) return;
        TTranscriptEvent e;
        e.TimeMs = clock.Now();
        e.Bytes = std::string(text);
        events.push_back(e);
    }

    const std::vector<TTranscriptEvent>& Events() const { return events; }
    void Clear() { events.clear(); }

    // The events without times, one string each.
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> out;
        for (const TTranscriptEvent& e : events)
            out.push_back(e.Text());
        return out;
    }
    // Times of the events whose text is exactly text.
    std::vector<std::int64_t> TimesOf(std::string_view text) const
    {
        std::vector<std::int64_t> out;
        for (const TTranscriptEvent& e : events)
            if (e.Text() == text) out.push_back(e.TimeMs);
        return out;
    }
    // "  1234 TX ..." lines, for failure messages.
    std::string Dump() const
    {
        std::ostringstream out;
        for (const TTranscriptEvent& e : events)
            out << e.TimeMs << ' ' << e.Text() << '\n';
        return out.str();
    }

    // Joins bytes of the same direction that follow each other at the same time
    // (a port that reports one byte at a time then reads like one that reports runs).
    bool MergeRuns = true;
    bool KeepNotes = false;

  private:
    void AddBytes(TTranscriptEvent::TKind kind, std::string_view bytes)
    {
        std::int64_t now = clock.Now();
        if (MergeRuns && !events.empty() && events.back().Kind == kind && events.back().TimeMs == now) {
            events.back().Bytes.append(bytes);
            return;
        }
        TTranscriptEvent e;
        e.TimeMs = now;
        e.Kind = kind;
        e.Bytes = std::string(bytes);
        events.push_back(e);
    }

    const TVirtualClock& clock;
    std::vector<TTranscriptEvent> events;
};

} // namespace vartoki::testing
