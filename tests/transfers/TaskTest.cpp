// The transfer tasks on their own: commands, states and the factories.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include <vartoki/base/Clock.h>
#include <vartoki/base/Display.h>
#include <vartoki/jobstate/JobContext.h>
#include <vartoki/link/ByteBuffer.h>
#include <vartoki/link/Link.h>
#include <vartoki/transfers/DownFileTask.h>
#include <vartoki/transfers/DownMixTask.h>
#include <vartoki/transfers/DownRamTask.h>
#include <vartoki/transfers/TransferFactory.h>
#include <vartoki/transfers/UpFileTask.h>
#include <vartoki/transfers/UpMixTask.h>
#include <vartoki/transfers/UpRamTask.h>
#include <vartoki/transfers/UpTask.h>

namespace vartoki {
namespace {

// Each test works in a folder of its own that is made the current directory, so bare names such as
// /Fone.txt are found and written there.
class TaskTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // One folder, not a folder in a folder: a parameterised test's name holds a slash.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        // The process id keeps test programs running at the same time apart, the test name keeps
        // the tests of one program apart.
        dir = std::filesystem::temp_directory_path() /
              ("vartoki-tasks-" + std::to_string(::getpid()) + "-" + name);
        std::filesystem::create_directories(dir);
        home = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        std::ofstream("one.txt") << " 5901234000017\r\n";
    }
    void TearDown() override
    {
        // Leave the folder before deleting it. The next SetUp also takes its home from the current
        // directory, which must exist by then.
        std::filesystem::current_path(home);
        std::filesystem::remove_all(dir);
    }
    // Returns the job's own parameters, not a copy, so a test can see what a task's Init changed
    // in them.
    TParam& Params(std::string_view text)
    {
        job.Params.Parse(text);
        return job.Params;
    }
    // A received message as the receiver hands it over: seq, text, check sum, CR.
    static void Message(TByteBuffer& rx, char seq, std::string_view text)
    {
        unsigned sum = static_cast<unsigned char>(seq);
        for (char c : text)
            sum += static_cast<unsigned char>(c);
        char digits[3];
        // The check digits bring the sum of all bytes to a multiple of 256. For '0' and "/HDR1/"
        // the sum is 413, 413 % 256 is 157 and 256 - 157 is 99, so "63" is appended. The outer
        // remainder turns 256 into 0, which keeps the result to two digits.
        std::snprintf(digits, sizeof digits, "%02X", (256 - sum % 256) % 256);
        rx.Clear();
        rx.AppendStr(TShortStr(std::string(1, seq) + std::string(text) + digits + "\r"));
    }

    // The order of these members matters: job is built from display and clock, and link from job.
    TNullDisplay display;
    TVirtualClock clock;
    TJobContext job{display, clock};
    TLink link{job};
    std::filesystem::path dir;
    std::filesystem::path home;
};

struct TCommandCase {
    const char* Params;
    const char* Command;
};

class UpCommandTest : public TaskTest, public ::testing::WithParamInterface<TCommandCase> {};

TEST_P(UpCommandTest, ReadCommandOfTheBase)
{
    TUpTask task(job, link);
    ASSERT_TRUE(task.Init(1, Params(GetParam().Params)));
    EXPECT_EQ(task.command.Str(), GetParam().Command);
    // The base class leaves the state at tsFailed after a successful Init, whereas TDownFileTask
    // is tsReady at that point.
    EXPECT_EQ(task.state, tsFailed);
    bool last = false;
    TShortStr block;
    task.NextBlock(last, block);
    EXPECT_TRUE(last);
    // The command's text begins two bytes into the block.
    EXPECT_EQ(block.Str().substr(2, task.command.Length()), GetParam().Command);
    task.Done();
}

// Only the low byte of each number reaches the command: M1FF gives FF and T1C0 gives C0. Without
// /M the first field is 00.
INSTANTIATE_TEST_SUITE_P(Commands, UpCommandTest,
                         ::testing::Values(TCommandCase{"/TC0/M1/Fa.txt", "/20-01/C0/"},
                                           TCommandCase{"/T12/Fa.txt", "/20-00/12/"},
                                           TCommandCase{"/T1C0/Fa.txt", "/20-00/C0/"},
                                           TCommandCase{"/T12/M1FF/Fa.txt", "/20-FF/12/"}));

// The field after the file number comes from /C, which is read as decimal: C300 is 0x12C, of which
// 2C is sent. A bare /C gives 00, and without /C the field stays empty.
class ReadCommandTest : public TaskTest, public ::testing::WithParamInterface<TCommandCase> {};

