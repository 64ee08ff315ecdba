// The serial line's own cost, measured from outside on the programs as a user
// runs them: `vartoki` against the in-process register (sim:) and over
// RFC 2217 against `vartoki-ecr-sim --baud-pacing`, a table read and a table
// send of file 31 at 19200 and 115200 baud, and the time from Ctrl-C to the
// end of a send at 110 baud.
//
// Each job's floor is the same job on the virtual clock (the waits the protocol
// prescribes, the wire time of every byte, the register's reaction times). For
// each real run the table gives real / virtual and CPU / wall (CPU of the
// `vartoki` process alone, from wait4). With --before DIR the programs in DIR
// (a build of an earlier tree) run side by side with this build's, case by case.
// Beside them, the CPU the least possible reader spends on this machine for the
// same messages from a peer that paces them as the server does, and that of one
// wake a record and nothing else, below which no job can go.
//
//   line_bench [--before DIR] [--programs DIR] [--records N] [--records-slow N] [--skip-stop]
//              [--reads]
//
// --records: records at 115200 baud (default 10000); --records-slow: at 19200
// (default 10000; a 10000-record job takes some nine minutes at 19200); --reads:
// the reads alone, no sends; --programs: this build's programs from DIR instead (a copy
// that a rebuild leaves alone).

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BenchJob.h"

using namespace vartoki;
using namespace vartoki::bench;
namespace fs = std::filesystem;

namespace {

using TClock = std::chrono::steady_clock;

double MsSince(TClock::time_point start)
{
    return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
}

struct TChild {
    int ExitStatus = -1;
    double WallMs = 0;
    double CpuMs = 0;
    double StopToEndMs = -1; // from the signal to the exit, when one was sent
};

pid_t Spawn(const std::vector<std::string>& argv, const fs::path& dir, bool quiet)
{
    std::vector<char*> args; // before the fork: a child allocates nothing
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid != 0) return pid;
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    if (quiet) {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
    }
    ::execv(args[0], args.data());
    ::_exit(127);
}

// Runs a program to its end; with signalAfterMs >= 0 sends SIGINT that far into the run.
TChild RunChild(const std::vector<std::string>& argv, const fs::path& dir, int signalAfterMs = -1)
{
    TChild result;
    auto start = TClock::now();
    pid_t pid = Spawn(argv, dir, true);
    std::optional<TClock::time_point> signalled;
    std::thread stopper;
    if (signalAfterMs >= 0) {
        stopper = std::thread([&] {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(signalAfterMs));
            signalled = TClock::now();
            ::kill(pid, SIGINT);
        });
    }
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    auto end = TClock::now();
    if (stopper.joinable()) stopper.join();
    result.WallMs = MsSince(start);
    auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    result.CpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
    result.ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (signalled) result.StopToEndMs = std::chrono::duration<double, std::milli>(end - *signalled).count();
    return result;
}

std::uint16_t FreePort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

