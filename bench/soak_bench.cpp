// Fault soak: many jobs of every operation against the in-process register on
// the virtual clock, each with a random mix of line faults, and a part of them
// over RFC 2217 against vartoki-ecr-sim on the real clock. Every job must end
// within its time bound with a code its faults can explain. A read that
// succeeds must write exactly what a fault-free read writes; a read that fails
// must leave the former data file as it was, or the whole lines that came. A
// send must never leave in the register a record the job did not report as
// sent, and one that succeeds must have stored every record it sent (table
// records, RAM records, articles). Prints the outcomes by fault class.
//
// soak_bench [JOBS_PER_OPERATION [SEED [NETWORK_JOBS_PER_OPERATION]]]
//   (default 1000, a random seed (printed), 3; the network part needs
//   vartoki-ecr-sim beside the build's bench folder or in $VARTOKI_BIN)
// soak_bench --replay OPERATION OPTIONS [--network]
//   runs one job again, as the slowest job's line at the end gives it

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vartoki/base/Clock.h>
#include <vartoki/base/Display.h>
#include <vartoki/jobcontrol/RunDriver.h>
#include <vartoki/jobstate/JobContext.h>
#include <vartoki/sim/line/SimBackend.h>

using namespace vartoki;

namespace {

// Virtual time one job may take whatever its faults: the longest chain of the
// protocol's time-outs and repetitions, with the status attempts after it.
constexpr std::int64_t JobBoundMs = 15 * 60 * 1000;

struct TFault {
    const char* Class; // the row of the table
    std::string (*Option)(std::mt19937& random);
    std::set<std::int32_t> Codes; // codes it may cause besides 0000
};

std::string Fixed(const char* text)
{
    return text;
}
int Upto(std::mt19937& random, int high)
{
    return std::uniform_int_distribution<int>(1, high)(random);
}

const std::vector<TFault>& Faults()
{
    static const std::vector<TFault> faults = {
        {"none", [](std::mt19937&) { return Fixed(""); }, {}},
        {"no DSR", [](std::mt19937&) { return Fixed("nodsr"); }, {0x1001}},
        {"selection ignored", [](std::mt19937&) { return Fixed("ignore-select"); }, {0x1002}},
        {"selection NAKs",
         [](std::mt19937& r) { return "nak-select=" + std::to_string(Upto(r, 12)); },
         {0x1002, 0x2300}},
        {"every message NAKed", [](std::mt19937&) { return Fixed("nak-all"); }, {0x2300}},
        {"silence (no paper)",
         [](std::mt19937& r) { return "no-ack=" + std::to_string(Upto(r, 6) - 1); },
         {0x2301, 0x2300, 0x1002}},
        {"bad check sum",
         [](std::mt19937& r) { return "bad-checksum=" + std::to_string(Upto(r, 4)); },
         {0x2300}},
        {"EOT refusal", [](std::mt19937& r) { return "eot=" + std::to_string(Upto(r, 4)); }, {0x2000}},
        {"EOT instead of ENQ", [](std::mt19937&) { return Fixed("eot-after-ack"); }, {0x2000}},
        {"EOT instead of answer", [](std::mt19937&) { return Fixed("eot-after-enq"); }, {0x2000}},
        {"no ENQ", [](std::mt19937&) { return Fixed("no-enq"); }, {0x2300}},
        {"silent after ENQ", [](std::mt19937&) { return Fixed("silent-after-enq"); }, {0x2300}},
        {"ENQ twice", [](std::mt19937&) { return Fixed("enq-twice"); }, {0x2300}},
        {"dead line / DSR drop",
         [](std::mt19937& r) { return "hangup=" + std::to_string(Upto(r, 400) - 1); },
         {0x1001, 0x1002, 0x2300, 0x2301, 0x2000}},
        {"slow register",
         [](std::mt19937& r) { return "delay=" + std::to_string(Upto(r, 3000)); },
         {0x1002, 0x2300, 0x2000}},
    };
    return faults;
}

struct TOperation {
    const char* Name;
    const char* Params;   // %s: the data file
    bool Reads;           // writes a data file
    const char* SendFile; // the file it sends, null for none
    const char* ReadBack; // for a send: the read that shows what the register holds
};

constexpr const char* TableSendFile = "send.txt";
constexpr const char* RamSendFile = "ram.txt";
constexpr const char* MixedSendFile = "mixed.txt";
constexpr const char* ReadBackFile = "readback.txt";
constexpr const char* StateFile = "register-state.txt";

const TOperation Operations[] = {
    {"status", "/XS/P1/p+", false, nullptr, nullptr},
    {"report", "/XJ/P1/J01/R1-1/p+/Y3", false, nullptr, nullptr},
    {"power-off", "/XO/P1/p+", false, nullptr, nullptr},
    {"standard parameters", "/XF/P1/F%s/p+", true, nullptr, nullptr},
    {"fiscal memory read", "/XP/P1/M1/F%s", true, nullptr, nullptr},
    {"table read", "/XU/P1/T12/AAB/F%s/p+", true, nullptr, nullptr},
    {"table send", "/XD/P1/T1F/AAB/F%s/r4/p+", false, TableSendFile, "/XU/P1/T1F/AAB/F%s/*"},
    {"RAM area read", "/XU/P1/TC0/F%s/p+", true, nullptr, nullptr},
    {"RAM area send", "/XD/P1/TC0/F%s/p+", false, RamSendFile, "/XU/P1/TC0/F%s/*"},
    {"mixed file read", "/XU/P1/T92/AAB/F%s/p+", true, nullptr, nullptr},
    {"mixed file send", "/XD/P1/T92/AAB/F%s/p+", false, MixedSendFile, "/XU/P1/T92/AAB/F%s/*"},
};

// Faults that cost no long waits: the part of the soak on the real clock uses these.
const std::set<std::string> NetworkFaults = {"none",        "selection NAKs",     "bad check sum",
                                             "EOT refusal", "EOT instead of ENQ", "EOT instead of answer",
                                             "ENQ twice"};

// Keys the send file uses; the demonstration data has none of them.
constexpr int FirstSentKey = 900001;
constexpr int SentRecords = 20;

// What a read found in place before the job: it must survive a failed read.
constexpr const char* OldContent = "STARY PLIK 1\r\nSTARY PLIK 2\r\n";

struct TOutcome {
    std::int32_t Code = 0;
    std::int64_t ElapsedMs = 0;
    std::int32_t Sent = -1; // WYS, -1 when not reported
};

// One job on port: the in-process register on the virtual clock, or any other port on the real clock.
TOutcome Run(const std::string& params, const std::string& port)
{
    TNullDisplay display;
    TVirtualClock virtualClock;
    const bool inProcess = port.rfind("sim", 0) == 0;
    IClock& clock = inProcess ? static_cast<IClock&>(virtualClock) : TRealClock::Instance();
    TJobContext job(display, clock);
    if (inProcess) {
        job.PortOpener = [&clock](const std::string& device, TPortError& error) {
            return OpenSimBackend(device, clock, error);
        };
    }
    TOutcome outcome;
    std::string message;
    display.BeginRun();
    const std::int32_t start = clock.TickCount();
    RunJob(job, params, outcome.Code, message, NoPortHandle, port);
    outcome.ElapsedMs = static_cast<std::int32_t>(clock.TickCount() - start);
    const std::string items = job.RunLog.ResultText.Str();
    auto at = items.find("WYS=");
    if (at != std::string::npos) outcome.Sent = std::stoi(items.substr(at + 4));
    return outcome;
}

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> LinesOf(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The register's content that a send should have changed, read back on a good line (empty when the read
// fails).
std::string ReadBack(const TOperation& op, const std::string& port)
{
    char params[256];
    std::snprintf(params, sizeof params, op.ReadBack, ReadBackFile);
    std::filesystem::remove(ReadBackFile);
    if (Run(params, port).Code != 0) return {};
    return ReadFile(ReadBackFile);
}

// Records of the table send file in a read-back of file 1F.
int SentKeysIn(const std::string& readBack)
{
    std::istringstream in(readBack);
    int stored = 0;
    for (std::string line; std::getline(in, line);) {
        const int key = std::atoi(line.c_str()); // the first column: group A's number
        if (key >= FirstSentKey && key < FirstSentKey + SentRecords) ++stored;
    }
    return stored;
}

// Lines of the send file missing from the read-back.
int LinesMissing(const std::string& sendFile, const std::string& readBack)
{
    int missing = 0;
    for (const std::string& line : LinesOf(sendFile))
        if (readBack.find(line) == std::string::npos) ++missing;
    return missing;
}

// What the send rules find wrong, empty when nothing.
std::string CheckSend(const TOperation& op, const TOutcome& outcome, const std::string& port)
{
    const std::string readBack = ReadBack(op, port);
    if (readBack.empty()) return "the read-back failed";
    if (op.SendFile == TableSendFile) {
        const int stored = SentKeysIn(readBack);
        if (stored > std::max(outcome.Sent, 0)) return "records stored but not reported";
        if (outcome.Code == 0 && stored != SentRecords)
            return "0000 but " + std::to_string(stored) + " of " + std::to_string(SentRecords) +
                   " records stored";
        return {};
    }
    if (outcome.Code == 0) {
        const int missing = LinesMissing(op.SendFile, readBack);
        if (missing != 0)
            return "0000 but " + std::to_string(missing) + " lines sent are not in the register";
    }
    return {};
}

// What the read rules find wrong, empty when nothing.
std::string CheckRead(const TOutcome& outcome, const std::string& text, const std::string& reference)
{
    if (outcome.Code == 0)
        return text == reference ? std::string() : "0000 but the file differs from a fault-free read";
    if (text == OldContent) return {};
    // Lines that came before the failure are kept, whole, as they came.
    if (!text.empty() && text.size() <= reference.size() && reference.compare(0, text.size(), text) == 0 &&
        text.compare(text.size() - 2, 2, "\r\n") == 0)
        return {};
    return text.empty() ? "the former file was emptied" : "the former file is lost to a damaged one";
}

// vartoki-ecr-sim as a child: started with the fault options, its port read from its first line.
class TSimServer {
  public:
    // options: the faults; state: the register's state file, kept from one server to the next.
    TSimServer(const std::string& program, const std::string& options, const std::string& state)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        std::string listen = "127.0.0.1:0";
        std::string opts = options;
        std::string statePath = state;
        pid = ::fork();
        if (pid == 0) {
            ::dup2(fds[1], STDERR_FILENO);
            char* argv[] = {const_cast<char*>(program.c_str()),
                            const_cast<char*>("--listen"),
                            listen.data(),
                            const_cast<char*>("--options"),
                            opts.data(),
                            const_cast<char*>("--state"),
                            statePath.data(),
                            nullptr};
            ::execv(program.c_str(), argv);
            ::_exit(127);
        }
        ::close(fds[1]);
        out = fds[0];
        std::string line;
        pollfd p{out, POLLIN, 0};
        char c = 0;
        while (::poll(&p, 1, 5000) > 0 && ::read(out, &c, 1) == 1 && c != '\n')
            line += c;
        const auto colon = line.rfind(':');
        if (line.find("listening on") != std::string::npos && colon != std::string::npos)
            port = std::atoi(line.c_str() + colon + 1);
    }
    ~TSimServer()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (out >= 0) ::close(out);
    }
    int Port() const { return port; }
    // SIGTERM and its exit status (-1 when it did not end within 5 s).
    int Stop()
    {
        if (pid <= 0) return -1;
        ::kill(pid, SIGTERM);
        for (int i = 0; i < 500; ++i) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            ::usleep(10'000);
        }
        return -1;
    }

