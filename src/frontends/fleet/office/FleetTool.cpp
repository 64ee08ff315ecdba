/*
 * Runs the command line of the head office's tool: it reads the arguments, opens the inventory and
 * the ledger, and hands the broker's messages to a TFleetOffice engine until the job asked about
 * is settled. The ledger is the shared state: a job is written there before it is published,
 * results land there, and the outcomes printed are read back from it. A command that connects
 * takes the lock beside the ledger first, then opens the connection, handles what is already
 * waiting, and only then sends its own job or cancel. Mistakes in the arguments are thrown as
 * TUsage and caught in RunFleetTool.
 */
#include "frontends/fleet/office/FleetTool.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <vartoki/base/Version.h>

#include "frontends/fleet/office/FleetMessages.h"
#include "frontends/fleet/office/OfficeOutput.h"
#include "frontends/fleet/protocol/BlobDigest.h"
#include "frontends/fleet/protocol/FleetIds.h"
#include "frontends/fleet/protocol/FleetLimits.h"
#include "frontends/fleet/protocol/FleetTime.h"
#include "frontends/options/ProgramOptions.h"
#include "jobcontrol/OperationCatalogue.h"

namespace vartoki {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

std::atomic<bool> interrupted{false};

constexpr const char* Program = "vartoki-fleet";

// Wall-clock time, not a steady clock: job times and deadlines stay in the ledger across runs and
// are compared with the UTC times that ParseFleetTime reads.
std::int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Repeats as plain text the exit statuses, the default inventory path and the option names the
// parsers use; a change to any of them has to be made here too.
std::string HelpText()
{
    return "Usage: vartoki-fleet [--inventory FILE] COMMAND ...\n"
           "Runs jobs on the registers of a chain's shops through an MQTT 5 broker.\n"
           "\n"
           "  run TARGET -- PARAMS [OPTIONS]     a job by its parameter text\n"
           "  run TARGET --operation NAME [--FIELD VALUE]... [OPTIONS]\n"
           "                                     a job by the name of an operation and its fields\n"
           "      TARGET: all, a group, a shop, or SHOP/REGISTER of the inventory\n"
           "      --file NAME=PATH   a file the job takes, sent once to each shop (repeatable)\n"
           "      --deadline D       when the job must have started: 6h, 90m, 3600, or 2027-01-05T06:00:00Z\n"
           "      --title T          the job's title\n"
           "      --id ID            the job's id (default: made from the time)\n"
           "      --no-wait          publish and leave; follow it later with results --wait\n"
           "      --wait D           wait at most this long for the outcomes\n"
           "  status                             shops online and offline, their registers' health\n"
           "  results JOB [--wait [D]]           the outcome per register\n"
           "  retry JOB [--failed] [--not-run]   the job again on the registers it failed on (or did not "
           "run)\n"
           "  cancel JOB [--wait D]              stop the job on every register not done yet\n"
           "  jobs                               the ledger's latest jobs\n"
           "\n"
           "  --json, --csv            the outcome as JSON or CSV on standard output\n"
           "  -i, --inventory FILE     the inventory (default /etc/vartoki-fleet/inventory.ini,\n"
           "                           or $VARTOKI_FLEET_INVENTORY)\n"
           "  -h, --help               this help\n"
           "  -V, --version            program version\n"
           "\n"
           "Exit status: 0 every register done, 1 a register failed, was cancelled or did\n"
           "not run (status: a shop is offline), 2 usage, 3 inventory, ledger or file,\n"
           "4 broker, 5 the job is still open.\n"
           "The guide: " +
           InstalledDocs("vartoki-fleet", "fleet.md") + ".\n";
}

// Thrown by the parsing helpers and the commands for a mistake in the arguments. RunFleetTool
// catches it, prints it as a usage error and returns feUsage.
struct TUsage {
    std::string Error;
};

// An option's value: "--name VALUE" or "--name=VALUE".
bool TakeValue(const std::vector<std::string>& args, std::size_t& i, const std::string& name,
               std::string& value)
{
    const std::string& arg = args[i];
    // The name's size plus 3 covers the two dashes and the equals sign: for the name "wait",
    // "--wait=10m" matches on 7 characters and leaves "10m". "--wait=" matches as well and gives
    // an empty value.
    if (arg.size() > name.size() + 2 && arg.compare(0, name.size() + 3, "--" + name + "=") == 0) {
        value = arg.substr(name.size() + 3);
        return true;
    }
    if (i + 1 >= args.size()) throw TUsage{"--" + name + " needs a value"};
    // Moves i onto the value, so the caller's own ++i goes past it. Whatever follows is taken,
    // even when it begins with a dash.
    value = args[++i];
    return true;
}

bool IsOption(const std::string& arg, const std::string& name)
{
    return arg == "--" + name || arg.rfind("--" + name + "=", 0) == 0;
}

// Tries a duration counted from nowMs first, then a UTC time. "90m" is 5400 seconds, so the
// deadline is nowMs + 5400000. A zero duration is not accepted as one. A time that is not after
// nowMs returns false although deadlineMs has been written by then, so callers must not use it
// after a false.
bool ParseDeadline(const std::string& text, std::int64_t nowMs, std::int64_t& deadlineMs)
{
    std::uint32_t seconds = 0;
    if (ParseDuration(text, seconds) && seconds > 0) {
        deadlineMs = nowMs + static_cast<std::int64_t>(seconds) * 1000;
        return true;
    }
    const auto at = ParseFleetTime(text);
    if (!at) return false;
    deadlineMs = *at * 1000;
    return deadlineMs > nowMs;
}

// Takes "2027-01-05T06:00:00Z" without its dashes and colons and adds four hexadecimal digits:
// "20270105T060000Z-03fa", 21 characters. Ids sort by time to the second; the random part tells
// apart jobs made within the same second.
std::string NewJobId(std::int64_t nowMs)
{
    std::random_device random;
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, "%04x", static_cast<unsigned>(random() & 0xFFFF));
    std::string time = IsoUtc(nowMs);
    std::string compact;
    for (char c : time)
        if (c != '-' && c != ':') compact += c;
    return compact + "-" + suffix;
}

