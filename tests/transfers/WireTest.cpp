// What the table file transfers say on the line.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "support/TransferFixture.h"

namespace vartoki::testing {
namespace {

std::string Repeat(const std::string& text, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += text;
    return out;
}

int CountOf(const std::vector<std::string>& texts, const std::string& text)
{
    return static_cast<int>(std::count(texts.begin(), texts.end(), text));
}

// The tests prepare a file of the register or a text file, call Run with a parameter string and
// compare what crossed the line. Exchange gives the runs with direction and control characters,
// while SentTexts and ReceivedTexts give the bare texts.
class WireTest : public TTransferTest {
  protected:
    // File 12 with records whose keys are 1..n and whose B fields all hold the key.
    void FillFile12(int n)
    {
        TSimTable& t = EmptyRegister().Files().at(0x12);
        for (int k = 1; k <= n; ++k) {
            std::string record;
            // Six fields of three bytes, high byte first, fill the 18 bytes of A (3) and B (15): k
            // = 2 gives 00 00 02 six times. A transfer shows these bytes as digit pairs, so k = 10
            // would be stored as 0A and not read as 10; keep n at 9 or less.
            for (int f = 0; f < 6; ++f)
                record += std::string{'\0', '\0', static_cast<char>(k)};
            t.Append(1, record);
        }
    }
};

// The record contains zero bytes, so its length of 18 is passed along; without it the string would
// end at the first zero.
TEST_F(WireTest, OverviewReadOfFile12)
{
    // 12 34 56 | 00 00 01 | 00 00 02 | 00 00 03 | 00 00 04 | 00 00 05
    EmptyRegister().Files().at(0x12).Append(
        1, std::string("\x12\x34\x56\x00\x00\x01\x00\x00\x02\x00\x00\x03\x00\x00\x04\x00\x00\x05", 18));

    TSimJobResult r = Run("/XU/P1/T12/AAB/Fdane.txt");

    ASSERT_EQ(r.Code, 0) << r.TranscriptText();
    std::vector<std::string> line = Exchange(r);
    // The highest index used below is 11. Runs 7 and 9 carry the header and the data block and are
    // checked through ReceivedTexts instead.
    ASSERT_GE(line.size(), 12u) << r.TranscriptText();
    EXPECT_EQ(line[0], "> <EOT><EOT><EOT>000001<ENQ>");
    EXPECT_EQ(line[1], "< <ACK>");
    // The two hex digits before the CR bring the byte sum from the leading 0 to the last slash to
    // zero modulo 256: the characters add up to 4E4 hex, and E4 + 1C = 100. SentTexts drops both
    // the leading 0 and these digits.
    EXPECT_EQ(line[2], "> <STX>0/20-00/12///800000000000/1C<CR>");
    EXPECT_EQ(line[3], "< <ACK>");
    EXPECT_EQ(line[4], "> <EOT>");
    EXPECT_EQ(line[5], "< <ENQ>");
    EXPECT_EQ(line[6], "> <ACK>");
    EXPECT_EQ(line[8], "> <ACK>");
    EXPECT_EQ(line[10], "> <ACK>");
    EXPECT_EQ(line[11], "< <EOT>");
    EXPECT_EQ(ReceivedTexts(r)[0], Header(0x12, 5, 1, 1, {{'A', 3}, {'B', 15}}));
    // The eight digits in front are the first record number (0000 when the records are not
    // numbered), the record count in hex and the last-block mark: 0000, 01, 01. Two digits per
    // byte follow, 36 for the 18 bytes of the record.
    EXPECT_EQ(ReceivedTexts(r)[1], "00000101123456000001000002000003000004000005");
    // A file without block numbers is read without a status read after success.
    EXPECT_EQ(SentTexts(r).back(), "/20-00/12///800000000000/");
    // Three-byte fields come out six characters wide, leading zeros blanked, with a comma after
    // the last field too.
    EXPECT_EQ(ReadLines("dane.txt"),
              (std::vector<std::string>{"123456,     1,     2,     3,     4,     5,"}));
}

TEST_F(WireTest, OneLineOfFile33)
{
    EmptyRegister();
    WriteLines("kody.txt", {" 5901234000055"});

    TSimJobResult r = Run("/XD/P1/T33/AA/Fkody.txt");

    ASSERT_EQ(r.Code, 0) << r.TranscriptText();
    std::vector<std::string> sent = SentTexts(r);
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[0], "/10-00/");
    // A takes 7 bytes, which is 14 digits. The code has 13, so the blank in front of it in the
    // text file travels as a 0.
    EXPECT_EQ(sent[1], Header(0x33, 5, 1, 1, {{'A', 7}}));
    EXPECT_EQ(sent[2], "00000101"
                       "05901234000055");
    // The data block went with last set: the transmitter closes after its ACK.
    std::vector<std::string> line = Exchange(r);
    auto data = std::find_if(line.begin(), line.end(), [](const std::string& run) {
        return run.find("0000010105901234000055") != std::string::npos;
    });
    ASSERT_LT(data + 2, line.end()) << r.TranscriptText();
    EXPECT_EQ(data[1], "< <ACK>");
    // Just the seven characters of the direction and the EOT are compared, so the run may carry
    // more after them.
    EXPECT_EQ(data[2].substr(0, 7), "> <EOT>");
    EXPECT_EQ(ResultText, "WIP=1\r\nWYS=1\r\n");
}

TEST_F(WireTest, FifteenLinesOfFile1FMakeBlocksOf14And1)
{
    EmptyRegister();
    std::vector<std::string> lines;
    for (int i = 1; i <= 15; ++i) {
        char line[40];
        // The text line pads with blanks where the message pads with zeros: i = 1 gives a 1 behind
        // five blanks here and 000001 in the expected block.
        std::snprintf(line, sizeof line, "%6d,%2d,%2d,%2d,%2d,%2d,", i, 1, 2, 3, 4, 5);
        lines.push_back(line);
    }
    WriteLines("grupy.txt", lines);

    TSimJobResult r = Run("/XD/P1/T1F/AAB/Fgrupy.txt");

    ASSERT_EQ(r.Code, 0) << r.TranscriptText();
    std::vector<std::string> sent = SentTexts(r);
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(sent[1], Header(0x1F, 5, 1, 1, {{'A', 3}, {'B', 5}}));
    std::string data;
    for (int i = 1; i <= 14; ++i) {
        char record[20];
        std::snprintf(record, sizeof record, "%06d0102030405", i);
        data += record;
    }
    // A record is 3 + 5 = 8 bytes, so 14 of them make 224 digits. The count 14 is written in hex
    // as 0E, and the mark stays 00 because record 15 still follows.
    EXPECT_EQ(sent[2], "00000E00" + data);
    EXPECT_EQ(sent[3], "00000101"
                       "0000150102030405");
    EXPECT_EQ(ResultText, "WIP=15\r\nWYS=15\r\n");
}

TEST_F(WireTest, BlockNumbersOneOneTwoMakeTwoHeaders)
{
    EmptyRegister();
    // The first column is the block number. It goes into the headers and not into the data
    // messages, and its change from 1 to 2 closes one block and opens the next.
    WriteLines("godziny.txt", {" 1,0800,       125.40,    12,", " 1,0900,       310.75,    27,",
                               " 2,0800,        98.10,     9,"});

    TSimJobResult r = Run("/XD/P1/T42/A2AI/C2/Fgodziny.txt");

    ASSERT_EQ(r.Code, 0) << r.TranscriptText();
    std::vector<std::string> sent = SentTexts(r);
    ASSERT_GE(sent.size(), 6u);
    EXPECT_EQ(sent[1], Header(0x42, 5, 1, 2, {{'A', 2}, {'I', 9}}));
    EXPECT_EQ(sent[2], "00000201"
                       "0800"
                       "000000125400"
                       "000120"
                       "0900"
                       "000000310750"
                       "000270");
    EXPECT_EQ(sent[3], Header(0x42, 5, 2, 2, {{'A', 2}, {'I', 9}}));
    EXPECT_EQ(sent[4], "00000101"
                       "0800"
                       "000000098100"
                       "000090");
    EXPECT_EQ(sent[5], "/99-00/");
}

class WireMaxPerMessageTest : public WireTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(WireMaxPerMessageTest, OneRecordPerDataMessage)
{
    EmptyRegister();
    WriteLines("kody.txt", {" 5901234000017", " 5901234000024", " 5901234000031"});

