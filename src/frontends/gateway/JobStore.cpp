/*
 * Writes jobs to the disk and reads them back. Create makes a job's folder with its files,
 * Snapshot turns the job's state into text with a version number, and WriteRecord puts that text
 * into job.json, from which Load rebuilds the job. Snapshot and WriteRecord are separate so that
 * the slow write needs no lock on the job's state; the version then decides which of two writes
 * stands.
 */
#include "frontends/gateway/JobStore.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "frontends/gateway/LineStatsJson.h"

namespace vartoki {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// An empty file gives true with empty bytes, which RecordFromText then refuses.
bool ReadFile(const std::string& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    bytes = text.str();
    return true;
}

} // namespace

bool WriteFileAtomically(const std::string& path, const std::string& bytes, bool durable, std::string& error)
{
    // The temporary lies in the same folder because rename cannot cross file systems. Its name is
    // fixed, so two writers of one path must not run at once; for job.json, RecordLock sees to
    // that.
    const std::string temporary = path + ".tmp";
    auto fail = [&](const char* what, int fd) {
        // Saved before anything else, as close and unlink may change errno, and put back at the
        // end because callers read it.
        const int why = errno;
        error = std::string("cannot ") + what + " " + path + ": " + std::strerror(why);
        if (fd >= 0) ::close(fd);
        ::unlink(temporary.c_str());
        errno = why;
        return false;
    };
    // O_TRUNC clears what an interrupted write left behind, and O_NOFOLLOW fails on a symbolic
    // link under the temporary's name.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail("create", -1);
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than offered: if it takes 6 of 10, done becomes 6 and the
        // next round offers the other 4.
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail("write", fd);
        if (n == 0) {
            // A write of 0 bytes sets no errno, so one is given here for the message and the
            // caller.
            errno = ENOSPC;
            return fail("write", fd);
        }
        done += static_cast<std::size_t>(n);
    }
    // The flush comes before the rename, so that the final name does not come to stand for
    // contents still missing from the disk.
    if (durable && ::fsync(fd) != 0) return fail("flush", fd);
    // Passes -1 even though close failed: the descriptor may be released already, and a second
    // close could hit one just opened by another thread.
    if (::close(fd) != 0) return fail("close", -1);
    if (::rename(temporary.c_str(), path.c_str()) != 0) return fail("rename the new", -1);
    return true;
}

// The parameter has been moved from by the time jobsDir is built, hence this->stateDir. It relies
// on stateDir being declared before jobsDir.
TJobStore::TJobStore(std::string stateDir) : stateDir(std::move(stateDir)), jobsDir(this->stateDir + "/jobs")
{
}

bool TJobStore::Open(std::string& error)
{
    std::error_code ec;
    fs::create_directories(jobsDir, ec);
    if (ec) {
        error = "cannot create the state folder " + jobsDir + ": " + ec.message();
        return false;
    }
    // create_directories also succeeds for a folder that exists already, whatever its permissions,
    // so these are tested here.
    if (::access(jobsDir.c_str(), W_OK | X_OK) != 0) {
        error = "the state folder " + jobsDir + " is not writable";
        return false;
    }
    return true;
}

bool TJobStore::Load(std::vector<std::shared_ptr<TGatewayJob>>& loaded, std::string& error)
{
    std::error_code ec;
    // When the folder cannot be opened, the iterator equals the end, the loop does nothing and ec
    // is reported after it.
    for (const fs::directory_entry& entry : fs::directory_iterator(jobsDir, ec)) {
        if (!entry.is_directory()) continue;
        std::string text;
        if (!ReadFile(entry.path().string() + "/job.json", text)) continue;
        auto job = std::make_shared<TGatewayJob>();
        // The folder's name must be the record's number, so a copy of folder 12 under another name
        // does not load job 12 twice.
        if (!RecordFromText(text, *job) || entry.path().filename() != job->Id) {
            std::fprintf(stderr, "vartoki-gateway: skipping %s: not a job record\n", entry.path().c_str());
            continue;
        }
        job->Folder = entry.path().string();
        loaded.push_back(job);
    }
    if (ec) {
        error = "cannot read the state folder " + jobsDir + ": " + ec.message();
        return false;
    }
    // Directory order is unspecified. Sorting by number puts 9 before 10, which sorting by name
    // would not.
    std::sort(loaded.begin(), loaded.end(), [](const auto& a, const auto& b) { return a->Seq < b->Seq; });
    return true;
}

