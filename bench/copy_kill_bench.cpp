// Kill harness for the data file writer on a real file system: a child writes
// a data file (renamed over it, or copied over it in place where it must keep
// its inode) and is killed with SIGKILL at a random moment of the job; the next
// job (which puts back a copy cut short and clears dead temporary files) must
// then find the old file or the new one whole, never a cut one, and nothing
// of the killed job left in the folder.
//
// copy_kill_bench [RUNS [SEED [FOLDER]]]
//   (default 400 runs, a random seed (printed), a new folder in /tmp; give a
//   FOLDER on another file system to try that one; another owner's file needs root)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vartoki/base/Display.h>
#include <vartoki/formats/CodePage.h>
#include <vartoki/formats/FileJournal.h>
#include <vartoki/formats/LineWriter.h>
#include <vartoki/formats/TempFiles.h>

using namespace vartoki;

namespace {

enum class TKind { Own, HardLink, OtherOwner };
const char* KindName(TKind kind)
{
    switch (kind) {
    case TKind::Own:
        return "own file (renamed over)";
    case TKind::HardLink:
        return "hard link (copied over)";
    case TKind::OtherOwner:
        return "other owner (copied over)";
    }
    return "";
}

std::vector<std::string> Lines(const char* word, int count)
{
    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        char line[96];
        std::snprintf(line, sizeof line, "%s %07d,     12.50,Towar numer %07d    ,", word, i, i);
        lines.emplace_back(line);
    }
    return lines;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The names in the folder that the job made ("vartoki-" files).
int Leftovers(const std::string& folder)
{
    int left = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind(".vartoki-", 0) == 0) ++left;
    return left;
}

void Arrange(TKind kind, const std::string& path, const std::string& old)
{
    std::filesystem::remove(path);
    std::filesystem::remove(path + ".link");
    std::ofstream(path, std::ios::binary) << old;
    if (kind == TKind::HardLink) ::link(path.c_str(), (path + ".link").c_str());
    if (kind == TKind::OtherOwner && ::chown(path.c_str(), 65534, 65534) != 0) std::perror("chown");
}

struct TTiming {
    double WholeUs = 0; // the whole job
    double CloseUs = 0; // from Close on (the rename or the copy)
};

