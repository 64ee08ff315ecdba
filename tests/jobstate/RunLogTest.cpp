/*
 * Runs the run log of a job against real files in a temporary directory and compares the bytes on
 * disk, the result text kept in memory and the lines shown to the operator. The calls go open,
 * begin, add, end, close, and RunOperation wraps that order for tests that need one plain
 * operation. Tests that look at the state between two steps, or leave a step out, make the calls
 * themselves. Clearing the file name keeps a test off the disk, so that only the text in memory is
 * compared.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "JobStateFixture.h"
#include <vartoki/jobstate/RunLog.h>

namespace vartoki::testing {
namespace {

namespace fs = std::filesystem;

class RunLogTest : public JobStateFixture {
  protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X in place, so it needs a writable string, and dir may take the
        // name only after the call.
        std::string pattern = (fs::temp_directory_path() / "vartoki-runlog-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        // The overload with an error code does not throw on a failed removal, so cleaning up
        // cannot end a test with an exception.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    std::string PathOf(const std::string& name) const { return (dir / name).string(); }
    // Reads in binary mode so that CR LF is compared byte for byte. A file that cannot be opened
    // gives an empty string, so absence has to be tested with fs::exists.
    static std::string Contents(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        return all.str();
    }
    // One job's operation with the given items.
    void RunOperation(std::initializer_list<std::pair<const char*, std::int32_t>> items)
    {
        log.OpenLog();
        log.BeginOperation();
        for (const auto& [name, value] : items)
            log.AddResult(name, value);
        log.EndOperation();
        log.CloseLog();
    }

    // Bound to the job's own log, so a code page or quiet mode set on job acts on what is tested
    // here.
    TRunLog& log = job.RunLog;
    fs::path dir;
};

TEST_F(RunLogTest, FileNameStartsAsTheProgramsLog)
{
    EXPECT_EQ(log.LogFileName.Str(), "VARTOKI.log");
    EXPECT_TRUE(log.ResultText.Empty());
}

// The file wraps the items in a heading with the operation number and a closing empty line, while
// ResultText holds the item lines alone.
TEST_F(RunLogTest, WritesTheRecordWithCrLfLines)
{
    log.LogFileName = TShortStr(PathOf("x.txt"));
    RunOperation({{"WIP", 10}, {"WYS", 10}});
    EXPECT_EQ(log.ResultText.Str(), "WIP=10\r\nWYS=10\r\n");
    EXPECT_EQ(Contents(PathOf("x.txt")), "[1]\r\nWIP=10\r\nWYS=10\r\n\r\n");
    EXPECT_FALSE(log.OpOpen);
    EXPECT_TRUE(Shown().empty());
}

TEST_F(RunLogTest, OperationWithoutItemsWritesTheEmptyLine)
{
    log.LogFileName = TShortStr(PathOf("x.txt"));
    RunOperation({});
    EXPECT_EQ(Contents(PathOf("x.txt")), "[1]\r\n\r\n");
    EXPECT_TRUE(log.ResultText.Empty());
}

// ResultText is set by EndOperation whether or not a file is written. OpOpen stays set here
// because no file was opened for the record.
TEST_F(RunLogTest, WithoutFileNameOnlyTheResultTextIsSet)
{
    log.LogFileName.Clear();
    log.OpenLog();
    log.BeginOperation();
    log.AddResult("WIP", 3);
    log.EndOperation();
    EXPECT_EQ(log.ResultText.Str(), "WIP=3\r\n");
    EXPECT_TRUE(log.OpOpen); // nothing was written
    log.CloseLog();
    EXPECT_TRUE(fs::is_empty(dir));
    EXPECT_TRUE(Shown().empty());
}

// The first write of a job replaces the file, and OpenLog starts the numbering again, so the
// second run leaves one record that is again headed [1].
TEST_F(RunLogTest, EachJobCreatesTheFileAnew)
{
    log.LogFileName = TShortStr(PathOf("x.txt"));
    {
        std::ofstream old(PathOf("x.txt"), std::ios::binary);
        old << "old content that must go\r\n";
    }
    RunOperation({{"WIP", 1}});
    RunOperation({{"WIP", 2}});
    EXPECT_EQ(Contents(PathOf("x.txt")), "[1]\r\nWIP=2\r\n\r\n");
}

// Neither operation is ended by its own call: the second BeginOperation writes the first record
// and CloseLog writes the second. ResultText then holds the items of the last operation only.
TEST_F(RunLogTest, SecondOperationOfAJobIsAppended)
{
    log.LogFileName = TShortStr(PathOf("x.txt"));
    log.OpenLog();
    log.BeginOperation();
    log.AddResult("A", 1);
    log.BeginOperation(); // ends the first
    log.AddResult("B", -2);
    log.CloseLog();
    EXPECT_EQ(log.OpCount, 2);
    EXPECT_EQ(Contents(PathOf("x.txt")), "[1]\r\nA=1\r\n\r\n[2]\r\nB=-2\r\n\r\n");
    EXPECT_EQ(log.ResultText.Str(), "B=-2\r\n");
}

TEST_F(RunLogTest, DefaultNameIsRelativeToTheCurrentDirectory)
{
    fs::path before = fs::current_path();
    fs::current_path(dir);
    RunOperation({{"WYS", 7}});
    // The current directory belongs to the whole process, so it is put back before TearDown
    // removes dir and before other tests run.
    fs::current_path(before);
    EXPECT_EQ(Contents(PathOf("VARTOKI.log")), "[1]\r\nWYS=7\r\n\r\n");
}

// One item takes 13 characters with its CR LF, so 40 items would need 520. The cut at 255 leaves
// 19 whole items (247 characters) and the first 8 characters of the twentieth, "ITEM=100".
TEST_F(RunLogTest, ItemsAreCutAt255Characters)
{
    log.LogFileName.Clear();
    log.OpenLog();
    log.BeginOperation();
    for (int i = 0; i < 40; ++i)
        log.AddResult("ITEM", 100000 + i);
    log.EndOperation();
    std::string expected;
    for (int i = 0; i < 40; ++i)
        expected += "ITEM=" + std::to_string(100000 + i) + "\r\n";
    EXPECT_EQ(log.ResultItems.Str(), expected.substr(0, 255));
    EXPECT_EQ(log.ResultText.Str(), expected.substr(0, 255));
}

// Opening and closing the log leave ResultText alone, so the last result can still be read after a
// job that produced none.
TEST_F(RunLogTest, ResultTextStaysUntilAnOperationEnds)
{
    log.LogFileName.Clear();
    RunOperation({{"WIP", 5}});
    log.OpenLog(); // a job that ends no operation
    log.CloseLog();
    EXPECT_EQ(log.ResultText.Str(), "WIP=5\r\n");
}

// A failed open leaves the operation open, so CloseLog tries once more and the same line is shown
// twice. The result text is still set and the job's error code stays 0: a log failure does not
// count as a job error.
TEST_F(RunLogTest, FileThatCannotBeCreatedIsReportedAtEndAndAtClose)
{
    job.QuietMode = true; // file failures show also in quiet mode
    std::string name = PathOf("missing/x.log");
    log.LogFileName = TShortStr(name);
    log.OpenLog();
    log.BeginOperation();
    log.AddResult("WIP", 1);
    log.EndOperation();
    EXPECT_TRUE(log.OpOpen);
    log.CloseLog();
    std::string line = "Nie mog\xEA otworzy\xE6 pliku log\xF3w (" + name + ") do zapisu !";
    EXPECT_EQ(Shown(), (std::vector<std::string>{line, line}));
    EXPECT_EQ(log.ResultText.Str(), "WIP=1\r\n");
    EXPECT_EQ(job.ErrorState.Code, 0);
}

// The letters of the message are converted to the selected standard, but the byte 0xA5 in the name
// passes through unchanged, so the line shows the name as it was given.
TEST_F(RunLogTest, FailureLinesFollowTheJobsStandardButKeepTheName)
{
    job.CodePages.SelectCodePage('L');
    std::string name = PathOf("missing/\xA5.log");
    log.LogFileName = TShortStr(name);
    RunOperation({});
    std::string line = "Nie mog\xA9 otworzy\x86 pliku log\xA2w (" + name + ") do zapisu !";
    EXPECT_EQ(Shown(), (std::vector<std::string>{line, line}));
}

// The device /dev/full can be opened but refuses the data. Unlike a failed open this closes the
// operation, so CloseLog has nothing to retry and one line is shown.
TEST_F(RunLogTest, WriteFailureIsShownOnceAndEndsTheOperation)
{
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    log.LogFileName = "/dev/full";
    log.OpenLog();
    log.BeginOperation();
    log.AddResult("WIP", 1);
    log.EndOperation();
    EXPECT_FALSE(log.OpOpen);
    log.CloseLog();
    // The literal is split because a hex escape takes in every hex digit after it, and the d that
    // follows would become part of \xB9.
    EXPECT_EQ(Shown(), std::vector<std::string>{"B\xB3\xB9"
                                                "d zapisu do pliku log\xF3w (/dev/full) !"});
    EXPECT_EQ(job.ErrorState.Code, 0);
}

// Conversion happens on the way to the file only: 0x97 is written as 0x8C, while ResultText keeps
// 0x97.
TEST_F(RunLogTest, LinesAreWrittenInTheJobsStandard)
{
    job.CodePages.SelectCodePage('W');
    log.LogFileName = TShortStr(PathOf("x.txt"));
    RunOperation({{"WY\x97", 4}}); // CP852 S-acute in an item name
    EXPECT_EQ(Contents(PathOf("x.txt")), "[1]\r\nWY\x8C=4\r\n\r\n");
    EXPECT_EQ(log.ResultText.Str(), "WY\x97=4\r\n"); // kept in the program's own standard
}

// The file is created by the first record and not by OpenLog, so a job without an operation leaves
// no file behind.
TEST_F(RunLogTest, EndWithoutBeginDoesNothing)
{
    log.LogFileName = TShortStr(PathOf("x.txt"));
    log.OpenLog();
    log.EndOperation();
    log.CloseLog();
    EXPECT_FALSE(fs::exists(PathOf("x.txt")));
    EXPECT_EQ(log.OpCount, 0);
}

} // namespace
} // namespace vartoki::testing
