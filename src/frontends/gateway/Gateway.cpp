/*
 * Queues jobs for several cash registers, runs them one at a time on each serial line and keeps
 * their results on disk across restarts. Submit writes a job's folder and queues it,
 * StartNextOnLineLocked starts the oldest waiting job of a free line, and OnJobEnd records the
 * result, closes the events and starts the next. One mutex guards the maps, queues and job states;
 * methods named Locked expect it to be held. Record texts are made under that mutex with a version
 * number, so they can be written after it is released without an older state replacing a newer
 * one.
 */
#include "frontends/gateway/Gateway.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "frontends/gateway/FolderFileCalls.h"
#include "frontends/gateway/JobParams.h"
#include "frontends/gateway/PortLine.h"
#include <vartoki/base/Clock.h>
#include <vartoki/formats/CodePage.h>
#include <vartoki/jobcontrol/RunDriver.h>
#include <vartoki/jobstate/Catalogue.h>
#include <vartoki/jobstate/CodeGloss.h>
#include <vartoki/jobstate/JobContext.h>

namespace vartoki {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Result code of a job that is cancelled while still queued, by Stop or because its register is
// gone after a restart.
constexpr std::uint16_t StopCode = 0xFFF1;
constexpr std::size_t MaxRefusedLineBytes = 4096;
// The job control's message for a job that never finished.
constexpr const char* UnfinishedText = "Moduł komunikacyjny nie zakonczył jeszcze działania.";

// Wall clock time, because these values are saved and compared after a restart. Waiting with a
// deadline uses the steady clock instead, which a change of the system time does not move.
std::int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Keeps the low 16 bits: 0x702 gives "0702", and the -1 of a job that did not finish gives "FFFF".
std::string Hex4(std::int32_t code)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(code) & 0xFFFFu);
    return text;
}

std::string CatalogueUtf8(std::uint16_t code)
{
    return ToUtf8(CatalogueText(code), cpLatin2);
}

// Writes a file whole: a temporary beside it, flushed to the disk when durable, then renamed over it.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, bool durable)
{
    std::string temporary = path + ".tmp";
    // The temporary lies in the same folder, so the rename stays within one file system. O_TRUNC
    // clears what a crash may have left under this name, and O_NOFOLLOW refuses a symbolic link
    // there.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may take only part of the bytes, so done moves on by what was taken. An
        // interrupted call is repeated; a return of 0 counts as a failure, since repeating it
        // could loop forever.
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            ::unlink(temporary.c_str());
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    // The bytes must be on the disk before the rename; otherwise a crash could leave the new name
    // on a file without its content.
    bool ok = !durable || ::fsync(fd) == 0;
    // close stands first in the condition so that it runs even when fsync has failed; the other
    // way round the descriptor would leak.
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool ReadFile(const std::string& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    bytes = text.str();
    return true;
}

// Takes the NAME=number lines of a result and passes over the others. "A=12" gives 12; "A=12x" is
// dropped because stoll uses only 2 of the 3 characters; "=5" has no name; an empty or too large
// number throws and is dropped too. A name that comes twice keeps its last value.
json ItemsJson(const std::string& resultText)
{
    json items = json::object();
    std::istringstream lines(resultText);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        try {
            std::size_t used = 0;
            long long value = std::stoll(line.substr(eq + 1), &used);
            if (used == line.size() - eq - 1) items[line.substr(0, eq)] = value;
        } catch (const std::exception&) {
        }
    }
    return items;
}