// The ledger and the lock that keeps a second connected tool off the same session.
struct TOffice {
    TInventory Inventory;
    std::unique_ptr<TLedger> Ledger;
    // -1 until TryLockOffice succeeds. The struct owns the descriptor, and the unique_ptr member
    // keeps it from being copied, so it is closed once.
    int LockFd = -1;
    // Closing the descriptor releases the flock. The commands declare their TOffice before their
    // TSession, so the connection is destroyed first, while the lock is still held.
    ~TOffice()
    {
        if (LockFd >= 0) close(LockFd);
    }
};

// Loads the inventory, then the ledger whose path it gives. No lock is taken, so jobs and a plain
// results can read the ledger while another process is connected. On failure the message is
// already written and the caller just returns the status.
int OpenOffice(const std::string& inventoryPath, TOffice& office, std::ostream& err)
{
    std::string error;
    if (!LoadInventory(inventoryPath, office.Inventory, error)) {
        err << Program << ": " << error << "\n";
        return feSetup;
    }
    office.Ledger = TLedger::Open(office.Inventory.Ledger, error);
    if (!office.Ledger) {
        err << Program << ": " << error << "\n";
        return feSetup;
    }
    return feOk;
}

// The lock of the tool that connects; false when another holds it.
bool TryLockOffice(TOffice& office)
{
    // CommandResults takes the lock before TSession::Open asks for it again. Without this return
    // the second open() would make a file description of its own, and flock would refuse it, as
    // the lock belongs to the first.
    if (office.LockFd >= 0) return true;
    const std::string path = office.Inventory.Ledger + ".lock";
    // The lock sits on the open file, not on the file's existence: a .lock file left behind blocks
    // nobody, and the kernel drops the lock when the process ends. O_CLOEXEC keeps a started
    // program from inheriting it.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) {
        office.LockFd = fd;
        return true;
    }
    if (fd >= 0) close(fd);
    return false;
}

int LockOffice(TOffice& office, std::ostream& err)
{
    const std::string path = office.Inventory.Ledger + ".lock";
    if (!TryLockOffice(office)) {
        err << Program << ": another vartoki-fleet is connected to the broker with the ledger "
            << office.Inventory.Ledger << " (" << path
            << " is locked); the broker takes one connection of the head office at a time: wait for it to "
               "end\n";
        return feSetup;
    }
    return feOk;
}

// Feeds the broker's messages to the engine and waits for jobs to end. It holds references only,
// so the office, the session and the engine must outlive it; the commands declare it after them.
struct TFollow {
    TInventory& Inventory;
    TLedger& Ledger;
    IOfficeConnection& Connection;
    TFleetOffice& Office;
    std::ostream& Err;
    std::int64_t lastShown = 0;
    std::int64_t lastChecked = 0;
    // Says that the ledger may have changed since the last progress check. It starts true so that
    // Run checks on its first turn, and a job that is already finished returns without a Step.
    bool landed = true;
    std::map<std::string, TProgress> shown;

    // Routes one message. ReadOfficeMessage sets at most one of Status, Result and Running; a
    // message with none of them and no error is dropped silently. A refused one is reported and
    // the wait goes on.
    void Handle(const TIncoming& message)
    {
        const std::int64_t now = NowMs();
        TReadMessage read = ReadOfficeMessage(message.Topic, message.Payload);
        if (!read.Error.empty()) {
            Err << Program << ": refused a message on " << message.Topic << ": " << read.Error << "\n";
            return;
        }
        if (read.Status) {
            Office.OnStatus(*read.Status, now);
        } else if (read.Result) {
            // The result is recorded before its files are written, and only a landing of lNew
            // writes them, so any other landing leaves the job's folder as it is.
            const TLanding landing = Office.OnResult(*read.Result, now);
            landed = true;
            if (landing == TLanding::lNew) KeepFiles(*read.Result);
            if (landing == TLanding::lUnknown)
                Err << Program << ": a result on " << message.Topic << " is of a job " << read.Result->Job
                    << " the ledger does not have for that register; it is left out\n";
        } else if (read.Running) {
            Office.OnRunning(read.Running->first, read.Running->second, now);
        }
    }

    // A result's files, in the ledger's folder: FILES/JOB/SHOP/REGISTER/NAME.
    void KeepFiles(const TResultIn& result)
    {
        if (result.Files.empty()) return;
        const fs::path folder =
            fs::path(Inventory.Ledger + ".files") / result.Job / result.Shop / result.Register;
        std::error_code ec;
        fs::create_directories(folder, ec);
        for (const auto& [name, bytes] : result.Files) {
            std::ofstream file(folder / name, std::ios::binary | std::ios::trunc);
            file << bytes;
            if (!file)
                Err << Program << ": cannot keep the file " << (folder / name).string() << " of a result\n";
        }
    }