bool Accepts(std::uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// vartoki-ecr-sim with baud pacing, serving one register for a series of jobs.
class TServer {
  public:
    TServer(const fs::path& program, const std::string& options, const fs::path& dir)
    {
        port = FreePort();
        pid = Spawn({program.string(), "--baud-pacing", "--listen", "127.0.0.1:" + std::to_string(port),
                     "--options", options},
                    dir, true);
        for (int i = 0; i < 500 && !Accepts(port); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The probe took the line for a moment: let the server see it go.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ~TServer()
    {
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    std::string Device() const { return "rfc2217://127.0.0.1:" + std::to_string(port); }

  private:
    pid_t pid = -1;
    std::uint16_t port = 0;
};

struct TBuild {
    std::string Name;
    fs::path Dir; // holds vartoki and vartoki-ecr-sim
};

struct TCase {
    std::string Label;
    std::uint32_t Baud;
    bool Send;
    int Records;
};

std::string Params(const TCase& c, const std::string& file)
{
    return std::string(c.Send ? "/XD" : "/XU") + "/P1/B" + std::to_string(c.Baud) + "/T31/AABCDEGIJ/F" + file;
}

std::string SimOptions(int records)
{
    return "empty,synthetic=" + std::to_string(records);
}

struct TFigures {
    double VirtualMs = 0;
    std::vector<TChild> InProcess; // by build
    std::vector<TChild> Network;
};

void PrintRatio(const char* label, const std::vector<TFigures>& figures, const std::vector<TCase>& cases,
                const std::vector<TBuild>& builds, bool network, bool cpu, const char* goal)
{
    std::printf("| %-44s |", label);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        for (std::size_t b = 0; b < builds.size(); ++b) {
            const TChild& run = network ? figures[i].Network[b] : figures[i].InProcess[b];
            if (run.ExitStatus != 0)
                std::printf(" failed (%d) |", run.ExitStatus);
            else if (cpu)
                std::printf(" %7.3f %% |", 100.0 * run.CpuMs / run.WallMs);
            else
                std::printf(" %7.4f |", run.WallMs / figures[i].VirtualMs);
        }
    }
    std::printf(" %s |\n", goal);
}

// CPU (user and system) between two readings of getrusage, in microseconds.
double CpuUsBetween(const rusage& before, const rusage& after)
{
    auto us = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec);
    };
    return us(after.ru_utime) - us(before.ru_utime) + us(after.ru_stime) - us(before.ru_stime);
}

// The CPU any reader spends per message on this machine, in microseconds, against
// a peer like the paced server: a process on a loopback TCP connection answers each
// one-byte acknowledgement 2 ms later with a 133-byte message, a millisecond's worth
// of bytes at the baud rate at a time. The reader wakes for the first piece, once
// more when the rest is in (SO_RCVLOWAT), once for the quiet interval, and writes
// one display line. Below this no design gets here; it sets what the goal can mean.
double FloorCpuUsPerMessage(std::uint32_t baud, int messages)
{
    constexpr int MessageBytes = 133;
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    const int piece = std::max<int>(1, static_cast<int>(baud / 10000)); // bytes a millisecond
    pid_t peer = ::fork();
    if (peer == 0) {
        int client = ::accept(listener, nullptr, nullptr);
        int one = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        char message[MessageBytes] = {};
        char ack = 0;
        while (::read(client, &ack, 1) == 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            for (int sent = 0; sent < MessageBytes; sent += piece) {
                if (::write(client, message + sent, std::min(piece, MessageBytes - sent)) <= 0) ::_exit(0);
                if (sent + piece < MessageBytes) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        ::_exit(0);
    }
    ::close(listener);
    int line = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(line, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(line, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
    int null = ::open("/dev/null", O_WRONLY);
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    char buffer[4096];
    for (int i = 0; i < messages; ++i) {
        if (::send(line, "\6", 1, MSG_NOSIGNAL) != 1) break;
        pollfd entry{line, POLLIN, 0};
        ::poll(&entry, 1, 350);
        ssize_t got = ::recv(line, buffer, sizeof buffer, MSG_DONTWAIT);
        int rest = MessageBytes - static_cast<int>(got > 0 ? got : 0);
        if (rest > 0) {
            ::setsockopt(line, SOL_SOCKET, SO_RCVLOWAT, &rest, sizeof rest);
            ::poll(&entry, 1, 350);
            ::recv(line, buffer, sizeof buffer, MSG_DONTWAIT);
            ::setsockopt(line, SOL_SOCKET, SO_RCVLOWAT, &one, sizeof one);
        }
        ::poll(&entry, 1, 1);
        if (::write(null, buffer, 80) != 80) break;
    }
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    ::close(line);
    int status = 0;
    ::waitpid(peer, &status, 0);
    ::close(null);
    const double cpuUs = CpuUsBetween(before, after);
    return cpuUs / messages;
}

// CPU / wall of a thread that wakes once a period and does nothing else, in percent. The PC
// answers every message, so a job wakes at least once a record: at one record a period
// this is less than any job can spend on this machine.
double OneWakeCpuPercent(double periodUs, double forUs)
{
    ::prctl(PR_SET_TIMERSLACK, 1UL); // as the programs do
    const int wakes = std::max(20, static_cast<int>(forUs / periodUs));
    rusage before{};
    ::getrusage(RUSAGE_THREAD, &before);
    auto start = TClock::now();
    for (int i = 1; i <= wakes; ++i)
        std::this_thread::sleep_until(
            start + std::chrono::nanoseconds(static_cast<std::int64_t>(i * periodUs * 1000)));
    const double wallUs = std::chrono::duration<double, std::micro>(TClock::now() - start).count();
    rusage after{};
    ::getrusage(RUSAGE_THREAD, &after);
    const double cpuUs = CpuUsBetween(before, after);
    return 100.0 * cpuUs / wallUs;
}

// Times of a trace (seconds into the job, to the millisecond): when DTR first went on,
// when DSR was first seen on, when DTR last went off and when the port was closed.
struct TLineTimes {
    double DtrOn = -1, DsrOn = -1, DtrOff = -1, Close = -1;
};

TLineTimes ReadLineTimes(const fs::path& trace)
{
    TLineTimes times;
    std::ifstream in(trace);
    std::string line;
    while (std::getline(in, line)) {
        double at = std::atof(line.c_str());
        std::string what = line.substr(std::min(line.size(), line.find_first_not_of(" 0123456789.")));
        if (what == "DTR on" && times.DtrOn < 0) times.DtrOn = at;
        if (what == "DSR on" && times.DsrOn < 0) times.DsrOn = at;
        if (what == "DTR off") times.DtrOff = at;
        if (what.rfind("-- close", 0) == 0) times.Close = at;
    }
    return times;
}

} // namespace

int main(int argc, char** argv)
{
    int records = 10000;
    int recordsSlow = 10000;
    bool stopCase = true;
    bool readsOnly = false;
    fs::path programs = VARTOKI_PROGRAM_DIR;
    std::vector<TBuild> builds;
    std::optional<fs::path> before;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--before" && i + 1 < argc)
            before = fs::absolute(argv[++i]);
        else if (a == "--records" && i + 1 < argc)
            records = std::atoi(argv[++i]);
        else if (a == "--records-slow" && i + 1 < argc)
            recordsSlow = std::atoi(argv[++i]);
        else if (a == "--skip-stop")
            stopCase = false;
        else if (a == "--reads")
            readsOnly = true;
        else if (a == "--programs" && i + 1 < argc)
            programs = fs::absolute(argv[++i]);
        else {
            std::fprintf(stderr, "usage: line_bench [--before DIR] [--programs DIR] [--records N] "
                                 "[--records-slow N] [--skip-stop] [--reads]\n");
            return 2;
        }
    }
    if (before) builds.push_back({"before", *before});
    builds.push_back({before ? "after" : "this build", programs});

    char pattern[] = "/tmp/vartoki-line-bench-XXXXXX";
    const fs::path dir = ::mkdtemp(pattern);
    const fs::path home = fs::current_path();
    fs::current_path(dir);

    std::vector<TCase> cases = {
        {"19200 read", 19200, false, recordsSlow},
        {"19200 send", 19200, true, recordsSlow},
        {"115200 read", 115200, false, records},
        {"115200 send", 115200, true, records},
    };
    if (readsOnly) std::erase_if(cases, [](const TCase& c) { return c.Send; });
    std::vector<TFigures> figures(cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const TCase& c = cases[i];
        std::string file = "d";
        file += std::to_string(c.Records) + ".txt";
        // The virtual read also writes the file that the sends take.
        TVirtualClock clock;
        figures[i].VirtualMs = RunTimedJob(clock, Params(c, file), "sim:" + SimOptions(c.Records)).WallMs;
        for (const TBuild& build : builds) {
            std::string out = c.Send ? file : "r.txt";
            const std::string vartoki = (build.Dir / "vartoki").string();
            figures[i].InProcess.push_back(RunChild(
                {vartoki, "--plain", "--port", "sim:" + SimOptions(c.Records), Params(c, out)}, dir));
            TServer server(build.Dir / "vartoki-ecr-sim", SimOptions(c.Records), dir);
            figures[i].Network.push_back(
                RunChild({vartoki, "--plain", "--port", server.Device(), Params(c, out)}, dir));
            std::fprintf(stderr,
                         "%s %s: virtual %.0f ms, sim %.0f ms (cpu %.0f), rfc2217 %.0f ms (cpu %.0f)\n",
                         c.Label.c_str(), build.Name.c_str(), figures[i].VirtualMs,
                         figures[i].InProcess.back().WallMs, figures[i].InProcess.back().CpuMs,
                         figures[i].Network.back().WallMs, figures[i].Network.back().CpuMs);
        }
    }

    std::printf("\nRecords: %d at 19200 baud, %d at 115200 baud (file 31, all groups)\n\n", recordsSlow,
                records);
    std::printf("| %-44s |", "");
    for (const TCase& c : cases)
        for (const TBuild& b : builds)
            std::printf(" %s %s |", c.Label.c_str(), b.Name.c_str());
    std::printf(" goal |\n|---|");
    for (std::size_t i = 0; i < cases.size() * builds.size(); ++i)
        std::printf("---|");
    std::printf("---|\n");
    PrintRatio("CPU / wall, over RFC 2217 (--baud-pacing)", figures, cases, builds, true, true, "<= 0.1 %");
    const double floorSlowUs = FloorCpuUsPerMessage(19200, 50);
    const double floorFastUs = FloorCpuUsPerMessage(115200, 250);
    std::printf("| %-44s |", "CPU / wall, the least a reader spends here");
    for (std::size_t i = 0; i < cases.size(); ++i)
        for (std::size_t b = 0; b < builds.size(); ++b)
            std::printf(" %7.3f %% |", 100.0 * (cases[i].Baud == 19200 ? floorSlowUs : floorFastUs) *
                                           cases[i].Records / (figures[i].VirtualMs * 1000));
    std::printf(" %.0f / %.0f us a message |\n", floorSlowUs, floorFastUs);
    std::printf("| %-44s |", "CPU a message over RFC 2217 / the least's");
    for (std::size_t i = 0; i < cases.size(); ++i)
        for (std::size_t b = 0; b < builds.size(); ++b) {
            const TChild& run = figures[i].Network[b];
            const double floorUs = cases[i].Baud == 19200 ? floorSlowUs : floorFastUs;
            std::printf(" %7.3f |", run.CpuMs * 1000 / cases[i].Records / floorUs);
        }
    std::printf(" <= 1.3 |\n");
    std::printf("| %-44s |", "CPU / wall, one wake a record, nothing else");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const double periodUs = figures[i].VirtualMs * 1000 / cases[i].Records;
        const double percent = OneWakeCpuPercent(periodUs, 3e6);
        for (std::size_t b = 0; b < builds.size(); ++b)
            std::printf(" %7.3f %% |", percent);
    }
    std::printf(" no job spends less |\n");
    PrintRatio("CPU / wall, in process (sim)", figures, cases, builds, false, true, "<= 0.1 %");
    PrintRatio("real / virtual, over RFC 2217", figures, cases, builds, true, false, "<= 1.005");
    PrintRatio("real / virtual, in process (sim)", figures, cases, builds, false, false, "<= 1.001");

    {
        // The line's own waits in the trace of a status read, against the same on the
        // virtual clock (sim:fast keeps its times): DSR seen after DTR rises, and the
        // closing wait between DTR off and the close.
        const std::string reference = (builds.back().Dir / "vartoki").string();
        RunChild({reference, "--plain", "--port", "sim:fast", "--trace", "virtual.trace", "/XS/P1"}, dir);
        const TLineTimes virtualTimes = ReadLineTimes(dir / "virtual.trace");
        std::vector<std::pair<TLineTimes, TLineTimes>> measured; // in process, over RFC 2217
        for (const TBuild& build : builds) {
            const std::string vartoki = (build.Dir / "vartoki").string();
            RunChild({vartoki, "--plain", "--port", "sim", "--trace", "sim.trace", "/XS/P1"}, dir);
            TServer server(build.Dir / "vartoki-ecr-sim", "empty", dir);
            RunChild({vartoki, "--plain", "--port", server.Device(), "--trace", "net.trace", "/XS/P1"}, dir);
            measured.emplace_back(ReadLineTimes(dir / "sim.trace"), ReadLineTimes(dir / "net.trace"));
        }
        std::printf("\n| %-44s |", "A status read's line waits, ms");
        for (const TBuild& b : builds)
            std::printf(" in process %s | over RFC 2217 %s |", b.Name.c_str(), b.Name.c_str());
        std::printf(" virtual | goal |\n|---|");
        for (std::size_t i = 0; i < builds.size(); ++i)
            std::printf("---|---|");
        std::printf("---|---|\n");
        auto row = [&](const char* label, auto figure, const char* goal) {
            std::printf("| %-44s |", label);
            for (const auto& [inProcess, network] : measured)
                std::printf(" %.0f | %.0f |", figure(inProcess), figure(network));
            std::printf(" %.0f | %s |\n", figure(virtualTimes), goal);
        };
        row(
            "DSR seen after DTR rises", [](const TLineTimes& t) { return 1000 * (t.DsrOn - t.DtrOn); },
            "<= virtual + 2");
        row(
            "the closing wait (DTR off to the close)",
            [](const TLineTimes& t) { return 1000 * (t.Close - t.DtrOff); }, "<= 1001");
    }

    if (stopCase) {
        // A send at 110 baud: the file's header takes some 11 s to leave, from about 3 s on.
        {
            std::ofstream plu(dir / "plu.txt", std::ios::binary);
            plu << "     1,     2,     0,     0,     0,     0,\r\n";
        }
        const std::string params = "/XD/P1/T12/AAB/Fplu.txt/B110";
        std::printf("\n| %-44s |", "Ctrl-C to the end of a send at 110 baud");
        for (const TBuild& b : builds)
            std::printf(" %s |", b.Name.c_str());
        std::printf(" goal |\n|---|");
        for (std::size_t i = 0; i < builds.size(); ++i)
            std::printf("---|");
        std::printf("---|\n");
        for (bool network : {false, true}) {
            std::printf("| %-44s |", network ? "over RFC 2217 (--baud-pacing)" : "in process (sim)");
            for (const TBuild& build : builds) {
                const std::string vartoki = (build.Dir / "vartoki").string();
                TChild run;
                if (network) {
                    TServer server(build.Dir / "vartoki-ecr-sim", "empty", dir);
                    run = RunChild({vartoki, "--plain", "--port", server.Device(), params}, dir, 6000);
                } else {
                    run = RunChild({vartoki, "--plain", "--port", "sim", params}, dir, 6000);
                }
                std::printf(" %.0f ms (exit %d) |", run.StopToEndMs, run.ExitStatus);
                std::fflush(stdout);
            }
            std::printf(" <= 1500 ms |\n");
        }
    }
    fs::current_path(home);
    fs::remove_all(dir);
    return 0;
}
