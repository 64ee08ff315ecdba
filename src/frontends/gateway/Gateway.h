#pragma once
// The registers and their jobs, without HTTP: a job manager a register (its
// port, its job object) and the scheduler's queues, so a register runs one job
// at a time, in order, while registers run in parallel (registers that share a
// line take turns on it); a job's end, passed on by the manager's event
// thread, starts the next. Every job is kept in the job store (its record, its
// files, its events), so finished jobs outlive a restart and queued ones run
// after it.
//
// Thread rule: every public call may come from any thread; one lock guards
// the jobs and queues, each job's events have their own.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "frontends/common/ConfinedFileCalls.h"
#include "frontends/gateway/GatewayJob.h"
#include "frontends/gateway/GatewayMetrics.h"
#include "frontends/gateway/JobRetention.h"
#include "frontends/gateway/JobScheduler.h"
#include "frontends/gateway/JobStore.h"
#include "frontends/gateway/RegisterHealth.h"
#include "frontends/gateway/RegistersFile.h"
#include <vartoki/base/Display.h>
#include <vartoki/frontends/jobs/JobManager.h>

namespace vartoki {

struct TGatewayLimits {
    std::uint32_t KeepDays = 30;
    std::uint32_t KeepJobs = 1000;
    std::uint32_t MaxQueue = 100;
};

// A job as a caller asks for it; files are already in the job's standard.
struct TJobRequest {
    std::string Register;
    std::string Params;
    std::string Title;
    std::string RequestId;
    std::string Token;  // the caller's bearer token: a digest of it is recorded with the job
    bool Trace = false; // the line trace among the job's files
    std::vector<std::pair<std::string, std::string>> Files; // bare name, bytes
};

class TGateway {
  public:
    TGateway(std::vector<TRegisterConfig> registers, std::string stateDir, TGatewayLimits limits);
    ~TGateway();
    TGateway(const TGateway&) = delete;
    TGateway& operator=(const TGateway&) = delete;

    // Loads the kept jobs (a job that was running when the process died ends
    // with -1) and starts the registers' workers; false with a message when
    // the state folder cannot be used or two sections name one register.
    bool Start(std::string& error);
    // Stops running jobs (0xFFF1), lets them finish their records, keeps the
    // queued ones for the next start, and joins the workers.
    void Shutdown();
    bool ShuttingDown() const;

    // NoSpace: the disk (or the quota) is full, the job was not made.
    enum class TSubmit {
        Created,
        Existing,
        Conflict,
        UnknownRegister,
        QueueFull,
        ShuttingDown,
        Failed,
        NoSpace
    };
    // Queues a job. A request id known on the register gives the job it made
    // (Existing), or that job as a Conflict when it asked for something else;
    // after a job that never reached the register (its port could not be
    // opened, or it was not started) the id is free for a new one.
    TSubmit Submit(const TJobRequest& request, std::string& jobId, std::string& error);
    // Waits until the job has finished, at most maxMs; false when it has not.
    bool WaitFinished(const std::string& jobId, std::int64_t maxMs);
    // The id of the job that a request id made on a register; empty when it made none.
    std::string JobOfRequest(const std::string& registerId, const std::string& requestId) const;
    enum class TStop { Stopping, Cancelled, AlreadyFinished, Unknown };
    TStop Stop(const std::string& jobId);

    // JSON views; nullopt for an unknown id.
    std::optional<nlohmann::json> JobJson(const std::string& jobId);
    // Newest first; with before, only jobs older than the job of that id.
    nlohmann::json JobsJson(const std::string& registerId, const std::string& state, std::size_t limit,
                            std::uint64_t before = 0);
    nlohmann::json RegistersJson();
    std::optional<nlohmann::json> RegisterJson(const std::string& id);
    bool KnowsRegister(const std::string& id) const;

    // What the HTTP side feeds the metrics with; the exposition with the queues as they stand.
    TGatewayMetrics& Metrics() { return *metrics; }
    std::string MetricsText();

    // The events of a job (loaded for a finished job); null for an unknown id.
    std::shared_ptr<TJobEvents> Events(const std::string& jobId);
    // The folder of a job's files; empty for an unknown id.
    std::string FilesFolder(const std::string& jobId, std::uint8_t& codePage);

