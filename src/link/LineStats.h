#pragma once
// What one job's line went through: counted by the link and the protocol
// machines where it happens, kept in the job's context, reset when a job starts.

#include <cstdint>

namespace vartoki {

struct TLineStats {
    std::uint64_t Repeats = 0;           // selections, messages and EOTs sent again
    std::uint64_t NaksSent = 0;          // messages of the register refused (bad frame, check sum or content)
    std::uint64_t NaksReceived = 0;      // selections and messages the register answered with NAK
    std::uint64_t BadChecksums = 0;      // messages of the register whose check sum was wrong
    std::uint64_t SelectionsIgnored = 0; // selections the register left unanswered (time-outs)
    std::uint64_t TimeoutsDsr = 0;       // the register never raised DSR
    std::uint64_t TimeoutsAck = 0;       // a message of the PC was not acknowledged in time
    std::uint64_t TimeoutsEnq = 0;       // the register did not announce its answer in time
    std::uint64_t TimeoutsMessage = 0;   // a message of the register did not come, or not whole, in time
    std::uint64_t BytesSent = 0;
    std::uint64_t BytesReceived = 0;
    // From each of the PC's sendings to the register's next byte (or the next sending), ms.
    std::uint64_t WaitMs = 0;

    bool operator==(const TLineStats&) const = default;
};

// Names of the counters as the front ends show them (JSON, D-Bus, metrics), with their members.
struct TLineStatField {
    const char* Name;
    std::uint64_t TLineStats::*Member;
};

inline constexpr TLineStatField LineStatFields[] = {
    {"repeats", &TLineStats::Repeats},
    {"naks_sent", &TLineStats::NaksSent},
    {"naks_received", &TLineStats::NaksReceived},
    {"bad_checksums", &TLineStats::BadChecksums},
    {"selections_ignored", &TLineStats::SelectionsIgnored},
    {"timeouts_dsr", &TLineStats::TimeoutsDsr},
    {"timeouts_ack", &TLineStats::TimeoutsAck},
    {"timeouts_enq", &TLineStats::TimeoutsEnq},
    {"timeouts_message", &TLineStats::TimeoutsMessage},
    {"bytes_sent", &TLineStats::BytesSent},
    {"bytes_received", &TLineStats::BytesReceived},
    {"wait_ms", &TLineStats::WaitMs},
};

} // namespace vartoki