TEST_P(ReadCommandTest, FieldsOfTheTableRead)
{
    TUpFileTask task(job, link);
    TParam& params = Params(std::string(GetParam().Params) + "/Fa.txt");
    ASSERT_TRUE(task.Init(1, params));
    // None of the cases passes /U, so where it is set Init has added it to the job's parameters.
    EXPECT_EQ(task.command.Str(), GetParam().Command);
    // /C asks for the status read only after a failure.
    EXPECT_EQ(params.IsSet('U'), params.IsSet('C'));
    task.Done();
}

// In the first mask group B is the highest bit and A has none. The letters ABDEIJ thus set bits 0,
// 2, 3, 7 and 8 from the left, which reads B18. In the second mask a is bit 26 and v is bit 47,
// the last one, giving 000000200001; w to z lie beyond the 48 bits and leave no trace.
INSTANTIATE_TEST_SUITE_P(
    Commands, ReadCommandTest,
    ::testing::Values(TCommandCase{"/T12/AAB", "/20-00/12///800000000000/"},
                      TCommandCase{"/T12/AAB/C300", "/20-00/12/2C//800000000000/"},
                      TCommandCase{"/T12/AAB/C", "/20-00/12/00//800000000000/"},
                      TCommandCase{"/T12/AAB/R", "/20-00/12///800000000000/"},
                      TCommandCase{"/T12/AAB/o/ZBC", "/20-00/12///C00000000000/"},
                      TCommandCase{"/T12/AAB/ZAwxyz", "/20-00/12///800000000000/000000000000/"},
                      TCommandCase{"/T12/AAB/Zav", "/20-00/12///800000000000/000000200001/"},
                      TCommandCase{"/T01/AABDEIJ", "/20-00/01///B18000000000/"}));

// Gives the base class a NextBlock that sends nothing. The test below looks only at what Init and
// Done do by themselves.
class DownProbe : public TDownTask {
  public:
    using TDownTask::TDownTask;
    void NextBlock(bool& last, TShortStr& block) override
    {
        last = true;
        block.Clear();
    }
};

TEST_F(TaskTest, WriteCommandOfTheBase)
{
    DownProbe task(job, link);
    ASSERT_TRUE(task.Init(1, Params("/TC0/M1/Fone.txt")));
    // Unlike the read command, the write command does not name the file; the number is kept in
    // fileNumber.
    EXPECT_EQ(task.command.Str(), "/10-01/");
    EXPECT_EQ(task.fileNumber, 0xC0);
    // Init has already opened the data file and read its first line, so the reader is one line
    // ahead before anything is sent.
    EXPECT_EQ(task.reader.Line().Str(), " 5901234000017");
    task.Done();
    EXPECT_FALSE(task.reader.IsOpen());
}

TEST_F(TaskTest, RegisterNumberOutOfRange)
{
    TUpTask task(job, link);
    // A refused Init reports twice: by its result and by the code in the job's error state.
    EXPECT_FALSE(task.Init(1000000, Params("/T12/Fa.txt")));
    EXPECT_EQ(job.ErrorState.Code, 0x13A2);
}

// Drives a download task the way the transmitter does, acknowledging everything.
std::vector<std::string> Messages(TDownFileTask& task)
{
    std::vector<std::string> texts;
    task.Select();
    // The limit keeps a task that never says last from hanging the test.
    for (int i = 0; i < 100; ++i) {
        bool last = false;
        TShortStr block;
        task.NextBlock(last, block);
        // An empty block means that the task has given up. Finish is not called then, so the
        // caller sees the state that NextBlock left.
        if (block.Empty()) break;
        // Two bytes stand before the text and three after it: the two check digits and the CR.
        texts.push_back(block.Str().substr(2, block.Length() - 5));
        if (last) {
            task.Finish(true);
            break;
        }
    }
    return texts;
}

TEST_F(TaskTest, DownloadSucceedsBeforeTheLastAcknowledgement)
{
    TDownFileTask task(job, link);
    ASSERT_TRUE(task.Init(1, Params("/T33/AA/Fone.txt")));
    EXPECT_EQ(task.state, tsReady);
    task.Select();
    bool last = false;
    TShortStr block;
    task.NextBlock(last, block); // command
    task.NextBlock(last, block); // header
    task.NextBlock(last, block); // the data block with the only line
    EXPECT_TRUE(last);
    // Success is set when the last block is built, before any answer to it. Sent has counted the
    // line by then, Acknowledged has not.
    EXPECT_EQ(task.state, tsSucceeded);
    EXPECT_EQ(task.Sent, 1);
    EXPECT_EQ(task.Acknowledged, 0);
    // The register refused it after all.
    task.Finish(false);
    // Finish(false) has to take the early success back.
    EXPECT_EQ(task.state, tsFailed);
    EXPECT_EQ(task.Acknowledged, 0);
    task.AfterRun();
    // WIP carries the acknowledged count and WYS the sent one, so a refused line shows up as the
    // difference.
    EXPECT_EQ(job.RunLog.ResultItems.Str(), "WIP=0\r\nWYS=1\r\n");
    task.Done();
}

