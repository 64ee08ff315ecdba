/*
 * Takes jobs in, queues them by line, runs each through its register's manager and keeps results
 * in memory and on disk. Submit writes a job's folder, queues it and starts what the line can
 * take; OnJobEnd records the result, has EndJob close the event stream and starts the line's next
 * job. One mutex guards the job maps, the scheduler and the retention; methods ending in Locked
 * expect it held. Submit and OnJobEnd take record snapshots under it and write them after letting
 * it go. Nothing runs before Start has loaded the kept jobs, and failed writes wait in unsaved for
 * the retry thread.
 */
#include "frontends/gateway/Gateway.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <openssl/evp.h>

#include "frontends/common/ConfinedFileCalls.h"
#include "frontends/common/ServiceLog.h"
#include "frontends/gateway/JobParams.h"
#include "frontends/gateway/JobViews.h"
#include "frontends/gateway/PortLine.h"
#include <vartoki/base/ResultCodes.h>
#include <vartoki/base/TraceFile.h>
#include <vartoki/formats/CodePage.h>
#include <vartoki/jobcontrol/RunDriver.h>
#include <vartoki/jobstate/Catalogue.h>
#include <vartoki/jobstate/JobContext.h>

namespace vartoki {

using nlohmann::json;

namespace {

// The code given to a job cancelled in the queue, and the outcome code by which OnJobEnd tells
// that a stop really ended the job.
constexpr std::uint16_t StopCode = 0xFFF1;
// The rest of a longer line is read and dropped, so the count of lines stays right.
constexpr std::size_t MaxRefusedLineBytes = 4096;
// The job control's message for a job that never finished.
constexpr const char* UnfinishedText = "Moduł komunikacyjny nie zakonczył jeszcze działania.";
// A job stopped because the gateway was shut down, not by its caller.
constexpr const char* ShutdownText = "stopped by the gateway's shutdown before its end; run the job again";
constexpr std::chrono::seconds RetryEvery{2};

// Wall clock time, because these times are kept in records and compared again after a restart; a
// steady clock has no meaning there.
std::int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string CatalogueUtf8(std::uint16_t code)
{
    return ToUtf8(CatalogueText(code), cpLatin2);
}

// Line number of a data file, in UTF-8; empty when it cannot be read.
std::string FileLineText(const std::string& path, std::int32_t number, std::uint8_t codePage)
{
    std::ifstream in(path, std::ios::binary);
    std::string line;
    // Lines count from 1, so a number of 0 or less gives an empty text.
    for (std::int32_t i = 1; in && i <= number; ++i) {
        line.clear();
        char c = 0;
        while (in.get(c) && c != '\n')
            if (line.size() < MaxRefusedLineBytes) line += c;
        if (i == number && (in || !line.empty())) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return ToUtf8(line, codePage);
        }
    }
    return {};
}

std::string Sha256Hex(const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < size; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

// What a request asks for: the same for a retry, another for another job.
std::string RequestHash(const TJobRequest& request)
{
    // Files go in as names and digests, beside the parameters and the title. The trace flag and
    // the token are left out, so a retry that differs in those alone is still the same request.
    json files = json::array();
    for (const auto& [name, bytes] : request.Files)
        files.push_back({name, Sha256Hex(bytes)});
    return Sha256Hex(json{request.Params, request.Title, files}.dump());
}

// A job that ended before the register saw a byte of it: a retry may run it again.
bool NeverReachedRegister(const TGatewayJob& job)
{
    // StartedMs is set back to 0 when the manager refuses the start. A Cancelled job does not
    // count here, so a repeat of its request gets the cancellation back and no new run.
    return job.State == TJobState::Done && (job.StartedMs == 0 || job.Code == ErrPortOpen);
}

} // namespace

TGateway::TGateway(std::vector<TRegisterConfig> registers, std::string stateDir, TGatewayLimits limits)
    : store(std::move(stateDir)), limits(limits)
{
    // The ids and ports are copied before the loop below moves the configurations out of
    // registers.
    std::vector<std::string> ids;
    for (const TRegisterConfig& reg : registers)
        ids.push_back(reg.Id);
    metrics = std::make_unique<TGatewayMetrics>(ids);
    std::vector<std::string> ports;
    for (const TRegisterConfig& reg : registers)
        ports.push_back(reg.Port);
    const std::vector<std::string> lines = SharedLines(ports);
    // Registers may share a line when their numbers differ. A constructor has no error to return,
    // so the first clash is kept in configError and Start refuses with it.
    for (std::size_t i = 0; i < registers.size() && configError.empty(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (lines[i] == lines[j] && registers[i].Number == registers[j].Number) {
                configError = "the registers file names one register twice: [" + registers[j].Id +
                              "] (port " + registers[j].Port + ") and [" + registers[i].Id + "] (port " +
                              registers[i].Port + ") are on one line with number " +
                              std::to_string(registers[i].Number) +
                              "; remove one section or give it its own port or number";
                break;
            }
    for (std::size_t i = 0; i < registers.size(); ++i) {
        TRegisterConfig& reg = registers[i];
        auto slot = std::make_unique<TRegisterSlot>();
        // Keeps the order of the registers as given, for the listings and the metrics.
        order.push_back(reg.Id);
        slot->Config = std::move(reg);
        // lines[i] belongs to registers[i]; registers with the same line share one turn in the
        // scheduler, so that two jobs do not use the line at once.
        scheduler.AddRegister(slot->Config.Id, lines[i]);
        TJobManagerOptions managerOptions;
        managerOptions.Port = slot->Config.Port;
        // Each job's data files and run log are taken in the job's own folder.
        TRegisterSlot* at = slot.get();
        // The runner holds a plain pointer to the slot. The slot lives on the heap, so its address
        // stays the same when its owner moves into slots below. Files and TracePath are those
        // StartLocked set for the current job.
        managerOptions.Runner = [at](TJobContext& job, std::string_view params, std::int32_t& code,
                                     std::string& message, std::string_view portName) {
            job.FileCalls = at->Files.get();
            std::unique_ptr<TTraceFile> trace;
            if (!at->TracePath.empty()) {
                trace = std::make_unique<TTraceFile>(at->TracePath, job.Clock);
                if (trace->IsOpen()) {
                    job.Trace = trace.get();
                } else {
                    // A trace that cannot be opened does not stop the job; it runs without one.
                    std::fprintf(stderr, "vartoki-gateway: cannot write the trace file %s: %s\n",
                                 at->TracePath.c_str(), std::strerror(trace->Error()));
                }
            }
            RunJob(job, params, code, message, NoPortHandle, portName);
            // The trace file is destroyed when this function returns, while the context stays with
            // the register's object; the pointer must not outlive it.
            job.Trace = nullptr;
        };
        slot->Manager = std::make_unique<TJobManager>(managerOptions);
        slot->Object = slot->Manager->Shared();
        // The sink is added once per register; StartLocked points its Target at the stream of the
        // job about to run.
        slot->Object->AddSink(slot->Forward);
        slots.emplace(slot->Config.Id, std::move(slot));
    }
}

TGateway::~TGateway()
{
    Shutdown();
}

bool TGateway::Start(std::string& error)
{
    if (!configError.empty()) {
        error = configError;
        return false;
    }
    // The kept jobs are loaded before started is set, so no new job gets ahead of those already
    // waiting.
    if (!store.Open(error) || !LoadKept(error)) return false;
    TWrites writes;
    {
        std::lock_guard<std::mutex> guard(lock);
        started = true;
        // Each line gets its first job here; after that the end of a job or a new Submit brings
        // the next one.
        for (const std::string& line : scheduler.Lines())
            StartNextOnLineLocked(line, writes);
    }
    WriteRecords(writes);
    // Writes that failed during the load are already in unsaved, and the thread looks there before
    // it sleeps, so they are not missed.
    retrying = std::thread([this] { RetryWrites(); });
    return true;
}

bool TGateway::LoadKept(std::string& error)
{
    std::vector<std::shared_ptr<TGatewayJob>> loaded;
    if (!store.Load(loaded, error)) return false;
    std::lock_guard<std::mutex> guard(lock);
    for (const auto& job : loaded) {
        // New ids go on after the highest one found: with jobs 7 and 9 on the disk the next is 10.
        nextSeq = std::max(nextSeq, job->Seq + 1);
        jobs[job->Seq] = job;
        if (!job->RequestId.empty()) byRequestId[{job->Register, job->RequestId}] = job->Seq;
        TRegisterSlot* slot = SlotLocked(job->Register);
        if (job->State == TJobState::Running) {
            // The process ended during the job without finishing its record.
            job->State = TJobState::Done;
            // No outcome is known for such a job, so it gets -1 and the unfinished text in place
            // of a result.
            job->Code = -1;
            job->Message = UnfinishedText;
            job->EndedMs = NowMs();
            SaveRecordLocked(job);
            // Its stream tells how it ended, after what it showed before.
            job->Events = AttachEvents(*job, true);
            job->Events->Add("state", json{{"state", JobStateName(job->State)}}.dump());
            job->Events->Add("end", JobJsonLocked(*job).dump());
            job->Events->Close();
            // The true says that the lock is held already; taking this mutex twice on one thread
            // would hang. Once saved, the stream leaves memory and Events reads it from the
            // folder.
            if (SaveEvents(job, true)) job->Events.reset();
        } else if (job->State == TJobState::Queued && !slot) {
            // Without its register the job has no queue to wait in, so it ends here with a message
            // that says why.
            job->State = TJobState::Cancelled;
            job->Code = StopCode;
            job->Message = "the register " + job->Register + " is no longer in the registers file";
            job->EndedMs = NowMs();
            SaveRecordLocked(job);
        }
        if (job->State == TJobState::Queued) {
            // Its events go on from those of the last run, with their ids; the end its stream had at
            // the shutdown is no end of the job.
            std::vector<TJobEvent> kept = TJobStore::ReadEvents(*job);
            // The file is rewritten only when it holds an end; a reader would otherwise stop there
            // although the job is still to run.
            if (std::any_of(kept.begin(), kept.end(),
                            [](const TJobEvent& event) { return event.Name == "end"; })) {
                std::string text;
                for (TJobEvent& event : kept) {
                    if (event.Name == "end") event = {0, "state", json{{"state", "queued"}}.dump()};
                    text += TJobEvents::LineOf(event);
                }
                std::string error;
                if (!WriteFileAtomically(job->Folder + "/events.jsonl", text, false, error))
                    std::fprintf(stderr, "vartoki-gateway: job %s: %s\n", job->Id.c_str(), error.c_str());
            }
            // Attached after the rewrite, so that the stream goes on from the corrected file.
            job->Events = AttachEvents(*job, true);
            job->Events->Add("state", json{{"state", "queued"}}.dump());
            scheduler.Enqueue(job);
        } else {
            FinishedLocked(job);
        }
    }
    // Done after the loop, when the retention knows all the finished jobs and can tell which are
    // beyond the limits.
    PruneLocked();
    // At the start nothing waits for the lock.
    for (const std::string& folder : pruned)
        TJobStore::Remove(folder);
    pruned.clear();
    return true;
}

void TGateway::Shutdown()
{
    std::vector<TRegisterSlot*> all;
    {
        std::lock_guard<std::mutex> guard(lock);
        // started goes false as the last step below, so a call after a complete shutdown, such as
        // the destructor's, ends here. A gateway that was never started still goes through once.
        if (stopping && !started) return;
        stopping = true;
        for (auto& [id, slot] : slots) {
            if (const auto& running = scheduler.Find(id)->Running) {
                // A stop the user asked for earlier keeps its name. OnJobEnd uses the mark to
                // choose the shutdown message.
                if (running->StoppedBy.empty()) running->StoppedBy = "shutdown";
                slot->Object->Stop();
            }
            all.push_back(slot.get());
        }
    }
    // Wakes the callers of WaitFinished: those waiting for a queued job give up now, as it will
    // not run in this process.
    jobEnded.notify_all();
    // Each manager returns once its job has ended and its end has been recorded.
    for (TRegisterSlot* slot : all)
        slot->Manager->Shutdown();
    std::vector<std::shared_ptr<TGatewayJob>> waiting;
    {
        std::lock_guard<std::mutex> guard(lock);
        // The streams of queued jobs end too: the job stays queued for the next start.
        for (auto& [seq, job] : jobs)
            if (job->State == TJobState::Queued && job->Events) {
                // The view still says queued; LoadKept turns this end back into a state when the
                // job is loaded again.
                job->Events->Add("end", JobJsonLocked(*job).dump());
                job->Events->Close();
                waiting.push_back(job);
            }
        // Set after the managers have returned, so that the retry thread still serves writes that
        // fail while the last jobs end.
        retryStop = true;
    }
    retryWake.notify_all();
    // The thread is joined before the last try below, so two rounds of writes do not run at once.
    if (retrying.joinable()) retrying.join();
    for (const auto& job : waiting)
        SaveEvents(job, false);
    // A last try for what could not be written; what still cannot is lost with this process.
    std::unique_lock<std::mutex> guard(lock);
    RetryOnceLocked(guard);
    for (const auto& [seq, job] : unsaved)
        std::fprintf(stderr, "vartoki-gateway: job %s (%s %s): its record is lost at this stop: %s\n",
                     job->Id.c_str(), JobStateName(job->State),
                     job->Finished() ? JobJsonLocked(*job)["hex"].get<std::string>().c_str() : "",
                     job->StoreError.c_str());
    started = false;
}

void TGateway::RetryWrites()
{
    std::unique_lock<std::mutex> guard(lock);
    while (!retryStop) {
        // Sleeps without a timeout while nothing is unsaved. After a failure it waits RetryEvery
        // before the first try too, since the same write has just failed.
        retryWake.wait(guard, [this] { return retryStop || !unsaved.empty(); });
        // A full disk gets room back at its own pace: a try every RetryEvery.
        if (retryWake.wait_for(guard, RetryEvery, [this] { return retryStop; })) return;
        RetryOnceLocked(guard);
    }
}

void TGateway::RetryOnceLocked(std::unique_lock<std::mutex>& guard)
{
    std::vector<std::shared_ptr<TGatewayJob>> again;
    std::vector<TRecordWrite> records;
    // Goes in three steps: snapshots under the lock, writes without it, results under it again.
    // The caller gives the lock held and gets it back held, but other threads may have changed the
    // jobs in between.
    for (const auto& [seq, job] : unsaved) {
        again.push_back(job);
        // The snapshot is taken afresh, so the job's present state is written and not the one that
        // failed earlier.
        records.push_back(TJobStore::Snapshot(job));
    }
    guard.unlock();
    std::vector<std::string> errors(again.size());
    for (std::size_t i = 0; i < again.size(); ++i) {
        const auto& job = again[i];
        if (!TJobStore::WriteRecord(records[i], errors[i])) continue;
        // The copy keeps the stream alive during the flush even if the job lets go of it
        // meanwhile.
        std::shared_ptr<TJobEvents> events = job->Events;
        // Reached once the record is written. A failed flush fills errors[i], so the job stays in
        // unsaved and both are tried again.
        if (job->Finished() && events && !job->EventsSaved) events->Flush(errors[i]);
    }
    guard.lock();
    for (std::size_t i = 0; i < again.size(); ++i) {
        const auto& job = again[i];
        if (!errors[i].empty()) {
            job->StoreError = errors[i];
            continue;
        }
        ServiceLog(TLogPriority::Notice, "job " + job->Id + ": its record is written now",
                   {job->Register, job->Id, "", job->RequestId, ""});
        job->StoreError.clear();
        // The job may have been pruned while the lock was free; erasing a number that is not there
        // does nothing.
        unsaved.erase(job->Seq);
        if (job->Finished() && job->Events) {
            job->EventsSaved = true;
            job->Events.reset();
        }
    }
}

void TGateway::NoteUnsavedLocked(const std::shared_ptr<TGatewayJob>& job, const std::string& what,
                                 const std::string& error)
{
    ServiceLog(TLogPriority::Error,
               "job " + job->Id + ": cannot write its " + what + " (" + error +
                   "); it stays in memory and is written again every " + std::to_string(RetryEvery.count()) +
                   " s",
               {job->Register, job->Id, "", job->RequestId, ""});
    job->StoreError = "its " + what + " is not on the disk yet: " + error;
    // Keyed by the job's number, so a job whose record and events both fail has one entry, and
    // StoreError names the later failure.
    unsaved[job->Seq] = job;
    retryWake.notify_all();
}

bool TGateway::ShuttingDown() const
{
    std::lock_guard<std::mutex> guard(lock);
    return stopping;
}

std::shared_ptr<TGatewayJob> TGateway::JobLocked(const std::string& jobId) const
{
    std::uint64_t seq = 0;
    auto [end, ec] = std::from_chars(jobId.data(), jobId.data() + jobId.size(), seq);
    // The whole text must be a decimal number that fits in 64 bits: "12x", "-1" and an empty id
    // find no job, while "007" finds job 7.
    if (jobId.empty() || ec != std::errc() || end != jobId.data() + jobId.size()) return nullptr;
    auto found = jobs.find(seq);
    return found == jobs.end() ? nullptr : found->second;
}

TGateway::TRegisterSlot* TGateway::SlotLocked(const std::string& id)
{
    auto found = slots.find(id);
    return found == slots.end() ? nullptr : found->second.get();
}

bool TGateway::KnowsRegister(const std::string& id) const
{
    std::lock_guard<std::mutex> guard(lock);
    return slots.count(id) != 0;
}

std::string TGateway::JobOfRequest(const std::string& registerId, const std::string& requestId) const
{
    std::lock_guard<std::mutex> guard(lock);
    // Gives the newest job under this request id when a retry has replaced an earlier one, and an
    // empty text when there is none.
    const auto known = byRequestId.find({registerId, requestId});
    if (known == byRequestId.end()) return {};
    const auto job = jobs.find(known->second);
    return job == jobs.end() ? std::string() : job->second->Id;
}

TGateway::TSubmit TGateway::Submit(const TJobRequest& request, std::string& jobId, std::string& error)
{
    std::unique_lock<std::mutex> guard(lock);
    if (stopping) return TSubmit::ShuttingDown;
    TRegisterSlot* slot = SlotLocked(request.Register);
    if (!slot) return TSubmit::UnknownRegister;
    const std::string requestHash = RequestHash(request);
    if (!request.RequestId.empty()) {
        auto known = byRequestId.find({request.Register, request.RequestId});
        // A repeated request id makes no second job: the caller gets the first job's id, with
        // Existing for the same content and Conflict for other content. An empty stored hash
        // cannot be compared and counts as the same. If the first job never reached the register,
        // the code goes on and makes a new one.
        if (known != byRequestId.end()) {
            const std::shared_ptr<TGatewayJob> first = jobs.at(known->second);
            jobId = first->Id;
            if (!NeverReachedRegister(*first))
                return first->RequestHash.empty() || first->RequestHash == requestHash ? TSubmit::Existing
                                                                                       : TSubmit::Conflict;
        }
    }
    // Counts the jobs waiting for this register, not the running one. It comes after the look at
    // the request id, so a repeat of a known job is answered even when the queue is full.
    if (scheduler.Find(request.Register)->Waiting.size() >= limits.MaxQueue) return TSubmit::QueueFull;

    auto job = std::make_shared<TGatewayJob>();
    job->Seq = nextSeq++;
    job->Id = std::to_string(job->Seq);
    job->Register = request.Register;
    job->Params = request.Params;
    job->Title = request.Title;
    job->Trace = request.Trace || slot->Config.Trace;
    job->RequestId = request.RequestId;
    job->RequestHash = requestHash;
    // The job keeps 16 hex digits of the token's digest, enough to tell tokens apart in the
    // records, and not the token itself.
    job->TokenId = request.Token.empty() ? std::string() : "sha256:" + Sha256Hex(request.Token).substr(0, 16);
    job->CreatedMs = NowMs();
    job->Folder = store.FolderOf(job->Id);
    // Made before the job enters the map, so that a caller who finds the job during the folder
    // write also finds its stream.
    job->Events = std::make_shared<TJobEvents>(job->Folder + "/events.jsonl");
    job->Events->Add("state", json{{"state", "queued"}}.dump());
    // Known at once (a retry finds it), queued once its folder is written.
    std::uint64_t replaced = 0;
    if (!job->RequestId.empty()) {
        auto known = byRequestId.find({job->Register, job->RequestId});
        if (known != byRequestId.end()) replaced = known->second;
    }
    jobs[job->Seq] = job;
    if (!job->RequestId.empty()) byRequestId[{job->Register, job->RequestId}] = job->Seq;
    // Writing the uploads can take long, so others may go on. The job is in the maps but not in
    // the scheduler: it can be found and stopped, but not started.
    guard.unlock();

    // The folder and the uploaded files reach the disk before the job is queued.
    const bool created = store.Create(*job, request.Files, error);
    // Read at once, before another call can change errno; forget uses it to tell a full disk from
    // other failures.
    int why = errno;

    guard.lock();
    // Takes the job back as if it had not come. It must be called with the lock held and lets it
    // go before the folder is removed. ENOSPC and EDQUOT give NoSpace, other errors Failed.
    auto forget = [&] {
        jobs.erase(job->Seq);
        if (!job->RequestId.empty()) {
            // A job this one was to retry stands for the id again.
            if (replaced) {
                byRequestId[{job->Register, job->RequestId}] = replaced;
            } else {
                byRequestId.erase({job->Register, job->RequestId});
            }
        }
        guard.unlock();
        TJobStore::Remove(job->Folder);
        return why == ENOSPC || why == EDQUOT ? TSubmit::NoSpace : TSubmit::Failed;
    };
    if (!created) return forget();
    jobId = job->Id;
    // Stopped while its folder was written: it has ended already.
    if (job->State != TJobState::Queued) return TSubmit::Created;
    scheduler.Enqueue(job);
    TWrites writes;
    // What starts may be this job, one that waited longer on the same line, or none when the line
    // is busy.
    StartNextOnLineLocked(scheduler.Find(job->Register)->Line, writes);
    // The record reaches the disk before the caller hears of the job: one write, as queued or, when it
    // started at once, as running.
    const bool waits = job->State == TJobState::Queued;
    // The snapshot is taken under the lock and put first, because a failure to write this one is
    // handled apart from the others.
    if (waits) writes.insert(writes.begin(), TJobStore::Snapshot(job));
    guard.unlock();
    if (waits && !TJobStore::WriteRecord(writes.front(), error)) {
        why = errno;
        guard.lock();
        // Still waiting, it is taken back whole; once started it stays, its record written again later.
        if (job->State == TJobState::Queued && scheduler.Remove(job)) return forget();
        NoteUnsavedLocked(job, "record", error);
        guard.unlock();
        // The call succeeds from here on, so the caller must not see the text of the failed write.
        error.clear();
    }
    // The first entry was dealt with above when the job waits; the rest belong to jobs that were
    // started.
    WriteRecords(waits ? TWrites(writes.begin() + 1, writes.end()) : writes);
    return TSubmit::Created;
}

bool TGateway::WaitFinished(const std::string& jobId, std::int64_t maxMs)
{
    std::unique_lock<std::mutex> guard(lock);
    // Fixed once, so that wakes for the ends of other jobs do not make the wait longer.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
    for (;;) {
        // Looked up again on each turn, since the job can be pruned while the lock is free; the
        // caller then gets false.
        std::shared_ptr<TGatewayJob> job = JobLocked(jobId);
        if (!job) return false;
        if (job->Finished()) return true;
        // A running job ends soon at the shutdown; a queued one stays for the next start.
        if (stopping && job->State == TJobState::Queued) return false;
        // After a timeout the state is looked at once more, in case the job ended just at the
        // deadline.
        if (jobEnded.wait_until(guard, deadline) == std::cv_status::timeout) return job->Finished();
    }
}

TGateway::TStop TGateway::Stop(const std::string& jobId)
{
    std::shared_ptr<TGatewayJob> cancelled;
    {
        std::lock_guard<std::mutex> guard(lock);
        std::shared_ptr<TGatewayJob> job = JobLocked(jobId);
        if (!job) return TStop::Unknown;
        if (job->Finished()) return TStop::AlreadyFinished;
        job->StopRequested = true;
        // The first one to stop the job is kept as the one who stopped it.
        if (job->StoppedBy.empty()) job->StoppedBy = "user";
        TRegisterSlot* slot = SlotLocked(job->Register);
        if (job->State == TJobState::Running) {
            // The object belongs to the register and serves one job after another, so the stop
            // goes out only if this job holds it. The job is still Running on return; OnJobEnd
            // settles how it ended.
            if (slot && scheduler.Find(job->Register)->Running == job) slot->Object->Stop();
            return TStop::Stopping;
        }
        // Queued: it ends here without running.
        scheduler.Remove(job);
        job->State = TJobState::Cancelled;
        job->Code = StopCode;
        job->Message = CatalogueUtf8(StopCode);
        job->EndedMs = NowMs();
        metrics->JobEnded(*job);
        SaveRecordLocked(job);
        FinishedLocked(job);
        cancelled = job;
    }
    // EndJob takes the lock itself, so it must come after the block above.
    EndJob(cancelled);
    return TStop::Cancelled;
}

void TGateway::StartNextOnLineLocked(const std::string& line, TWrites& writes)
{
    // Takes jobs until one runs, the line has nothing to give, or the gateway is not started or is
    // stopping. All registers on the line are considered, not just the one whose job ended.
    while (!stopping && started) {
        const std::string id = scheduler.TakeNextOnLine(line);
        if (id.empty()) return;
        // One that could not start has ended: the line is free for the next.
        if (StartLocked(*slots.at(id), scheduler.Find(id)->Running, writes)) return;
    }
}

bool TGateway::StartLocked(TRegisterSlot& slot, const std::shared_ptr<TGatewayJob>& job, TWrites& writes)
{
    // Everything the runner and the sink read must be in place before the object's Start below,
    // since the job may run and give output from that moment.
    job->State = TJobState::Running;
    job->StartedMs = NowMs();
    slot.Files = std::make_unique<TConfinedFileCalls>(job->FilesFolder());
    // An empty path tells the runner to make no trace.
    slot.TracePath = job->Trace ? job->FilesFolder() + "/" + TraceFileName : std::string();
    job->Events->SetCodePage(ParamsCodePage(job->Params));
    // A plain pointer: the job's stream must stay until the job has ended, which is why Events is
    // reset for finished jobs alone.
    slot.Forward.Target = job->Events.get();
    job->Events->Add("state", json{{"state", "running"}}.dump());
    ServiceLog(TLogPriority::Info, "job " + job->Id + " started on " + job->Register,
               {job->Register, job->Id, "", job->RequestId, ""});
    TRegisterSlot* at = &slot;
    // OnJobEnd locks the mutex that is held here, so the manager must not call it from within
    // Start.
    TJobStatus status =
        slot.Object->Start(job->Title, JobParamsFor(slot.Config, job->Params),
                           [this, at, job](const TJobOutcome& outcome) { OnJobEnd(*at, job, outcome); });
    if (!status.Ok()) {
        // Not started (the manager is ending or refused the texts): the job ends here.
        job->StartedMs = 0;
        job->Code = -1;
        job->Message = status.Message;
        job->State = TJobState::Done;
        job->EndedMs = NowMs();
        metrics->JobEnded(*job);
        // Gives the register and its line back, so that StartNextOnLineLocked can go on to the
        // next job.
        FinishedLocked(job);
        SaveRecordLocked(job);
        job->Events->Add("state", json{{"state", JobStateName(job->State)}}.dump());
        job->Events->Add("end", JobJsonLocked(*job).dump());
        job->Events->Close();
        SaveEvents(job, true);
        jobEnded.notify_all();
        return false;
    }
    if (job->StopRequested) slot.Object->Stop();
    // Just a snapshot; the caller writes it after letting the lock go.
    writes.push_back(TJobStore::Snapshot(job));
    return true;
}

void TGateway::OnJobEnd(TRegisterSlot& slot, const std::shared_ptr<TGatewayJob>& job,
                        const TJobOutcome& outcome)
{
    // The object is idle now: its context is ours to read.
    const std::int32_t fileLine = slot.Object->Context().ErrorState.FileLine;
    std::string refused;
    // A line number above 0 means that the job failed at a line of its data file; its text goes
    // into the result. The file is read before the lock is taken, so others do not wait for the
    // disk.
    if (fileLine > 0) {
        std::string dataFile = ParamsDataFile(job->Params);
        // A name with a folder in it is not followed; the text is looked up in the job's own
        // folder alone.
        if (IsBareFileName(dataFile))
            refused =
                FileLineText(job->FilesFolder() + "/" + dataFile, fileLine, ParamsCodePage(job->Params));
    }
    TRecordWrite done;
    {
        std::lock_guard<std::mutex> guard(lock);
        job->Code = outcome.Code;
        job->Message = outcome.Message;
        // A stop counts only when the job ended with it.
        if (outcome.Code != StopCode) job->StoppedBy.clear();
        // StoppedBy was cleared above unless the job ended with the stop code, so a job that
        // finished by itself during the shutdown keeps its own message.
        if (job->StoppedBy == "shutdown") job->Message = ShutdownText;
        job->ResultText = outcome.ResultText;
        job->LineStats = outcome.LineStats;
        job->FileLine = fileLine;
        job->RefusedText = refused;
        job->Lines = job->Events->LastLines();
        job->State = TJobState::Done;
        job->EndedMs = NowMs();
        metrics->JobEnded(*job);
        FinishedLocked(job);
        // Taken under the lock once all the result fields are set, so the record written below is
        // complete.
        done = TJobStore::Snapshot(job);
        // Retention holds by the time the caller has the result.
        PruneLocked();
    }
    ServiceLog(outcome.Code == 0 ? TLogPriority::Info : TLogPriority::Warning,
               "job " + job->Id + " on " + job->Register + " ended with " + CodeLabel(outcome.Code) +
                   (outcome.Message.empty() ? "" : " " + outcome.Message),
               {job->Register, job->Id, CodeLabel(outcome.Code), job->RequestId, ""});
    // On failure the job goes into unsaved and the result stays in memory; the steps below go on
    // either way.
    WriteRecord(done, false);
    // Waiting callers answer now that the result is on the disk (or that it is not yet); the events are
    // closed and kept meanwhile.
    jobEnded.notify_all();
    EndJob(job);
    TWrites writes;
    {
        std::lock_guard<std::mutex> guard(lock);
        // Last, so that the record and the events of this job are dealt with before this thread
        // starts another on the line.
        StartNextOnLineLocked(scheduler.Find(job->Register)->Line, writes);
    }
    WriteRecords(writes);
}

void TGateway::EndJob(const std::shared_ptr<TGatewayJob>& job)
{
    json view;
    {
        std::lock_guard<std::mutex> guard(lock);
        // Must be entered without the lock. The view is built under it, while the events are added
        // and written without it.
        view = JobJsonLocked(*job);
    }
    std::shared_ptr<TJobEvents> events = job->Events;
    events->Add("state", json{{"state", JobStateName(job->State)}}.dump());
    // The end event carries the whole view of the job, so a reader of the stream has the result
    // without asking again.
    events->Add("end", view.dump());
    events->Close();
    // If this fails the stream stays in memory, and the retry thread flushes it later.
    const bool saved = SaveEvents(job, false);
    std::vector<std::string> gone;
    {
        std::lock_guard<std::mutex> guard(lock);
        // Kept, a finished job's events come from its folder: memory holds only the jobs that run.
        if (saved) job->Events.reset();
        PruneLocked();
        // Takes over all the folders noted so far, those from the pruning in OnJobEnd too, so each
        // is removed by one thread.
        gone.swap(pruned);
    }
    jobEnded.notify_all();
    // Folders of pruned jobs go outside the lock; their ids are unknown already.
    for (const std::string& folder : gone)
        TJobStore::Remove(folder);
}

std::shared_ptr<TJobEvents> TGateway::AttachEvents(const TGatewayJob& job, bool writable)
{
    auto events = std::make_shared<TJobEvents>(job.Folder + "/events.jsonl");
    std::string error;
    // A failure is logged and no more: the caller gets a stream in any case.
    if (!events->Attach(writable, error))
        std::fprintf(stderr, "vartoki-gateway: job %s: %s\n", job.Id.c_str(), error.c_str());
    return events;
}

bool TGateway::SaveEvents(const std::shared_ptr<TGatewayJob>& job, bool locked)
{
    std::string error;
    const bool saved = job->Events->Flush(error);
    // The lock is taken after the flush and only if the caller does not hold it, so with locked
    // false the disk write holds nobody up.
    std::unique_lock<std::mutex> guard(lock, std::defer_lock);
    if (!locked) guard.lock();
    job->EventsSaved = saved;
    if (!saved) NoteUnsavedLocked(job, "events", error);
    return saved;
}

std::shared_ptr<TJobEvents> TGateway::Events(const std::string& jobId)
{
    std::shared_ptr<TGatewayJob> job;
    {
        std::lock_guard<std::mutex> guard(lock);
        job = JobLocked(jobId);
        if (!job) return nullptr;
        // A job that has not ended, or whose events are not on the disk yet, gives its live
        // stream.
        if (job->Events) return job->Events;
    }
    // A finished job: its events come from its folder, and end as its record says.
    std::shared_ptr<TJobEvents> events = AttachEvents(*job, false);
    // A stored stream can lack its end, as for a job cancelled during the load. The end is then
    // added from the record, in a stream that was attached without writing.
    if (events->LastName() != "end") {
        std::lock_guard<std::mutex> guard(lock);
        events->Add("state", json{{"state", JobStateName(job->State)}}.dump());
        events->Add("end", JobJsonLocked(*job).dump());
    }
    // The job is over, so a reader gets what is there and does not wait for more.
    events->Close();
    return events;
}

std::string TGateway::FilesFolder(const std::string& jobId, std::uint8_t& codePage)
{
    std::lock_guard<std::mutex> guard(lock);
    std::shared_ptr<TGatewayJob> job = JobLocked(jobId);
    // For an unknown job the folder is empty and codePage is left as it was.
    if (!job) return {};
    codePage = ParamsCodePage(job->Params);
    return job->FilesFolder();
}

bool TGateway::WriteRecord(const TRecordWrite& write, bool locked)
{
    std::string error;
    if (TJobStore::WriteRecord(write, error)) return true;
    // The lock is needed for the note of a failure alone; a write that succeeds does not touch it.
    std::unique_lock<std::mutex> guard(lock, std::defer_lock);
    if (!locked) guard.lock();
    NoteUnsavedLocked(write.Job, "record", error);
    return false;
}

void TGateway::WriteRecords(const TWrites& writes)
{
    // One failure does not stop the others; each failed write is noted for its own job.
    for (const TRecordWrite& write : writes)
        WriteRecord(write, false);
}

void TGateway::FinishedLocked(const std::shared_ptr<TGatewayJob>& job)
{
    scheduler.Finished(job);
    // EndedMs must be set before this call, since the retention goes by it.
    retention.Add(job->Seq, job->EndedMs);
}

void TGateway::PruneLocked()
{
    // A day has 86400000 ms. 60 days make 5184000000, more than 32 bits hold, so the product is
    // made in 64 bits.
    const std::int64_t oldest = NowMs() - static_cast<std::int64_t>(limits.KeepDays) * 86400000;
    for (const std::uint64_t seq : retention.Expired(limits.KeepJobs, oldest)) {
        auto found = jobs.find(seq);
        if (found == jobs.end()) continue;
        const TGatewayJob& job = *found->second;
        // Just the path is kept here, because removing files under the lock would hold up the
        // other callers; they are removed later.
        pruned.push_back(job.Folder);
        // A retry's newer job keeps the id.
        if (!job.RequestId.empty()) {
            auto known = byRequestId.find({job.Register, job.RequestId});
            if (known != byRequestId.end() && known->second == seq) byRequestId.erase(known);
        }
        scheduler.Forget(found->second);
        unsaved.erase(seq);
        jobs.erase(found);
    }
}

json TGateway::JobJsonLocked(const TGatewayJob& job) const
{
    // A place in the queue has a meaning for queued jobs alone; the others pass 0.
    return JobView(job, job.State == TJobState::Queued ? scheduler.Position(job) : 0);
}

std::optional<json> TGateway::JobJson(const std::string& jobId)
{
    std::lock_guard<std::mutex> guard(lock);
    std::shared_ptr<TGatewayJob> job = JobLocked(jobId);
    if (!job) return std::nullopt;
    return JobJsonLocked(*job);
}

// before is a job number to page from, 0 for the newest. With jobs 3, 5 and 8, a before of 8
// starts at 5, and so does 6. The limit counts jobs that pass both filters, so a page is not cut
// short by those skipped.
json TGateway::JobsJson(const std::string& registerId, const std::string& state, std::size_t limit,
                        std::uint64_t before)
{
    std::lock_guard<std::mutex> guard(lock);
    json list = json::array();
    // Newest first.
    auto it = before ? std::make_reverse_iterator(jobs.lower_bound(before)) : jobs.rbegin();
    for (; it != jobs.rend() && list.size() < limit; ++it) {
        const TGatewayJob& job = *it->second;
        if (!registerId.empty() && job.Register != registerId) continue;
        if (!state.empty() && state != JobStateName(job.State)) continue;
        list.push_back(JobJsonLocked(job));
    }
    return list;
}

json TGateway::RegisterJsonLocked(const TRegisterSlot& slot) const
{
    const TJobScheduler::TQueue& queue = *scheduler.Find(slot.Config.Id);
    json view = RegisterView(slot.Config, queue.Running.get(), queue.Waiting.size(), queue.Last.get());
    // Worked out from the kept jobs on each call, so it follows the latest result and forgets
    // pruned jobs.
    const TRegisterHealth health = HealthLocked(slot.Config.Id);
    view["health"] = health.Health;
    view["reason"] = health.Reason;
    return view;
}

TRegisterHealth TGateway::HealthLocked(const std::string& id) const
{
    // The register's finished jobs, newest first, as far back as its health looks.
    std::vector<const TGatewayJob*> recent;
    // Stops at HealthJobs matches. Jobs cancelled in the queue are in another state than Done and
    // do not count.
    for (auto it = jobs.rbegin(); it != jobs.rend() && recent.size() < HealthJobs; ++it)
        if (it->second->Register == id && it->second->State == TJobState::Done)
            recent.push_back(it->second.get());
    return HealthOf(recent);
}

std::string TGateway::MetricsText()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        // Queue lengths and health are refreshed when the text is asked for; ended jobs are
        // counted as they end.
        for (const std::string& id : order) {
            const TJobScheduler::TQueue& queue = *scheduler.Find(id);
            metrics->Queue(id, queue.Waiting.size(), queue.Running != nullptr);
            metrics->Health(id, HealthLocked(id).Health);
        }
    }
    return metrics->Text();
}

json TGateway::RegistersJson()
{
    std::lock_guard<std::mutex> guard(lock);
    json list = json::array();
    for (const std::string& id : order)
        list.push_back(RegisterJsonLocked(*slots.at(id)));
    return list;
}

std::optional<json> TGateway::RegisterJson(const std::string& id)
{
    std::lock_guard<std::mutex> guard(lock);
    auto found = slots.find(id);
    if (found == slots.end()) return std::nullopt;
    return RegisterJsonLocked(*found->second);
}

} // namespace vartoki