  private:
    pid_t pid = -1;
    int out = -1;
    int port = 0;
};

std::string SimServerProgram(const char* argv0)
{
    if (const char* bin = std::getenv("VARTOKI_BIN")) return std::string(bin) + "/vartoki-ecr-sim";
    const auto beside =
        std::filesystem::absolute(argv0).parent_path().parent_path() / "src/frontends/vartoki-ecr-sim";
    return beside.string();
}

// The files the sends send, in the soak's folder.
void WriteSendFiles()
{
    std::ofstream out(TableSendFile, std::ios::binary);
    for (int i = 0; i < SentRecords; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "%6d,01,02,03,04,05,\r\n", FirstSentKey + i);
        out << line;
    }
    std::ofstream ram(RamSendFile, std::ios::binary);
    for (int record = 1; record <= 32; record += 7) {
        char line[8];
        std::snprintf(line, sizeof line, "%03d,", record);
        ram << line << std::string(64, 'A') << ",\r\n";
    }
    std::ofstream mixed(MixedSendFile, std::ios::binary);
    mixed << " 5901234000017,01,00,000000,0000A1,  120,Chleb zytni     ,krojony, 500 g  ,"
             "Piekarnia Kosow ,         250,         4.20,\r\n";
}

const std::filesystem::path DataFile = "data.txt";

