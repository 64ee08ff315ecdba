// "sim:fast" keeps every promise of the real clock: the same jobs give the same
// bytes at the same times, the same display, result, counters and data files,
// only without the waiting. The reference is the job on the virtual clock of
// the test harness; one short job also runs on the real clock.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/Subprocess.h"
#include "frontends/cli/ResultFormat.h"
#include "support/SimHarness.h"
#include <vartoki/base/Clock.h>
#include <vartoki/base/TraceFile.h>
#include <vartoki/formats/CodePage.h>
#include <vartoki/jobstate/JobContext.h>
#include <vartoki/sim/line/SimBackend.h>
#include <vartoki/sim/state/SimOptions.h>

namespace vartoki::test {
namespace {

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Port(const std::string& options, bool fast)
{
    if (!fast) return options.empty() ? "sim" : "sim:" + options;
    return options.empty() ? "sim:fast" : "sim:fast," + options;
}

// The transcript in the format of vartoki --trace.
std::string TraceText(const TSimJobResult& r)
{
    std::string text;
    for (const TSimTranscriptEntry& e : r.Transcript) {
        auto ms = static_cast<std::uint32_t>(e.AtMs);
        if (e.Kind == '>' || e.Kind == '<') {
            text += TTraceFile::FormatBytes(ms, e.Kind == '>' ? "TX" : "RX", e.Text);
        } else if (e.Kind == '~') {
            std::size_t blank = e.Text.find(' ');
            text += TTraceFile::FormatLine(ms, e.Text.substr(0, blank), e.Text.substr(blank + 1) == "on");
        } else {
            text += TTraceFile::FormatNote(ms, e.Text);
        }
    }
    return text;
}

// What the command prints on standard error for the harness's lines and titles, each in its order.
void SplitDisplay(const std::string& err, std::vector<std::string>& lines, std::vector<std::string>& titles)
{
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("== ", 0) == 0)
            titles.push_back(line.substr(3));
        else
            lines.push_back(line);
    }
}

std::vector<std::string> Utf8(const std::vector<std::string>& texts)
{
    std::vector<std::string> out;
    for (const std::string& t : texts)
        out.push_back(ToUtf8(t, cpWindows));
    return out;
}

struct TJobCase {
    const char* Params;
    const char* Options;
    const char* File; // the data file the job writes, compared byte for byte; "" when none
};

// Every kind of operation, a modem call and failing jobs; a send follows the read of its file.
const TJobCase Jobs[] = {
    {"/XS/P1", "", ""},
    {"/XJ/P1/J1", "", ""},
    {"/XO/P1", "", ""},
    {"/XM/P1", "", ""},
    {"/XF/P1/Fstdpar.txt", "", "stdpar.txt"},
    {"/XP/P1/M1/Ffiscal.txt", "fiscal-records=5", "fiscal.txt"},
    {"/XU/P1/T31/AADE/Fart.txt", "", "art.txt"},
    {"/XD/P1/T31/AADE/Fart.txt", "", ""},
    {"/XU/P1/TC0/Fram.txt", "", "ram.txt"},
    {"/XD/P1/TC0/Fram.txt", "", ""},
    {"/XU/P1/T92/AAB/Fmixed.txt", "", "mixed.txt"},
    {"/XD/P1/T92/AAB/Fmixed.txt", "", ""},
    {"/XS/P1/DT123456/H", "modem", ""},
    {"/XS/P1", "nodsr", ""},
    {"/XS/P1", "nak-all", ""},
    {"/XO/P1/p+", "no-ack=0", ""},
    {"/XU/P1/T31/AADE/Fbroken.txt", "hangup=44", "broken.txt"},
    {"/XJ/P1/J1", "report-ms=12000", ""},
};

class FastSimTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() /
              ("vartoki-fast-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        before = std::filesystem::current_path();
        std::filesystem::current_path(dir); // the data files of the in-process jobs
    }
    void TearDown() override
    {
        std::filesystem::current_path(before);
        std::filesystem::remove_all(dir);
    }

    // The job on the harness's virtual clock, with its counters and refused line.
    TSimJobResult Reference(const TJobCase& c, std::string& items, std::int32_t& fileLine,
                            std::vector<std::string>& details)
    {
        ResetSimRegisters();
        TSimJobSetup setup;
        setup.Inspect = [&items, &fileLine, &details](TJobContext& job) {
            items = ToUtf8(job.RunLog.ResultText.View(), cpLatin2);
            fileLine = job.ErrorState.FileLine;
            details.clear();
            for (const TShortStr& detail : job.ErrorState.Details)
                details.push_back(ToUtf8(detail.View(), job.CodePages.Selected()));
        };
        return RunSimJob(c.Params, c.Options, setup);
    }

    std::filesystem::path dir;
    std::filesystem::path before;
};

