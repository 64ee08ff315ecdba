// Sending and reading file 31 (articles, all groups) through the in-process
// register at 115200 baud: how close the real clock comes to the protocol's
// own lower bound, what it costs in CPU, and how much memory it takes.
//
// The virtual run gives the bound: the waits the protocol prescribes, the wire
// time of every byte and the register's reaction times. The real run does the
// same on the monotonic clock with byte pacing. Goals: real / virtual at most
// 1.03, CPU at most 2 % of wall time, memory that does not grow with the file.
// The 100,000-record run uses the virtual clock only, to keep the bench short.
//
// Memory is measured first, against a register in synthetic mode that keeps
// nothing it is sent and makes the records it answers on the fly: the peak RSS
// after both sizes is then the module's own. The timed runs that follow use a
// register that stores every record.
//
//   transfer_bench [--no-real] [records [large]]     (default 10000 and 100000)
//
// --no-real leaves out the real-clock run (about six minutes) and its goals.

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "BenchJob.h"
#include <vartoki/base/Clock.h>
#include <vartoki/base/Display.h>
#include <vartoki/jobcontrol/RunDriver.h>
#include <vartoki/jobstate/JobContext.h>
#include <vartoki/sim/files/SimTables.h>
#include <vartoki/sim/line/SimBackend.h>
#include <vartoki/sim/state/SimRegister.h>

using namespace vartoki;
using namespace vartoki::bench;

namespace {

constexpr const char* StoringPort = "sim:empty,capacity=1000000";
constexpr const char* Common = "/P1/B115200/T31/AABCDEGIJ";

long PeakRssKb()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TRun RunOne(IClock& clock, const std::string& params, const std::string& port = StoringPort)
{
    return RunTimedJob(clock, params, port);
}

// One line of file 31 with all groups; key = 13 digits of the record's index.
std::string ArticleLine(int i)
{
    char line[200];
    std::snprintf(
        line, sizeof line, " %013d, 1, 1,00,00,00,00,00, 0,   0,%9s,%-16.16s,%9s,%13s,%9s,%13s,%9s,", i,
        (std::to_string(i % 1000) + "." + std::to_string(10 + i % 90)).c_str(),
        ("Artyku\xB3 " + std::to_string(i)).c_str(), "12.500", "1234.56", "-3.000", "0.00", "0.000");
    return line;
}

// Compared piece by piece, so the check itself holds no file in memory.
bool SameFiles(const std::string& a, const std::string& b)
{
    std::ifstream fa(a, std::ios::binary);
    std::ifstream fb(b, std::ios::binary);
    char pa[4096];
    char pb[4096];
    std::size_t total = 0;
    while (fa && fb) {
        fa.read(pa, sizeof pa);
        fb.read(pb, sizeof pb);
        if (fa.gcount() != fb.gcount() || std::memcmp(pa, pb, static_cast<std::size_t>(fa.gcount())) != 0)
            return false;
        total += static_cast<std::size_t>(fa.gcount());
    }
    return total > 0 && fa.eof() && fb.eof();
}

struct TRoundTrip {
    TRun Send;
    TRun Read;
    bool Same = false;
};

TRoundTrip SendAndRead(IClock& clock, const std::string& data, const std::string& back)
{
    ResetSimRegisters();
    TRoundTrip t;
    t.Send = RunOne(clock, std::string("/XD") + Common + "/F" + data);
    t.Read = RunOne(clock, std::string("/XU") + Common + "/F" + back);
    t.Same = SameFiles(data, back);
    return t;
}

// Lines of a file, counted piece by piece.
std::size_t CountLines(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    char piece[4096];
    std::size_t lines = 0;
    while (in) {
        in.read(piece, sizeof piece);
        for (std::streamsize i = 0; i < in.gcount(); ++i)
            lines += piece[i] == '\n';
    }
    return lines;
}

struct TMemoryRun {
    TRoundTrip Trip;
    std::uint64_t Received = 0; // records the register checked and counted
    std::size_t Lines = 0;      // lines the read gave
    long PeakKb = 0;            // the process's peak RSS afterwards
    bool Ok() const { return Trip.Send.Code == 0 && Trip.Read.Code == 0 && Received > 0 && Lines > 0; }
};

// Sends the file and reads as many records back from a register that keeps none.
TMemoryRun MemoryRun(const std::string& data, const std::string& back, int records)
{
    ResetSimRegisters();
    TVirtualClock clock;
    std::string port = "sim:empty,synthetic=" + std::to_string(records);
    TMemoryRun m;
    m.Trip.Send = RunOne(clock, std::string("/XD") + Common + "/F" + data, port);
    m.Trip.Read = RunOne(clock, std::string("/XU") + Common + "/F" + back, port);
    if (auto reg = SharedSimRegister(1); reg->Tables) m.Received = reg->Tables->Discarded;
    m.Lines = CountLines(back);
    m.PeakKb = PeakRssKb();
    std::filesystem::remove(back);
    return m;
}

void WriteData(const std::string& name, int records)
{
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    for (int i = 1; i <= records; ++i)
        out << ArticleLine(i) << "\r\n";
}

void ShowRun(const char* what, const TRun& run)
{
    std::printf("    %-6s %11.1f ms  CPU %9.1f ms  (code %d)\n", what, run.WallMs, run.CpuMs, run.Code);
}

} // namespace