// What a read of op writes on a good line; empty when that read fails.
std::string Reference(const TOperation& op)
{
    ResetSimRegisters();
    std::filesystem::remove(DataFile);
    char params[512];
    std::snprintf(params, sizeof params, op.Params, DataFile.c_str());
    if (Run(params, "sim").Code != 0) return {};
    return ReadFile(DataFile);
}

struct TJob {
    TOutcome Outcome;
    std::string Port;
    std::string Problem; // a broken rule; empty when none
    bool Started = true; // false: vartoki-ecr-sim did not start
};

// One job of op with the fault options, checked by the rules; allowed: the codes its faults explain
// (empty: any).
TJob RunChecked(const TOperation& op, const std::string& options, bool network, const std::string& server,
                const std::set<std::int32_t>& allowed, const std::string& reference)
{
    TJob job;
    ResetSimRegisters();
    if (op.Reads) std::ofstream(DataFile, std::ios::binary | std::ios::trunc) << OldContent;
    char params[512];
    std::snprintf(params, sizeof params, op.Params, op.SendFile ? op.SendFile : DataFile.c_str());
    std::unique_ptr<TSimServer> sim;
    job.Port = "sim:" + options;
    if (network) {
        std::filesystem::remove(StateFile); // a fresh register
        sim = std::make_unique<TSimServer>(server, options, StateFile);
        if (sim->Port() == 0) {
            job.Started = false;
            job.Problem = "vartoki-ecr-sim does not start (sim:" + options + ")";
            return job;
        }
        job.Port = "rfc2217:127.0.0.1:" + std::to_string(sim->Port());
    }
    const TOutcome outcome = Run(params, job.Port);
    job.Outcome = outcome;
    std::string& problem = job.Problem;
    if (!allowed.empty() && allowed.count(outcome.Code) == 0) problem = "unexpected code";
    if (outcome.ElapsedMs > JobBoundMs) problem = "over the time bound";
    if (op.Reads && problem.empty()) problem = CheckRead(outcome, ReadFile(DataFile), reference);
    if (sim) {
        const int status = sim->Stop();
        if (status != 0 && problem.empty())
            problem = "vartoki-ecr-sim ended with status " + std::to_string(status);
        sim.reset();
    }
    // The read-back goes to the same register on a good line: over the network, a server
    // without faults on the state the first one left.
    if (op.SendFile && problem.empty()) {
        std::string readPort = "sim";
        if (network) {
            sim = std::make_unique<TSimServer>(server, "", StateFile);
            readPort = "rfc2217:127.0.0.1:" + std::to_string(sim->Port());
        }
        problem = CheckSend(op, outcome, readPort);
        if (sim && sim->Stop() != 0 && problem.empty()) problem = "vartoki-ecr-sim did not end cleanly";
        sim.reset();
    }
    return job;
}

