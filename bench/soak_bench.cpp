// Fault soak: many jobs of every operation against the in-process register on
// the virtual clock, each with a random mix of line faults. Every job must end
// within its time bound with a code its faults can explain; a data file read
// must hold complete lines only; a send must never leave in the register a
// record the job did not report as sent. Prints the outcomes by fault class.
//
// soak_bench [JOBS_PER_OPERATION [SEED]]   (default 1000, 1)

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "base/Display.h"
#include "jobcontrol/RunDriver.h"
#include "jobstate/JobContext.h"
#include "sim/SimBackend.h"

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
    bool CountsStored;    // the send file's records are looked for in the register afterwards
};

constexpr const char* TableSendFile = "send.txt";
constexpr const char* RamSendFile = "ram.txt";
constexpr const char* MixedSendFile = "mixed.txt";

const TOperation Operations[] = {
    {"status", "/XS/P1/p+", false, nullptr, false},
    {"report", "/XJ/P1/J01/R1-1/p+/Y3", false, nullptr, false},
    {"power-off", "/XO/P1/p+", false, nullptr, false},
    {"standard parameters", "/XF/P1/F%s/p+", true, nullptr, false},
    {"fiscal memory read", "/XP/P1/M1/F%s", true, nullptr, false},
    {"table read", "/XU/P1/T12/AAB/F%s/p+", true, nullptr, false},
    {"table send", "/XD/P1/T1F/AAB/F%s/r4/p+", false, TableSendFile, true},
    {"RAM area read", "/XU/P1/TC0/F%s/p+", true, nullptr, false},
    {"RAM area send", "/XD/P1/TC0/F%s/p+", false, RamSendFile, false},
    {"mixed file read", "/XU/P1/T92/AAB/F%s/p+", true, nullptr, false},
    {"mixed file send", "/XD/P1/T92/AAB/F%s/p+", false, MixedSendFile, false},
};

// Keys the send file uses; the demonstration data has none of them.
constexpr int FirstSentKey = 900001;
constexpr int SentRecords = 20;

TJobContext* NewJob(TKSVDisplay& display, IClock& clock)
{
    auto* job = new TJobContext(display, clock);
    job->PortOpener = [&clock](const std::string& device, TPortError& error) {
        return OpenSimBackend(device, clock, error);
    };
    return job;
}

struct TOutcome {
    std::int32_t Code = 0;
    std::int64_t ElapsedMs = 0;
    std::int32_t Sent = -1; // WYS, -1 when not reported
};

TOutcome Run(const std::string& params, const std::string& port)
{
    TNullDisplay display;
    TVirtualClock clock;
    std::unique_ptr<TJobContext> job(NewJob(display, clock));
    TOutcome outcome;
    std::string message;
    display.BeginRun();
    RunJob(*job, params, outcome.Code, message, NoPortHandle, port);
    outcome.ElapsedMs = clock.Now();
    const std::string items = job->RunLog.ResultText.Str();
    auto at = items.find("WYS=");
    if (at != std::string::npos) outcome.Sent = std::stoi(items.substr(at + 4));
    return outcome;
}

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Records of the send file now in the register's file 1F (read back on a good line).
int SentKeysStored()
{
    const std::filesystem::path readBack = "readback.txt";
    std::string params = "/XU/P1/T1F/AAB/F" + readBack.string() + "/*";
    if (Run(params, "sim").Code != 0) return -1;
    std::ifstream in(readBack, std::ios::binary);
    int stored = 0;
    for (std::string line; std::getline(in, line);) {
        const int key = std::atoi(line.c_str()); // the first column: group A's number
        if (key >= FirstSentKey && key < FirstSentKey + SentRecords) ++stored;
    }
    return stored;
}

} // namespace

int main(int argc, char** argv)
{
    const int jobs = argc > 1 ? std::stoi(argv[1]) : 1000;
    std::mt19937 random(argc > 2 ? static_cast<unsigned>(std::stoul(argv[2])) : 1u);
    const auto dir = std::filesystem::temp_directory_path() / ("vartoki-soak-" + std::to_string(random()));
    std::filesystem::create_directories(dir);
    // /F takes no "/": the files are named relative to the soak's own folder.
    const auto home = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    const std::filesystem::path dataFile = "data.txt";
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

    // outcomes[operation][fault class][code] = count
    std::map<std::string, std::map<std::string, std::map<std::int32_t, int>>> outcomes;
    int failures = 0;
    std::int64_t longest = 0;
    for (const TOperation& op : Operations) {
        for (int n = 0; n < jobs; ++n) {
            ResetSimRegisters();
            // One or two faults at once.
            std::vector<const TFault*> mix{&Faults()[random() % Faults().size()]};
            if (random() % 3 == 0) {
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
            std::filesystem::remove(dataFile);
            char params[512];
            std::snprintf(params, sizeof params, op.Params, op.SendFile ? op.SendFile : dataFile.c_str());
            const TOutcome outcome = Run(params, "sim:" + options);
            // The register's status codes (01xx-09xx) come from the register, not the line.
            const bool explained =
                allowed.count(outcome.Code) != 0 || (outcome.Code > 0 && outcome.Code < 0x1000);
            std::string problem;
            if (!explained) problem = "unexpected code";
            if (outcome.ElapsedMs > JobBoundMs) problem = "over the time bound";
            longest = std::max(longest, outcome.ElapsedMs);
            if (op.Reads && std::filesystem::exists(dataFile)) {
                const std::string text = ReadFile(dataFile);
                if (!text.empty() && text.compare(text.size() - 2, 2, "\r\n") != 0)
                    problem = "incomplete line";
            }
            if (op.CountsStored) {
                const int stored = SentKeysStored();
                if (stored < 0 || stored > std::max(outcome.Sent, 0))
                    problem = "records stored but not reported";
            }
            if (!problem.empty()) {
                ++failures;
                std::printf("FAIL %-20s %-28s %04X %8lld ms: %s (sim:%s)\n", op.Name, faultClass.c_str(),
                            static_cast<unsigned>(outcome.Code) & 0xFFFF,
                            static_cast<long long>(outcome.ElapsedMs), problem.c_str(), options.c_str());
            }
            ++outcomes[op.Name][faultClass][outcome.Code];
        }
    }

    std::printf("\n%-20s %-24s outcomes (code x jobs)\n", "operation", "fault class");
    for (const auto& [op, byFault] : outcomes) {
        for (const auto& [fault, byCode] : byFault) {
            std::printf("%-20s %-24s", op.c_str(), fault.c_str());
            for (const auto& [code, count] : byCode)
                std::printf(" %04Xx%d", static_cast<unsigned>(code) & 0xFFFF, count);
            std::printf("\n");
        }
    }
    std::printf("\n%d jobs per operation, longest %.1f s of virtual time (bound %.0f s), %d failures\n", jobs,
                longest / 1000.0, JobBoundMs / 1000.0, failures);
    std::filesystem::current_path(home);
    std::filesystem::remove_all(dir);
    return failures == 0 ? 0 : 1;
}