int main(int argc, char** argv)
{
    bool withReal = true;
    int first = 1;
    if (argc > 1 && std::strcmp(argv[1], "--no-real") == 0) {
        withReal = false;
        first = 2;
    }
    int records = argc > first ? std::atoi(argv[first]) : 10000;
    if (records < 1) records = 10000;
    int large = argc > first + 1 ? std::atoi(argv[first + 1]) : 100000;
    if (large < 1) large = 100000;

    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vartoki-transfer-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir); // names without slashes: /F cannot hold one
    WriteData("small.txt", records);
    WriteData("large.txt", large);

    std::printf("file 31, all groups (61-byte records, one per data block), 115200 baud, paced\n");

    // Memory first, while nothing else has raised the peak.
    long rssStart = PeakRssKb();
    TMemoryRun memSmall = MemoryRun("small.txt", "small-made.txt", records);
    TMemoryRun memLarge = MemoryRun("large.txt", "large-made.txt", large);
    bool memOk = memSmall.Ok() && memLarge.Ok() && memSmall.Received == static_cast<std::uint64_t>(records) &&
                 memSmall.Lines == static_cast<std::size_t>(records) &&
                 memLarge.Received == static_cast<std::uint64_t>(large) &&
                 memLarge.Lines == static_cast<std::size_t>(large);
    long growth = memLarge.PeakKb - memSmall.PeakKb;
    std::printf("  memory, virtual clock, register in synthetic mode (keeps no records):%s\n",
                memOk ? "" : "  TRANSFER FAILED");
    std::printf("    peak RSS at start %ld kB, after %d records sent and read %ld kB, after %d records %ld kB"
                " (growth %ld kB, goal <= 1024)\n",
                rssStart, records, memSmall.PeakKb, large, memLarge.PeakKb, growth);
    std::printf(
        "    %d records: send %.1f ms, read %.1f ms (virtual); %d records: send %.1f ms, read %.1f ms\n",
        records, memSmall.Trip.Send.WallMs, memSmall.Trip.Read.WallMs, large, memLarge.Trip.Send.WallMs,
        memLarge.Trip.Read.WallMs);

    TVirtualClock virtualClock;
    TRoundTrip bound = SendAndRead(virtualClock, "small.txt", "small-back.txt");
    long rssVirtual = PeakRssKb();
    std::printf("  %d records, virtual clock (lower bound):%s\n", records, bound.Same ? "" : "  DATA DIFFER");
    ShowRun("send", bound.Send);
    ShowRun("read", bound.Read);

    TRoundTrip real;
    long rssReal = 0;
    if (withReal) {
        real = SendAndRead(TRealClock::Instance(), "small.txt", "small-back.txt");
        rssReal = PeakRssKb();
        std::printf("  %d records, real clock:%s\n", records, real.Same ? "" : "  DATA DIFFER");
        ShowRun("send", real.Send);
        ShowRun("read", real.Read);
    } else {
        std::printf("  %d records, real clock: left out (--no-real)\n", records);
    }

    TVirtualClock largeClock;
    TRoundTrip big = SendAndRead(largeClock, "large.txt", "large-back.txt");
    long rssLarge = PeakRssKb();
    std::printf("  %d records, virtual clock only:%s\n", large, big.Same ? "" : "  DATA DIFFER");
    ShowRun("send", big.Send);
    ShowRun("read", big.Read);
    std::size_t stored = 0;
    if (auto reg = SharedSimRegister(1); reg->Tables) stored = reg->Tables->Find(0x31)->TotalCount() * 61;

    bool ok = memOk && bound.Same && big.Same && bound.Send.Code == 0 && bound.Read.Code == 0 &&
              big.Send.Code == 0 && big.Read.Code == 0;
    bool met = ok && growth <= 1024;
    if (withReal) {
        double sendRatio = real.Send.WallMs / bound.Send.WallMs;
        double readRatio = real.Read.WallMs / bound.Read.WallMs;
        double ratio = (real.Send.WallMs + real.Read.WallMs) / (bound.Send.WallMs + bound.Read.WallMs);
        double cpu = 100.0 * (real.Send.CpuMs + real.Read.CpuMs) / (real.Send.WallMs + real.Read.WallMs);
        std::printf("  real / virtual: send %.4f, read %.4f, both %.4f  (goal <= 1.03)\n", sendRatio,
                    readRatio, ratio);
        std::printf("  CPU / wall (real clock): %.2f %%  (goal <= 2 %%)\n", cpu);
        ok = ok && real.Same && real.Send.Code == 0 && real.Read.Code == 0;
        met = met && ok && ratio <= 1.03 && cpu <= 2.0;
    }
    std::printf(
        "  with the register storing every record: peak RSS %ld kB after %d records (virtual), %ld kB after"
        " the real run, %ld kB after %d records\n",
        rssVirtual, records, rssReal, rssLarge, large);
    std::printf("  of which the register's stored records at the end: %zu kB\n", stored / 1024);
    std::printf("  %s\n", !ok ? "TRANSFER FAILED" : met ? "goals met" : "GOALS MISSED");
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
    return met ? 0 : 1;
}
