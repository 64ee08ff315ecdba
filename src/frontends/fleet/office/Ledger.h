#pragma once
// The head office's ledger (SQLite, WAL): every job asked, and per register its
// state and the result as it first came. One transaction a change, so a tool
// killed at any point leaves the ledger as it was before or after that change.
//
// States of a register's job: sent (published; no word yet), waiting (its shop
// is offline), running (the shop says it started), and the final ones: done
// (ended with code 0), failed (another code, or refused), cancelled, not-run
// (the deadline passed and the shop never started it). A result from the shop
// lands once, whatever state the office had inferred, and never again.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frontends/fleet/office/Inventory.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vartoki {

enum class TTargetState { tsSent, tsWaiting, tsRunning, tsDone, tsFailed, tsCancelled, tsNotRun };

const char* TargetStateName(TTargetState state);
bool TargetStateFromName(const std::string& name, TTargetState& state);
bool IsFinal(TTargetState state);

struct TJobFile {
    std::string Name;
    std::string Sha256; // lower-case hex
    std::uint64_t Size = 0;
};

struct TLedgerJob {
    std::string Id;
    std::string Title;
    std::string Params;    // the parameter text, or empty with an operation
    std::string Operation; // the catalogue's name, or empty
    std::string Fields;    // the operation's named fields as a JSON object text
    std::vector<TJobFile> Files;
    std::int64_t CreatedMs = 0;
    std::int64_t DeadlineMs = 0;
    std::string RetryOf; // the job this one retries, or empty
    bool CancelAsked = false;
};

struct TTargetRecord {
    TTarget Target;
    TTargetState State = TTargetState::tsSent;
    std::uint32_t Sends = 0;
    std::int64_t SentMs = 0;
    std::int64_t UpdatedMs = 0;
    bool HasResult = false;  // a result came from the shop
    std::string Outcome;     // the result's outcome: done, failed, cancelled, expired, refused
    std::optional<int> Code; // the job's result code
    std::string Message;     // the code's message, or the reason
    std::string Ended;       // when the job ended, as the shop gives it
    std::string Result;      // the result message as it came (JSON text)
};

struct TShopStatus {
    std::string Shop;
    bool Online = false;
    bool SessionPresent = false;
    std::string Since;
    std::string Status; // the status message as it came (JSON text)
    std::int64_t UpdatedMs = 0;
};

enum class TLanding { lNew, lAgain, lUnknown };

// What the shop's result says, mapped onto a final state.
TTargetState StateOfResult(const std::string& outcome, std::optional<int> code);

class TLedger {
  public:
    ~TLedger();
    TLedger(const TLedger&) = delete;
    TLedger& operator=(const TLedger&) = delete;

    // Opens or creates the ledger; null with a message that says what to do.
    static std::unique_ptr<TLedger> Open(const std::string& path, std::string& error);

    // A new job with its targets (state waiting: not published yet) and the bytes of its
    // files by SHA-256. false when the id is taken or the disk refuses.
    bool AddJob(const TLedgerJob& job, const std::vector<TTarget>& targets,
                const std::vector<std::pair<std::string, std::string>>& blobs, std::string& error);
    bool FindJob(const std::string& id, TLedgerJob& job) const;
    std::vector<TTargetRecord> Targets(const std::string& jobId) const;
    std::optional<std::string> Blob(const std::string& sha256) const;
    // Jobs newest first.
    std::vector<TLedgerJob> Jobs(std::size_t limit) const;

    // Published (again): sent, unless final; counts the sends.
    bool MarkSent(const std::string& jobId, const TTarget& target, std::int64_t nowMs);
    // Not final and not running: waiting for its offline shop.
    bool MarkWaiting(const std::string& jobId, const TTarget& target, std::int64_t nowMs);
    bool MarkRunning(const std::string& jobId, const TTarget& target, std::int64_t nowMs);
    // A register not yet final marked cancelled by the office (a result may still land).
    bool MarkCancelled(const std::string& jobId, const TTarget& target, std::int64_t nowMs);
    // A cancel asked (by this tool or by another while this one is connected), and sent.
    bool MarkCancelAsked(const std::string& jobId);
    bool MarkCancelSent(const std::string& jobId);
    std::vector<std::string> CancelsAsked() const;
    // A shop gone offline: its sent registers wait; back with its session: they are sent.
    std::size_t MarkShopAway(const std::string& shop, std::int64_t nowMs);
    std::size_t MarkShopBack(const std::string& shop, std::int64_t nowMs);

    struct TCounts {
        std::map<TTargetState, std::size_t> States;
        std::size_t WaitingShops = 0; // shops with a register waiting
    };
    TCounts Counts(const std::string& jobId) const;

    TLanding RecordResult(const std::string& jobId, const TTarget& target, const std::string& outcome,
                          std::optional<int> code, const std::string& message, const std::string& ended,
                          const std::string& resultJson, std::int64_t nowMs);

    // Registers of jobs past their deadline that the shop never started: not-run.
    // Those it started and never answered for: failed, after the grace as well.
    std::size_t ExpireDue(std::int64_t nowMs, std::int64_t graceMs);

    struct TOpen {
        std::string JobId;
        TTarget Target;
        TTargetState State;
        std::int64_t SentMs;
        std::int64_t DeadlineMs;
    };
    // Unfinished registers of jobs before their deadline and not cancelled; of one shop
    // when shop is given.
    std::vector<TOpen> Unfinished(std::int64_t nowMs, const std::string& shop = {}) const;

    bool SetShopStatus(const TShopStatus& status);
    std::vector<TShopStatus> ShopStatuses() const;

  private:
    TLedger() = default;
    bool Exec(const char* sql, std::string& error);
    bool Change(sqlite3_stmt* statement);

    sqlite3* db = nullptr;
    struct TStatements;
    std::unique_ptr<TStatements> st;
};

} // namespace vartoki