TEST_F(TaskTest, LayoutWithoutFields)
{
    TDownFileTask task(job, link);
    ASSERT_TRUE(task.Init(1, Params("/T33/AA/Fone.txt")));
    // The layout is emptied after Init has filled it. Command and header still go out, and the
    // task fails at the first data block.
    task.Layout = TRecordLayout();
    std::vector<std::string> texts = Messages(task);
    EXPECT_EQ(texts.size(), 2u);
    EXPECT_EQ(job.ErrorState.Code, 0x9999);
    EXPECT_EQ(task.state, tsFailed);
    task.Done();
}

TEST_F(TaskTest, MessagesOfADownloadInOrder)
{
    // The empty line in the middle is skipped and not counted, so two records are sent and
    // acknowledged.
    std::ofstream("two.txt") << " 5901234000017\r\n\r\n 5901234000024\r\n";
    TDownFileTask task(job, link);
    ASSERT_TRUE(task.Init(1, Params("/T33/AA/N7/Ftwo.txt")));
    std::vector<std::string> texts = Messages(task);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "/10-00/");
    // After file number 33 comes 000007 from /N7; the headers of the cases below have 000005 there
    // because they give no /N. The closing 0101 is block 1 of 1.
    EXPECT_EQ(texts[1].substr(0, 24), "/HDR1/330000070000000101");
    // The prefix ends in 02 for the number of records and 01 for the last block of the group. The
    // leading space of each code becomes a 0, which fills 14 digits.
    EXPECT_EQ(texts[2], "00000201"
                        "05901234000017"
                        "05901234000024");
    EXPECT_EQ(task.Acknowledged, 2);
    task.Done();
}

// What a download makes of the lines of its data file.
struct TLinesCase {
    const char* Name;
    const char* Params;
    std::vector<std::string> Lines;
    std::vector<std::string> Texts; // the messages after the write command
    // The expected final state follows from this too: 0 stands for success, any other value for
    // failure.
    std::uint16_t Code;
};

class DownloadLinesTest : public TaskTest, public ::testing::WithParamInterface<TLinesCase> {};

TEST_P(DownloadLinesTest, MessagesAndError)
{
    // Binary mode keeps the written CR LF as it is on every platform.
    std::ofstream out("lines.txt", std::ios::binary);
    for (const std::string& line : GetParam().Lines)
        out << line << "\r\n";
    out.close();
    TDownFileTask task(job, link);
    ASSERT_TRUE(task.Init(1, Params(std::string(GetParam().Params) + "/Flines.txt")));
    std::vector<std::string> texts = Messages(task);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0], "/10-00/");
    // The write command is the same in all cases, so Texts leaves it out. An empty Texts means
    // that not even a header was sent.
    texts.erase(texts.begin());
    EXPECT_EQ(texts, GetParam().Texts);
    EXPECT_EQ(job.ErrorState.Code, GetParam().Code);
    EXPECT_EQ(task.state, GetParam().Code == 0 ? tsSucceeded : tsFailed);
    task.Done();
}

// Behind the block numbers stand 48 record lengths in bytes, two hexadecimal digits per group from
// A on: 03 for A, 0F for B, and 92 zeros for the other 46 groups. The record in the first case
// fits this with 36 digits, or 18 bytes.
const std::string Hdr12AB = "/HDR1/120000050000000101030F" + std::string(92, '0');
// Without group A its length is 00 and the records go by number.
const std::string Hdr12B = "/HDR1/120000050000000101000F" + std::string(92, '0');
const std::string Hours = ",0800,       125.40,    12,";
// The amounts lose their decimal point and gain fixed decimals: 125.40 becomes 125400 with three,
// 12 becomes 120 with one. Zeros fill them up to 6 and 3 bytes.
const std::string HoursRecord = "0800"
                                "000000125400"
                                "000120";
std::string Hdr42(int block, int blocks)
{
    // Both numbers go out as one byte each, so block 1 of 5 ends the head with 0105.
    char head[40];
    std::snprintf(head, sizeof head, "/HDR1/42000005000000%02X%02X", block, blocks);
    // A 2 bytes, I 9 bytes
    return head + std::string("02") + std::string(14, '0') + "09" + std::string(78, '0');
}