TEST_F(FastSimTest, CommandGivesTheBytesTimesDisplayResultAndFilesOfTheClock)
{
    for (const TJobCase& c : Jobs) {
        SCOPED_TRACE(std::string(c.Options) + " " + c.Params);
        std::string items;
        std::int32_t fileLine = 0;
        std::vector<std::string> details;
        TSimJobResult expected = Reference(c, items, fileLine, details);
        std::string expectedFile = *c.File ? ReadFile(c.File) : "";

        TRunResult r = RunProgram(
            ProgramPath("vartoki"),
            {"--plain", "--json", "--port", Port(c.Options, true), "--trace", "trace.txt", c.Params},
            dir.string());
        std::string trace = ReadFile(dir / "trace.txt");
        // The trace names the device as given.
        const std::string fastName = Port(c.Options, true);
        for (std::size_t at; (at = trace.find(fastName)) != std::string::npos;)
            trace.replace(at, fastName.size(), Port(c.Options, false));
        EXPECT_EQ(trace, TraceText(expected));
        EXPECT_EQ(r.Out, ResultJson(expected.Code, ToUtf8(expected.Message, cpWindows), items, fileLine,
                                    details, &expected.LineStats) +
                             "\n");
        EXPECT_EQ(r.ExitStatus, expected.Code == 0 ? 0 : 1);
        std::vector<std::string> lines, titles;
        SplitDisplay(r.Err, lines, titles);
        EXPECT_EQ(lines, Utf8(expected.Lines));
        EXPECT_EQ(titles, Utf8(expected.Titles));
        if (*c.File) {
            EXPECT_FALSE(expectedFile.empty());
            EXPECT_EQ(ReadFile(c.File), expectedFile);
        }
    }
}

TEST_F(FastSimTest, InProcessJobOnTheRealClockGivesTheTranscriptOfTheVirtualOne)
{
    for (const TJobCase& c : Jobs) {
        SCOPED_TRACE(std::string(c.Options) + " " + c.Params);
        std::string items, fastItems;
        std::int32_t fileLine = 0;
        std::vector<std::string> details;
        TSimJobResult expected = Reference(c, items, fileLine, details);

        ResetSimRegisters();
        TSimJobSetup setup;
        setup.Clock = &TRealClock::Instance();
        setup.Port = Port(c.Options, true);
        setup.Inspect = [&fastItems](TJobContext& job) {
            fastItems = ToUtf8(job.RunLog.ResultText.View(), cpLatin2);
        };
        TSimJobResult fast = RunSimJob(c.Params, "", setup);
        std::string text = fast.TranscriptText();
        const std::string fastName = Port(c.Options, true);
        for (std::size_t at; (at = text.find(fastName)) != std::string::npos;)
            text.replace(at, fastName.size(), Port(c.Options, false));
        EXPECT_EQ(text, expected.TranscriptText());
        EXPECT_EQ(fast.Code, expected.Code);
        EXPECT_EQ(fast.Message, expected.Message);
        EXPECT_EQ(fast.Lines, expected.Lines);
        EXPECT_EQ(fast.Titles, expected.Titles);
        EXPECT_EQ(fast.Marks, expected.Marks);
        EXPECT_EQ(fastItems, items);
    }
}

// A clock of microseconds without jitter: the real clock as it would be if every wait
// ended on time.
class TExactClock final : public IClock {
  public:
    std::int32_t TickCount() override { return static_cast<std::int32_t>(nowUs / 1000); }
    void Sleep(std::uint32_t ms) override { nowUs += std::int64_t{ms} * 1000; }
    std::int32_t PreciseTickCount(std::uint32_t& usIntoTick) override
    {
        usIntoTick = static_cast<std::uint32_t>(nowUs % 1000);
        return TickCount();
    }
    void SleepUs(std::uint32_t us) override { nowUs += us; }

  private:
    std::int64_t nowUs = 0;
};

// "sim:fast" gives the times of "sim" to within a millisecond on every line, also on jobs of
// many messages: at 115200 baud a message takes no whole number of milliseconds, so a
// simulated wait rounded to one would add up over the job.
TEST_F(FastSimTest, LongJobsKeepTheTimesOfTheClockToAMillisecond)
{
    for (const char* params : {"/XU/P1/B115200/T31/AADE/Fart.txt", "/XD/P1/B115200/T31/AADE/Fart.txt"}) {
        SCOPED_TRACE(params);
        auto run = [params](const char* port) {
            ResetSimRegisters(); // a register of 60 articles
            TExactClock clock;
            TSimJobSetup setup;
            setup.Clock = &clock;
            setup.Port = port;
            return RunSimJob(params, "", setup);
        };
        TSimJobResult real = run("sim:synthetic=60");
        TSimJobResult fast = run("sim:fast,synthetic=60");
        EXPECT_EQ(real.Code, 0);
        EXPECT_EQ(fast.Code, 0);
        ASSERT_EQ(fast.Transcript.size(), real.Transcript.size()) << fast.TranscriptText();
        std::size_t messages = 0; // pieces on the line
        for (std::size_t i = 0; i < real.Transcript.size(); ++i) {
            const TSimTranscriptEntry& r = real.Transcript[i];
            const TSimTranscriptEntry& f = fast.Transcript[i];
            EXPECT_EQ(f.Kind, r.Kind) << i;
            if (r.Kind != '#') {
                EXPECT_EQ(f.Text, r.Text) << i;
            }
            EXPECT_LE(std::abs(f.AtMs - r.AtMs), 1) << i << " " << r.Text << "\n"
                                                    << real.TranscriptText() << fast.TranscriptText();
            if (r.Kind == '<' || r.Kind == '>') ++messages;
            if (HasFailure()) break;
        }
        EXPECT_GE(messages, 30u) << real.TranscriptText(); // bytes both ways, message by message
    }
}

