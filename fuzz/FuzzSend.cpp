// The send paths (table, RAM area, mixed file) under a register that answers
// every write with fuzzed bytes, on the virtual clock. Input: the register's
// answers separated by FF bytes; the first byte picks the send. With /p+ a
// silent register ends the send (without it, the block is repeated until the
// operator stops, as for a register out of paper).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "support/ScriptedRegister.h"
#include <vartoki/base/Clock.h>
#include <vartoki/base/Display.h>
#include <vartoki/jobcontrol/RunDriver.h>
#include <vartoki/jobstate/JobContext.h>

namespace {

struct TSend {
    const char* Params; // %s: the data file, "/" written as "\"
    const char* Name;
    int Records; // what a whole send reports (WYS)
};

const TSend Sends[] = {
    {"/XD/P1/T1F/AAB/F%s/p+/*", "table.txt", 6},
    {"/XD/P1/TC0/F%s/p+/*", "ram.txt", 5},
    {"/XD/P1/T92/AAB/F%s/p+/*", "mixed.txt", 6}, // the article's line is six records
};

constexpr std::int64_t JobBoundMs = 15 * 60 * 1000;

std::string Folder()
{
    return std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/vartoki-fuzz-send-" +
           std::to_string(getpid()) + "-";
}

// The files to send, made once.
void WriteFiles(const std::string& base)
{
    std::ofstream table(base + Sends[0].Name, std::ios::binary);
    for (int i = 0; i < Sends[0].Records; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "%6d,01,02,03,04,05,\r\n", 900001 + i);
        table << line;
    }
    std::ofstream ram(base + Sends[1].Name, std::ios::binary);
    for (int record = 1; record <= 29; record += 7) {
        char line[8];
        std::snprintf(line, sizeof line, "%03d,", record);
        ram << line << std::string(64, 'A') << ",\r\n";
    }
    std::ofstream mixed(base + Sends[2].Name, std::ios::binary);
    mixed << " 5901234000017,01,00,000000,0000A1,  120,Chleb zytni     ,krojony, 500 g  ,"
             "Piekarnia Kosow ,         250,         4.20,\r\n";
}

// The files go when the program ends: libFuzzer and the corpus replay both end with exit.
void RemoveFiles()
{
    for (const TSend& send : Sends)
        std::remove((Folder() + send.Name).c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vartoki;
    if (size < 1 || size > 8192) return 0;
    static const std::string base = [] {
        std::string b = Folder();
        WriteFiles(b);
        std::atexit(RemoveFiles);
        return b;
    }();
    const TSend& send = Sends[data[0] % std::size(Sends)];
    std::string path = base + send.Name;
    for (char& c : path)
        if (c == '/') c = '\\';
    char params[512];
    std::snprintf(params, sizeof params, send.Params, path.c_str());

    TNullDisplay display;
    TVirtualClock clock;
    TJobContext job(display, clock);
    vartoki::testing::TScriptedRegister reg(clock);
    reg.ThenPieces(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    job.PortOpener = reg.Opener();
    std::int32_t code = 0;
    std::string message;
    RunJob(job, params, code, message, NoPortHandle, "");
    if (clock.Now() > JobBoundMs) {
        std::fprintf(stderr, "%s took %lld ms\n", params, static_cast<long long>(clock.Now()));
        __builtin_trap();
    }
    // Never more records reported sent than the file holds.
    const std::string items = job.RunLog.ResultText.Str();
    const auto at = items.find("WYS=");
    if (at != std::string::npos && std::atoi(items.c_str() + at + 4) > send.Records) {
        std::fprintf(stderr, "%s: %s\n", params, items.c_str());
        __builtin_trap();
    }
    return 0;
}