// Columns are cut by position, which is why semicolons pass. Numbers that outgrow their field must
// fail rather than wrap: 257 cut to a byte would be 1 and join the group of block 1, and 70000 cut
// to 16 bits would be 4464. What was complete before the bad line is still sent, as the block 1
// group shows.
INSTANTIATE_TEST_SUITE_P(
    Lines, DownloadLinesTest,
    ::testing::Values(TLinesCase{"SeparatorsAreNotExamined",
                                 "/T12/AAB",
                                 {"123456;000001;000002;     3;000004;000005"},
                                 {Hdr12AB, "00000101"
                                           "123456000001000002000003000004000005"},
                                 0},
                      TLinesCase{
                          "LineTooShortForItsColumns", "/T12/AAB", {"123456,000001"}, {Hdr12AB}, 0x1110},
                      TLinesCase{"BlockNumberBeyondAByte", "/T42/A3AI/C50", {"300" + Hours}, {}, 0x1151},
                      TLinesCase{"BlockNumberDoesNotWrapIntoTheGroup",
                                 "/T42/A3AI/C5",
                                 {"  1" + Hours, "257" + Hours},
                                 {Hdr42(1, 5), "00000101" + HoursRecord},
                                 0x1151},
                      TLinesCase{"RecordNumberBeyond16Bits",
                                 "/T12/AB",
                                 {"70000,     9,     9,     9,     9,     9,"},
                                 {Hdr12B},
                                 0x1110}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(TaskTest, UploadIntoAMissingFolder)
{
    TParam& params = Params("/T12/AAB");
    // The parameters hold no /F, so this default becomes the output path. Init fails on it, and
    // Done must still cope with the task afterwards.
    params.SetDefault('F', TShortStr("no-such-folder/out.txt"));
    TUpFileTask task(job, link);
    EXPECT_FALSE(task.Init(1, params));
    EXPECT_EQ(job.ErrorState.Code, 0x1100);
    task.Done();
}

TEST_F(TaskTest, UploadRefusesAMessageInAnUnexpectedState)
{
    TUpFileTask task(job, link);
    ASSERT_TRUE(task.Init(1, Params("/T12/AAB/Fout.txt")));
    TByteBuffer rx;
    Message(rx, '0', "00000001");
    // Not yet running: no message is expected.
    EXPECT_FALSE(task.TakeBlock(rx));
    EXPECT_EQ(job.ErrorState.Code, 0x9999);
    EXPECT_EQ(task.state, tsFailed);
    task.Done();
}

TEST_F(TaskTest, UploadRefusesABadCheckSumWithoutFailing)
{
    TUpFileTask task(job, link);
    ASSERT_TRUE(task.Init(1, Params("/T12/AAB/Fout.txt")));
    // Select moves the task to tsRunning; without it TakeBlock would fail for the reason tested
    // above.
    task.Select();
    TByteBuffer rx;
    Message(rx, '0', "/HDR1/");
    // The last byte is the CR, so this spoils the second check digit, the 3 of 63.
    rx.Data()[rx.Length() - 2] = 'x';
    EXPECT_FALSE(task.TakeBlock(rx));
    // TakeBlock returns false here as it does for a message in the wrong state, but the task goes
    // on running and no error is recorded. Only the state tells the two apart.
    EXPECT_EQ(task.state, tsRunning);
    EXPECT_EQ(job.ErrorState.Code, 0);
    task.Done();
}

// Messages arrive in the order given, and Ok and Code describe the task after Finish(true).
struct TEndCase {
    const char* Name;
    std::vector<std::string> Messages;
    bool Ok;
    std::uint16_t Code;
};

class UploadEndTest : public TaskTest, public ::testing::WithParamInterface<TEndCase> {};

TEST_P(UploadEndTest, OkOnlyAfterTheLastBlockOfAGroup)
{
    TUpFileTask task(job, link);
    ASSERT_TRUE(task.Init(1, Params("/T12/AAB/Fout.txt")));
    task.Select();
    char seq = '0';
    for (const std::string& text : GetParam().Messages) {
        TByteBuffer rx;
        Message(rx, seq, text);
        ASSERT_TRUE(task.TakeBlock(rx)) << text;
        // The sequence character runs from '0' to '9' and then starts again at '0'.
        seq = seq == '9' ? '0' : static_cast<char>(seq + 1);
    }
    // The argument says that the transmission ended well. The task must still fail if the messages
    // it took do not end a group.
    task.Finish(true);
    EXPECT_EQ(task.state, GetParam().Ok ? tsSucceeded : tsFailed);
    EXPECT_EQ(job.ErrorState.Code, GetParam().Code);
    EXPECT_EQ(job.ErrorState.StatusCheck, true);
    task.Done();
}

// The final 00 or 01 of a data block decides: 00 leaves the group open, 01 ends it, even when the
// block holds no records. A new header opens a group again, so success needs another 01 after it.
INSTANTIATE_TEST_SUITE_P(
    Ends, UploadEndTest,
    ::testing::Values(TEndCase{"NothingReceived", {}, false, 0x2100},
                      TEndCase{"OnlyAHeader", {Hdr12AB}, false, 0x2100},
                      TEndCase{"GroupGoesOn", {Hdr12AB, "00000000"}, false, 0x2100},
                      TEndCase{"GroupEnded", {Hdr12AB, "00000000", "00000001"}, true, 0},
                      TEndCase{"SecondGroupOpen", {Hdr12AB, "00000001", Hdr12AB}, false, 0x2100}),
    [](const auto& info) { return std::string(info.param.Name); });

// Each four characters make one hexadecimal digit, the first being its highest bit: 1100 gives C,
// and a lone 1 at the end gives 1.
TEST(GroupMask, BitsInOrder)
{
    std::string mask(48, '0');
    EXPECT_EQ(GroupMaskText(TShortStr(mask)).Str(), "000000000000");
    mask[0] = '1';
    EXPECT_EQ(GroupMaskText(TShortStr(mask)).Str(), "800000000000");
    mask[1] = '1';
    mask[47] = '1';
    EXPECT_EQ(GroupMaskText(TShortStr(mask)).Str(), "C00000000001");
}

struct TFactoryCase {
    const char* T;
    bool Down;              // a table file download is made
    bool Up;                // a table file upload is made
    bool MixedDown = false; // the download is the mixed file's
    bool MixedUp = false;   // the upload is the mixed file's
    bool Ram = false;       // RAM area tasks in both directions
};

class FactoryTest : public TaskTest, public ::testing::WithParamInterface<TFactoryCase> {};

TEST_P(FactoryTest, ChoosesByTheFileNumberAsBytes)
{
    TParam& params = Params(std::string("/T") + GetParam().T);
    std::unique_ptr<TTask> down = CreateDownTask(job, link, params);
    std::unique_ptr<TTask> up = CreateUpTask(job, link, params);
    // A cast also succeeds for a derived class. The mixed tasks count as table file tasks here,
    // which is why 92 expects both Down and MixedDown.
    EXPECT_EQ(dynamic_cast<TDownFileTask*>(down.get()) != nullptr, GetParam().Down);
    EXPECT_EQ(dynamic_cast<TUpFileTask*>(up.get()) != nullptr, GetParam().Up);
    EXPECT_EQ(dynamic_cast<TDownRamTask*>(down.get()) != nullptr, GetParam().Ram);
    EXPECT_EQ(dynamic_cast<TUpRamTask*>(up.get()) != nullptr, GetParam().Ram);
    EXPECT_EQ(dynamic_cast<TDownMixTask*>(down.get()) != nullptr, GetParam().MixedDown);
    EXPECT_EQ(dynamic_cast<TUpMixTask*>(up.get()) != nullptr, GetParam().MixedUp);
    // Kinds of task that do not exist yet are not made at all.
    EXPECT_EQ(down != nullptr, GetParam().Down || GetParam().Ram);
    EXPECT_EQ(up != nullptr, GetParam().Up || GetParam().Ram);
}

// The results fit a comparison of the text, byte by byte, with "C0" and not of the number: C and
// 1C0 sort before it and are tables, D and c0 sort after it and are RAM areas. In the same way 92
// is the mixed file but 092 is not.
INSTANTIATE_TEST_SUITE_P(FileNumbers, FactoryTest,
                         ::testing::Values(TFactoryCase{"12", true, true}, TFactoryCase{"C", true, true},
                                           TFactoryCase{"BF", true, true}, TFactoryCase{"1C0", true, true},
                                           TFactoryCase{"76", true, true, false, true},
                                           TFactoryCase{"92", true, true, true, true},
                                           TFactoryCase{"092", true, true, false, false},
                                           TFactoryCase{"C0", false, false, false, false, true},
                                           TFactoryCase{"FF", false, false, false, false, true},
                                           TFactoryCase{"D", false, false, false, false, true},
                                           TFactoryCase{"c0", false, false, false, false, true}),
                         [](const auto& info) { return std::string("T") + info.param.T; });

} // namespace
} // namespace vartoki