// Line number of a data file, in UTF-8; empty when it cannot be read.
std::string FileLineText(const std::string& path, std::int32_t number, std::uint8_t codePage)
{
    // Lines count from 1. The part of a line beyond MaxRefusedLineBytes is read but not kept, so a
    // file without line ends cannot fill the memory.
    std::ifstream in(path, std::ios::binary);
    std::string line;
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

// The form of job.json on the disk. RecordFromJson requires each of these names, so a name added
// or changed here must be matched there, and records already on the disk would then be skipped.
// Times are plain milliseconds here, unlike the ISO texts of JobJsonLocked.
json RecordJson(const TGatewayJob& job)
{
    return json{{"seq", job.Seq},
                {"register", job.Register},
                {"title", job.Title},
                {"params", job.Params},
                {"request_id", job.RequestId},
                {"state", JobStateName(job.State)},
                {"created", job.CreatedMs},
                {"started", job.StartedMs},
                {"ended", job.EndedMs},
                {"code", job.Code},
                {"message", job.Message},
                {"result", job.ResultText},
                {"file_line", job.FileLine},
                {"refused_text", job.RefusedText},
                {"lines", job.Lines}};
}

bool RecordFromJson(const json& record, TGatewayJob& job)
{
    // at throws for a missing name and get for a wrong type, and both end in false. The job may be
    // half filled by then, so the caller must drop it. The number 0 is refused, and Id is not
    // stored but made from Seq.
    try {
        job.Seq = record.at("seq").get<std::uint64_t>();
        job.Id = std::to_string(job.Seq);
        job.Register = record.at("register").get<std::string>();
        job.Title = record.at("title").get<std::string>();
        job.Params = record.at("params").get<std::string>();
        job.RequestId = record.at("request_id").get<std::string>();
        if (!JobStateFromName(record.at("state").get<std::string>(), job.State)) return false;
        job.CreatedMs = record.at("created").get<std::int64_t>();
        job.StartedMs = record.at("started").get<std::int64_t>();
        job.EndedMs = record.at("ended").get<std::int64_t>();
        job.Code = record.at("code").get<std::int32_t>();
        job.Message = record.at("message").get<std::string>();
        job.ResultText = record.at("result").get<std::string>();
        job.FileLine = record.at("file_line").get<std::int32_t>();
        job.RefusedText = record.at("refused_text").get<std::string>();
        job.Lines = record.at("lines").get<std::vector<std::string>>();
        return job.Seq != 0;
    } catch (const json::exception&) {
        return false;
    }
}

} // namespace

// UTC with milliseconds: 1500 gives "1970-01-01T00:00:01.500Z".
std::string IsoTime(std::int64_t unixMs)
{
    std::time_t seconds = static_cast<std::time_t>(unixMs / 1000);
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<int>(unixMs % 1000));
    return text;
}

TGateway::TGateway(std::vector<TRegisterConfig> registers, std::string stateDir, TGatewayLimits limits)
    : stateDir(std::move(stateDir)), limits(limits)
{
    for (TRegisterConfig& reg : registers) {
        auto slot = std::make_unique<TRegisterSlot>();
        // Remembers the order of the configuration for RegistersJson; the id is copied before reg
        // is moved from.
        order.push_back(reg.Id);
        slot->Config = std::move(reg);
        // Registers whose ports give the same line text share one line, and StartNextOnLineLocked
        // runs only one job at a time among them.
        slot->Line = PortLine(slot->Config.Port);
        TJobManagerOptions managerOptions;
        managerOptions.Port = slot->Config.Port;
        // Each job's data files and run log are taken in the job's own folder.
        TRegisterSlot* at = slot.get();
        // The runner keeps a plain pointer to the slot. That holds because the slot lives on the
        // heap and does not move when its unique_ptr goes into the map. Files is read at each run,
        // since StartNextLocked replaces it for each job.
        managerOptions.Runner = [at](TJobContext& job, std::string_view params, std::int32_t& code,
                                     std::string& message, std::string_view portName) {
            job.FileCalls = at->Files.get();
            RunJob(job, params, code, message, NoPortHandle, portName);
        };
        slot->Manager = std::make_unique<TJobManager>(managerOptions);
        slot->Object = slot->Manager->Shared();
        // The sink is added once per register; StartNextLocked points its Target at the events of
        // the job about to run.
        slot->Object->AddSink(slot->Forward);
        slots.emplace(slot->Config.Id, std::move(slot));
    }
}

TGateway::~TGateway()
{
    // Running jobs call back into this object when they end, so they must be over before its
    // members go.
    Shutdown();
}

