#pragma once
// The head office's side of the fleet: publishes a job's registers (a file once
// per shop, as a blob), follows the shops' status, events and results into the
// ledger, and sends again what a shop may have lost: everything unfinished for a
// shop that comes back without its session, and a job with no result by the
// inventory's resend_after. Time comes from the caller (milliseconds), so the
// rules run on any clock.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "frontends/fleet/office/Inventory.h"
#include "frontends/fleet/office/Ledger.h"

namespace vartoki {

struct TOutgoing {
    std::string Topic;
    std::string Payload;
    bool Retain = false;
    std::uint32_t ExpirySeconds = 0; // 0: none
    std::string ResponseTopic;
    std::string Correlation;
};

// Where the office's messages go (QoS 1 every one): the broker, or a test.
class IOfficeLink {
  public:
    virtual ~IOfficeLink() = default;
    virtual bool Publish(const TOutgoing& message) = 0;
};

struct TStatusIn {
    std::string Shop;
    bool Online = false;
    bool SessionPresent = true;
    std::string Since;
    std::string Json; // as it came
};

struct TResultIn {
    std::string Job;
    std::string Shop;
    std::string Register;
    std::string Outcome;
    std::optional<int> Code;
    std::string Message;
    std::string Ended;
    std::string Json;                                       // as it came, without the files' bytes
    std::vector<std::pair<std::string, std::string>> Files; // name, bytes
};

struct TProgress {
    std::size_t Total = 0, Done = 0, Failed = 0, Cancelled = 0, NotRun = 0, Waiting = 0, Running = 0,
                Sent = 0;
    std::size_t OfflineShops = 0;
    bool Finished() const { return Done + Failed + Cancelled + NotRun == Total; }
    bool operator==(const TProgress&) const = default;
};

class TFleetOffice {
  public:
    TFleetOffice(const TInventory& inventory, TLedger& ledger, IOfficeLink& link);

    // Publishes the job to these of its registers (all unfinished ones when empty), with
    // its files' blobs unless the broker still has them (withBlobs false).
    bool Send(const std::string& jobId, std::int64_t nowMs, const std::vector<TTarget>& only = {},
              bool withBlobs = true);
    // Publishes a cancel to every unfinished register of the job.
    bool Cancel(const std::string& jobId, std::int64_t nowMs);

    void OnStatus(const TStatusIn& status, std::int64_t nowMs);
    // lUnknown for a result of a job or register the ledger does not know.
    TLanding OnResult(const TResultIn& result, std::int64_t nowMs);
    void OnRunning(const std::string& job, const TTarget& target, std::int64_t nowMs);
    // Deadlines and resends that are due.
    void Tick(std::int64_t nowMs);

    TProgress Progress(const std::string& jobId) const;
    // The shop's last status: online, offline, or unknown (no status seen).
    std::optional<bool> Online(const std::string& shop) const;
    // The job message for one register (what the shop reads from its jobs topic).
    std::string JobPayload(const TLedgerJob& job, const std::string& reg) const;

  private:
    bool Publish(const TLedgerJob& job, const std::vector<TTarget>& targets, std::int64_t nowMs,
                 bool withBlobs);

    const TInventory& inventory;
    TLedger& ledger;
    IOfficeLink& link;
    std::map<std::string, bool> online;
    std::int64_t lastResendCheck = 0;
};

// How far a job is, from the ledger.
TProgress JobProgress(const TLedger& ledger, const std::string& jobId);

// "2027-01-05T06:00:00Z" of milliseconds since the epoch.
std::string IsoUtc(std::int64_t ms);

} // namespace vartoki