// The real clock's pace for one short job: the same bytes in the same order, the same output.
TEST_F(FastSimTest, ShortJobOnTheRealClockGivesTheSameBytesAndOutput)
{
    auto run = [this](const std::string& port, const std::string& traceFile) {
        return RunProgram(ProgramPath("vartoki"), {"--plain", "--port", port, "--trace", traceFile, "/XS/P1"},
                          dir.string());
    };
    // Every line of the trace without its time, the device named alike.
    auto untimed = [this](const std::string& traceFile) {
        std::istringstream in(ReadFile(dir / traceFile));
        std::string out;
        for (std::string line; std::getline(in, line);) {
            std::string rest = line.substr(10);
            if (std::size_t at = rest.find("sim:fast"); at != std::string::npos) rest.replace(at, 8, "sim");
            out += rest + "\n";
        }
        return out;
    };
    TRunResult real = run("sim", "real.txt");
    TRunResult fast = run("sim:fast", "fast.txt");
    EXPECT_EQ(fast.Out, "0000\n");
    EXPECT_EQ(fast.Out, real.Out);
    EXPECT_EQ(fast.Err, real.Err);
    EXPECT_EQ(fast.ExitStatus, real.ExitStatus);
    EXPECT_FALSE(untimed("fast.txt").empty());
    EXPECT_EQ(untimed("fast.txt"), untimed("real.txt"));
}

// A job that would wait for ever on simulated time still ends at the operator's stop.
TEST_F(FastSimTest, StopEndsAJobThatWaitsWithoutEnd)
{
    ResetSimRegisters();
    std::mutex lock;
    TJobContext* running = nullptr;
    std::atomic<bool> done{false};
    TSimJobSetup setup;
    setup.Clock = &TRealClock::Instance();
    setup.Port = "sim:fast,modem,dial-silent";
    setup.Prepare = [&](TJobContext& job) {
        std::lock_guard<std::mutex> guard(lock);
        running = &job;
    };
    setup.Inspect = [&](TJobContext&) {
        std::lock_guard<std::mutex> guard(lock);
        running = nullptr;
    };
    // The operator presses stop once the job has waited an hour of its time for the call.
    std::thread op([&] {
        while (!done) {
            {
                std::lock_guard<std::mutex> guard(lock);
                // Signed: before the wait the job's time may lag the real clock's.
                if (running != nullptr &&
                    static_cast<std::int32_t>(
                        static_cast<std::uint32_t>(running->Clock.TickCount()) -
                        static_cast<std::uint32_t>(TRealClock::Instance().TickCount())) > 3'600'000) {
                    running->Display.AbortRequested = true;
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    TSimJobResult r = RunSimJob("/XS/P1/DT123456", "", setup);
    done = true;
    op.join();
    EXPECT_EQ(r.Code, 0xFFF1) << r.TranscriptText();
    EXPECT_GE(r.ElapsedMs, 3'600'000);
    EXPECT_FALSE(r.HasLine("Polaczony"));
}

TEST_F(FastSimTest, CtrlCStopsTheCommand)
{
    TRunResult r =
        RunProgram(ProgramPath("vartoki"),
                   {"--plain", "--port", "sim:fast,modem,dial-silent", "/XS/P1/DT123456"}, dir.string(), 300);
    EXPECT_EQ(r.Out, "FFF1 Transmisja przerwana przez użytkownika\n") << r.Err;
    EXPECT_EQ(r.ExitStatus, 130) << "ends by the signal, after the result line";
}

TEST(FastSimOptionTest, NeedsAClockThatCanSimulateAndTakesNoValue)
{
    TPortError error;
    EXPECT_EQ(OpenSimBackend("sim:fast", TRealClock::Instance(), error), nullptr);
    EXPECT_EQ(error.Code, EINVAL);
    EXPECT_NE(error.Text.find("fast"), std::string::npos) << error.Text;
    TJobClock clock(TRealClock::Instance());
    error = {};
    EXPECT_EQ(OpenSimBackend("sim:fast=1", clock, error), nullptr);
    EXPECT_EQ(error.Text, "sim option \"fast\" takes no value");
    EXPECT_FALSE(clock.Simulated());
    error = {};
    {
        auto backend = OpenSimBackend("sim:fast,number=5", clock, error);
        ASSERT_NE(backend, nullptr) << error.Text;
        EXPECT_TRUE(clock.Simulated());
    }
    EXPECT_FALSE(clock.Simulated());
    // The network simulator's register has no job clock to skip.
    TSimOptions options;
    std::string problem;
    ASSERT_TRUE(options.Parse("fast", problem));
    EXPECT_FALSE(ValidateSimOptions(options, problem));
    EXPECT_NE(problem.find("--port sim:fast"), std::string::npos) << problem;
}

} // namespace
} // namespace vartoki::test