    // Prints the progress of jobs whose counts changed, and holds back for a second after the last
    // line unless forced. The time moves only when a line is printed, so a change after a quiet
    // spell shows on the next call.
    void Show(const std::vector<std::string>& jobs, bool force)
    {
        const std::int64_t now = NowMs();
        if (!force && now - lastShown < 1000) return;
        for (const std::string& job : jobs) {
            const TProgress p = Office.Progress(job);
            auto it = shown.find(job);
            if (it != shown.end() && it->second == p) continue;
            shown[job] = p;
            lastShown = now;
            Err << Program << ": " << job << ": " << ProgressText(p) << "\n";
        }
        Err.flush();
    }

    // Until every register of the jobs is final, the wait runs out, or the tool is interrupted.
    int Run(const std::vector<std::string>& jobs, std::int64_t waitUntilMs)
    {
        std::string error;
        for (;;) {
            const std::int64_t now = NowMs();
            // Tick limits its own work to once a second, so it can be called on every turn;
            // expiries, cancels and resends happen only while something keeps calling it.
            Office.Tick(now);
            // The ledger is asked how far the jobs are after a result, and now and then.
            if (landed || now - lastChecked >= 1000) {
                landed = false;
                lastChecked = now;
                bool finished = true;
                for (const std::string& job : jobs)
                    finished = finished && Office.Progress(job).Finished();
                // Forced when finished, so the final counts are printed even within a second of
                // the last line.
                Show(jobs, finished);
                if (finished) return feOk;
            }
            // Looked at after the finished check, so jobs just seen complete return feOk even when
            // an interrupt or the end of the wait falls in the same turn.
            if (interrupted) {
                Err << Program << ": interrupted; the job goes on at the shops: see vartoki-fleet results "
                    << jobs.front() << " --wait\n";
                return feStillOpen;
            }
            // Zero is no limit; it comes from the fallback of WaitUntil.
            if (waitUntilMs && now >= waitUntilMs) {
                Err << Program
                    << ": the wait ran out before every register answered; the job goes on: see "
                       "vartoki-fleet results "
                    << jobs.front() << " --wait\n";
                return feStillOpen;
            }
            // A result handled here sets landed, so the next turn counts the progress at once. A
            // Step that returns false ends the wait with feBroker; the job stays in the ledger.
            if (!Connection.Step(
                    200, [&](const TIncoming& message) { Handle(message); }, error)) {
                Err << Program << ": " << error << "\n";
                return feBroker;
            }
        }
    }
};

// Prints the outcomes from the ledger, whatever the status, and picks the exit status. A status
// other than feOk is kept. Otherwise, of 10 registers with all 10 done it is feOk, with 9 done and
// 1 cancelled feNotAllDone, and with 9 done and 1 still waiting feStillOpen.
int Outcome(TOffice& office, const std::string& jobId, TOutputFormat format, std::ostream& out, int status)
{
    TLedgerJob job;
    office.Ledger->FindJob(jobId, job);
    const TProgress progress = JobProgress(*office.Ledger, jobId);
    WriteOutcomes(out, format, job, office.Ledger->Targets(jobId), progress);
    if (status != feOk) return status;
    return progress.Finished() && progress.Done == progress.Total ? feOk
           : progress.Finished()                                  ? feNotAllDone
                                                                  : feStillOpen;
}

struct TCommon {
    std::string Inventory;
    TOutputFormat Format = TOutputFormat::ofTable;
    std::string Wait; // empty: until the end
    bool NoWait = false;
};

// Returns false with i unmoved when the argument is no common option, so the caller can try its
// own. On true, i stands on the last argument used. CommandRun calls it before looking at an
// operation's fields, so a field by one of these names would not be reached.
bool TakeCommon(const std::vector<std::string>& args, std::size_t& i, TCommon& common)
{
    const std::string& arg = args[i];
    std::string value;
    if (arg == "--json") {
        common.Format = TOutputFormat::ofJson;
    } else if (arg == "--csv") {
        common.Format = TOutputFormat::ofCsv;
    } else if (arg == "-i" || IsOption(arg, "inventory")) {
        if (arg == "-i") {
            if (i + 1 >= args.size()) throw TUsage{"-i needs a value"};
            common.Inventory = args[++i];
        } else {
            TakeValue(args, i, "inventory", common.Inventory);
        }
    } else if (IsOption(arg, "wait")) {
        TakeValue(args, i, "wait", common.Wait);
    } else if (arg == "--no-wait") {
        common.NoWait = true;
    } else {
        return false;
    }
    return true;
}

// Turns --wait into a moment in milliseconds: "10m" gives nowMs + 600000. Without --wait the
// fallback is returned untouched: 0 for no limit, or a moment the command has chosen.
std::int64_t WaitUntil(const TCommon& common, std::int64_t nowMs, std::int64_t fallbackMs)
{
    if (common.Wait.empty()) return fallbackMs;
    std::uint32_t seconds = 0;
    if (!ParseDuration(common.Wait, seconds))
        throw TUsage{"--wait needs a time such as 10m or 600, not \"" + common.Wait + "\""};
    return nowMs + static_cast<std::int64_t>(seconds) * 1000;
}

