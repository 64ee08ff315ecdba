// The transfer tasks on their own: commands, states and the factories.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/Clock.h"
#include "base/Display.h"
#include "jobcontrol/state/JobContext.h"
#include "link/ByteBuffer.h"
#include "link/Link.h"
#include "transfers/DownFileTask.h"
#include "transfers/TransferFactory.h"
#include "transfers/UpFileTask.h"
#include "transfers/UpTask.h"

namespace vartoki {
namespace {

class TaskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() /
              ("vartoki-tasks-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        home = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        std::ofstream("one.txt") << " 5901234000017\r\n";
    }
    void TearDown() override
    {
        std::filesystem::current_path(home);
        std::filesystem::remove_all(dir);
    }
    TParam& Params(std::string_view text)
    {
        job.Params.Parse(text);
        return job.Params;
    }
    // A received message as the receiver hands it over: seq, text, check sum, CR.
    static void Message(TByteBuffer& rx, char seq, std::string_view text)
    {
        unsigned sum = static_cast<unsigned char>(seq);
        for (char c : text) sum += static_cast<unsigned char>(c);
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", (256 - sum % 256) % 256);
        rx.Clear();
        rx.AppendStr(TShortStr(std::string(1, seq) + std::string(text) + digits + "\r"));
    }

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
    EXPECT_EQ(task.state, tsFailed);
    bool last = false;
    TShortStr block;
    task.NextBlock(last, block);
    EXPECT_TRUE(last);
    EXPECT_EQ(block.Str().substr(2, task.command.Length()), GetParam().Command);
    task.Done();
}

INSTANTIATE_TEST_SUITE_P(Commands, UpCommandTest,
                         ::testing::Values(TCommandCase{"/TC0/M1/Fa.txt", "/20-01/C0/"},
                                           TCommandCase{"/T12/Fa.txt", "/20-00/12/"},
                                           TCommandCase{"/T1C0/Fa.txt", "/20-00/C0/"},
                                           TCommandCase{"/T12/M1FF/Fa.txt", "/20-FF/12/"}));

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
    EXPECT_EQ(task.command.Str(), "/10-01/");
    EXPECT_EQ(task.fileNumber, 0xC0);
    EXPECT_EQ(task.reader.Line().Str(), " 5901234000017");
    task.Done();
    EXPECT_FALSE(task.reader.IsOpen());
}

TEST_F(TaskTest, RegisterNumberOutOfRange)
{
    TUpTask task(job, link);
    EXPECT_FALSE(task.Init(1000000, Params("/T12/Fa.txt")));
    EXPECT_EQ(job.ErrorState.Code, 0x13A2);
}

