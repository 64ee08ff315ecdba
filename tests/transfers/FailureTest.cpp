// Every way a table file transfer fails, end to end, and what it leaves behind.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include "support/FailingFileCalls.h"
#include "support/ScriptedRegister.h"
#include "support/TransferFixture.h"
#include <vartoki/jobstate/JobContext.h>

namespace vartoki::testing {
namespace {

// The data file tests have a function with the same name and parameters; the anonymous namespace
// keeps the two apart at link time.
bool HasLineWith(const TSimJobResult& r, const std::string& part)
{
    return std::any_of(r.Lines.begin(), r.Lines.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

// Failures come from three sources here: bad parameters or files, options that make the simulated
// register misbehave, and a scripted register that answers exactly what a test dictates. The data
// files made in SetUp serve the cases that name them in their parameters.
class FailureTest : public TTransferTest {
  protected:
    void SetUp() override
    {
        TTransferTest::SetUp();
        EmptyRegister();
        // Three good codes. The full file test without /r1 counts on exactly three records, so a
        // line added here changes its result.
        WriteLines("codes.txt", {" 5901234000017", " 5901234000024", " 5901234000031"});
        WriteBytes("empty.txt", "");
        WriteLines("blank.txt", {"   ", "", "\t"});
        // A name that cannot be opened for writing, for the upload case that must fail to create
        // its file.
        std::filesystem::create_directory(dir / "folder");
    }

    // A job against a scripted register on a shared virtual clock.
    TSimJobResult RunScripted(const std::string& params, TScriptedRegister& reg)
    {
        // The opener replaces the job's port by the script. Job and script have to share one
        // clock, or the waits of one side would not pass for the other. The script is captured by
        // reference and must outlive the call, and so it stays available to the test for its
        // transcript and remaining steps.
        TSimJobSetup setup;
        setup.Clock = &clock;
        setup.Prepare = [&reg](TJobContext& job) { job.PortOpener = reg.Opener(); };
        return Run(params, "", setup);
    }

    // Tests build their scripted registers on this clock as local objects, so the member outlives
    // them.
    TVirtualClock clock;
};

// A job's parameters and the result code it ends with.
struct TCodeCase {
    const char* Name;
    const char* Params;
    std::uint16_t Code;
};

// Refused before anything goes on the line.
class InitFailureTest : public FailureTest, public ::testing::WithParamInterface<TCodeCase> {};

// The refusal has to come from the PC alone, whatever the register would have said.
TEST_P(InitFailureTest, RefusedBeforeTheExchange)
{
    TSimJobResult r = Run(GetParam().Params);
    EXPECT_EQ(r.Code, GetParam().Code) << r.TranscriptText();
    EXPECT_TRUE(SentTexts(r).empty()) << r.TranscriptText();
    // Wider than the check before it, which sees only whole frames: this one also catches a lone
    // control character such as an ENQ.
    EXPECT_TRUE(Exchange(r).empty()) << r.TranscriptText();
    // The operation still ends: a download reports that nothing went, a read reports nothing.
    bool download = std::string_view(GetParam().Params).substr(0, 3) == "/XD";
    EXPECT_EQ(ResultText, download ? "WIP=0\r\nWYS=0\r\n" : "");
}

// Cases with two mistakes fix the order of the checks: a missing /T is reported before a missing
// /F, and that before a missing /A. A2 leaves two digits for the block number, so /C100 does not
// fit. A3 has room for 300, but the count must also fit in a byte. File 99 fails here because it
// is given without a format; with one in brackets the command goes out and the register answers.
INSTANTIATE_TEST_SUITE_P(
    Download, InitFailureTest,
    ::testing::Values(TCodeCase{"NoT", "/XD/P1/AA/Fcodes.txt", 0x1202},
                      TCodeCase{"NoTNoF", "/XD/P1/AA", 0x1202}, TCodeCase{"NoF", "/XD/P1/T33/AA", 0x1203},
                      TCodeCase{"EmptyF", "/XD/P1/T33/AA/F", 0x1303},
                      TCodeCase{"MissingFile", "/XD/P1/T33/AA/Fmissing.txt", 0x1100},
                      TCodeCase{"EmptyFile", "/XD/P1/T33/AA/Fempty.txt", 0x1105},
                      TCodeCase{"BlankLinesOnly", "/XD/P1/T33/AA/Fblank.txt", 0x1105},
                      TCodeCase{"NoFNoA", "/XD/P1/T33", 0x1203},
                      TCodeCase{"NoA", "/XD/P1/T33/Fcodes.txt", 0x1204},
                      TCodeCase{"GroupNotInFile", "/XD/P1/T33/AAB/Fcodes.txt", 0x1304},
                      TCodeCase{"DescendingGroups", "/XD/P1/T12/ABA/Fcodes.txt", 0x1304},
                      TCodeCase{"NoCatalogueEntry", "/XD/P1/T99/AA/Fcodes.txt", 0x1304},
                      TCodeCase{"BlockCountTooLarge", "/XD/P1/T42/A2AI/C100/Fcodes.txt", 0x1152},
                      TCodeCase{"BlockCountWithoutDigits", "/XD/P1/T33/AA/C2/Fcodes.txt", 0x1152},
                      TCodeCase{"BlockCountBeyondAByte", "/XD/P1/T42/A3AI/C300/Fcodes.txt", 0x1152}),
    TCaseName());

// A mistake that both directions can make gives the same code as in the download. A directory as
// the target ends with 0x1100, like a missing source file there.
INSTANTIATE_TEST_SUITE_P(Upload, InitFailureTest,
                         ::testing::Values(TCodeCase{"NoT", "/XU/P1/AA/Fout.txt", 0x1202},
                                           TCodeCase{"NoTNoF", "/XU/P1/AA", 0x1202},
                                           TCodeCase{"NoF", "/XU/P1/T33/AA", 0x1203},
                                           TCodeCase{"NoFNoA", "/XU/P1/T33", 0x1203},
                                           TCodeCase{"EmptyF", "/XU/P1/T33/AA/F", 0x1303},
                                           TCodeCase{"CannotCreate", "/XU/P1/T33/AA/Ffolder", 0x1100},
                                           TCodeCase{"NoA", "/XU/P1/T33/Fout.txt", 0x1204},
                                           TCodeCase{"BadA", "/XU/P1/T33/AAB/Fout.txt", 0x1304},
                                           TCodeCase{"EmptyZ", "/XU/P1/T12/AAB/Z/Fout.txt", 0x1311},
                                           TCodeCase{"ZNotALetter", "/XU/P1/T12/AAB/ZB1/Fout.txt", 0x1311}),
                         TCaseName());

// --- Download: failures during the exchange ---

TEST_F(FailureTest, BlockNumberZero)
{
    // The zero is found only after the write command has gone out, so this is no refusal before
    // the exchange. No header follows, and both counts stay at zero.
    WriteLines("hours.txt", {"00,0800,       125.40,    12,"});
    TSimJobResult r = Run("/XD/P1/T42/A2AI/C2/Fhours.txt");
    EXPECT_EQ(r.Code, 0x1151);
    EXPECT_EQ(SentTexts(r), (std::vector<std::string>{"/10-00/"}));
    EXPECT_EQ(ResultText, "WIP=0\r\nWYS=0\r\n");
}

TEST_F(FailureTest, BlockNumberAboveBlockCountAfterTheFirstGroup)
{
    WriteLines("hours.txt", {" 1,0800,       125.40,    12,", " 1,0900,       310.75,    27,",
                             " 2,0800,        98.10,     9,"});
    // /C1 allows block 1 only. The first two lines form a complete group, and the third opens
    // block 2.
    TSimJobResult r = Run("/XD/P1/T42/A2AI/C1/Fhours.txt");
    EXPECT_EQ(r.Code, 0x1151);
    std::vector<std::string> sent = SentTexts(r);
    // The command, the header and one data block. Stops the test, since sent[2] is read next.
    ASSERT_EQ(sent.size(), 3u) << r.TranscriptText();
    // The head of a data block: no record number (0000), two records (02), last block of the group
    // (01).
    EXPECT_EQ(sent[2].substr(0, 8), "00000201");
    // The records of the first group were acknowledged and stay in the register.
    EXPECT_EQ(Table(0x42).Count(1), 2u);
    EXPECT_EQ(ResultText, "WIP=2\r\nWYS=2\r\n");
}

// With /r1 each data block carries one record, so four texts are sent: the command, the header and
// one block for each of the two good lines. The third line fails to convert, and the counts of the
// earlier records still reach both the result and the log.
TEST_F(FailureTest, ColumnThatDoesNotConvertKeepsEarlierMessages)
{
    WriteLines("hours.txt", {" 1,0800,       125.40,    12,", " 1,0900,       310.75,    27,",
                             " 1,0a00,        98.10,     9,"});
    TSimJobResult r = Run("/XD/P1/T42/A2AI/r1/Fhours.txt/lrun.log");
    EXPECT_EQ(r.Code, 0x1110);
    EXPECT_EQ(SentTexts(r).size(), 4u) << r.TranscriptText();
    EXPECT_EQ(ResultText, "WIP=2\r\nWYS=2\r\n");
    EXPECT_EQ(ReadBytes("run.log"), "[1]\r\nWIP=2\r\nWYS=2\r\n\r\n");
}

struct TInternalFailure {
    const char* Name;
    const char* Selection;
    // Built at run time from repeated digits, hence a string and not a pointer like the others.
    std::string Line;
    const char* Where;
};

// These sizes get past the parameter checks and fail only while messages are being built, each at
// a place of its own that the job prints.
class InternalFailureTest : public FailureTest, public ::testing::WithParamInterface<TInternalFailure> {};

TEST_P(InternalFailureTest, ReportsItsPlace)
{
    WriteLines("big.txt", {GetParam().Line});
    // The register takes any header: the check is the PC's own.
    TScriptedRegister reg(clock);
    // More answers than any of the cases uses up, so the script cannot be what ends the exchange.
    reg.AcceptBlocks(3);
    TSimJobResult r = RunScripted(std::string("/XD/P1/T12/A") + GetParam().Selection + "/Fbig.txt", reg);
    EXPECT_EQ(r.Code, 0x9999);
    EXPECT_TRUE(r.HasLine(GetParam().Where)) << reg.Transcript().Dump();
    EXPECT_TRUE(HasLineWith(r, "-= 9999 "));
    // The write command went; the failing message did not.
    EXPECT_EQ(SentTexts(r).size(), GetParam().Where == std::string("UTDNFILE1") ? 1u : 2u);
}

// A field of 60 bytes takes 120 hex digits on the line. The first selection adds up to 3 x 60 + 30
// = 210 bytes. The other two have 120, which is allowed for a record but makes 240 digits in a
// block; they differ only in whether group A is sent or replaced by a record number.
INSTANTIATE_TEST_SUITE_P(
    Sizes, InternalFailureTest,
    ::testing::Values(
        // 210 bytes: above what the block object takes.
        TInternalFailure{"RecordAbove200", "A(1h60)B(1h60)C(1h60)D(1h30)", std::string(240, '0'),
                         "UTDNFILE1"},
        // 120 bytes with a record number: no room in any block.
        TInternalFailure{"NumberedAboveBlockSize", "B(1h60)C(1h60)",
                         "00001," + std::string(120, '0') + "," + std::string(120, '0') + ",", "UTDNFILE2"},
        // 120 bytes without a number: an empty data block.
        TInternalFailure{"AboveBlockSize", "A(1h60)B(1h60)",
                         std::string(120, '0') + "," + std::string(120, '0') + ",", "UTDNFILE3"}),
    TCaseName());

// The register refuses a data block in the middle: the status read gives its reason.
TEST_F(FailureTest, FullFileInTheMiddle)
{
    // With /r1 every code is a block of its own. The register has room for three, so the fourth is
    // sent and refused: WYS=4 but WIP=3, and the fifth is never sent.
    WriteLines("codes.txt",
               {" 5901234000017", " 5901234000024", " 5901234000031", " 5901234000048", " 5901234000055"});
    TSimJobResult r = Run("/XD/P1/T33/AA/r1/Fcodes.txt/lrun.log", "capacity=3");
    EXPECT_EQ(r.Code, 0x0405) << r.TranscriptText();
    EXPECT_EQ(ResultText, "WIP=3\r\nWYS=4\r\n");
    EXPECT_EQ(ReadBytes("run.log"), "[1]\r\nWIP=3\r\nWYS=4\r\n\r\n");
    EXPECT_EQ(Table(0x33).Count(1), 3u);
}

TEST_F(FailureTest, FullFileAtTheFirstBlock)
{
    // Without /r1 the three codes travel in one block. The refusal of that block leaves all three
    // counted as sent and none as acknowledged.
    TSimJobResult r = Run("/XD/P1/T33/AA/Fcodes.txt", "capacity=2");
    EXPECT_EQ(r.Code, 0x0405) << r.TranscriptText();
    EXPECT_EQ(ResultText, "WIP=0\r\nWYS=3\r\n");
}

// The PC finds nothing wrong with these parameters; the code comes from the register by way of the
// status read.
class RegisterRefusalTest : public FailureTest, public ::testing::WithParamInterface<TCodeCase> {};

TEST_P(RegisterRefusalTest, StatusReportsTheReason)
{
    WriteLines("links.txt", {"123456,     1,     2,     3,     4,     5,"});
    TSimJobResult r = Run(GetParam().Params);
    EXPECT_EQ(r.Code, GetParam().Code) << r.TranscriptText();
}

// The formats in brackets are needed for file 99: without them the PC refuses the selection itself
// with 0x1304 and the register is never asked. In the size case B is sent as one 3-byte field to a
// file that holds 15 bytes there.
INSTANTIATE_TEST_SUITE_P(
    Sim, RegisterRefusalTest,
    ::testing::Values(TCodeCase{"UnknownFileSend", "/XD/P1/T99/AA(1U06)B(5U06)/Flinks.txt", 0x0110},
                      TCodeCase{"UnknownFileRead", "/XU/P1/T99/AA(1U06)/Fout.txt", 0x0110},
                      TCodeCase{"GroupSizeDiffers", "/XD/P1/T12/AA(1U06)B(1U06)/Flinks.txt", 0x0104},
                      TCodeCase{"BadRange", "/XU/P1/T12/AAB/R1-A/Fout.txt", 0x0613}),
    TCaseName());

// --- Upload: failures during the exchange ---

TEST_F(FailureTest, HeaderSizesDifferFromTheSelection)
{
    // 0x11 in every byte is valid BCD, so the record would decode and only the header can be the
    // reason for the failure.
    Table(0x12).Append(1, std::string(18, '\x11'));
    TSimJobResult r = Run("/XU/P1/T12/AAB(1U06)/Fout.txt");
    EXPECT_EQ(r.Code, 0x1500) << r.TranscriptText();
    EXPECT_TRUE(ReadLines("out.txt").empty());
}

// The same selection succeeds further down against a script whose header lists B alone. The
// failure here therefore comes from the header that the simulated register sends for this file.
TEST_F(FailureTest, SelectionWithoutTheKeyOfAKeyedFile)
{
    Table(0x12).Append(1, std::string(18, '\x11'));
    TSimJobResult r = Run("/XU/P1/T12/AB/Fout.txt");
    EXPECT_EQ(r.Code, 0x1500) << r.TranscriptText();
}

TEST_F(FailureTest, BlockCountTooLargeForTheDigits)
{
    // Puts a record into block 10, while A1 leaves a single digit for the block number on each
    // line.
    Table(0x42).Append(10, std::string(20, '\0'));
    TSimJobResult r = Run("/XU/P1/T42/A1AI/Fout.txt");
    EXPECT_EQ(r.Code, 0x1152) << r.TranscriptText();
}

TEST_F(FailureTest, FieldThatDoesNotDecode)
{
    // The explicit lengths are needed because a plain C string would end at the first zero byte.
    // The first record is number 1 with zero fields; the second has 0A BC DE in its first field of
    // B, which are not decimal digits.
    Table(0x12).Append(1, std::string("\x00\x00\x01", 3) + std::string(15, '\0'));
    Table(0x12).Append(1, std::string("\x00\x00\x02", 3) + std::string("\x0A\xBC\xDE", 3) +
                              std::string(12, '\0'));
    TSimJobResult r = Run("/XU/P1/T12/AAB/Fout.txt");
    EXPECT_EQ(r.Code, 0x1160) << r.TranscriptText();
    // The record before the bad one stays written.
    EXPECT_EQ(ReadLines("out.txt"), (std::vector<std::string>{"     1,     0,     0,     0,     0,     0,"}));
}

TEST_F(FailureTest, LineThatCannotBeWritten)
{
    // A full disk from the first byte.
    TFailingFileCalls full;
    // With no line written there is nothing worth keeping, so not even an empty file may appear.
    // The data file tests cover a disk that fills up after some lines.
    full.WritesBeforeFull = 0;
    Table(0x12).Append(1, std::string(18, '\0'));
    TSimJobSetup setup;
    setup.Prepare = [&full](TJobContext& job) { job.FileCalls = &full; };
    TSimJobResult r = Run("/XU/P1/T12/AAB/Ffull.txt", "", setup);
    EXPECT_EQ(r.Code, 0x1102) << r.TranscriptText();
    EXPECT_FALSE(std::filesystem::exists(dir / "full.txt"));
}

struct TBadMessage {
    const char* Name;
    // What the register sends in reply to the read command, one entry per message, in order.
    std::vector<std::string> Answers;
    std::uint16_t Code;
};

// The messages arrive intact as frames; what is wrong is their content, which only the upload task
// can judge.
class ScriptedUploadTest : public FailureTest, public ::testing::WithParamInterface<TBadMessage> {};

TEST_P(ScriptedUploadTest, ExchangeEndsWithTheTaskError)
{
    TScriptedRegister reg(clock);
    // No status answer is scripted, because the job must end without asking for one.
    reg.AnswerRead(GetParam().Answers);
    TSimJobResult r = RunScripted("/XU/P1/T12/AAB/Fout.txt", reg);
    EXPECT_EQ(r.Code, GetParam().Code) << reg.Transcript().Dump();
    // The task gave up: the PC ended the exchange with EOT instead of ACK, and no status read follows.
    EXPECT_EQ(Exchange(r).back(), "> <EOT>") << reg.Transcript().Dump();
}

// A well-formed header for block 1 of 1, with 3 bytes in A and 15 in B. A record under it is 18
// bytes or 36 hex digits, the length of Record12, so each bad message below can differ from a good
// one in a single point.
const std::string Hdr12 = Header(0x12, 5, 1, 1, {{'A', 3}, {'B', 15}});
const std::string Record12 = "123456000001000002000003000004000005";

// A malformed header or one for another file gives 1501, a readable one whose groups differ from
// the selection 1500. The full header has 120 characters, so cutting it at 119 drops just one
// digit. Data blocks begin with eight digits: record number, record count and last-block mark.
// Seven digits are too few even for that, and a count of 02 with the 36 digits of one record does
// not match its length.
INSTANTIATE_TEST_SUITE_P(
    Messages, ScriptedUploadTest,
    ::testing::Values(
        TBadMessage{"HeaderTooShort", {Hdr12.substr(0, 119)}, 0x1501},
        TBadMessage{"HeaderOfAnotherFile", {Header(0x13, 5, 1, 1, {{'A', 3}, {'B', 15}})}, 0x1501},
        TBadMessage{"HeaderWithLowerCaseDigit", {Hdr12.substr(0, 119) + "a"}, 0x1501},
        TBadMessage{
            "HeaderWithAnExtraGroup", {Header(0x12, 5, 1, 1, {{'A', 3}, {'B', 15}, {'C', 2}})}, 0x1500},
        TBadMessage{"DataTooShort", {Hdr12, "0000010"}, 0x9910},
        TBadMessage{"DataNotHex", {Hdr12, "00000101" + Record12.substr(0, 35) + "G"}, 0x9910},
        TBadMessage{"DataOneCharacterShort", {Hdr12, "00000101" + Record12.substr(0, 35)}, 0x9910},
        TBadMessage{"DataOneRecordTooMany", {Hdr12, "00000201" + Record12}, 0x9910}),
    TCaseName());

TEST_F(FailureTest, RegisterEndsBeforeTheLastBlockOfAGroup)
{
    TScriptedRegister reg(clock);
    // Two records, but the mark 00 says that more blocks of the group follow. The register then
    // ends the exchange instead.
    reg.AnswerRead({Hdr12, "00000200" + Record12 + Record12});
    reg.AnswerStatus("0000");
    TSimJobResult r = RunScripted("/XU/P1/T12/AAB/Fout.txt", reg);
    // Set with the status check allowed: the clean status keeps it.
    EXPECT_EQ(r.Code, 0x2100) << reg.Transcript().Dump();
    // An empty script proves that the status read took place; the code alone would not show it.
    EXPECT_EQ(reg.StepsLeft(), 0u);
    EXPECT_EQ(ReadLines("out.txt"),
              (std::vector<std::string>(2, "123456,     1,     2,     3,     4,     5,")));
}

// The same early end with no data at all: the code is again 0x2100, and no lines are written.
TEST_F(FailureTest, RegisterEndsAfterTheHeader)
{
    TScriptedRegister reg(clock);
    reg.AnswerRead({Hdr12});
    reg.AnswerStatus("0000");
    TSimJobResult r = RunScripted("/XU/P1/T12/AAB/Fout.txt", reg);
    EXPECT_EQ(r.Code, 0x2100) << reg.Transcript().Dump();
    EXPECT_TRUE(ReadLines("out.txt").empty());
}

TEST_F(FailureTest, EmptyDataBlockWritesNothingAndSucceeds)
{
    TScriptedRegister reg(clock);
    // The count 00 with the last-block mark 01 closes the group, so this is a complete read of
    // nothing and not an early end as in the two tests before.
    reg.AnswerRead({Hdr12, "00000001"});
    TSimJobResult r = RunScripted("/XU/P1/T12/AAB/Fout.txt", reg);
    EXPECT_EQ(r.Code, 0) << reg.Transcript().Dump();
    EXPECT_TRUE(ReadLines("out.txt").empty());
}

// The edge cases of the receiving side, against a register that says exactly this.
struct TUploadLines {
    const char* Name;
    const char* Params;
    std::vector<std::string> Answers;
    std::vector<std::string> Lines;
};

// The key and 30 bit-field columns: 277 characters, cut to 255.
std::string LongLine()
{
    std::string line = "123456,";
    for (int i = 0; i < 30; ++i)
        line += "00000000,";
    // The key takes 7 characters and every column 9, so 255 characters hold the key, 27 whole
    // columns and five digits of the 28th. The cut ignores column borders and leaves no comma at
    // the end.
    return line.substr(0, 255);
}

class ScriptedLinesTest : public FailureTest, public ::testing::WithParamInterface<TUploadLines> {};

TEST_P(ScriptedLinesTest, WritesTheseLines)
{
    TScriptedRegister reg(clock);
    reg.AnswerRead(GetParam().Answers);
    // A clean status, so that asking for it cannot turn a good read into a failure.
    reg.AnswerStatus("0000");
    TSimJobResult r = RunScripted(GetParam().Params, reg);
    EXPECT_EQ(r.Code, 0) << reg.Transcript().Dump();
    EXPECT_EQ(ReadLines("out.txt"), GetParam().Lines);
}

// In the numbered case the block starts at record 0007 and has two records, so the PC must count
// on to 8 by itself; substr(6) drops the key that B does not contain. The digit cases send the
// same data for block 5 and differ only in the width, " 5" against "  5". In the group case the
// mark 00 keeps block 1 open and 01 closes it, after which a new header announces block 2.
INSTANTIATE_TEST_SUITE_P(
    Edges, ScriptedLinesTest,
    ::testing::Values(TUploadLines{"NumberedRecords",
                                   "/XU/P1/T12/AB/Fout.txt",
                                   {Header(0x12, 5, 1, 1, {{'B', 15}}),
                                    "00070201" + Record12.substr(6) + Record12.substr(6)},
                                   {"00007,     1,     2,     3,     4,     5,",
                                    "00008,     1,     2,     3,     4,     5,"}},
                      TUploadLines{"TwoBlockDigits",
                                   "/XU/P1/T42/A2AI/Fout.txt",
                                   {Header(0x42, 5, 5, 9, {{'A', 2}, {'I', 9}}), "00000101"
                                                                                 "0800"
                                                                                 "000000125400"
                                                                                 "000120"},
                                   {" 5,0800,       125.40,    12,"}},
                      TUploadLines{"ThreeBlockDigits",
                                   "/XU/P1/T42/A3AI/Fout.txt",
                                   {Header(0x42, 5, 5, 9, {{'A', 2}, {'I', 9}}), "00000101"
                                                                                 "0800"
                                                                                 "000000125400"
                                                                                 "000120"},
                                   {"  5,0800,       125.40,    12,"}},
                      TUploadLines{"LineCutAt255",
                                   "/XU/P1/T12/AA(1U06)B(FB08FB08)/Fout.txt",
                                   {Header(0x12, 5, 1, 1, {{'A', 3}, {'B', 30}}), "00000101"
                                                                                  "123456" +
                                                                                      std::string(60, '0')},
                                   {LongLine()}},
                      TUploadLines{"TwoGroups",
                                   "/XU/P1/T42/A2AI/Fout.txt",
                                   {Header(0x42, 5, 1, 2, {{'A', 2}, {'I', 9}}),
                                    "00000100"
                                    "0800"
                                    "000000125400"
                                    "000120",
                                    "00000101"
                                    "0900"
                                    "000000125400"
                                    "000120",
                                    Header(0x42, 5, 2, 2, {{'A', 2}, {'I', 9}}),
                                    "00000101"
                                    "1000"
                                    "000000125400"
                                    "000120"},
                                   {" 1,0800,       125.40,    12,", " 1,0900,       125.40,    12,",
                                    " 2,1000,       125.40,    12,"}}),
    TCaseName());

} // namespace
} // namespace vartoki::testing