class TSession {
  public:
    // The lock comes before the connection, so that a second tool stops here and does not reach
    // the broker while the first is connected.
    int Open(TOffice& office, const TConnectionFactory& factory, std::ostream& err)
    {
        if (int status = LockOffice(office, err); status != feOk) return status;
        Connection = factory(office.Inventory);
        std::string error;
        if (!Connection || !Connection->Open(error)) {
            err << Program << ": " << (error.empty() ? "cannot reach the broker" : error) << "\n";
            return feBroker;
        }
        return feOk;
    }
    std::unique_ptr<IOfficeConnection> Connection;
};

// Parses the arguments, resolves the target, stores the job and its files in the ledger, then
// connects, publishes and waits. The target, the deadline, the fields and the files are checked
// before AddJob, so refusing one of them leaves no job behind.
int CommandRun(const std::vector<std::string>& args, TCommon& common, std::ostream& out, std::ostream& err,
               const TConnectionFactory& factory)
{
    // One moment for the whole command: the creation time, a deadline given as a duration and the
    // wait are all counted from it, so time spent reading files shortens them.
    const std::int64_t now = NowMs();
    std::string target, params, operation, deadline, title, id;
    bool haveParams = false;
    std::vector<std::pair<std::string, std::string>> files; // name, path
    TFieldValues fields;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string value;
        if (TakeCommon(args, i, common)) continue;
        if (arg == "--") {
            if (i + 1 >= args.size()) throw TUsage{"-- needs the parameter text after it"};
            params = args[++i];
            haveParams = true;
        } else if (IsOption(arg, "operation")) {
            TakeValue(args, i, "operation", operation);
            // Checked while parsing, since later code dereferences what FindJobOperation returns
            // for this name without testing it.
            if (!FindJobOperation(operation)) {
                std::string names;
                for (const TJobOperation& op : JobOperations())
                    names += (names.empty() ? "" : ", ") + std::string(op.Name);
                throw TUsage{"--operation " + operation + " is no operation of the catalogue (" + names +
                             ")"};
            }
        } else if (IsOption(arg, "deadline")) {
            TakeValue(args, i, "deadline", deadline);
        } else if (IsOption(arg, "title")) {
            TakeValue(args, i, "title", title);
        } else if (IsOption(arg, "id")) {
            TakeValue(args, i, "id", id);
        } else if (IsOption(arg, "file") &&
                   (operation.empty() || arg.find('=') == std::string::npos || true)) {
            TakeValue(args, i, "file", value);
            const auto eq = value.find('=');
            if (eq == std::string::npos) {
                // With an operation, --file NAME is its data file field (a read's file).
                if (operation.empty()) throw TUsage{"--file needs NAME=PATH, not \"" + value + "\""};
                fields.emplace_back("file", value);
                continue;
            }
            files.emplace_back(value.substr(0, eq), value.substr(eq + 1));
            if (!operation.empty()) {
                const TJobOperation* op = FindJobOperation(operation);
                // An operation with a "file" field gets the bare name as its value; the path stays
                // on this side and the bytes travel as a blob.
                if (FindJobField(*op, "file")) fields.emplace_back("file", value.substr(0, eq));
            }
        } else if (arg.rfind("--", 0) == 0 && !operation.empty()) {
            // Other options are looked up as fields only once --operation has been read, so an
            // operation's fields must come after its name.
            const TJobOperation* op = FindJobOperation(operation);
            std::string name = arg.substr(2);
            const auto eq = name.find('=');
            if (eq != std::string::npos) name.resize(eq);
            const TJobField* field = FindJobField(*op, name);
            if (!field)
                throw TUsage{"--" + name + " is no option of vartoki-fleet run and no field of " + operation};
            if (field->Line)
                throw TUsage{"--" + name +
                             " is the line's, and each shop's registers file gives it: leave it out"};
            // A switch alone means true and does not use up the next argument: to turn one off it
            // must be written --NAME=false.
            if (field->Kind == TFieldKind::fkSwitch && eq == std::string::npos) {
                fields.emplace_back(name, "true");
            } else {
                TakeValue(args, i, name, value);
                fields.emplace_back(name, value);
            }
        } else if (arg.rfind("-", 0) == 0 && arg.size() > 1) {
            throw TUsage{"unknown option " + arg +
                         (operation.empty() ? " (a job's fields follow --operation NAME)" : "")};
        } else if (target.empty()) {
            target = arg;
        } else {
            throw TUsage{"one target only, not \"" + arg + "\" as well (give a group for several)"};
        }
    }
    if (target.empty()) throw TUsage{"run needs a target: all, a group, a shop or SHOP/REGISTER"};
    // The two sides are equal when both forms were given or when neither was, and either case is
    // refused.
    if (haveParams == !operation.empty())
        throw TUsage{"run needs either -- PARAMS or --operation NAME (one of them)"};
    if (!id.empty() && !IsJobId(id))
        throw TUsage{"--id " + id + " is no job id (A-Z a-z 0-9 . _ -, up to 64)"};

    TOffice office;
    if (int status = OpenOffice(common.Inventory, office, err); status != feOk) return status;
    std::vector<TTarget> targets;
    std::string error;
    if (!office.Inventory.Resolve(target, targets, error)) {
        err << Program << ": " << error << "; the inventory's groups and shops are in " << common.Inventory
            << "\n";
        return feUsage;
    }
    TLedgerJob job;
    job.Id = id.empty() ? NewJobId(now) : id;
    job.Title = title;
    job.CreatedMs = now;
    job.DeadlineMs = now + static_cast<std::int64_t>(office.Inventory.DeadlineSeconds) * 1000;
    if (!deadline.empty() && !ParseDeadline(deadline, now, job.DeadlineMs))
        throw TUsage{"--deadline needs a time to come: 6h, 90m, 3600, or 2027-01-05T06:00:00Z, not \"" +
                     deadline + "\""};
    if (!operation.empty()) {
        TCatalogueError why;
        // Checks the fields against the catalogue and fills Params, which the jobs command shows.
        // The shops get Operation and Fields instead: JobPayload uses Params only when Operation
        // is empty.
        if (!BuildParams(operation, fields, false, job.Params, why))
            throw TUsage{(why.Field == "operation" ? "" : "--" + why.Field + ": ") + why.Reason};
        // This becomes Fields, which JobPayload parses and sends. Switches turn into JSON booleans
        // and other values stay text; a field given twice keeps its last value here.
        json named = json::object();
        const TJobOperation* op = FindJobOperation(operation);
        for (const auto& [name, value] : fields) {
            const TJobField* field = FindJobField(*op, name);
            if (field && field->Kind == TFieldKind::fkSwitch)
                named[name] = value != "false";
            else
                named[name] = value;
        }
        job.Operation = operation;
        job.Fields = named.dump();
    } else {
        job.Params = params;
        // Only the free text goes through this check; the line's fields of an operation were
        // already refused while parsing.
        if (!CheckOfficeParams(params, error)) {
            err << Program << ": " << error << "\n";
            return feUsage;
        }
    }
    std::vector<std::pair<std::string, std::string>> blobs;
    for (const auto& [name, path] : files) {
        if (!IsBareJobFileName(name))
            throw TUsage{"--file " + name + "=...: the name must be a bare file name"};
        std::error_code ec;
        const auto size = fs::file_size(path, ec);
        // The size is checked before reading, so a file over the limit is not loaded into memory.
        // A missing file sets ec and ends here too.
        if (ec || size > FleetMaxBlob) {
            err << Program << ": "
                << (ec ? "cannot read " + path + ": " + ec.message()
                       : path + " is larger than 16 MiB, the largest file a job may take")
                << "\n";
            return feSetup;
        }
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // file_size needs no right to read the file, so one without that right passes the check
        // above and is caught here: its failed open sets failbit.
        if (!in.good() && !in.eof()) {
            err << Program << ": cannot read " << path << "\n";
            return feSetup;
        }
        const std::string sha = BlobSha256(bytes);
        job.Files.push_back({name, sha, bytes.size()});
        blobs.emplace_back(sha, std::move(bytes));
    }
    // Stored before the lock and the connection are tried: if either fails, the job keeps its id
    // in the ledger and the message below tells how to take it up again.
    if (!office.Ledger->AddJob(job, targets, blobs, error)) {
        err << Program << ": " << error << "\n";
        return feSetup;
    }
    // Publish reads the bytes from the ledger, so these copies, up to 16 MiB for each file, can
    // go.
    blobs.clear();
    TSession session;
    if (int status = session.Open(office, factory, err); status != feOk) {
        err << Program << ": the job " << job.Id << " is in the ledger; run vartoki-fleet results " << job.Id
            << " --wait when the broker is back\n";
        return status;
    }
    TFleetOffice engine(office.Inventory, *office.Ledger, *session.Connection);
    out.flush();
    err << Program << ": job " << job.Id << " to " << targets.size() << " register"
        << (targets.size() == 1 ? "" : "s") << "\n";
    // The shops' retained status first, so offline shops are told apart from the start.
    std::string stepError;
    TFollow follow{office.Inventory, *office.Ledger, *session.Connection, engine, err};
    session.Connection->Step(
        0, [&](const TIncoming& message) { follow.Handle(message); }, stepError);
    // A fresh time, as connecting may have taken a while and the messages' expiry is the deadline
    // less this moment.
    engine.Send(job.Id, NowMs());
    if (common.NoWait) {
        session.Connection->Flush(30000);
        // The id alone goes to standard output, where a script can pick it up. The outcomes are
        // not waited for, hence feStillOpen even after a successful publish.
        out << job.Id << "\n";
        return feStillOpen;
    }
    const int status = follow.Run({job.Id}, WaitUntil(common, now, 0));
    session.Connection->Flush(10000);
    return Outcome(office, job.Id, common.Format, out, status);
}

