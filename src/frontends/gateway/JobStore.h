#pragma once
// The jobs on the disk: a folder a job under STATE/jobs (its record job.json,
// its events events.jsonl, its files in files/). Every write says whether it
// reached the disk, with the reason when it did not (and errno as the call
// that failed left it).
//
// Thread rule: a record is written outside the gateway's lock; versions keep
// an older state from overwriting a newer one.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "frontends/gateway/GatewayJob.h"

namespace vartoki {

// A record as it stood under the gateway's lock, to write once it is released.
struct TRecordWrite {
    std::shared_ptr<TGatewayJob> Job;
    std::uint64_t Version = 0;
    std::string Text;
};

class TJobStore {
  public:
    explicit TJobStore(std::string stateDir);

    // Makes the jobs' folder; false with a message when it cannot be used.
    bool Open(std::string& error);
    // The kept jobs, oldest first; folders that hold no record are skipped with a word on stderr.
    bool Load(std::vector<std::shared_ptr<TGatewayJob>>& jobs, std::string& error);

    std::string FolderOf(const std::string& jobId) const { return jobsDir + "/" + jobId; }
    // A new job's folder with its uploaded files, flushed to the disk.
    bool Create(const TGatewayJob& job, const std::vector<std::pair<std::string, std::string>>& files,
                std::string& error);
    // Removes a job's folder and everything in it.
    static void Remove(const std::string& folder);

    // The record as it stands now (call under the lock that guards the job).
    static TRecordWrite Snapshot(const std::shared_ptr<TGatewayJob>& job);
    // Writes and flushes a record unless a later one is written already.
    static bool WriteRecord(const TRecordWrite& write, std::string& error);
    // The events kept in a job's folder; empty when there are none.
    static std::vector<TJobEvent> ReadEvents(const TGatewayJob& job);

    static std::string RecordText(const TGatewayJob& job);
    static bool RecordFromText(const std::string& text, TGatewayJob& job);

  private:
    std::string stateDir;
    std::string jobsDir;
};

// Writes a file whole: a temporary beside it, flushed when durable, renamed over it.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, bool durable, std::string& error);

} // namespace vartoki