// The job in a child, killed after delayUs counted from its start, or from its Close when atClose
// (negative: it ends by itself). True when it ended by itself.
bool RunJob(const std::string& path, const std::vector<std::string>& lines, long delayUs, bool atClose,
            TTiming* timing = nullptr)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return false;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        TNullDisplay display;
        TCodePages pages;
        TLineWriter writer(display, pages, true);
        if (!writer.Create(TShortStr(path))) ::_exit(2);
        for (const std::string& line : lines)
            if (!writer.WriteLine(TShortStr(line))) ::_exit(3);
        const char mark = 'c';
        if (::write(pipeFds[1], &mark, 1) != 1) ::_exit(5);
        ::_exit(writer.Close() ? 0 : 4);
    }
    ::close(pipeFds[1]);
    char mark = 0;
    if (delayUs >= 0 && !atClose) {
        ::usleep(static_cast<useconds_t>(delayUs));
        ::kill(child, SIGKILL);
    }
    const bool closing = ::read(pipeFds[0], &mark, 1) == 1;
    const auto closeAt = std::chrono::steady_clock::now();
    if (delayUs >= 0 && atClose) {
        ::usleep(static_cast<useconds_t>(delayUs));
        ::kill(child, SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(pipeFds[0]);
    const auto end = std::chrono::steady_clock::now();
    if (timing) {
        timing->WholeUs = std::chrono::duration<double, std::micro>(end - start).count();
        timing->CloseUs = closing ? std::chrono::duration<double, std::micro>(end - closeAt).count() : 0;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 400;
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::stoul(argv[2])) : std::random_device()();
    std::string folder = argc > 3 ? argv[3] : std::string();
    const bool ownFolder = folder.empty();
    if (ownFolder) {
        char pattern[] = "/tmp/vartoki-kill-XXXXXX";
        if (!::mkdtemp(pattern)) return 1;
        folder = pattern;
    }
    std::printf("copy_kill_bench: seed %u (replay: copy_kill_bench %d %u %s)\n", seed, runs, seed,
                ownFolder ? "" : folder.c_str());
    std::mt19937 random(seed);
    std::vector<TKind> kinds = {TKind::Own, TKind::HardLink};
    if (::geteuid() == 0)
        kinds.push_back(TKind::OtherOwner);
    else
        std::printf("not root: another owner's file is left out\n");
    const std::string path = folder + "/data.txt";

    struct TCount {
        int Runs = 0, NoRoom = 0, Killed = 0, Old = 0, New = 0, CutBefore = 0, Cut = 0, LeftBefore = 0,
            LeftAfter = 0;
        double FullMs = 0;
    };
    std::vector<TCount> counts(kinds.size());
    for (int run = 0; run < runs; ++run) {
        const std::size_t k = static_cast<std::size_t>(run / 2) % kinds.size();
        const TKind kind = kinds[k];
        TCount& count = counts[k];
        const std::string old = Joined(Lines("old", 2000 + static_cast<int>(random() % 40000)));
        const std::vector<std::string> lines = Lines("new", 2000 + static_cast<int>(random() % 40000));
        const std::string fresh = Joined(lines);
        // How long the job and its Close take, so that the kills fall anywhere in them: half of
        // them anywhere in the job, half in its Close.
        Arrange(kind, path, old);
        if (ReadFile(path) != old) { // a small file system: the old file itself does not fit
            ++count.NoRoom;
            continue;
        }
        TTiming timing;
        RunJob(path, lines, -1, false, &timing);
        count.FullMs += timing.WholeUs / 1000;
        Arrange(kind, path, old);
        const bool atClose = run % 2 == 1;
        const double span = atClose ? timing.CloseUs : timing.WholeUs;
        const long delay = std::uniform_int_distribution<long>(0, static_cast<long>(span * 1.1))(random);
        if (!RunJob(path, lines, delay, atClose)) ++count.Killed;
        ++count.Runs;
        const std::string left = ReadFile(path);
        if (left != old && left != fresh) ++count.CutBefore;
        count.LeftBefore += Leftovers(folder);
        // The next job on the file.
        RecoverDataFile(TFileCalls::Default(), path);
        ClearDeadTemps(TFileCalls::Default(), folder);
        const std::string now = ReadFile(path);
        if (now == old) {
            ++count.Old;
        } else if (now == fresh) {
            ++count.New;
        } else {
            ++count.Cut;
            std::printf("CUT: run %d, %s, killed %ld us after its %s: %zu bytes\n", run, KindName(kind),
                        delay, atClose ? "Close" : "start", now.size());
        }
        if (kind == TKind::HardLink && ReadFile(path + ".link") != now) {
            ++count.Cut;
            std::printf("CUT: run %d, the other link differs\n", run);
        }
        count.LeftAfter += Leftovers(folder);
    }
    std::printf("\n%-28s %5s %6s %5s %5s %11s %9s %12s %11s %8s\n", "file", "runs", "killed", "old", "new",
                "cut-by-kill", "cut-after", "left-by-kill", "left-after", "job ms");
    int cut = 0;
    int left = 0;
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        const TCount& c = counts[k];
        std::printf("%-28s %5d %6d %5d %5d %11d %9d %12d %11d %8.1f\n", KindName(kinds[k]), c.Runs, c.Killed,
                    c.Old, c.New, c.CutBefore, c.Cut, c.LeftBefore, c.LeftAfter,
                    c.Runs ? c.FullMs / c.Runs : 0);
        cut += c.Cut;
        left += c.LeftAfter;
    }
    int noRoom = 0;
    for (const TCount& c : counts)
        noRoom += c.NoRoom;
    if (noRoom > 0) std::printf("%d runs left out: the old file did not fit\n", noRoom);
    std::printf("\n%d runs, %d files cut, %d files left after the next job\n", runs - noRoom, cut, left);
    if (ownFolder) std::filesystem::remove_all(folder);
    return cut == 0 && left == 0 ? 0 : 1;
}