// Serves three commands: results (neither flag), retry and cancel. Results without --wait only
// reads the ledger. Results with --wait and cancel follow the job over the broker, or through the
// ledger when another process holds the lock. Retry adds a new job, needs the connection itself,
// and follows that job instead of the old one.
int CommandResults(const std::vector<std::string>& args, TCommon& common, std::ostream& out,
                   std::ostream& err, const TConnectionFactory& factory, bool retry, bool cancel)
{
    std::string jobId, deadline;
    bool failed = false, notRun = false, wait = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!retry && arg == "--wait") {
            wait = true;
            // The time after a bare --wait is optional and is recognised by a leading digit. Ids
            // made by NewJobId begin with a digit as well, so the job is to be named before
            // --wait.
            if (i + 1 < args.size() && !args[i + 1].empty() &&
                std::isdigit(static_cast<unsigned char>(args[i + 1][0])))
                common.Wait = args[++i];
            continue;
        }
        if (TakeCommon(args, i, common)) {
            if (IsOption(arg, "wait")) wait = true;
            continue;
        }
        if (retry && arg == "--failed") {
            failed = true;
        } else if (retry && arg == "--not-run") {
            notRun = true;
        } else if (retry && IsOption(arg, "deadline")) {
            TakeValue(args, i, "deadline", deadline);
        } else if (arg.rfind("-", 0) == 0 && arg.size() > 1) {
            throw TUsage{"unknown option " + arg};
        } else if (jobId.empty()) {
            jobId = arg;
        } else {
            throw TUsage{"one job only, not \"" + arg + "\" as well"};
        }
    }
    if (jobId.empty()) throw TUsage{"needs the job's id (vartoki-fleet jobs lists them)"};
    TOffice office;
    if (int status = OpenOffice(common.Inventory, office, err); status != feOk) return status;
    TLedgerJob job;
    if (!office.Ledger->FindJob(jobId, job)) {
        err << Program << ": the ledger " << office.Inventory.Ledger << " has no job " << jobId
            << "; vartoki-fleet jobs lists the jobs it has\n";
        return feUsage;
    }
    const std::int64_t now = NowMs();
    std::string followed = jobId;
    if (retry) {
        // A plain retry means --failed. Cancelled registers are in neither group and are not
        // retried.
        if (!failed && !notRun) failed = true;
        std::vector<TTarget> targets;
        for (const TTargetRecord& r : office.Ledger->Targets(jobId))
            if ((failed && r.State == TTargetState::tsFailed) ||
                (notRun && r.State == TTargetState::tsNotRun))
                targets.push_back(r.Target);
        if (targets.empty()) {
            err << Program << ": the job " << jobId << " has no register " << (failed ? "that failed" : "")
                << (failed && notRun ? " or " : "") << (notRun ? "that did not run" : "")
                << "; nothing to retry\n";
            return feOk;
        }
        // The copy keeps the parameters, operation, title and files. The deadline is counted anew,
        // because the old one may have passed, and the cancel mark is cleared so that the retry
        // does not inherit a cancel.
        TLedgerJob again = job;
        again.RetryOf = jobId;
        again.CreatedMs = now;
        again.CancelAsked = false;
        again.DeadlineMs = now + static_cast<std::int64_t>(office.Inventory.DeadlineSeconds) * 1000;
        if (!deadline.empty() && !ParseDeadline(deadline, now, again.DeadlineMs))
            throw TUsage{"--deadline needs a time to come: 6h, 90m, 3600, or 2027-01-05T06:00:00Z"};
        std::string error;
        // Leaves room for the suffix: 58 characters, ".r" and up to three digits make 63, within
        // the 64 of an id. Retries of job A are A.r1, A.r2 and so on; retrying A.r1 gives A.r1.r1.
        const std::string base = jobId.substr(0, 58);
        for (int n = 1; n < 1000; ++n) {
            again.Id = base + ".r" + std::to_string(n);
            TLedgerJob existing;
            if (!office.Ledger->FindJob(again.Id, existing)) break;
        }
        // Files are in the ledger by SHA-256 already.
        if (!office.Ledger->AddJob(again, targets, {}, error)) {
            err << Program << ": " << error << "\n";
            return feSetup;
        }
        err << Program << ": job " << again.Id << " retries " << jobId << " on " << targets.size()
            << " register" << (targets.size() == 1 ? "" : "s") << "\n";
        followed = again.Id;
        wait = !common.NoWait;
    }
    if (cancel) wait = true;
    // A retry does not stop here: even with --no-wait it has to connect to publish.
    if (!wait && !retry) return Outcome(office, followed, common.Format, out, feOk);
    if (!retry && !TryLockOffice(office)) {
        // Another vartoki-fleet holds the connection: it sends the cancel and records the
        // results; this one follows the ledger.
        if (cancel) {
            office.Ledger->MarkCancelAsked(followed);
            err << Program << ": another vartoki-fleet is connected; it sends the cancel\n";
        }
        // The connected process finds the cancel mark in its Tick, about once a second, so the
        // registers need some time to answer. A cancel allows them a minute by default; results
        // with a bare --wait has no limit.
        const std::int64_t until = WaitUntil(common, now, cancel ? now + 60000 : 0);
        int status = feOk;
        while (!JobProgress(*office.Ledger, followed).Finished()) {
            if (interrupted || (until && NowMs() >= until)) {
                status = feStillOpen;
                break;
            }
            usleep(200 * 1000);
        }
        const int result = Outcome(office, followed, common.Format, out, status);
        // Cancelled registers make Outcome answer feNotAllDone, which is success for a cancel.
        // feStillOpen is passed on.
        return cancel && result == feNotAllDone ? feOk : result;
    }
    TSession session;
    if (int status = session.Open(office, factory, err); status != feOk) return status;
    TFleetOffice engine(office.Inventory, *office.Ledger, *session.Connection);
    TFollow follow{office.Inventory, *office.Ledger, *session.Connection, engine, err};
    std::string stepError;
    session.Connection->Step(
        0, [&](const TIncoming& message) { follow.Handle(message); }, stepError);
    if (retry) engine.Send(followed, now);
    if (cancel) engine.Cancel(followed, now);
    if (common.NoWait) {
        session.Connection->Flush(30000);
        out << followed << "\n";
        return feStillOpen;
    }
    int status = follow.Run({followed}, WaitUntil(common, now, cancel ? now + 60000 : 0));
    session.Connection->Flush(10000);
    // Run also answers feStillOpen on an interrupt, and the rest is marked cancelled then too.
    // Registers already final keep their state. Once the others are final as well, feOk lets
    // Outcome judge by the ledger.
    if (cancel && status == feStillOpen) {
        for (const TTargetRecord& r : office.Ledger->Targets(followed))
            if (!IsFinal(r.State)) office.Ledger->MarkCancelled(followed, r.Target, NowMs());
        err << Program
            << ": registers whose shop did not confirm are marked cancelled; a result that still "
               "comes is recorded\n";
        status = feOk;
    }
    status = Outcome(office, followed, common.Format, out, status);
    if (cancel && status == feNotAllDone) status = feOk;
    return status;
}