    TSimJobResult r = Run(std::string("/XD/P1/T33/AA/Fkody.txt") + GetParam());

    ASSERT_EQ(r.Code, 0) << r.TranscriptText();
    std::vector<std::string> sent = SentTexts(r);
    ASSERT_GE(sent.size(), 5u);
    // The count is 01 in all three messages, and the mark turns to 01 at the third, where the
    // block ends.
    EXPECT_EQ(sent[2], "00000100"
                       "05901234000017");
    EXPECT_EQ(sent[3], "00000100"
                       "05901234000024");
    EXPECT_EQ(sent[4], "00000101"
                       "05901234000031");
    EXPECT_EQ(ResultText, "WIP=3\r\nWYS=3\r\n");
}

// A bare /r has to act like /r1.
INSTANTIATE_TEST_SUITE_P(RParameter, WireMaxPerMessageTest, ::testing::Values("/r1", "/r"));

TEST_F(WireTest, NumberedRecordsStartANewBlockAtAGap)
{
    FillFile12(5);
    std::string fields = "     9,     9,     9,     9,     9,";
    WriteLines("numery.txt", {"00001," + fields, "00002," + fields, "00005," + fields});

    TSimJobResult r = Run("/XD/P1/T12/AB/Fnumery.txt");

    ASSERT_EQ(r.Code, 0) << r.TranscriptText();
    std::vector<std::string> sent = SentTexts(r);
    ASSERT_GE(sent.size(), 4u);
    std::string record = Repeat("000009", 5);
    EXPECT_EQ(sent[1], Header(0x12, 5, 1, 1, {{'B', 15}}));
    // A message names its first record and the count, so the number of the second record is
    // implied. That is why records 1 and 2 can share one while 5 needs a message of its own.
    EXPECT_EQ(sent[2], "00010200" + record + record);
    EXPECT_EQ(sent[3], "00050101" + record);
}

TEST_F(WireTest, ConsecutiveNumbersShareOneBlock)
{
    FillFile12(3);
    std::string fields = "     9,     9,     9,     9,     9,";
    WriteLines("numery.txt", {"00001," + fields, "00002," + fields, "00003," + fields});

    TSimJobResult r = Run("/XD/P1/T12/AB/Fnumery.txt");

    ASSERT_EQ(r.Code, 0) << r.TranscriptText();
    std::string record = Repeat("000009", 5);
    EXPECT_EQ(SentTexts(r)[2], "00010301" + record + record + record);
}

// One row holds the switches added to a fixed set of read parameters and the exact text the
// program must send first.
struct TReadCommand {
    const char* Switches;
    const char* Command;
};

class WireReadCommandTest : public WireTest, public ::testing::WithParamInterface<TReadCommand> {};

TEST_P(WireReadCommandTest, CommandFields)
{
    FillFile12(2);

    TSimJobResult r = Run(std::string("/XU/P1/T12/AAB/Fdane.txt") + GetParam().Switches);

    ASSERT_EQ(r.Code, 0) << r.TranscriptText();
    std::vector<std::string> sent = SentTexts(r);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0], GetParam().Command);
    EXPECT_EQ(ReadLines("dane.txt").size(), 2u);
}