bool TGateway::Start(std::string& error)
{
    std::error_code ec;
    fs::create_directories(stateDir + "/jobs", ec);
    if (ec) {
        error = "cannot create the state folder " + stateDir + "/jobs: " + ec.message();
        return false;
    }
    // create_directories also succeeds for a folder that already exists, whatever its permissions,
    // so write access is checked separately.
    if (::access((stateDir + "/jobs").c_str(), W_OK | X_OK) != 0) {
        error = "the state folder " + stateDir + "/jobs is not writable";
        return false;
    }
    // The kept jobs are loaded while started is still false, so no job can run before the queues
    // of the last run are rebuilt.
    if (!LoadKept(error)) return false;
    TWrites writes;
    {
        std::lock_guard<std::mutex> guard(lock);
        started = true;
        // Registers that share a line lead to repeated calls for it; once a job runs there, the
        // further calls find the line taken and return.
        for (auto& [id, slot] : slots)
            StartNextOnLineLocked(slot->Line, writes);
    }
    WriteRecords(writes);
    return true;
}

bool TGateway::LoadKept(std::string& error)
{
    std::error_code ec;
    std::vector<std::shared_ptr<TGatewayJob>> loaded;
    for (const fs::directory_entry& entry : fs::directory_iterator(stateDir + "/jobs", ec)) {
        if (!entry.is_directory()) continue;
        std::string text;
        if (!ReadFile(entry.path().string() + "/job.json", text)) continue;
        json record = json::parse(text, nullptr, false);
        auto job = std::make_shared<TGatewayJob>();
        // The folder name must equal the job's number, so a copy of folder "17" under another name
        // is not loaded as a second job 17. Skipped folders are left on the disk.
        if (record.is_discarded() || !RecordFromJson(record, *job) || entry.path().filename() != job->Id) {
            std::fprintf(stderr, "vartoki-gateway: skipping %s: not a job record\n", entry.path().c_str());
            continue;
        }
        job->Folder = entry.path().string();
        loaded.push_back(job);
    }
    if (ec) {
        error = "cannot read the state folder " + stateDir + "/jobs: " + ec.message();
        return false;
    }
    // The directory gives its entries in no set order. Sorted by number, the queues get back their
    // order of submission, and Last ends up as the finished job with the highest number.
    std::sort(loaded.begin(), loaded.end(), [](const auto& a, const auto& b) { return a->Seq < b->Seq; });
    std::lock_guard<std::mutex> guard(lock);
    for (const auto& job : loaded) {
        // New numbers start above the highest one loaded, so a new job cannot take the id of a
        // kept one.
        nextSeq = std::max(nextSeq, job->Seq + 1);
        jobs[job->Seq] = job;
        if (!job->RequestId.empty()) byRequestId[job->RequestId] = job->Seq;
        TRegisterSlot* slot = SlotLocked(job->Register);
        if (job->State == TJobState::Running) {
            // The process ended during the job without finishing its record.
            job->State = TJobState::Done;
            job->Code = -1;
            job->Message = UnfinishedText;
            job->EndedMs = NowMs();
            SaveRecordLocked(job);
        } else if (job->State == TJobState::Queued && !slot) {
            job->State = TJobState::Cancelled;
            job->Code = StopCode;
            job->Message = "the register " + job->Register + " is no longer in the registers file";
            job->EndedMs = NowMs();
            SaveRecordLocked(job);
        }
        // A queued job whose register is gone was cancelled above, so slot is not null in this
        // branch.
        if (job->State == TJobState::Queued) {
            job->Events = std::make_shared<TJobEvents>();
            job->Events->Add("state", json{{"state", "queued"}}.dump());
            slot->Queue.push_back(job);
        } else if (slot) {
            slot->Last = job;
        }
    }
    PruneLocked();
    // At the start nothing waits for the lock.
    for (const std::string& folder : pruned) {
        std::error_code removeError;
        fs::remove_all(folder, removeError);
    }
    pruned.clear();
    return true;
}