// Builds one register's text from the shop's status, for example "till2 running warn (drawer
// open)". Health may be a plain string with the reason beside it, or an object that holds both.
// The state is left out when it is "idle", and the reason when the mark is "ok", so a quiet
// register reads "till1 ok".
std::string HealthText(const json& reg)
{
    std::string text = reg.value("id", std::string("?"));
    const json health = reg.contains("health") ? reg["health"] : json();
    std::string mark, reason;
    if (health.is_string()) {
        mark = health.get<std::string>();
        if (reg.contains("reason") && reg["reason"].is_string()) reason = reg["reason"].get<std::string>();
    } else if (health.is_object()) {
        // Both keys are tried and the later one wins, so "state" overrides "health" when the
        // object has the two as strings.
        for (const char* key : {"health", "state"})
            if (health.contains(key) && health[key].is_string()) mark = health[key].get<std::string>();
        if (health.contains("reason") && health["reason"].is_string())
            reason = health["reason"].get<std::string>();
    }
    if (reg.contains("state") && reg["state"].is_string() && reg["state"] != "idle")
        text += " " + reg["state"].get<std::string>();
    if (!mark.empty()) text += " " + mark;
    if (!reason.empty() && mark != "ok") text += " (" + reason + ")";
    return text;
}

// Connects, listens for the shops' status messages, then prints one row for each shop of the
// inventory, in its order. Shops not heard from before the wait runs out still get a row, as
// unknown.
int CommandStatus(const std::vector<std::string>& args, TCommon& common, std::ostream& out, std::ostream& err,
                  const TConnectionFactory& factory)
{
    for (std::size_t i = 0; i < args.size(); ++i)
        if (!TakeCommon(args, i, common)) throw TUsage{"unknown argument " + args[i] + " of status"};
    TOffice office;
    if (int status = OpenOffice(common.Inventory, office, err); status != feOk) return status;
    TSession session;
    if (int status = session.Open(office, factory, err); status != feOk) return status;
    TFleetOffice engine(office.Inventory, *office.Ledger, *session.Connection);
    TFollow follow{office.Inventory, *office.Ledger, *session.Connection, engine, err};
    const std::int64_t now = NowMs();
    // The broker hands the retained status of every shop right after the subscription.
    const std::int64_t until = WaitUntil(common, now, now + 5000);
    std::set<std::string> heard;
    std::string error;
    while (heard.size() < office.Inventory.Shops.size() && NowMs() < until && !interrupted) {
        const bool alive = session.Connection->Step(
            100,
            [&](const TIncoming& message) {
                follow.Handle(message);
                // Handle passes the status to the engine but does not tell whose it was, so the
                // message is read a second time for the shop's name.
                TReadMessage read = ReadOfficeMessage(message.Topic, message.Payload);
                if (read.Status) heard.insert(read.Status->Shop);
            },
            error);
        if (!alive) {
            err << Program << ": " << error << "\n";
            return feBroker;
        }
    }
    std::map<std::string, TShopStatus> statuses;
    for (const TShopStatus& s : office.Ledger->ShopStatuses())
        statuses[s.Shop] = s;
    json list = json::array();
    std::size_t online = 0;
    if (common.Format == TOutputFormat::ofCsv) out << "shop,state,since,session_present,registers\n";
    if (common.Format == TOutputFormat::ofTable)
        out << "SHOP                  STATE    SINCE                 REGISTERS\n";
    for (const TShop& shop : office.Inventory.Shops) {
        auto it = statuses.find(shop.Id);
        // A status left in the ledger by an earlier run is not enough: the shop must also have
        // been heard from in this run, otherwise its row could show an old state as the present
        // one.
        const bool known = it != statuses.end() && heard.count(shop.Id);
        const std::string state = !known ? "unknown" : it->second.Online ? "online" : "offline";
        if (state == "online") ++online;
        const json message = known ? json::parse(it->second.Status, nullptr, false) : json();
        std::vector<std::string> regs;
        if (message.is_object() && message.contains("registers") && message["registers"].is_array())
            for (const json& reg : message["registers"])
                if (reg.is_object()) regs.push_back(HealthText(reg));
        std::string regText;
        for (const std::string& r : regs)
            regText += (regText.empty() ? "" : ", ") + r;
        const std::string since = known ? it->second.Since : "";
        if (common.Format == TOutputFormat::ofJson) {
            list.push_back(
                {{"shop", shop.Id},
                 {"state", state},
                 {"since", since.empty() ? json(nullptr) : json(since)},
                 {"session_present", known ? json(it->second.SessionPresent) : json(nullptr)},
                 {"registers", message.is_object() && message.contains("registers") ? message["registers"]
                                                                                    : json::array()}});
        } else if (common.Format == TOutputFormat::ofCsv) {
            out << shop.Id << "," << state << "," << since << ","
                << (known && it->second.SessionPresent ? "true" : "false") << ",\"" << regText << "\"\n";
        } else {
            std::string line = shop.Id;
            // Pads to 22 columns; an id of 22 characters or more gets one space after it instead,
            // so resize() does not cut it.
            line.resize(std::max<std::size_t>(22, shop.Id.size() + 1), ' ');
            std::string st = state;
            st.resize(9, ' ');
            std::string si = since.empty() ? "-" : since;
            si.resize(std::max<std::size_t>(22, si.size() + 1), ' ');
            out << line << st << si << (regText.empty() ? "-" : regText) << "\n";
        }
    }
    if (common.Format == TOutputFormat::ofJson)
        out << list.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
    if (common.Format == TOutputFormat::ofTable)
        out << online << " of " << office.Inventory.Shops.size() << " shops online\n";
    // Offline and unknown shops both count against feOk.
    return online == office.Inventory.Shops.size() ? feOk : feNotAllDone;
}