  private:
    // Passes what the register's job shows to the events of the gateway's job that runs.
    class TForwardDisplay final : public TKSVDisplay {
      public:
        void ClearDisplay() override {}
        void AddLine(const TShortStr& text) override { Target->AddLine(text); }
        void SetTitle(const TShortStr& text) override { Target->SetTitle(text); }
        void AddHistory(std::uint16_t code) override { Target->AddHistory(code); }
        TJobEvents* Target = nullptr; // set while no job runs
    };

    // What the gateway keeps of a register beside its queue.
    struct TRegisterSlot {
        TRegisterConfig Config;
        std::unique_ptr<TConfinedFileCalls> Files; // of the running job, set while no job runs
        std::string TracePath;                     // of the running job; empty: no trace
        TForwardDisplay Forward;
        std::unique_ptr<TJobManager> Manager; // before Object: the object goes first
        std::shared_ptr<TJobObject> Object;
    };
    using TWrites = std::vector<TRecordWrite>;

    // Starts the oldest queued job of the registers on a line, unless one of them runs.
    void StartNextOnLineLocked(const std::string& line, TWrites& writes);
    // Starts the job the scheduler took; false when it could not start (it has ended).
    bool StartLocked(TRegisterSlot& slot, const std::shared_ptr<TGatewayJob>& job, TWrites& writes);
    void OnJobEnd(TRegisterSlot& slot, const std::shared_ptr<TGatewayJob>& job, const TJobOutcome& outcome);
    void EndJob(const std::shared_ptr<TGatewayJob>& job);
    nlohmann::json JobJsonLocked(const TGatewayJob& job) const;
    nlohmann::json RegisterJsonLocked(const TRegisterSlot& slot) const;
    TRegisterHealth HealthLocked(const std::string& id) const;
    // Writes a record; what cannot be written is logged, shown with the job and written again later.
    bool WriteRecord(const TRecordWrite& write, bool locked);
    void WriteRecords(const TWrites& writes);
    // For the rare paths: writes at once, under the lock.
    bool SaveRecordLocked(const std::shared_ptr<TGatewayJob>& job)
    {
        return WriteRecord(TJobStore::Snapshot(job), true);
    }
    // A job's events as its folder holds them; writable: later ones are added to the file.
    static std::shared_ptr<TJobEvents> AttachEvents(const TGatewayJob& job, bool writable);
    // Writes what a finished job's events have not written yet, as WriteRecord its record.
    bool SaveEvents(const std::shared_ptr<TGatewayJob>& job, bool locked);
    void NoteUnsavedLocked(const std::shared_ptr<TGatewayJob>& job, const std::string& what,
                           const std::string& error);
    // The retry thread: writes again what could not be written until it is, while the gateway runs.
    void RetryWrites();
    void RetryOnceLocked(std::unique_lock<std::mutex>& guard);
    bool LoadKept(std::string& error);
    // The job has ended: its register is free and it counts among the kept.
    void FinishedLocked(const std::shared_ptr<TGatewayJob>& job);
    void PruneLocked();
    TRegisterSlot* SlotLocked(const std::string& id);
    // The job of a decimal id; null for an unknown or malformed one.
    std::shared_ptr<TGatewayJob> JobLocked(const std::string& jobId) const;

    TJobStore store;
    std::unique_ptr<TGatewayMetrics> metrics;
    std::string configError; // registers that cannot run side by side
    TGatewayLimits limits;
    mutable std::mutex lock;
    std::condition_variable jobEnded;
    std::map<std::string, std::unique_ptr<TRegisterSlot>> slots; // by id
    std::vector<std::string> order;                              // ids as in the file
    TJobScheduler scheduler;
    TJobRetention retention;                                                  // the finished jobs of jobs
    std::map<std::uint64_t, std::shared_ptr<TGatewayJob>> jobs;               // by Seq
    std::map<std::pair<std::string, std::string>, std::uint64_t> byRequestId; // (register, request id)
    std::vector<std::string> pruned; // folders of jobs pruned, to remove outside the lock
    std::map<std::uint64_t, std::shared_ptr<TGatewayJob>> unsaved; // jobs whose record or events wait
    std::condition_variable retryWake;
    std::thread retrying;
    bool retryStop = false;
    std::uint64_t nextSeq = 1;
    bool stopping = false;
    bool started = false;
};

} // namespace vartoki