void TGateway::Shutdown()
{
    std::vector<TRegisterSlot*> all;
    {
        std::lock_guard<std::mutex> guard(lock);
        // A call after a completed shutdown, such as the destructor's, returns here. One made
        // while another shutdown is still under way goes on and waits for the managers too.
        if (stopping && !started) return;
        stopping = true;
        for (auto& [id, slot] : slots) {
            // Only running jobs are asked to stop. Queued ones keep their queued record on the
            // disk, and LoadKept puts them back in the queue at the next start.
            if (slot->Running) slot->Object->Stop();
            all.push_back(slot.get());
        }
        for (auto& [seq, job] : jobs)
            if (job->Events) job->Events->WakeAll();
    }
    jobEnded.notify_all();
    // Each manager returns once its job has ended and its end has been recorded.
    for (TRegisterSlot* slot : all)
        slot->Manager->Shutdown();
    std::lock_guard<std::mutex> guard(lock);
    started = false;
}

bool TGateway::ShuttingDown() const
{
    std::lock_guard<std::mutex> guard(lock);
    return stopping;
}

std::shared_ptr<TGatewayJob> TGateway::JobLocked(const std::string& jobId) const
{
    std::uint64_t seq = 0;
    // The whole text must be a number: "12" finds job 12, while "12x", an empty text and a number
    // too large for 64 bits find nothing.
    auto [end, ec] = std::from_chars(jobId.data(), jobId.data() + jobId.size(), seq);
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

TGateway::TSubmit TGateway::Submit(const TJobRequest& request, std::string& jobId, std::string& error)
{
    std::unique_lock<std::mutex> guard(lock);
    if (stopping) return TSubmit::ShuttingDown;
    TRegisterSlot* slot = SlotLocked(request.Register);
    if (!slot) return TSubmit::UnknownRegister;
    // A repeated request id gives back the job it first made, in whatever state that job is, and
    // the new files are ignored. This comes before the queue limit, so a retry is answered even
    // when the queue is full. The id is free again once the job is pruned.
    if (!request.RequestId.empty()) {
        auto known = byRequestId.find(request.RequestId);
        if (known != byRequestId.end()) {
            jobId = std::to_string(known->second);
            return TSubmit::Existing;
        }
    }
    if (slot->Queue.size() >= limits.MaxQueue) return TSubmit::QueueFull;

    auto job = std::make_shared<TGatewayJob>();
    job->Seq = nextSeq++;
    job->Id = std::to_string(job->Seq);
    job->Register = request.Register;
    job->Params = request.Params;
    job->Title = request.Title;
    job->RequestId = request.RequestId;
    job->CreatedMs = NowMs();
    job->Folder = stateDir + "/jobs/" + job->Id;
    job->Events = std::make_shared<TJobEvents>();
    job->Events->Add("state", json{{"state", "queued"}}.dump());
    // Known at once (a retry finds it), queued once its folder is written.
    jobs[job->Seq] = job;
    if (!job->RequestId.empty()) byRequestId[job->RequestId] = job->Seq;
    const TRecordWrite record = RecordLocked(job);
    guard.unlock();

    // The folder, the uploaded files and the record reach the disk before the job is queued.
    std::error_code ec;
    // A folder of this number may still be there, for example one whose record LoadKept skipped;
    // its old files must not mix with the new job's.
    fs::remove_all(job->Folder, ec);
    fs::create_directories(job->FilesFolder(), ec);
    if (ec) error = "cannot create the job's folder " + job->Folder + ": " + ec.message();
    // The record is written last. After a crash in between the folder has no job.json, and
    // LoadKept passes over it, so a job with only part of its files is not run.
    for (const auto& [name, bytes] : request.Files) {
        if (!error.empty()) break;
        if (!WriteFileAtomically(job->FilesFolder() + "/" + name, bytes, true))
            error = "cannot write the file " + name + " of the job";
    }
    if (error.empty() && !WriteRecord(record)) error = "cannot write the job's record in " + job->Folder;

    guard.lock();
    // Takes back both entries made above, so the same request id can be sent again.
    if (!error.empty()) {
        jobs.erase(job->Seq);
        if (!job->RequestId.empty()) byRequestId.erase(job->RequestId);
        guard.unlock();
        fs::remove_all(job->Folder, ec);
        return TSubmit::Failed;
    }
    jobId = job->Id;
    // Stopped while its folder was written: it has ended already.
    if (job->State != TJobState::Queued) return TSubmit::Created;
    slot->Queue.push_back(job);
    TWrites writes;
    StartNextOnLineLocked(slot->Line, writes);
    guard.unlock();
    WriteRecords(writes);
    return TSubmit::Created;
}

bool TGateway::WaitFinished(const std::string& jobId, std::int64_t maxMs)
{
    std::unique_lock<std::mutex> guard(lock);
    // The deadline is set once. jobEnded is shared by all jobs, so a wait may wake for another
    // job's end and must not start its time anew.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
    for (;;) {
        // Looked up again in each round, because the job may have been pruned while the lock was
        // released; the caller then gets false.
        std::shared_ptr<TGatewayJob> job = JobLocked(jobId);
        if (!job) return false;
        if (job->Finished()) return true;
        if (stopping) return false;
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
        TRegisterSlot* slot = SlotLocked(job->Register);
        // A running job is only asked to stop. Its state changes later in OnJobEnd, so the caller
        // gets Stopping and can use WaitFinished for the end.
        if (job->State == TJobState::Running) {
            if (slot && slot->Running == job) slot->Object->Stop();
            return TStop::Stopping;
        }
        // Queued: it ends here without running.
        if (slot)
            slot->Queue.erase(std::remove(slot->Queue.begin(), slot->Queue.end(), job), slot->Queue.end());
        // The job may be missing from the queue because Submit is still writing its folder. Submit
        // looks at this state when it has the lock again and then does not queue the job.
        job->State = TJobState::Cancelled;
        job->Code = StopCode;
        job->Message = CatalogueUtf8(StopCode);
        job->EndedMs = NowMs();
        SaveRecordLocked(job);
        if (slot) slot->Last = job;
        cancelled = job;
    }
    // EndJob takes the lock itself, so it must come after the block above.
    EndJob(cancelled);
    return TStop::Cancelled;
}

void TGateway::StartNextOnLineLocked(const std::string& line, TWrites& writes)
{
    for (;;) {
        TRegisterSlot* next = nullptr;
        // Looks at all registers on the line and takes the queue front with the lowest number:
        // with job 7 first at one register and job 5 at another, job 5 runs. A job running at
        // either keeps both waiting.
        for (auto& [id, slot] : slots) {
            if (slot->Line != line) continue;
            if (slot->Running) return; // the line is taken
            if (!slot->Queue.empty() && (!next || slot->Queue.front()->Seq < next->Queue.front()->Seq))
                next = slot.get();
        }
        if (!next) return;
        StartNextLocked(*next, writes);
        if (next->Running) return;
        // It could not start and has ended: the line is free for the next.
        if (stopping || !started) return;
    }
}

void TGateway::StartNextLocked(TRegisterSlot& slot, TWrites& writes)
{
    if (stopping || !started || slot.Running || slot.Queue.empty()) return;
    std::shared_ptr<TGatewayJob> job = slot.Queue.front();
    slot.Queue.pop_front();
    job->State = TJobState::Running;
    job->StartedMs = NowMs();
    slot.Running = job;
    // The files and the event target are switched before Start, because the job may open files and
    // report lines as soon as it runs.
    slot.Files = std::make_unique<TFolderFileCalls>(job->FilesFolder());
    job->Events->SetCodePage(ParamsCodePage(job->Params));
    slot.Forward.Target = job->Events.get();
    job->Events->Add("state", json{{"state", "running"}}.dump());
    TRegisterSlot* at = &slot;
    // The lock is held during this call and OnJobEnd takes it, so the callback must come from
    // another thread. A job that ends very quickly waits there until this method's caller releases
    // the lock.
    TJobStatus status =
        slot.Object->Start(job->Title, JobParamsFor(slot.Config, job->Params),
                           [this, at, job](const TJobOutcome& outcome) { OnJobEnd(*at, job, outcome); });
    if (!status.Ok()) {
        // Not started (the manager is ending or refused the texts): the job ends here.
        job->Code = -1;
        job->Message = status.Message;
        job->State = TJobState::Done;
        job->EndedMs = NowMs();
        slot.Running.reset();
        slot.Last = job;
        SaveRecordLocked(job);
        job->Events->Add("state", json{{"state", JobStateName(job->State)}}.dump());
        job->Events->Add("end", JobJsonLocked(*job).dump());
        job->Events->Close();
        SaveEvents(*job);
        jobEnded.notify_all();
        return;
    }
    if (job->StopRequested) slot.Object->Stop();
    // Only the text is made here; the caller writes it after releasing the lock. Should the job's
    // end reach the disk first, WriteRecord drops this older version.
    writes.push_back(RecordLocked(job));
}

void TGateway::OnJobEnd(TRegisterSlot& slot, const std::shared_ptr<TGatewayJob>& job,
                        const TJobOutcome& outcome)
{
    // The object is idle now: its context is ours to read.
    const std::int32_t fileLine = slot.Object->Context().ErrorState.FileLine;
    std::string refused;
    if (fileLine > 0) {
        std::string dataFile = ParamsDataFile(job->Params);
        // Only a plain name is looked up, in the job's own folder. For a data file given with a
        // path the line number is still reported, but its text stays empty.
        if (IsBareFileName(dataFile))
            refused =
                FileLineText(job->FilesFolder() + "/" + dataFile, fileLine, ParamsCodePage(job->Params));
    }
    TRecordWrite done;
    {
        std::lock_guard<std::mutex> guard(lock);
        job->Code = outcome.Code;
        job->Message = outcome.Message;
        job->ResultText = outcome.ResultText;
        job->FileLine = fileLine;
        job->RefusedText = refused;
        job->Lines = job->Events->LastLines();
        job->State = TJobState::Done;
        job->EndedMs = NowMs();
        // From here the line counts as free, and a Submit on another thread may start the next job
        // before the call at the end of this method. That call then finds the line taken and does
        // nothing.
        slot.Running.reset();
        slot.Last = job;
        done = RecordLocked(job);
        // Retention holds by the time the caller has the result.
        PruneLocked();
    }
    WriteRecord(done);
    // Waiting callers answer now that the result is on the disk; the events are closed and kept meanwhile.
    jobEnded.notify_all();
    EndJob(job);
    TWrites writes;
    {
        std::lock_guard<std::mutex> guard(lock);
        StartNextOnLineLocked(slot.Line, writes);
    }
    WriteRecords(writes);
}

void TGateway::EndJob(const std::shared_ptr<TGatewayJob>& job)
{
    json view;
    {
        std::lock_guard<std::mutex> guard(lock);
        view = JobJsonLocked(*job);
    }
    // This own reference keeps the events alive for the calls below, whatever happens to the
    // job's.
    std::shared_ptr<TJobEvents> events = job->Events;
    events->Add("state", json{{"state", JobStateName(job->State)}}.dump());
    events->Add("end", view.dump());
    events->Close();
    const bool saved = SaveEvents(*job);
    std::vector<std::string> gone;
    {
        // If the events could not be saved they stay in memory, where Events still finds them.
        // Taking the list of pruned folders under the lock makes sure that each is removed by one
        // thread only.
        std::lock_guard<std::mutex> guard(lock);
        // Kept, a finished job's events come from its folder: memory holds only the jobs that run.
        if (saved) job->Events.reset();
        PruneLocked();
        gone.swap(pruned);
    }
    jobEnded.notify_all();
    // Folders of pruned jobs go outside the lock; their ids are unknown already.
    for (const std::string& folder : gone) {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
}

bool TGateway::SaveEvents(const TGatewayJob& job)
{
    std::string text;
    // One JSON object per line. Data is itself JSON text and is parsed first, so it is stored as a
    // nested object and not as a quoted string.
    for (const TJobEvent& event : job.Events->All()) {
        text += json{{"event", event.Name}, {"data", json::parse(event.Data)}}.dump();
        text += '\n';
    }
    // Events are a record for people: a crash may lose them, never the job's result.
    return WriteFileAtomically(job.Folder + "/events.jsonl", text, false);
}

std::shared_ptr<TJobEvents> TGateway::Events(const std::string& jobId)
{
    std::shared_ptr<TGatewayJob> job;
    {
        std::lock_guard<std::mutex> guard(lock);
        job = JobLocked(jobId);
        if (!job) return nullptr;
        // Events in memory are shared with the caller, who also sees those added later. Once
        // EndJob has dropped them, each call builds its own copy from the file.
        if (job->Events) return job->Events;
    }
    // A finished job of an earlier run: its events come from its folder.
    std::vector<TJobEvent> restored;
    std::ifstream in(job->Folder + "/events.jsonl", std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        json event = json::parse(line, nullptr, false);
        // A damaged line is passed over and the rest still read. Without an events file the result
        // is an empty list; null is returned only for an unknown job.
        if (event.is_discarded() || !event.contains("event") || !event.contains("data")) continue;
        restored.push_back({0, event["event"].get<std::string>(), event["data"].dump()});
    }
    auto events = std::make_shared<TJobEvents>();
    events->Restore(std::move(restored));
    return events;
}

std::string TGateway::FilesFolder(const std::string& jobId, std::uint8_t& codePage)
{
    std::lock_guard<std::mutex> guard(lock);
    std::shared_ptr<TGatewayJob> job = JobLocked(jobId);
    // An unknown job gives an empty text and leaves codePage untouched.
    if (!job) return {};
    codePage = ParamsCodePage(job->Params);
    return job->FilesFolder();
}

TGateway::TRecordWrite TGateway::RecordLocked(const std::shared_ptr<TGatewayJob>& job)
{
    // The version rises under the gateway's lock, so its order is the order in which the job's
    // states came about, whichever thread writes first.
    return {job, ++job->RecordVersion, RecordJson(*job).dump(2) + "\n"};
}

bool TGateway::WriteRecord(const TRecordWrite& write)
{
    // Each job has its own lock for writing, so a slow disk write holds up neither the gateway nor
    // other jobs. It also keeps two writers from using the same temporary file at once.
    std::lock_guard<std::mutex> guard(write.Job->RecordLock);
    // A later state already written stands.
    if (write.Version <= write.Job->WrittenVersion) return true;
    // Also the running state reaches the disk: after a crash such a job ends with -1 and never runs twice.
    if (!WriteFileAtomically(write.Job->Folder + "/job.json", write.Text, true)) return false;
    // Moves on only after a successful write, so a failed one does not block another try with the
    // same version.
    write.Job->WrittenVersion = write.Version;
    return true;
}

void TGateway::WriteRecords(const TWrites& writes)
{
    for (const TRecordWrite& write : writes)
        WriteRecord(write);
}

void TGateway::PruneLocked()
{
    // The cast makes the product 64 bits wide: 30 days are 2592000000 ms, more than 32 signed bits
    // hold.
    const std::int64_t oldest = NowMs() - static_cast<std::int64_t>(limits.KeepDays) * 86400000;
    std::size_t finished = 0;
    for (const auto& [seq, job] : jobs)
        if (job->Finished()) ++finished;
    for (auto it = jobs.begin(); it != jobs.end();) {
        const auto& job = *it->second;
        // Jobs that are queued or running stay. A finished one goes when it is too old or when too
        // many are kept; the walk begins at the lowest number, so the oldest go first. With
        // KeepJobs 2 and four recent finished jobs, the count falls from 4 to 3 to 2 and the last
        // two stay.
        if (!job.Finished() || (finished <= limits.KeepJobs && job.EndedMs >= oldest)) {
            ++it;
            continue;
        }
        // Only noted here, since deleting a folder under the lock would hold up the other calls.
        // LoadKept and EndJob remove the noted folders.
        pruned.push_back(job.Folder);
        if (!job.RequestId.empty()) byRequestId.erase(job.RequestId);
        if (TRegisterSlot* slot = SlotLocked(job.Register); slot && slot->Last == it->second)
            slot->Last.reset();
        --finished;
        // Comes last, because job refers to the element that is erased here.
        it = jobs.erase(it);
    }
}

json TGateway::JobJsonLocked(const TGatewayJob& job) const
{
    const std::string url = "/v1/jobs/" + job.Id;
    json view{{"id", job.Id},
              {"url", url},
              {"register", job.Register},
              {"title", job.Title},
              {"params", job.Params},
              {"state", JobStateName(job.State)},
              {"request_id", job.RequestId.empty() ? json(nullptr) : json(job.RequestId)},
              {"created", IsoTime(job.CreatedMs)},
              {"started", job.StartedMs ? json(IsoTime(job.StartedMs)) : json(nullptr)},
              {"ended", job.EndedMs ? json(IsoTime(job.EndedMs)) : json(nullptr)},
              {"events_url", url + "/events"}};
    if (job.Finished()) {
        view["code"] = job.Code;
        view["hex"] = Hex4(job.Code);
        view["message"] = job.Message;
        // Without the range check, -1 would be cut to 0xFFFF and get the explanation of an
        // unrelated code.
        const TCodeGloss* gloss = job.Code >= 0 && job.Code <= 0xFFFF
                                      ? FindCodeGloss(static_cast<std::uint16_t>(job.Code))
                                      : nullptr;
        view["gloss"] = gloss ? json{{"english", gloss->English}, {"action", gloss->Action}} : json(nullptr);
        view["items"] = ItemsJson(job.ResultText);
        view["refused_line"] =
            job.FileLine > 0 ? json{{"number", job.FileLine}, {"text", job.RefusedText}} : json(nullptr);
        view["lines"] = job.Lines;
    } else {
        view["code"] = nullptr;
    }
    if (job.State == TJobState::Queued) {
        auto found = slots.find(job.Register);
        if (found != slots.end()) {
            const auto& queue = found->second->Queue;
            auto at =
                std::find_if(queue.begin(), queue.end(), [&](const auto& q) { return q->Seq == job.Seq; });
            // Counts from 1, so the next job to run at this register has position 1. The field is
            // missing while Submit is still writing the job's folder, as the job is not in the
            // queue yet.
            if (at != queue.end()) view["queue_position"] = at - queue.begin() + 1;
        }
    }
    json files = json::array();
    std::error_code ec;
    std::vector<std::pair<std::string, std::uintmax_t>> found;
    // The folder is read at each call, so files the job has written so far show up while it runs.
    // A folder that cannot be read gives an empty list.
    for (const fs::directory_entry& entry : fs::directory_iterator(job.FilesFolder(), ec)) {
        std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || name.rfind(".vartoki-", 0) == 0 || !IsBareFileName(name)) continue;
        found.emplace_back(name, entry.file_size(ec));
    }
    // Directory order is arbitrary; sorting by name gives the same list each time.
    std::sort(found.begin(), found.end());
    for (const auto& [name, size] : found)
        files.push_back({{"name", name}, {"size", size}, {"url", url + "/files/" + name}});
    view["files"] = files;
    return view;
}

std::optional<json> TGateway::JobJson(const std::string& jobId)
{
    std::lock_guard<std::mutex> guard(lock);
    std::shared_ptr<TGatewayJob> job = JobLocked(jobId);
    if (!job) return std::nullopt;
    return JobJsonLocked(*job);
}

json TGateway::JobsJson(const std::string& registerId, const std::string& state, std::size_t limit)
{
    std::lock_guard<std::mutex> guard(lock);
    json list = json::array();
    // Newest first.
    for (auto it = jobs.rbegin(); it != jobs.rend() && list.size() < limit; ++it) {
        const TGatewayJob& job = *it->second;
        if (!registerId.empty() && job.Register != registerId) continue;
        if (!state.empty() && state != JobStateName(job.State)) continue;
        list.push_back(JobJsonLocked(job));
    }
    return list;
}

json TGateway::RegisterJsonLocked(const TRegisterSlot& slot) const
{
    const TRegisterConfig& reg = slot.Config;
    // A baud rate of 0 in the configuration means none is set and shows as null. The last job is
    // given in full, while the running one is named only by its id.
    return json{{"id", reg.Id},
                {"title", reg.Title},
                {"port", reg.Port},
                {"number", reg.Number},
                {"baud", reg.Baud ? json(reg.Baud) : json(nullptr)},
                {"state", slot.Running ? "running" : "idle"},
                {"running_job", slot.Running ? json(slot.Running->Id) : json(nullptr)},
                {"queued", slot.Queue.size()},
                {"last_job", slot.Last ? JobJsonLocked(*slot.Last) : json(nullptr)}};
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
