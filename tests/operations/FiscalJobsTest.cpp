// Fiscal memory reads (/XP) as whole jobs against the simulated register.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/SimHarness.h"
#include <vartoki/sim/line/SimBackend.h>
#include <vartoki/sim/line/SimFrame.h>

namespace vartoki {
namespace {

// One file per test: ctest runs the tests of this program side by side.
std::string OutFile;

constexpr std::int32_t ErrUnexpectedEnd = 0xE001;
constexpr std::int32_t ErrDataAfterLast = 0xE002;
constexpr std::int32_t ErrBadPacket = 0xE003;

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The lines of the output file without their CR LF.
std::vector<std::string> FileLines()
{
    std::vector<std::string> lines;
    std::string text = ReadAll(OutFile);
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

bool StatusWasRead(const TSimJobResult& r)
{
    for (const std::string& f : r.Frames())
        if (f.find("/99-") != std::string::npos) return true;
    return false;
}

class FiscalJobs : public ::testing::Test {
  protected:
    void SetUp() override
    {
        OutFile = std::string("vartoki_ops_fiscal_") +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
        ResetSimRegisters();
        std::filesystem::remove(OutFile);
    }
    void TearDown() override { std::filesystem::remove(OutFile); }

    // /XP/P1/M1 with the output file and extra parameters.
    static TSimJobResult Read(const std::string& extra, const std::string& options)
    {
        return RunSimJob("/XP/P1/M1/F" + OutFile + extra, options);
    }
};

TEST_F(FiscalJobs, CommandForms)
{
    struct TCase {
        const char* Params;
        const char* Text;
    };
    const TCase cases[] = {
        {"/XP/P1/M1", "/80-01/"},
        {"/XP/P1/M1A", "/80-1A/"},
        {"/XP/P1/M1f", "/80-1F/"}, // lower-case digits, as in the transfers
        {"/XP/P1/M1/R0001-0100", "/80-01///0001-0100/"},
        {"/XP/P1/M2/R5", "/80-02///5/"},
        {"/XP/P1/M1/R0001-0100/p+", "/+/"},
        {"/XP/P1/M7/p9A-00", "/9A-00/"},
    };
    for (const TCase& c : cases) {
        TSimJobResult r = RunSimJob(std::string(c.Params) + "/F" + OutFile, "fiscal-records=2");
        std::vector<std::string> frames = r.Frames();
        ASSERT_FALSE(frames.empty()) << c.Params << "\n" << r.TranscriptText();
        EXPECT_EQ(frames.front(), SimFrame('0', c.Text)) << c.Params;
    }
}

TEST_F(FiscalJobs, ParametersAreCheckedBeforeTheLineIsUsed)
{
    struct TCase {
        std::string Params;
        std::int32_t Code;
    };
    const TCase cases[] = {
        {"/XP/P1/F" + OutFile, 0x1206},                                   // no /M
        {"/XP/P1/M/F" + OutFile, 0x1306},                                 // empty /M
        {"/XP/P1/p+/F" + OutFile, 0x1206},                                // /p does not make /M optional
        {"/XP/P1/M1", 0x1303},                                            // no /F: 1303 here, not 1203
        {"/XP/P1/M1/F", 0x1100},                                          // a file without a name
        {"/XP/P1/M1/F.", 0x1100},                                         // a directory
        {"/XP/P1/M1/FC:\\" + OutFile, 0x1100},                            // a drive letter
        {"/XP/P1/M1/R" + std::string(241, '1') + "/F" + OutFile, 0x1314}, // beyond one message
    };
    for (const TCase& c : cases) {
        TSimJobResult r = RunSimJob(c.Params);
        EXPECT_EQ(r.Code, c.Code) << c.Params;
        EXPECT_TRUE(r.Frames().empty()) << c.Params << "\n" << r.TranscriptText();
    }
    // The longest range that fits is sent.
    TSimJobResult r = RunSimJob("/XP/P1/M1/R" + std::string(240, '1') + "/F" + OutFile);
    ASSERT_FALSE(r.Frames().empty());
    EXPECT_EQ(r.Frames().front().size(), 255u);
}

// Packets 0 to 6, the last marked so: identity, counters and the 200 entries.
TEST_F(FiscalJobs, WholeMemoryWithoutDailyRecords)
{
    TSimJobResult r = Read("", "fiscal-records=0");
    EXPECT_EQ(r.Code, 0) << r.TranscriptText();
    std::vector<std::string> lines = FileLines();
    ASSERT_EQ(lines.size(), 1u + 0u + 1u + 200u);
    EXPECT_EQ(lines[0], "ABD12345678,527-102-33-46,150124,01,");
    EXPECT_EQ(lines[1], "01,09,0000,00,01,240115,00,0726,00");
    EXPECT_EQ(lines[2].substr(0, 8), "001,1,0,");
    EXPECT_EQ(lines[201], "200,0,0,FFFFFF,FFFF");
    // Success: no status read (/U defaults to "only on error").
    EXPECT_FALSE(StatusWasRead(r)) << r.TranscriptText();
    EXPECT_TRUE(r.HasLine("<KONIEC PLIKU>"));
}

TEST_F(FiscalJobs, DataAfterTheLastMark)
{
    struct TCase {
        const char* Options;
        std::size_t Lines; // what stays in the file
    };
    const TCase cases[] = {
        // Marked last on 6, then packet 7 arrives.
        {"fiscal-records=1,fiscal-last=6", 202},
        // Marked last on 2: 3 to 6 still come through, 7 does not.
        {"fiscal-records=1,fiscal-last=2", 202},
        // Marked last on a record: the next record is refused.
        {"fiscal-records=3,fiscal-last=8", 204},
    };
    for (const TCase& c : cases) {
        TSimJobResult r = Read("", c.Options);
        EXPECT_EQ(r.Code, ErrDataAfterLast) << c.Options << "\n" << r.TranscriptText();
        EXPECT_TRUE(r.HasLine("-= E002 Niespodziewane dane po ostatnim rekordzie (b\xB3\xB9"
                              "d protoko\xB3u) =-"))
            << c.Options;
        EXPECT_EQ(FileLines().size(), c.Lines) << c.Options;
        // Set with the status check off: the register is not asked.
        EXPECT_FALSE(StatusWasRead(r)) << c.Options;
    }
    // A last mark on packet 2 alone is no error: the rest of the memory follows.
    TSimJobResult r = Read("", "fiscal-records=0,fiscal-last=2");
    EXPECT_EQ(r.Code, 0) << r.TranscriptText();
    EXPECT_EQ(FileLines().size(), 202u);
}

TEST_F(FiscalJobs, BadPackets)
{
    struct TCase {
        const char* Options;
        std::size_t Lines; // written before the bad packet
    };
    const TCase cases[] = {
        {"fiscal-length=3:-1", 2},                               // 507 characters
        {"fiscal-length=3:1", 2},                                // 509 characters
        {"fiscal-length=6:-10", 152}, {"fiscal-length=0:-2", 0}, // 23 data bytes
        {"fiscal-length=0:-1", 0},                               // an odd digit count is no whole byte
        {"fiscal-length=1:2", 1},                                // 31 bytes
        {"fiscal-length=2:-2", 1},                               // 32 bytes
        {"fiscal-length=7:2", 202},                              // 65 bytes
        {"fiscal-length=7:256", 202}, // 192 bytes, whatever the text's length modulo 256
        {"fiscal-mark=4", 52},        // end mark 02
        {"fiscal-mark=0", 0},         {"fiscal-repeat=5:7", 203}, // 0005 after 0007
        {"fiscal-repeat=5", 152},                                 // 0005 twice
        {"fiscal-repeat=0", 1},
    };
    for (const TCase& c : cases) {
        std::filesystem::remove(OutFile); // a job that ends before its first line keeps an old file
        TSimJobResult r = Read("", std::string("fiscal-records=3,") + c.Options);
        EXPECT_EQ(r.Code, ErrBadPacket) << c.Options << "\n" << r.TranscriptText();
        EXPECT_TRUE(r.HasLine("-= E003 Nieprawid\xB3owy pakiet z zawarto\x9C"
                              "ci\xB9 pami\xEA"
                              "ci fiskalnej =-"))
            << c.Options;
        EXPECT_EQ(FileLines().size(), c.Lines) << c.Options;
        // Set with the status check off: the register is not asked.
        EXPECT_FALSE(StatusWasRead(r)) << c.Options;
    }
}

TEST_F(FiscalJobs, EndWithoutTheLastMark)
{
    struct TCase {
        const char* Options;
        std::size_t Lines;
    };
    const TCase cases[] = {
        {"fiscal-records=2,fiscal-eot=7", 203},
        {"fiscal-records=0,fiscal-eot=2", 2},
        {"fiscal-records=0,fiscal-eot=6", 202}, // the register's last packet, unmarked
    };
    for (const TCase& c : cases) {
        TSimJobResult r = Read("", c.Options);
        EXPECT_EQ(r.Code, ErrUnexpectedEnd) << c.Options << "\n" << r.TranscriptText();
        EXPECT_TRUE(r.HasLine("-= E001 Niespodziewany koniec transmisji (nie wszyskie dane zosta\xB3y "
                              "odczytane) =-"))
            << c.Options;
        // The status check is allowed: the register is asked, and its 0000 keeps the error.
        EXPECT_TRUE(StatusWasRead(r)) << c.Options << "\n" << r.TranscriptText();
        EXPECT_EQ(FileLines().size(), c.Lines) << c.Options;
    }
    // A register that refuses the read names its reason in the status.
    TSimJobResult r = Read("", "fiscal-records=0,fiscal-eot=2,status=0401");
    EXPECT_EQ(r.Code, 0x0401) << r.TranscriptText();
}

// Numbers may skip; what the register skipped prints as zeros.
TEST_F(FiscalJobs, SkippedPackets)
{
    TSimJobResult r = Read("", "fiscal-records=2,fiscal-skip=1");
    EXPECT_EQ(r.Code, 0) << r.TranscriptText();
    std::vector<std::string> lines = FileLines();
    ASSERT_EQ(lines.size(), 1u + 1u + 200u + 2u);
    EXPECT_EQ(lines[1], "00,00,0000,00,01,240116,00,0724,00");
    EXPECT_EQ(lines[2].substr(0, 8), "001,0,0,");
    EXPECT_EQ(lines[4].substr(0, 8), "003,0,1,");

    r = Read("", "fiscal-records=2,fiscal-skip=2");
    EXPECT_EQ(r.Code, 0) << r.TranscriptText();
    lines = FileLines();
    ASSERT_EQ(lines.size(), 1u + 200u + 2u);
    EXPECT_EQ(lines[1].substr(0, 8), "001,1,0,");
    EXPECT_EQ(lines[3].substr(0, 8), "003,1,0,");

    // Only the daily records: packets 1 to 6 skipped.
    r = RunSimJob("/XP/P1/M2/F" + OutFile, "fiscal-records=4");
    EXPECT_EQ(r.Code, 0) << r.TranscriptText();
    lines = FileLines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[4].substr(0, 12), "   4,180124,");
}

TEST_F(FiscalJobs, RangeOfDailyRecords)
{
    TSimJobResult r = Read("/R0002-0003,5-", "fiscal-records=6");
    EXPECT_EQ(r.Code, 0) << r.TranscriptText();
    std::vector<std::string> lines = FileLines();
    ASSERT_EQ(lines.size(), 202u + 4u);
    EXPECT_EQ(lines[202].substr(0, 5), "   2,");
    EXPECT_EQ(lines[203].substr(0, 5), "   3,");
    EXPECT_EQ(lines[204].substr(0, 5), "   5,");
    EXPECT_EQ(lines[205].substr(0, 5), "   6,");

    // A range the register cannot read is refused; the status read names it.
    r = Read("/R3-1", "fiscal-records=6");
    EXPECT_EQ(r.Code, 0x0613) << r.TranscriptText();
}

// Entry k shows bit k of each bitmap, most significant bit of each byte first.
TEST_F(FiscalJobs, BitmapEntries)
{
    struct TCase {
        int Resets; // entries 1..Resets used (bitmap 1); every third also in bitmap 2
        int Entry;
        const char* Bits;
    };
    const TCase cases[] = {
        {1, 1, "1,0"},     {1, 8, "0,0"},     {8, 8, "1,0"},     {8, 9, "0,0"},
        {9, 9, "1,1"},     {9, 16, "0,0"},    {3, 3, "1,1"},     {200, 200, "1,0"},
        {199, 200, "0,0"}, {199, 199, "1,0"}, {200, 198, "1,1"},
    };
    for (const TCase& c : cases) {
        ResetSimRegisters();
        TSimJobResult r = Read("", "fiscal-records=0,fiscal-resets=" + std::to_string(c.Resets));
        ASSERT_EQ(r.Code, 0) << r.TranscriptText();
        std::vector<std::string> lines = FileLines();
        ASSERT_EQ(lines.size(), 202u);
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "%03d,%s,", c.Entry, c.Bits);
        EXPECT_EQ(lines[static_cast<std::size_t>(c.Entry) + 1].substr(0, 8), prefix)
            << "resets " << c.Resets << " entry " << c.Entry;
    }
}

// A fixed memory, compared byte for byte with the report kept beside this test.
TEST_F(FiscalJobs, GoldenReport)
{
    TSimJobResult r = Read("", "fiscal-records=3,fiscal-resets=2");
    ASSERT_EQ(r.Code, 0) << r.TranscriptText();
    std::filesystem::path golden =
        std::filesystem::path(VARTOKI_TESTS_DIR) / "operations" / "data" / "fiscal.txt";
    std::string expected = ReadAll(golden.string());
    ASSERT_FALSE(expected.empty()) << golden;
    EXPECT_EQ(ReadAll(OutFile), expected);
}

TEST_F(FiscalJobs, MalformedFaultOptionsAreRefusedAtOpen)
{
    for (const char* options :
         {"fiscal-length=3", "fiscal-length=x:1", "fiscal-repeat=5:-1", "fiscal-skip=a"}) {
        TSimJobResult r = Read("", options);
        EXPECT_EQ(r.Code, 0x1000) << options;
    }
}

} // namespace
} // namespace vartoki
