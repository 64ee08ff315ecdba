// A data file that cannot be opened, read or written: the line before the error line
// names the file and the system's reason, and the job keeps it as the error's detail.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "support/FailingFileCalls.h"
#include "support/TransferFixture.h"
#include <vartoki/jobstate/JobContext.h>

namespace vartoki::testing {
namespace {

// "Błąd(" in Windows-1250, the job's standard by default.
const std::string ErrorHead = "B\xB3\xB9"
                              "d(";

// One row of the table of failing jobs. The test runs each row twice, so Params holds everything
// except the /Q that the second run adds.
struct TFileErrorCase {
    const char* Name;
    const char* Params;
    std::function<void(TFailingFileCalls&)> Break; // none: the plain system calls
    std::uint16_t Code;
    // The whole text of the expected line, compared for equality in both the job's details and the
    // shown lines, so the file name, number and reason must match to the byte.
    std::string Detail;
};

class FileErrorTest : public TTransferTest, public ::testing::WithParamInterface<TFileErrorCase> {
  protected:
    void SetUp() override
    {
        TTransferTest::SetUp();
        EmptyRegister();
        // Gives the reads of T12 a record to write out. It has to follow EmptyRegister, which
        // would otherwise clear it away.
        Table(0x12).Append(1, std::string(18, '\0'));
        // Present so that the send of codes.txt gets as far as reading; missing.txt is
        // deliberately not created here.
        WriteLines("codes.txt", {" 5901234000017", " 5901234000024"});
    }
};

TEST_P(FileErrorTest, NamesTheFileAndTheReason)
{
    const TFileErrorCase& c = GetParam();
    // /Q may change only what is shown: the code and the kept detail are checked the same way in
    // both passes.
    for (bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "quiet" : "shown");
        // Made anew in each pass, so nothing the first run did to it carries over into the second.
        TFailingFileCalls calls;
        // Rows with nullptr leave the function empty; calling it would throw
        // std::bad_function_call.
        if (c.Break) c.Break(calls);
        std::vector<std::string> details;
        TSimJobSetup setup;
        // The job gets a bare pointer to a local, which is valid because calls is declared before
        // Run and outlives it.
        setup.Prepare = [&calls](TJobContext& job) { job.FileCalls = &calls; };
        setup.Inspect = [&details](TJobContext& job) {
            for (const TShortStr& line : job.ErrorState.Details)
                details.push_back(line.Str());
        };
        TSimJobResult r = Run(std::string(c.Params) + (quiet ? "/Q" : ""), "", setup);
        EXPECT_EQ(r.Code, c.Code) << r.TranscriptText();
        // Comparing whole vectors also fails on a second detail or a repeated one, not just on a
        // wrong text.
        EXPECT_EQ(details, std::vector<std::string>{c.Detail});
        auto shown = std::find(r.Lines.begin(), r.Lines.end(), c.Detail);
        if (quiet) {
            EXPECT_EQ(shown, r.Lines.end());
        } else {
            // Before the error line.
            char errorLine[8];
            // Code 0x1100 gives "-= 1100": seven characters and the terminating zero fill the
            // buffer exactly. A 16-bit code never needs more than four hex digits.
            std::snprintf(errorLine, sizeof errorLine, "-= %04X", c.Code);
            auto error = std::find_if(r.Lines.begin(), r.Lines.end(),
                                      [&](const std::string& line) { return line.rfind(errorLine, 0) == 0; });
            ASSERT_NE(shown, r.Lines.end());
            EXPECT_LT(shown, error);
        }
    }
}

// The number after ErrorHead is the system's error number, so "2) " completes "Błąd(2) ". Failures
// to open or read expect 0x1100, failures to write or sync 0x1102. A backslash in /F comes back as
// a slash: none\out.txt is reported as none/out.txt.
INSTANTIATE_TEST_SUITE_P(
    Transfers, FileErrorTest,
    ::testing::Values(
        TFileErrorCase{"MissingFileToSend", "/XD/P1/T33/AA/Fmissing.txt", nullptr, 0x1100,
                       ErrorHead + "2) otwarcia pliku missing.txt. No such file or directory"},
        TFileErrorCase{"UnreadableFileToSend", "/XD/P1/T33/AA/Fcodes.txt",
                       [](TFailingFileCalls& calls) { calls.FailingRead = 1; }, 0x1100,
                       ErrorHead + "5) odczytu pliku codes.txt. Input/output error"},
        TFileErrorCase{"ReadIntoAMissingFolder", "/XU/P1/T12/AAB/Fnone\\out.txt", nullptr, 0x1100,
                       ErrorHead + "2) otwarcia pliku none/out.txt. No such file or directory"},
        TFileErrorCase{"ReadIntoAFolderWithoutWriteAccess", "/XU/P1/T12/AAB/Fout.txt",
                       [](TFailingFileCalls& calls) { calls.RefuseNewFiles = true; }, 0x1100,
                       ErrorHead + "13) otwarcia pliku out.txt. Permission denied"},
        TFileErrorCase{"FullDisk", "/XU/P1/T12/AAB/Fout.txt",
                       [](TFailingFileCalls& calls) { calls.WritesBeforeFull = 0; }, 0x1102,
                       ErrorHead + "28) zapisu pliku out.txt. No space left on device"},
        TFileErrorCase{"FailedSync", "/XU/P1/T12/AAB/Fout.txt",
                       [](TFailingFileCalls& calls) { calls.FailFsync = true; }, 0x1102,
                       ErrorHead + "5) zapisu pliku out.txt. Input/output error"},
        TFileErrorCase{"StandardParametersIntoAMissingFolder", "/XF/P1/Fnone\\p.txt", nullptr, 0x1100,
                       ErrorHead + "2) otwarcia pliku none/p.txt. No such file or directory"},
        TFileErrorCase{"FiscalMemoryIntoAMissingFolder", "/XP/P1/M1/Fnone\\f.txt", nullptr, 0x1100,
                       ErrorHead + "2) otwarcia pliku none/f.txt. No such file or directory"},
        // A report cut short by a full disk does not end as whole.
        TFileErrorCase{"FiscalMemoryOnAFullDisk", "/XP/P1/M1/Ff.txt",
                       [](TFailingFileCalls& calls) { calls.WritesBeforeFull = 0; }, 0x1102,
                       ErrorHead + "28) zapisu pliku f.txt. No space left on device"},
        TFileErrorCase{"FiscalMemoryFailedSync", "/XP/P1/M1/Ff.txt",
                       [](TFailingFileCalls& calls) { calls.FailFsync = true; }, 0x1102,
                       ErrorHead + "5) zapisu pliku f.txt. Input/output error"}),
    [](const ::testing::TestParamInfo<TFileErrorCase>& info) { return std::string(info.param.Name); });

// A later error without a line of its own carries none of an earlier one's.
TEST_F(FileErrorTest, DetailsBelongToTheirError)
{
    // Starts at a value the check below rejects, so the test cannot pass if Inspect is not called.
    std::size_t details = 99;
    TSimJobSetup setup;
    setup.Inspect = [&details](TJobContext& job) { details = job.ErrorState.Details.size(); };
    TSimJobResult r = Run("/XS/P1", "status=0401", setup);
    EXPECT_EQ(r.Code, 0x0401);
    EXPECT_EQ(details, 0u);
}

} // namespace
} // namespace vartoki::testing