bool TJobStore::Create(const TGatewayJob& job, const std::vector<std::pair<std::string, std::string>>& files,
                       std::string& error)
{
    std::error_code ec;
    // Files left in a folder of the same name must not mix with those of the new job.
    fs::remove_all(job.Folder, ec);
    fs::create_directories(job.FilesFolder(), ec);
    if (ec) {
        error = "cannot create the job's folder " + job.Folder + ": " + ec.message();
        // The filesystem library reports through ec, so errno is set here to give callers the same
        // reason as a failed write does.
        errno = ec.value();
        return false;
    }
    for (const auto& [name, bytes] : files) {
        std::string why;
        if (!WriteFileAtomically(job.FilesFolder() + "/" + name, bytes, true, why)) {
            const int reason = errno;
            error = "cannot write the file " + name + " of the job (" + why + ")";
            errno = reason;
            return false;
        }
    }
    return true;
}

void TJobStore::Remove(const std::string& folder)
{
    std::error_code ec;
    fs::remove_all(folder, ec);
}

TRecordWrite TJobStore::Snapshot(const std::shared_ptr<TGatewayJob>& job)
{
    // The increment changes the job, which is one reason for the lock. Later snapshots get higher
    // versions, whatever order their writes come in.
    return {job, ++job->RecordVersion, RecordText(*job)};
}

bool TJobStore::WriteRecord(const TRecordWrite& write, std::string& error)
{
    std::lock_guard<std::mutex> guard(write.Job->RecordLock);
    // A later state already written stands.
    if (write.Version <= write.Job->WrittenVersion) return true;
    // Also the running state reaches the disk: after a crash such a job ends with -1 and never runs twice.
    if (!WriteFileAtomically(write.Job->Folder + "/job.json", write.Text, true, error)) return false;
    // Set only after success, so a failed write can be tried again with the same version.
    write.Job->WrittenVersion = write.Version;
    return true;
}

std::vector<TJobEvent> TJobStore::ReadEvents(const TGatewayJob& job)
{
    std::vector<TJobEvent> restored;
    std::ifstream in(job.Folder + "/events.jsonl", std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // With false as the third argument, parse returns a discarded value instead of throwing,
        // so a line cut short costs only that one event.
        json event = json::parse(line, nullptr, false);
        if (event.is_discarded() || !event.is_object() || !event.contains("event") ||
            !event.contains("data") || !event["event"].is_string())
            continue;
        restored.push_back({0, event["event"].get<std::string>(), event["data"].dump()});
    }
    return restored;
}

std::string TJobStore::RecordText(const TGatewayJob& job)
{
    return json{{"seq", job.Seq},
                {"register", job.Register},
                {"title", job.Title},
                {"params", job.Params},
                {"request_id", job.RequestId},
                {"request_hash", job.RequestHash},
                {"stopped_by", job.StoppedBy},
                {"trace", job.Trace},
                {"token", job.TokenId},
                {"state", JobStateName(job.State)},
                {"created", job.CreatedMs},
                {"started", job.StartedMs},
                {"ended", job.EndedMs},
                {"code", job.Code},
                {"message", job.Message},
                {"result", job.ResultText},
                {"file_line", job.FileLine},
                {"refused_text", job.RefusedText},
                {"lines", job.Lines},
                {"line_stats", LineStatsJson(job.LineStats)}}
               .dump(2) +
           "\n";
}

// Fields read with at must be present; those read with value may be absent and take the default. A
// wrong type throws in both cases and ends in false, with the job perhaps partly filled.
bool TJobStore::RecordFromText(const std::string& text, TGatewayJob& job)
{
    json record = json::parse(text, nullptr, false);
    if (record.is_discarded()) return false;
    try {
        job.Seq = record.at("seq").get<std::uint64_t>();
        // The Id is not stored as a field of its own but derived from the number, so the two
        // cannot differ.
        job.Id = std::to_string(job.Seq);
        job.Register = record.at("register").get<std::string>();
        job.Title = record.at("title").get<std::string>();
        job.Params = record.at("params").get<std::string>();
        job.RequestId = record.at("request_id").get<std::string>();
        // Records of earlier versions have neither.
        job.RequestHash = record.value("request_hash", std::string());
        job.TokenId = record.value("token", std::string());
        job.StoppedBy = record.value("stopped_by", std::string());
        job.Trace = record.value("trace", false);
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
        job.LineStats = LineStatsFromJson(record.value("line_stats", json::object()));
        return job.Seq != 0;
    } catch (const json::exception&) {
        return false;
    }
}

} // namespace vartoki