// Drives a download task the way the transmitter does, acknowledging everything.
std::vector<std::string> Messages(TDownFileTask& task)
{
    std::vector<std::string> texts;
    task.Select();
    for (int i = 0; i < 100; ++i) {
        bool last = false;
        TShortStr block;
        task.NextBlock(last, block);
        if (block.Empty()) break;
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
    task.NextBlock(last, block);  // command
    task.NextBlock(last, block);  // header
    task.NextBlock(last, block);  // the data block with the only line
    EXPECT_TRUE(last);
    EXPECT_EQ(task.state, tsSucceeded);
    EXPECT_EQ(task.Sent, 1);
    EXPECT_EQ(task.Acknowledged, 0);
    // The register refused it after all.
    task.Finish(false);
    EXPECT_EQ(task.state, tsFailed);
    EXPECT_EQ(task.Acknowledged, 0);
    task.AfterRun();
    EXPECT_EQ(job.RunLog.ResultItems.Str(), "WIP=0\r\nWYS=1\r\n");
    task.Done();
}

TEST_F(TaskTest, LayoutWithoutFields)
{
    TDownFileTask task(job, link);
    ASSERT_TRUE(task.Init(1, Params("/T33/AA/Fone.txt")));
    task.Layout = TRecordLayout();
    std::vector<std::string> texts = Messages(task);
    EXPECT_EQ(texts.size(), 2u);
    EXPECT_EQ(job.ErrorState.Code, 0x9999);
    EXPECT_EQ(task.state, tsFailed);
    task.Done();
}

TEST_F(TaskTest, MessagesOfADownloadInOrder)
{
    std::ofstream("two.txt") << " 5901234000017\r\n\r\n 5901234000024\r\n";
    TDownFileTask task(job, link);
    ASSERT_TRUE(task.Init(1, Params("/T33/AA/N7/Ftwo.txt")));
    std::vector<std::string> texts = Messages(task);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "/10-00/");
    EXPECT_EQ(texts[1].substr(0, 24), "/HDR1/330000070000000101");
    EXPECT_EQ(texts[2], "00000201" "05901234000017" "05901234000024");
    EXPECT_EQ(task.Acknowledged, 2);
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
    task.Select();
    TByteBuffer rx;
    Message(rx, '0', "/HDR1/");
    rx.Data()[rx.Length() - 2] = 'x';
    EXPECT_FALSE(task.TakeBlock(rx));
    EXPECT_EQ(task.state, tsRunning);
    EXPECT_EQ(job.ErrorState.Code, 0);
    task.Done();
}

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
        seq = seq == '9' ? '0' : static_cast<char>(seq + 1);
    }
    task.Finish(true);
    EXPECT_EQ(task.state, GetParam().Ok ? tsSucceeded : tsFailed);
    EXPECT_EQ(job.ErrorState.Code, GetParam().Code);
    EXPECT_EQ(job.ErrorState.StatusCheck, true);
    task.Done();
}

const std::string Hdr = "/HDR1/120000050000000101030F" + std::string(92, '0');

INSTANTIATE_TEST_SUITE_P(Ends, UploadEndTest,
                         ::testing::Values(TEndCase{"NothingReceived", {}, false, 0x2100},
                                           TEndCase{"OnlyAHeader", {Hdr}, false, 0x2100},
                                           TEndCase{"GroupGoesOn", {Hdr, "00000000"}, false, 0x2100},
                                           TEndCase{"GroupEnded", {Hdr, "00000000", "00000001"}, true, 0},
                                           TEndCase{"SecondGroupOpen", {Hdr, "00000001", Hdr}, false, 0x2100}),
                         [](const auto& info) { return std::string(info.param.Name); });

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
    bool Down;  // a table file download is made
    bool Up;    // a table file upload is made
};

class FactoryTest : public TaskTest, public ::testing::WithParamInterface<TFactoryCase> {};

TEST_P(FactoryTest, ChoosesByTheFileNumberAsBytes)
{
    TParam& params = Params(std::string("/T") + GetParam().T);
    std::unique_ptr<TTask> down = CreateDownTask(job, link, params);
    std::unique_ptr<TTask> up = CreateUpTask(job, link, params);
    EXPECT_EQ(dynamic_cast<TDownFileTask*>(down.get()) != nullptr, GetParam().Down);
    EXPECT_EQ(dynamic_cast<TUpFileTask*>(up.get()) != nullptr, GetParam().Up);
    // Kinds of task that do not exist yet are not made at all.
    EXPECT_EQ(down != nullptr, GetParam().Down);
    EXPECT_EQ(up != nullptr, GetParam().Up);
}

INSTANTIATE_TEST_SUITE_P(FileNumbers, FactoryTest,
                         ::testing::Values(TFactoryCase{"12", true, true}, TFactoryCase{"C", true, true},
                                           TFactoryCase{"BF", true, true}, TFactoryCase{"1C0", true, true},
                                           TFactoryCase{"76", true, false}, TFactoryCase{"92", false, false},
                                           TFactoryCase{"C0", false, false}, TFactoryCase{"FF", false, false},
                                           TFactoryCase{"D", false, false}, TFactoryCase{"c0", false, false}),
                         [](const auto& info) { return std::string("T") + info.param.T; });

}  // namespace
}  // namespace vartoki
