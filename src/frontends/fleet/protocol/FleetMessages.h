#pragma once
// The fleet's payloads (JSON, "v": 1): what a writer sends and what a reader
// takes. Readers are strict: another version, a missing or mistyped field, an
// id that breaks its rule or a message over its limit is refused with the
// reason, which names the field and never quotes the payload.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vartoki {

inline constexpr int FleetVersion = 1;

// A job's file: inline text (UTF-8) or bytes (base64), or a blob by its SHA-256 and size.
struct TFleetFile {
    enum class TKind { Text, Base64, Blob };
    std::string Name;
    TKind Kind = TKind::Text;
    std::string Data; // the text, or the base64 as sent
    std::string Blob; // Kind Blob: the SHA-256
    std::uint64_t Size = 0;
};

// vartoki/v1/{shop}/{register}/jobs
struct TFleetJob {
    std::string Job;
    // {"params": "/XD/..."} or {"operation": NAME, and its named fields}, as a
    // job's POST on the gateway takes them.
    nlohmann::json Request = nlohmann::json::object();
    std::string Title;
    std::vector<TFleetFile> Files;
    std::string Deadline; // RFC 3339, UTC
    std::int64_t DeadlineUnix = 0;
};
std::string WriteFleetJob(const TFleetJob& job);
bool ReadFleetJob(std::string_view payload, TFleetJob& job, std::string& reason);

// vartoki/v1/{shop}/{register}/cancel
bool ReadFleetCancel(std::string_view payload, std::string& jobId, std::string& reason);
std::string WriteFleetCancel(const std::string& jobId);

// vartoki/v1/{shop}/resend: the results of these jobs again.
struct TFleetJobRef {
    std::string Job;
    std::string Register;
};
bool ReadFleetResend(std::string_view payload, std::vector<TFleetJobRef>& jobs, std::string& reason);
std::string WriteFleetResend(const std::vector<TFleetJobRef>& jobs);

// vartoki/v1/{shop}/{register}/events: one event of the job's stream.
struct TFleetEvent {
    std::string Job;
    std::string Register;
    std::uint64_t Id = 0;
    std::string Type; // title, line, marks, progress, state, end
    nlohmann::json Data = nlohmann::json::object();
};
std::string WriteFleetEvent(const TFleetEvent& event);
bool ReadFleetEvent(std::string_view payload, TFleetEvent& event, std::string& reason);

// vartoki/v1/{shop}/{register}/results
struct TFleetResultFile {
    std::string Name;
    std::string Bytes;
};
struct TFleetResult {
    std::string Job;
    std::string Shop;
    std::string Register;
    std::string Outcome;                              // done, failed, cancelled, expired, refused
    std::string Reason;                               // refused, expired
    nlohmann::json Record = nlohmann::json::object(); // the job as GET /v1/jobs/{id} gives it
    std::vector<TFleetResultFile> Files;
    bool FilesTruncated = false;
    std::vector<std::string> FileNames; // with FilesTruncated: every file's name
};
std::string WriteFleetResult(const TFleetResult& result);
bool ReadFleetResult(std::string_view payload, TFleetResult& result, std::string& reason);
// The outcomes a result may carry.
bool IsFleetOutcome(std::string_view outcome);

// vartoki/v1/{shop}/status (retained; the last will is the offline form).
struct TFleetRegisterStatus {
    std::string Id;
    std::string State;
    nlohmann::json Health = nlohmann::json::object();
};
struct TFleetStatus {
    std::string Shop;
    bool Online = false;
    bool SessionPresent = false;
    std::string Since;
    std::string Version;
    std::vector<TFleetRegisterStatus> Registers;
};
std::string WriteFleetStatus(const TFleetStatus& status);
std::string WriteFleetWill(const std::string& shop);
bool ReadFleetStatus(std::string_view payload, TFleetStatus& status, std::string& reason);

// The JSON object of a payload of at most maxBytes with "v": 1; nullopt with the reason.
std::optional<nlohmann::json> ReadFleetObject(std::string_view payload, std::size_t maxBytes,
                                              std::string& reason);

} // namespace vartoki
