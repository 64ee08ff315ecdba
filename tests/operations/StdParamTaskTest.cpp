/*
 * Checks how register headers become parameter lines in a file, from the line formatter alone up
 * to whole jobs. The formatter tests pass header records in directly. The task tests turn such
 * records into text, let a scripted register send them and compare the file that results. The job
 * tests with the fixture run against the simulated register, which is reset before each of them.
 * Failure tests look at the error code together with what is left of the output file, and the job
 * tests also at whether a status request was sent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "operations/TaskBench.h"
#include "support/FailingFileCalls.h"
#include "support/SimHarness.h"
#include <vartoki/formats/RecordLayout.h>
#include <vartoki/jobstate/JobContext.h>
#include <vartoki/operations/StdParamTask.h>
#include <vartoki/sim/line/SimBackend.h>
#include <vartoki/sim/line/SimHex.h>

namespace vartoki::testing {
namespace {

// Groups missing from sizes keep the value a new record gives them, and B is not set here; a test
// that needs another B assigns it afterwards, as BadHeaders does. Each group number must be a
// valid index of GroupSizes, since nothing checks it here.
THdrRecord Header(std::uint8_t a, std::uint16_t c, std::uint16_t d, std::uint8_t f,
                  std::initializer_list<std::pair<std::size_t, std::uint8_t>> sizes)
{
    THdrRecord h;
    h.A = a;
    h.C = c;
    h.D = d;
    h.E = 3;
    h.F = f;
    for (auto [group, size] : sizes)
        h.GroupSizes[group] = size;
    return h;
}

// The header text as the register sends it, written here without the codec.
std::string HeaderText(const THdrRecord& h)
{
    // The format gives 18 characters and a terminator, so 32 bytes are enough. With the 6
    // characters of /HDR1/ in front, the group sizes start at index 24, two digits for each group.
    char fixed[32];
    std::snprintf(fixed, sizeof fixed, "%02X%02X%04X00%04X%02X%02X", h.A, h.B, h.C, h.D, h.E, h.F);
    std::string text = std::string("/HDR1/") + fixed;
    for (std::uint8_t size : h.GroupSizes)
        text += SimHex2(size);
    return text;
}

// Indexes into GroupSizes, named after the letter each group gets in the line. Capitals count from
// 0 in alphabetical order, which would put Z at 25, but the small a is 27 and not 26.
constexpr std::size_t A = 0, B = 1, D = 3, E = 4, I = 8, a = 27;

struct TLineCase {
    THdrRecord Hdr;
    bool Detail;
    const char* Line;
};

class StdParamLineOf : public ::testing::TestWithParam<TLineCase> {};

TEST_P(StdParamLineOf, Header)
{
    EXPECT_EQ(StdParamLine(GetParam().Hdr, GetParam().Detail).Str(), GetParam().Line);
}

// The rules behind the expected lines: /T is hexadecimal without leading zeros, the other numbers
// are decimal. /C is left out when the value is 1, so 0 still gives /C0, and /R is left out when
// it is 0. Without detail, a size of 8 in group E ends the line with /8, 12 with /2, and 16 with
// nothing. With detail, each group carries its size in three digits and no ending follows, so E of
// 12 gives E(?012).
INSTANTIATE_TEST_SUITE_P(
    Items, StdParamLineOf,
    ::testing::Values(
        TLineCase{Header(0x1A, 5, 0, 1, {{A, 1}, {B, 2}, {E, 8}}), false, "/T1A /N5 /AABE /8"},
        TLineCase{Header(0x1A, 5, 0, 1, {{A, 2}, {B, 4}, {E, 8}}), true, "/T1A /N5 /AA(?002)B(?004)E(?008)"},
        TLineCase{Header(0x42, 7, 2, 3, {{A, 2}, {I, 9}}), false, "/T42 /C3 /R2 /N7 /AAI"},
        TLineCase{Header(0x01, 0, 0, 0, {{A, 1}, {E, 12}}), false, "/T1 /C0 /N0 /AAE /2"},
        TLineCase{Header(0x01, 65535, 0, 1, {{A, 1}, {E, 12}}), true, "/T1 /N65535 /AA(?001)E(?012)"},
        TLineCase{Header(0x12, 5, 0, 1, {{A, 3}, {B, 15}, {E, 16}}), false, "/T12 /N5 /AABE"},
        TLineCase{Header(0x05, 1, 0, 1, {{D, 200}, {a, 1}}), true, "/T5 /N1 /AD(?200)a(?001)"},
        TLineCase{Header(0xA4, 1, 0, 1, {}), false, "/TA4 /N1 /A"},
        // /R without /C, and the largest values.
        TLineCase{Header(0x20, 3, 4660, 1, {{A, 1}}), false, "/T20 /R4660 /N3 /AA"},
        TLineCase{Header(0xFF, 0, 65535, 255, {{A, 255}, {E, 8}}), true,
                  "/TFF /C255 /R65535 /N0 /AA(?255)E(?008)"},
        // Only group E's size decides the ending.
        TLineCase{Header(0x03, 2, 0, 1, {{A, 8}, {D, 12}}), false, "/T3 /N2 /AAD"}));

struct TInitCase {
    std::string Params;
    std::uint16_t Code;
};

TEST(StdParamTask, InitChecksTheOutputFile)
{
    // No /F at all, /F without a name and /F with a name that cannot be a file are told apart by
    // their codes.
    const TInitCase cases[] = {
        {"/XF", 0x1203}, {"/XF/F", 0x1303}, {"/XF/F.", 0x1100}, // a directory
    };
    for (const TInitCase& c : cases) {
        // A new bench for each case keeps the error code of one case from satisfying the next.
        TTaskBench bench;
        bench.SetParams(c.Params);
        TStdParamTask task(bench.job, bench.link);
        EXPECT_FALSE(task.Init(1, bench.job.Params)) << c.Params;
        EXPECT_EQ(bench.job.ErrorState.Code, c.Code) << c.Params;
        // Done is called even though Init refused, the same order that TTaskBench::Run keeps after
        // a failed start.
        task.Done();
    }
}

// Scripted answers: every header becomes one line, each expected with the next sequence character.
TEST(StdParamTask, WritesOneLinePerHeader)
{
    // Both passes write to the same file, so the comparison of the whole content also shows that
    // the second run replaces the lines of the first.
    std::string path = WorkFile("lines.txt");
    for (bool detail : {false, true}) {
        TVirtualClock clock;
        TScriptedRegister reg(clock);
        std::vector<std::string> headers;
        // The eleven file numbers run from 0x10 to 0x1A, so the last line begins with /T1A and a
        // letter digit is covered too.
        for (int i = 0; i < 11; ++i)
            headers.push_back(
                HeaderText(Header(static_cast<std::uint8_t>(0x10 + i), 5, 0, 1, {{A, 3}, {B, 15}})));
        reg.AnswerRead(headers);
        TTaskBench bench(clock, reg);
        bench.SetParams(std::string("/XF/F") + path + (detail ? "/S" : ""));
        TStdParamTask task(bench.job, bench.link);
        TReceiver machine(bench.job, bench.link);
        ASSERT_TRUE(bench.Run(machine, task)) << reg.Transcript().Dump();
        std::string expected;
        for (int i = 0; i < 11; ++i) {
            char line[64];
            std::snprintf(line, sizeof line, detail ? "/T%X /N5 /AA(?003)B(?015)\r\n" : "/T%X /N5 /AAB\r\n",
                          0x10 + i);
            expected += line;
        }
        EXPECT_EQ(ReadWholeFile(path), expected);
        // One request brings all eleven headers. The acknowledgements do not show up here because
        // SentTexts collects only what starts with STX. The check digits bring the sum of the text
        // to a multiple of 256: the characters of 0/90-00/ add up to 0x184, and 0x184 + 0x7C =
        // 0x200. STX stands in a literal of its own because \x02 would otherwise take the
        // following 0 as another hex digit.
        EXPECT_EQ(bench.SentTexts(), std::vector<std::string>{std::string("\x02") + "0/90-00/7C\r"});
    }
}

const THdrRecord GoodHeader = Header(0x12, 5, 0, 1, {{A, 3}, {B, 15}});

// Well-framed answers that are no valid header.
std::vector<std::string> BadHeaders()
{
    std::string good = HeaderText(GoodHeader);
    std::string lower = good;
    // Index 30 is the first digit of group D's size: 24 characters come before the sizes and 6
    // belong to groups A to C. The text stays the right length and is still hexadecimal, so only
    // the small letter can be the reason for the refusal.
    lower[30] = 'f';
    THdrRecord both = GoodHeader;
    both.B = 0xC0;
    THdrRecord neither = GoodHeader;
    neither.A = 0;
    // In order: one character short, one too many, a small hex digit, A and B both set, and A zero
    // with B left as the record had it.
    return {good.substr(0, 119), good + "0", lower, HeaderText(both), HeaderText(neither)};
}

TEST(StdParamTask, AnInvalidHeaderEndsTheExchangeWithEot)
{
    std::string path = WorkFile("short.txt");
    for (const std::string& bad : BadHeaders()) {
        TVirtualClock clock;
        TScriptedRegister reg(clock);
        // The good header in front shows that a line already written survives; the one behind
        // shows that the exchange stops at the bad one, because its line would otherwise appear in
        // the file.
        reg.AnswerRead({HeaderText(GoodHeader), bad, HeaderText(GoodHeader)});
        TTaskBench bench(clock, reg);
        bench.SetParams("/XF/F" + path);
        TStdParamTask task(bench.job, bench.link);
        TReceiver machine(bench.job, bench.link);
        EXPECT_FALSE(bench.Run(machine, task)) << bad;
        EXPECT_EQ(task.state, tsFailed) << bad;
        EXPECT_EQ(bench.job.ErrorState.Code, 0x1501) << bad;
        EXPECT_FALSE(bench.job.ErrorState.StatusCheckAllowed()) << bad;
        // The line of the first header stays in the file.
        EXPECT_EQ(ReadWholeFile(path), "/T12 /N5 /AAB\r\n") << bad;
        // The refused header is answered with EOT, not NAK, and nothing follows.
        std::vector<std::string> pcBytes;
        for (const TTranscriptEvent& e : bench.trace.Events())
            if (e.Kind == TTranscriptEvent::TKind::Tx) pcBytes.push_back(Spell(e.Bytes));
        // back() on an empty vector is undefined, so the test has to stop here if nothing was
        // sent.
        ASSERT_FALSE(pcBytes.empty());
        EXPECT_EQ(pcBytes.back(), "<EOT>") << bench.trace.Dump();
        EXPECT_EQ(std::count(pcBytes.begin(), pcBytes.end(), "<NAK>"), 0) << bench.trace.Dump();
    }
}

// As a whole job: 0x1501 is the result and no status read follows it.
TEST(StdParamTask, AnInvalidHeaderIsTheJobsResult)
{
    std::string path = WorkFile("bad_job.txt");
    TVirtualClock clock;
    TScriptedRegister reg(clock);
    reg.AnswerRead({HeaderText(GoodHeader), BadHeaders().front()});
    TSimJobSetup setup;
    // The job must wait on the same clock that the scripted register runs on, or the answers and
    // the job's time limits would follow different times.
    setup.Clock = &clock;
    setup.Prepare = [&reg](TJobContext& job) { job.PortOpener = reg.Opener(); };
    TSimJobResult r = RunSimJob("/XF/P1/F" + path, "", setup);
    EXPECT_EQ(r.Code, 0x1501) << reg.Transcript().Dump();
    EXPECT_TRUE(r.HasLine("-= 1501 FDS Receive Error =-"));
    // A status read would show up as a second connection or as the request text looked for below.
    EXPECT_EQ(reg.Connections, 1) << reg.Transcript().Dump();
    EXPECT_TRUE(reg.Transcript().TimesOf("TX <STX>0/99-00/73<CR>").empty()) << reg.Transcript().Dump();
    EXPECT_EQ(ReadWholeFile(path), "/T12 /N5 /AAB\r\n");
}

class StdParamJobs : public ::testing::Test {
  protected:
    void SetUp() override { ResetSimRegisters(); }

    // The lines of a file without their CR LF.
    static std::vector<std::string> Lines(const std::string& path)
    {
        std::vector<std::string> out;
        std::string text = ReadWholeFile(path);
        // A last line without CR LF is still taken: end becomes the text size and start moves past
        // it, which ends the loop. A final CR LF adds no empty line, and an empty text gives no
        // lines at all.
        for (std::size_t start = 0; start < text.size();) {
            std::size_t end = text.find("\r\n", start);
            if (end == std::string::npos) end = text.size();
            out.push_back(text.substr(start, end - start));
            start = end + 2;
        }
        return out;
    }
    static std::string LineFor(const std::vector<std::string>& lines, const std::string& file)
    {
        // The space after the number is part of the match, so file 1 does not find the line /T12.
        // The result is empty when no line fits.
        for (const std::string& l : lines)
            if (l.rfind("/T" + file + " ", 0) == 0) return l;
        return "";
    }
};

TEST_F(StdParamJobs, DescribesEveryTableFileOfTheRegister)
{
    // The expected number of lines comes from the layout catalogue, so a table file added there
    // needs no change here.
    std::size_t tableFiles = 0;
    for (const auto& e : LayoutCatalogue())
        if (e.FileNumber < FirstRamFile) ++tableFiles;

    std::string path = WorkFile("par.txt");
    TSimJobResult r = RunSimJob("/XF/P1/F" + path);
    ASSERT_EQ(r.Code, 0) << r.TranscriptText();
    std::vector<std::string> lines = Lines(path);
    EXPECT_EQ(lines.size(), tableFiles);
    EXPECT_EQ(LineFor(lines, "12"), "/T12 /N5 /AAB");
    EXPECT_EQ(LineFor(lines, "1"), "/T1 /N5 /AABDEIJ");

    // /S stands before /F here and after it in the scripted test, so its place does not matter.
    // The option names=8 shows as E(?008) in file 1, while file 12 has no group E and is the same
    // under any name length tried here.
    r = RunSimJob("/XF/P1/S/F" + path, "names=8");
    ASSERT_EQ(r.Code, 0) << r.TranscriptText();
    lines = Lines(path);
    EXPECT_EQ(LineFor(lines, "12"), "/T12 /N5 /AA(?003)B(?015)");
    EXPECT_EQ(LineFor(lines, "1"), "/T1 /N5 /AA(?001)B(?007)D(?004)E(?008)I(?010)J(?010)");
}

TEST_F(StdParamJobs, ARegisterThatAnswersWithEotAtOnceKeepsTheFormerFile)
{
    std::string path = WorkFile("eot.txt");
    for (bool existing : {false, true}) {
        std::remove(path.c_str());
        if (existing) std::ofstream(path, std::ios::binary) << "KEEP\r\n";
        TSimJobResult r = RunSimJob("/XF/P1/F" + path, "eot-after-ack");
        EXPECT_EQ(r.Code, 0x2000) << r.TranscriptText();
        // No line came: the file is as it was, and none is made; the clean status left the refusal.
        std::error_code error;
        // The overload with an error code is used so that a failing query does not throw out of
        // the test.
        EXPECT_EQ(std::filesystem::exists(path, error), existing);
        if (existing) {
            EXPECT_EQ(ReadWholeFile(path), "KEEP\r\n");
        }
        EXPECT_FALSE(r.SentAt(std::string("\x02") + "0/99-00/73\r").empty()) << r.TranscriptText();
    }
}

// A full disk ends the job with 1102, as for a table read; the former file stays.
TEST_F(StdParamJobs, AFileThatCannotBeWrittenEndsTheJobWith1102)
{
    std::string path = WorkFile("full.txt");
    // The first pass fails at the first write, the second only at the fsync, when the lines have
    // been written. In both, the former content must still be there.
    for (bool atClose : {false, true}) {
        std::ofstream(path, std::ios::binary) << "KEEP\r\n";
        TFailingFileCalls calls;
        if (atClose)
            calls.FailFsync = true;
        else
            calls.WritesBeforeFull = 0;
        TSimJobSetup setup;
        // The job gets a pointer to calls, which therefore has to live until RunSimJob returns.
        setup.Prepare = [&calls](TJobContext& job) { job.FileCalls = &calls; };
        TSimJobResult r = RunSimJob("/XF/P1/F" + path, "", setup);
        EXPECT_EQ(r.Code, 0x1102) << atClose << "\n" << r.TranscriptText();
        EXPECT_EQ(ReadWholeFile(path), "KEEP\r\n") << atClose;
        // No status read hides the failure.
        EXPECT_TRUE(r.SentAt(std::string("\x02") + "0/99-00/73\r").empty()) << r.TranscriptText();
    }
    std::remove(path.c_str());
}

// A line of the file, as it stands, is the parameters of a read of that file.
TEST_F(StdParamJobs, ALineServesAsTheParametersOfATableRead)
{
    // The three name lengths give file 1 the three possible endings: none for 16, /8 for 8 and /2
    // for 12.
    for (const char* names : {"names=16", "names=8", "names=12"}) {
        std::string par = WorkFile("feed_par.txt");
        ASSERT_EQ(RunSimJob("/XF/P1/F" + par, names).Code, 0);
        std::vector<std::string> lines = Lines(par);
        for (const char* file : {"12", "1"}) {
            std::string line = LineFor(lines, file);
            ASSERT_FALSE(line.empty()) << file;
            std::string data = WorkFile("feed_data.txt");
            // Without this, data left by an earlier pass could make the check for a non-empty file
            // succeed.
            std::remove(data.c_str());
            // The line goes in with its spaces, for example /XU/P1/T12 /N5 /AAB/F and the file
            // name, so the parser has to accept spaces between parameters.
            TSimJobResult r = RunSimJob("/XU/P1" + line + "/F" + data, names);
            EXPECT_EQ(r.Code, 0) << line << " " << names << "\n" << r.TranscriptText();
            EXPECT_FALSE(ReadWholeFile(data).empty()) << line << " " << names;
        }
    }
}

} // namespace
} // namespace vartoki::testing