// The twelve-digit masks start at field B, since A has no bit: B is 8 and C is 4 in the first
// digit, so /ZBC gives C00000000000. /o leaves the mask out, /C3 fills the field after the file
// number, and /R1-2 the one after that.
INSTANTIATE_TEST_SUITE_P(Fields, WireReadCommandTest,
                         ::testing::Values(TReadCommand{"/C3", "/20-00/12/03//800000000000/"},
                                           TReadCommand{"/o", "/20-00/12///"},
                                           TReadCommand{"/ZBC", "/20-00/12///800000000000/C00000000000/"},
                                           TReadCommand{"/R1-2", "/20-00/12//1-2/800000000000/"},
                                           TReadCommand{"/M1F", "/20-1F/12///800000000000/"}),
                         [](const auto& info) {
                             // Test names may not contain slashes or dashes, so just letters and
                             // digits are kept: /R1-2 becomes R12. Two rows that differ in
                             // punctuation alone would get the same name, which the test library
                             // rejects.
                             std::string name;
                             for (char c : std::string(info.param.Switches)) {
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             }
                             return name;
                         });

// A file with block numbers is followed by a status read, unless /C asks for one only after a failure.
TEST_F(WireTest, StatusReadAfterReadingBlocks)
{
    // 11 bytes are one record of A (2) and I (9).
    EmptyRegister().Files().at(0x42).Append(1, std::string(11, '\0'));
    TSimJobResult plain = Run("/XU/P1/T42/A2AI/Fdane.txt");
    ASSERT_EQ(plain.Code, 0) << plain.TranscriptText();
    EXPECT_EQ(ReadLines("dane.txt").size(), 1u);
    EXPECT_EQ(CountOf(SentTexts(plain), "/99-00/"), 1);

    TSimJobResult withC = Run("/XU/P1/T42/A2AI/C1/Fdane.txt");
    ASSERT_EQ(withC.Code, 0) << withC.TranscriptText();
    EXPECT_EQ(SentTexts(withC)[0], "/20-00/42/01//010000000000/");
    EXPECT_EQ(CountOf(SentTexts(withC), "/99-00/"), 0);
    EXPECT_EQ(ReadLines("dane.txt"), (std::vector<std::string>{" 1,0000,         0.00,     0,"}))
        << withC.TranscriptText();
}

TEST_F(WireTest, WriteCommandCarriesM)
{
    EmptyRegister();
    WriteLines("kody.txt", {" 5901234000017"});
    TSimJobResult r = Run("/XD/P1/T33/AA/M1/Fkody.txt");
    ASSERT_EQ(r.Code, 0) << r.TranscriptText();
    // M fills the two digits after the dash, padded with a zero; without M they are 00.
    EXPECT_EQ(SentTexts(r)[0], "/10-01/");
}

} // namespace
} // namespace vartoki::testing