namespace vartoki::testing {
namespace {

struct TSlashCase {
    const char* Params;
    // " | " marks where SlashMiddle goes, which keeps the Windows-1250 bytes out of the table. A
    // text that is not empty must contain it, or the replace in the test throws std::out_of_range.
    const char* Warning; // the line (ASCII parts), or "" for none
};

class SlashInNameTest : public TTransferTest, public ::testing::WithParamInterface<TSlashCase> {};

// "Uwaga: "/" kończy wartość /F - " and " wzięto za parametr /" in Windows-1250.
const std::string SlashHead = "Uwaga: \"/\" ko\xF1"
                              "czy warto\x9C\xE6 /F - \"";
const std::string SlashMiddle = "\" wzi\xEAto za parametr /";

TEST_P(SlashInNameTest, WarnsOfTheLetterTakenFromTheName)
{
    EmptyRegister();
    // Lets the rows that name dir\a.txt find their folder. The job's code is not checked, only its
    // lines.
    std::filesystem::create_directory(dir / "dir");
    TSimJobResult r = Run(GetParam().Params);
    const std::string warning = GetParam().Warning;
    const bool warned = std::any_of(r.Lines.begin(), r.Lines.end(),
                                    [](const std::string& line) { return line.rfind("Uwaga: ", 0) == 0; });
    if (warning.empty()) {
        EXPECT_FALSE(warned) << r.TranscriptText();
    } else {
        std::string expected = SlashHead + warning;
        // For the first row, "/a.txt | a; katalogi" becomes "/a.txt" wzięto za parametr /a;
        // katalogi, with the closing quote supplied by SlashMiddle.
        expected.replace(expected.find(" | "), 3, SlashMiddle);
        std::string shown;
        for (const std::string& line : r.Lines)
            shown += line + "\n";
        EXPECT_TRUE(r.HasLine(expected)) << expected << "\n" << shown;
    }
}

// With /Fout/x/y.txt/R1 the warning names just the first part, /x, yet the suggested path joins x
// and y.txt and leaves out /R1. A real parameter after the name, such as /T12 or /lrun.log, gives
// no warning. The last row repeats the first with /Q, which silences it.
INSTANTIATE_TEST_SUITE_P(
    Names, SlashInNameTest,
    ::testing::Values(
        TSlashCase{"/XU/P1/T12/AAB/Fdir/a.txt", "/a.txt | a; katalogi oddziela \"\\\": /Fdir\\a.txt"},
        TSlashCase{"/XU/P1/T12/AAB/Fout/x/y.txt/R1", "/x | x; katalogi oddziela \"\\\": /Fout\\x\\y.txt"},
        TSlashCase{"/XU/P1/T12/Fdir/a.txt/AAB", "/a.txt | a; katalogi oddziela \"\\\": /Fdir\\a.txt"},
        TSlashCase{"/XU/P1/T12/AAB/Fdane.txt/T12", ""}, TSlashCase{"/XU/P1/T12/AAB/Fdane.txt/lrun.log", ""},
        TSlashCase{"/XU/P1/T12/AAB/Fdir\\a.txt", ""}, TSlashCase{"/XU/P1/T12/AAB/Fdir/a.txt/Q", ""}));

} // namespace
} // namespace vartoki::testing