// A word of the shell that stands for text.
std::string Quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The soak's folder, made the working directory: /F takes no "/", so the files are named relative to it.
std::filesystem::path EnterFolder()
{
    const auto dir = std::filesystem::temp_directory_path() / ("vartoki-soak-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    WriteSendFiles();
    return dir;
}

// --replay OPERATION OPTIONS [--network]: the one job, its code, time and the rules' finding.
int Replay(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: soak_bench --replay OPERATION OPTIONS [--network]\n");
        return 2;
    }
    const std::string name = argv[2];
    const std::string options = argv[3];
    const bool network = argc > 4 && std::string(argv[4]) == "--network";
    const TOperation* op = nullptr;
    for (const TOperation& candidate : Operations)
        if (name == candidate.Name) op = &candidate;
    if (!op) {
        std::fprintf(stderr, "soak_bench: no operation \"%s\"\n", name.c_str());
        return 2;
    }
    const std::string server = SimServerProgram(argv[0]);
    if (network && ::access(server.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "soak_bench: no %s for a job over RFC 2217\n", server.c_str());
        return 2;
    }
    const auto home = std::filesystem::current_path();
    const auto dir = EnterFolder();
    const std::string reference = op->Reads ? Reference(*op) : std::string();
    const TJob job = RunChecked(*op, options, network, server, {}, reference);
    std::printf("replay: %s, options %s%s: %04X after %lld ms%s%s\n", op->Name, Quoted(options).c_str(),
                network ? " over RFC 2217" : "", static_cast<unsigned>(job.Outcome.Code) & 0xFFFF,
                static_cast<long long>(job.Outcome.ElapsedMs), job.Problem.empty() ? "" : ": FAIL ",
                job.Problem.c_str());
    std::filesystem::current_path(home);
    std::filesystem::remove_all(dir);
    return job.Problem.empty() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "--replay") return Replay(argc, argv);
    const int jobs = argc > 1 ? std::stoi(argv[1]) : 1000;
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::stoul(argv[2])) : std::random_device()();
    const int networkJobs = argc > 3 ? std::stoi(argv[3]) : 3;
    std::printf("soak_bench: seed %u (replay: soak_bench %d %u %d)\n", seed, jobs, seed, networkJobs);
    std::fflush(stdout);
    std::mt19937 random(seed);
    const std::string server = SimServerProgram(argv[0]);
    const bool haveServer = networkJobs > 0 && ::access(server.c_str(), X_OK) == 0;
    if (networkJobs > 0 && !haveServer)
        std::printf("no %s: the part over RFC 2217 is left out\n", server.c_str());
    const auto home = std::filesystem::current_path();
    const auto dir = EnterFolder();

    // What each read writes on a good line.
    std::map<std::string, std::string> reference;
    for (const TOperation& op : Operations) {
        if (!op.Reads) continue;
        reference[op.Name] = Reference(op);
        if (reference[op.Name].empty()) {
            std::printf("FAIL %s: the fault-free read fails\n", op.Name);
            return 1;
        }
    }

    // outcomes[operation][fault class][code] = count
    std::map<std::string, std::map<std::string, std::map<std::int32_t, int>>> outcomes;
    int failures = 0;
    int networkRun = 0;
    TJob longest;
    const TOperation* longestOp = nullptr;
    std::string longestClass;
    std::string longestOptions;
    bool longestNetwork = false;
    for (const TOperation& op : Operations) {
        const int total = jobs + (haveServer ? networkJobs : 0);
        for (int n = 0; n < total; ++n) {
            const bool network = n >= jobs;
            ResetSimRegisters();
            // One or two faults at once (over the network one of the quick ones).
            std::vector<const TFault*> mix;
            do {
                mix.assign({&Faults()[random() % Faults().size()]});
            } while (network && NetworkFaults.count(mix.front()->Class) == 0);
            if (!network && random() % 3 == 0) {
                const TFault* second = &Faults()[random() % Faults().size()];
                if (second != mix.front()) mix.push_back(second); // an option is given once
            }
            std::string options;
            std::set<std::int32_t> allowed{0};
            std::string faultClass;
            for (const TFault* f : mix) {
                std::string option = f->Option(random);
                if (!option.empty()) options += (options.empty() ? "" : ",") + option;
                allowed.insert(f->Codes.begin(), f->Codes.end());
                faultClass += (faultClass.empty() ? "" : " + ") + std::string(f->Class);
            }
            if (mix.size() == 2) faultClass = "two faults";
            if (network) faultClass = "RFC 2217: " + faultClass;
            const TJob job = RunChecked(op, options, network, server, allowed, reference[op.Name]);
            if (!job.Started) {
                std::printf("FAIL %s\n", job.Problem.c_str());
                ++failures;
                continue;
            }
            if (network) ++networkRun;
            const TOutcome& outcome = job.Outcome;
            if (outcome.ElapsedMs > longest.Outcome.ElapsedMs || longestOp == nullptr) {
                longest = job;
                longestOp = &op;
                longestClass = faultClass;
                longestOptions = options;
                longestNetwork = network;
            }
            if (!job.Problem.empty()) {
                ++failures;
                std::printf("FAIL %-20s %-28s %04X %8lld ms: %s (%s)\n", op.Name, faultClass.c_str(),
                            static_cast<unsigned>(outcome.Code) & 0xFFFF,
                            static_cast<long long>(outcome.ElapsedMs), job.Problem.c_str(), job.Port.c_str());
                std::printf("  replay: %s --replay %s %s%s\n", argv[0], Quoted(op.Name).c_str(),
                            Quoted(options).c_str(), network ? " --network" : "");
            }
            ++outcomes[op.Name][faultClass][outcome.Code];
        }
    }

    std::printf("\n%-20s %-36s outcomes (code x jobs)\n", "operation", "fault class");
    for (const auto& [op, byFault] : outcomes) {
        for (const auto& [fault, byCode] : byFault) {
            std::printf("%-20s %-36s", op.c_str(), fault.c_str());
            for (const auto& [code, count] : byCode)
                std::printf(" %04Xx%d", static_cast<unsigned>(code) & 0xFFFF, count);
            std::printf("\n");
        }
    }
    std::printf("\n%d jobs per operation in process, %d over RFC 2217, longest %.1f s (bound %.0f s), "
                "%d failures, seed %u\n",
                jobs, networkRun, longest.Outcome.ElapsedMs / 1000.0, JobBoundMs / 1000.0, failures, seed);
    if (longestOp) {
        // The slowest job names itself, so that it can be run alone.
        std::printf("slowest: %s, %s (%s%s), %04X after %lld ms\n", longestOp->Name, longestClass.c_str(),
                    longestOptions.empty() ? "no options" : longestOptions.c_str(),
                    longestNetwork ? ", over RFC 2217" : "",
                    static_cast<unsigned>(longest.Outcome.Code) & 0xFFFF,
                    static_cast<long long>(longest.Outcome.ElapsedMs));
        std::printf("  replay: %s --replay %s %s%s\n", argv[0], Quoted(longestOp->Name).c_str(),
                    Quoted(longestOptions).c_str(), longestNetwork ? " --network" : "");
    }
    std::filesystem::current_path(home);
    std::filesystem::remove_all(dir);
    return failures == 0 ? 0 : 1;
}