// Lists up to 50 jobs from the ledger alone, without the lock or the broker, so it works while
// another process is connected. The progress is counted anew for each job.
int CommandJobs(const std::vector<std::string>& args, TCommon& common, std::ostream& out, std::ostream& err)
{
    for (std::size_t i = 0; i < args.size(); ++i)
        if (!TakeCommon(args, i, common)) throw TUsage{"unknown argument " + args[i] + " of jobs"};
    TOffice office;
    if (int status = OpenOffice(common.Inventory, office, err); status != feOk) return status;
    json list = json::array();
    for (const TLedgerJob& job : office.Ledger->Jobs(50)) {
        const TProgress p = JobProgress(*office.Ledger, job.Id);
        if (common.Format == TOutputFormat::ofJson)
            list.push_back({{"job", job.Id},
                            {"created", IsoUtc(job.CreatedMs)},
                            {"title", job.Title},
                            {"params", job.Params},
                            {"progress", ProgressText(p)}});
        else
            out << job.Id << "  " << IsoUtc(job.CreatedMs) << "  " << job.Params << "  " << ProgressText(p)
                << "\n";
    }
    if (common.Format == TOutputFormat::ofJson) out << list.dump(2) << "\n";
    return feOk;
}

} // namespace

// Reads the common options in front of the command, then passes the rest to the command's
// function. The inventory path starts from the environment, or from the default when the variable
// is unset or empty, and --inventory replaces it. The first argument without a leading dash is the
// command.
int RunFleetTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                 const TConnectionFactory& connect)
{
    TCommon common;
    const char* fromEnvironment = std::getenv("VARTOKI_FLEET_INVENTORY");
    common.Inventory =
        fromEnvironment && *fromEnvironment ? fromEnvironment : "/etc/vartoki-fleet/inventory.ini";
    try {
        std::size_t i = 0;
        for (; i < args.size(); ++i) {
            const std::string& arg = args[i];
            if (arg == "-h" || arg == "--help") {
                out << HelpText();
                return feOk;
            }
            if (arg == "-V" || arg == "--version") {
                out << Program << " " << ProgramVersion << "\n";
                return feOk;
            }
            if (arg.rfind("-", 0) != 0) break;
            if (!TakeCommon(args, i, common)) throw TUsage{"unknown option " + arg};
        }
        if (i >= args.size()) throw TUsage{"needs a command: run, status, results, retry, cancel or jobs"};
        const std::string command = args[i];
        const std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
        // Help is looked for among all the command's arguments before the command runs, so it is
        // given even when the others are wrong or there is no inventory.
        for (const std::string& arg : rest)
            if (arg == "-h" || arg == "--help") {
                out << HelpText();
                return feOk;
            }
        if (command == "run") return CommandRun(rest, common, out, err, connect);
        if (command == "status") return CommandStatus(rest, common, out, err, connect);
        if (command == "results") return CommandResults(rest, common, out, err, connect, false, false);
        if (command == "retry") return CommandResults(rest, common, out, err, connect, true, false);
        if (command == "cancel") return CommandResults(rest, common, out, err, connect, false, true);
        if (command == "jobs") return CommandJobs(rest, common, out, err);
        throw TUsage{"unknown command " + command + " (run, status, results, retry, cancel, jobs)"};
    } catch (const TUsage& usage) {
        err << UsageErrorText(Program, usage.Error);
        return feUsage;
    }
}

// Just sets the flag, which the waiting loops poll between their steps. The command then ends by
// its normal way out, with its message and status, and the lock is released. The flag is not
// cleared again, so it holds for the rest of the process.
void InterruptFleetTool()
{
    interrupted = true;
}

} // namespace vartoki
