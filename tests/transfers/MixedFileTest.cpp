// The mixed files 92 and 76 through whole jobs against the simulated register:
// items of several records as main lines and kind lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>

#include "support/ScriptedRegister.h"
#include "support/TransferFixture.h"
#include <vartoki/base/Clock.h>
#include <vartoki/formats/MixedLayouts.h>
#include <vartoki/jobstate/JobContext.h>

namespace vartoki::testing {
namespace {

std::string Hex(std::string_view bytes)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string text;
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        text += Digits[b >> 4];
        text += Digits[b & 0x0F];
    }
    return text;
}

std::string Bytes(std::string_view hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return bytes;
}

// One register record: key and group B, as hexadecimal digits.
struct TRec {
    std::string Key;
    std::string GroupB;
};
using TRecs = std::vector<TRec>;

TRecs operator+(TRecs a, const TRecs& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// --- File 92: the item of code 5901234000017 ---

const std::string Code1 = "05901234000017";
const std::string Code2 = "05901234000024";

// Record 1 holds the number 10 as 16; records 2 to 4 the texts; 5 the signed numbers; 6 fillers.
const std::vector<std::string> Item92 = {
    "0001020A0B0C0D0E0F0010000000000000",
    Hex("Text one        ") + "00",
    Hex("Text two        ") + "00",
    Hex("Text three      ") + "00",
    "00000000123D"
    "000001234560"
    "0000000000",
    std::string(34, '0'),
};
const std::string Kind92G = "F105"
                            "000000000000"
                            "0000012500"
                            "00010000";
const std::string Kind92D = "F00A1B2C07" + std::string(24, '0');
const std::string Kind92E = "05901234000024030000000590"
                            "00100000";

const std::string Main92 = " 5901234000017,01,02,0A0B0C,0D0E0F,   10,Text one        ,Text two        ,"
                           "Text three      ,        -123,      1234.56,";
const std::string Line92G = "G, 5,      12.50,    1.000,";
const std::string Line92D = "D,0A1B2C,07,";
const std::string Line92E = "E, 5901234000024, 3,       0.59,   10.000,";

// The first n records of the item of a code.
TRecs Item(const std::string& code, std::size_t n = 6)
{
    TRecs recs;
    for (std::size_t i = 0; i < n; ++i)
        recs.push_back({code, Item92[i]});
    return recs;
}

// --- File 76: the item of number 1 ---

const std::string Number1 = "000001";
const std::string First76 = "01"
                            "000102"
                            "00"
                            "0A0B"
                            "000123"
                            "000456"
                            "01"
                            "0002"
                            "01020304"
                            "00"
                            "00010002"
                            "00"
                            "0123456789ABCDEF"
                            "000000"
                            "05901234000017"
                            "00000000";
const std::string Sixth76 = std::string(16, '0') + "000001234560" + "00000000005D" + "000000012000" +
                            "000789" + "000000002890" + std::string(30, '0');
const std::string Zeros76 = std::string(100, '0');
const std::string Type0800 =
    "0800" + std::string(30, '0') + "000000001000" + std::string(40, '0') + "00" + "000000002500";
const std::string Type1E20 = "1E20" + std::string(96, 'F');

const std::string Main76 =
    "     1,01,000102,00,0A0B,   123,   456,01,0002,01,02,03,04,0001,0002,0123456789ABCDEF,"
    " 5901234000017,      1234.56,        -0.05,       -12.00,   789,         2.89,";

// The first n records (up to seven) of an item of file 76 whose first record has the given type.
TRecs Item76(const std::string& firstType = "0001", std::size_t n = 7)
{
    TRecs recs = {{Number1, firstType + First76}};
    for (int i = 2; i <= 5; ++i)
        recs.push_back({Number1, Zeros76});
    recs.push_back({Number1, Sixth76});
    recs.push_back({Number1, Zeros76});
    recs.resize(n);
    return recs;
}

// Progress lines of the data file being written ("      1 ..."), in order.
std::size_t WrittenLines(const TSimJobResult& r)
{
    static const std::regex Written("^ {0,6}[0-9]+ .*");
    return static_cast<std::size_t>(
        std::count_if(r.Lines.begin(), r.Lines.end(), [](const std::string& line) {
            return std::regex_match(line, Written) && line.find('%') == std::string::npos;
        }));
}

class MixedFileTest : public TTransferTest {
  protected:
    void SetUp() override
    {
        TTransferTest::SetUp();
        EmptyRegister();
    }

    void Store(std::uint8_t file, const TRecs& recs)
    {
        for (const TRec& rec : recs)
            Table(file).Append(1, Bytes(rec.Key + rec.GroupB));
    }
    // The stored records of a file as hexadecimal text.
    std::vector<std::string> Stored(std::uint8_t file)
    {
        std::vector<std::string> records;
        for (std::size_t i = 0; i < Table(file).Count(1); ++i)
            records.push_back(Hex(Table(file).Record(1, i)));
        return records;
    }
};

// --- Sending file 92 ---

struct TSendCase {
    const char* Name;
    const char* Switches;
    const char* Command;
    std::vector<std::string> Blocks; // data message texts
    const char* Result;
};

class MixedSendTest : public MixedFileTest, public ::testing::WithParamInterface<TSendCase> {};

TEST_P(MixedSendTest, OneLineGivesTheRecordsOfItsItem)
{
    const TSendCase& c = GetParam();
    WriteLines("item.txt", {" 5901234000017,01,02,0A0B0C,0D0E0F,00010,Text one        ,Text two        ,"
                            "Text three      ,        -123,      1234.56,"});
    TSimJobResult r = Run(std::string("/XD/P1/T92/AAB") + c.Switches + "/Fitem.txt");
    ASSERT_EQ(r.Code, 0) << r.TranscriptText();
    std::vector<std::string> expected = {c.Command, Header(0x92, 5, 1, 1, {{'A', 7}, {'B', 17}})};
    expected.insert(expected.end(), c.Blocks.begin(), c.Blocks.end());
    // The status read follows.
    expected.push_back("/99-00/");
    EXPECT_EQ(SentTexts(r), expected);
    EXPECT_EQ(ResultText, c.Result);
}

std::string Records(std::size_t from, std::size_t to)
{
    std::string hex;
    for (std::size_t i = from; i < to; ++i)
        hex += Code1 + Item92[i];
    return hex;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, MixedSendTest,
    ::testing::Values(
        // Four 24-byte records fill a block: the six records of the line take two.
        TSendCase{"SixRecords",
                  "",
                  "/10-00/",
                  {"00000400" + Records(0, 4), "00000201" + Records(4, 6)},
                  "WIP=6\r\nWYS=6\r\n"},
        TSendCase{"OneRecordPerMessage",
                  "/r1",
                  "/10-00/",
                  {"00000100" + Records(0, 1), "00000100" + Records(1, 2), "00000100" + Records(2, 3),
                   "00000100" + Records(3, 4), "00000100" + Records(4, 5), "00000101" + Records(5, 6)},
                  "WIP=6\r\nWYS=6\r\n"},
        TSendCase{"FirstRecordOnly", "/M2", "/10-02/", {"00000101" + Records(0, 1)}, "WIP=1\r\nWYS=1\r\n"}),
    TCaseName());

// 00010 goes as 00 10 (16) and comes back as 10.
TEST_F(MixedFileTest, NumberIsStoredSixHigher)
{
    WriteLines("item.txt", {" 5901234000017,01,02,0A0B0C,0D0E0F,00010,Text one        ,Text two        ,"
                            "Text three      ,        -123,      1234.56,"});
    ASSERT_EQ(Run("/XD/P1/T92/AAB/Fitem.txt").Code, 0);
    ASSERT_EQ(Table(0x92).Count(1), 6u);
    EXPECT_EQ(Hex(Table(0x92).Record(1, 0).substr(16, 2)), "0010");

    TSimJobResult r = Run("/XU/P1/T92/AAB/Fin.txt");
    ASSERT_EQ(r.Code, 0) << r.TranscriptText();
    EXPECT_EQ(ReadLines("in.txt"), std::vector<std::string>{Main92});
}

// 65535 is stored as 5 after the 16-bit addition; 5 read back is 65535.
TEST_F(MixedFileTest, NumberWrapsAtSixteenBits)
{
    WriteLines("item.txt", {" 5901234000017,01,02,0A0B0C,0D0E0F,65535,Text one        ,Text two        ,"
                            "Text three      ,        -123,      1234.56,"});
    ASSERT_EQ(Run("/XD/P1/T92/AAB/Fitem.txt").Code, 0);
    EXPECT_EQ(Hex(Table(0x92).Record(1, 0).substr(16, 2)), "0005");
    ASSERT_EQ(Run("/XU/P1/T92/AAB/Fin.txt").Code, 0);
    EXPECT_EQ(ReadLines("in.txt")[0].substr(35, 6), "65535,");
}

// --- Reading files 92 and 76 ---

struct TReadCase {
    const char* Name;
    std::uint8_t File;
    TRecs Records;
    std::uint16_t Code;
    std::vector<std::string> Lines; // the data file after success, or the lines written before the failure
};

class MixedReadTest : public MixedFileTest, public ::testing::WithParamInterface<TReadCase> {};

TEST_P(MixedReadTest, ItemsGiveMainLinesAndFurtherLines)
{
    const TReadCase& c = GetParam();
    Store(c.File, c.Records);
    TSimJobResult r = Run("/XU/P1/T" + Hex(std::string(1, static_cast<char>(c.File))) + "/AAB/Fin.txt");
    EXPECT_EQ(r.Code, c.Code) << r.TranscriptText();
    EXPECT_EQ(WrittenLines(r), c.Lines.size());
    if (c.Code == 0) {
        EXPECT_EQ(ReadLines("in.txt"), c.Lines);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Items, MixedReadTest,
    ::testing::Values(
        TReadCase{"NoRecords", 0x92, {}, 0, {}}, TReadCase{"SixRecords", 0x92, Item(Code1), 0, {Main92}},
        // The main line after the sixth record, then a kind line for each further record.
        TReadCase{"EightRecords",
                  0x92,
                  Item(Code1) + TRecs{{Code1, Kind92G}, {Code1, Kind92D}},
                  0,
                  {Main92, Line92G, Line92D}},
        TReadCase{
            "KindOfAnyOtherFirstByte", 0x92, Item(Code1) + TRecs{{Code1, Kind92E}}, 0, {Main92, Line92E}},
        TReadCase{"TwoItems",
                  0x92,
                  Item(Code1) + TRecs{{Code1, Kind92G}} + Item(Code2),
                  0,
                  {Main92, Line92G, " 5901234000024" + Main92.substr(14)}},
        TReadCase{"NewCodeAfterFourRecords", 0x92, Item(Code1, 4) + Item(Code2), 0x1160, {}},
        // The last block comes right after the fifth record of the last item.
        TReadCase{"EndAfterFifthRecord", 0x92, Item(Code1) + Item(Code2, 5), 0x2101, {Main92}},
        TReadCase{"Item76",
                  0x76,
                  Item76() + TRecs{{Number1, Type0800}, {Number1, Type1E20}},
                  0,
                  {Main76, "0800,         1.00,00,         2.50,", "1E20,"}},
        TReadCase{"Item76OfSevenRecords", 0x76, Item76(), 0, {Main76}},
        TReadCase{"Item76StartingWith0002", 0x76, Item76("0002"), 0x1160, {}},
        TReadCase{"Item76EndingAfterSixRecords", 0x76, Item76("0001", 6), 0x2101, {}},
        TReadCase{"NewNumberAfterSevenRecords",
                  0x76,
                  Item76() + TRecs{{"000002", "0001" + First76}},
                  0x2101,
                  {Main76}}),
    TCaseName());

// The register ends before the last block: 2100 (the status read may replace it), not 2101.
TEST_F(MixedFileTest, EndBeforeTheLastBlockInsideAnItem)
{
    TVirtualClock clock;
    TScriptedRegister reg(clock);
    reg.AnswerRead({Header(0x92, 5, 1, 1, {{'A', 7}, {'B', 17}}), "00000100" + Code1 + Item92[0]});
    reg.AnswerStatus("0000");
    TSimJobSetup setup;
    setup.Clock = &clock;
    setup.Prepare = [&reg](TJobContext& job) { job.PortOpener = reg.Opener(); };
    TSimJobResult r = Run("/XU/P1/T92/AAB/Fin.txt", "", setup);
    EXPECT_EQ(r.Code, 0x2100) << reg.Transcript().Dump();
    EXPECT_EQ(reg.StepsLeft(), 0u);
}

// A record that is no BCD where the key should be.
TEST_F(MixedFileTest, KeyThatDoesNotDecode)
{
    Store(0x92, TRecs{{"0590123400001A", Item92[0]}});
    TSimJobResult r = Run("/XU/P1/T92/AAB/Fin.txt");
    EXPECT_EQ(r.Code, 0x1160) << r.TranscriptText();
}

// --- The selection ---

// Without group B, file 92 goes like a table file: one code per record.
TEST_F(MixedFileTest, CodesOnlyLikeATableFile)
{
    WriteLines("codes.txt", {" 5901234000017", " 5901234000024", " 5901234000031"});
    TSimJobResult sent = Run("/XD/P1/T92/AA/Fcodes.txt");
    ASSERT_EQ(sent.Code, 0) << sent.TranscriptText();
    EXPECT_EQ(SentTexts(sent),
              (std::vector<std::string>{"/10-00/", Header(0x92, 5, 1, 1, {{'A', 7}}),
                                        "00000301" + Code1 + Code2 + "05901234000031", "/99-00/"}));
    EXPECT_EQ(ResultText, "WIP=3\r\nWYS=3\r\n");

    ASSERT_EQ(Run("/XU/P1/T92/AA/Fin.txt").Code, 0);
    EXPECT_EQ(ReadLines("in.txt"),
              (std::vector<std::string>{" 5901234000017,", " 5901234000024,", " 5901234000031,"}));
}

TEST_F(MixedFileTest, CodesOnlyReadGivesEveryRecord)
{
    Store(0x92, Item(Code1) + TRecs{{Code1, Kind92G}});
    ASSERT_EQ(Run("/XU/P1/T92/AA/Fin.txt").Code, 0);
    EXPECT_EQ(ReadLines("in.txt"), std::vector<std::string>(7, " 5901234000017,"));
}

struct TRefusal {
    const char* Name;
    const char* Params;
    std::uint16_t Code;
    std::size_t Sent; // messages that went before the refusal
};

class MixedRefusalTest : public MixedFileTest, public ::testing::WithParamInterface<TRefusal> {};

TEST_P(MixedRefusalTest, EndsWithItsCode)
{
    WriteLines("item.txt", {Main92});
    Store(0x92, Item(Code1));
    Store(0x76, Item76());
    TSimJobResult r = Run(GetParam().Params);
    EXPECT_EQ(r.Code, GetParam().Code) << r.TranscriptText();
    EXPECT_EQ(SentTexts(r).size(), GetParam().Sent) << r.TranscriptText();
}

INSTANTIATE_TEST_SUITE_P(Selections, MixedRefusalTest,
                         ::testing::Values(
                             // Group B without the key: refused before anything goes on the line.
                             TRefusal{"ReadGroupBWithoutKey92", "/XU/P1/T92/AB/Fin.txt", 0x1304, 0},
                             TRefusal{"ReadGroupBWithoutKey76", "/XU/P1/T76/AB/Fin.txt", 0x1304, 0},
                             // Numbered records are not supported: the first data block is not built.
                             TRefusal{"SendGroupBWithoutKey", "/XD/P1/T92/AB/Fitem.txt", 0x9998, 2},
                             // Block numbers are not supported: refused at the first record.
                             TRefusal{"ReadWithBlockNumbers", "/XU/P1/T92/A1AB/Fin.txt", 0x9998, 1},
                             TRefusal{"ReadWithBlockNumbers76", "/XU/P1/T76/A2AB/Fin.txt", 0x9998, 1}),
                         TCaseName());

// --- Lines the download refuses ---

struct TBadLine {
    const char* Name;
    std::vector<std::string> Lines;
    const char* Result; // WIP and WYS
};

class MixedBadLineTest : public MixedFileTest, public ::testing::WithParamInterface<TBadLine> {};

TEST_P(MixedBadLineTest, RefusedWith1110)
{
    WriteLines("items.txt", GetParam().Lines);
    TSimJobResult r = Run("/XD/P1/T92/AAB/Fitems.txt");
    EXPECT_EQ(r.Code, 0x1110) << r.TranscriptText();
    EXPECT_EQ(ResultText, GetParam().Result);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, MixedBadLineTest,
    ::testing::Values(
        // A kind line written by the upload cannot be sent back.
        TBadLine{"KindLineFirst", {Line92G}, "WIP=0\r\nWYS=0\r\n"},
        // The first block of the item before it went and was acknowledged.
        TBadLine{"KindLineAfterAnItem", {Main92, Line92G}, "WIP=4\r\nWYS=4\r\n"},
        TBadLine{"CodeNotDigits", {" 590123400001X" + Main92.substr(14)}, "WIP=0\r\nWYS=0\r\n"},
        TBadLine{"HexInLowerCase", {" 5901234000017,0a" + Main92.substr(17)}, "WIP=0\r\nWYS=0\r\n"},
        TBadLine{"NumberTooLarge",
                 {" 5901234000017,01,02,0A0B0C,0D0E0F,65536" + Main92.substr(40)},
                 "WIP=0\r\nWYS=0\r\n"},
        // Records 2 to 6 are encoded with the first: a short line fails before any of them goes.
        TBadLine{"WithoutTotals", {Main92.substr(0, Main92.size() - 28)}, "WIP=0\r\nWYS=0\r\n"}),
    TCaseName());

// --- Round trips ---

// "\xBF" is z-dot in Windows-1250, the default standard of the data files.
const std::vector<std::string> Lines92 = {
    " 5901234000017,01,02,0A0B0C,0D0E0F,   10,Chleb \xBFytni     ,krojony         ,500 g           ,"
    "         250,         4.20,",
    " 5901234000024,FF,00,000000,FFFFFF,65529,                ,                ,                ,"
    "-12345678901,-123456789.01,",
    "99999999999999,00,00,000001,000000,    0,Woda            ,niegazowana 1,5l,                ,"
    "           0,         0.00,",
};

TEST_F(MixedFileTest, RoundTripOfAFile92)
{
    WriteLines("out.txt", Lines92);
    TSimJobResult sent = Run("/XD/P1/T92/AAB/Fout.txt");
    ASSERT_EQ(sent.Code, 0) << sent.TranscriptText();
    EXPECT_EQ(ResultText, "WIP=18\r\nWYS=18\r\n");
    EXPECT_EQ(Table(0x92).TotalCount(), 18u);

    TSimJobResult read = Run("/XU/P1/T92/AAB/Fin.txt");
    ASSERT_EQ(read.Code, 0) << read.TranscriptText();
    EXPECT_EQ(ReadLines("in.txt"), Lines92);
    EXPECT_EQ(ResultText, "");
}

// /M 2 changes the first record of an item only: its texts and totals stay.
TEST_F(MixedFileTest, FirstRecordOnlyKeepsTheRest)
{
    WriteLines("out.txt", Lines92);
    ASSERT_EQ(Run("/XD/P1/T92/AAB/Fout.txt").Code, 0);
    WriteLines("prices.txt", {" 5901234000017,0F,0E,0D0C0B,0A0908,  777,Anything        ,anything        ,"
                              "anything        ,           1,         1.00,"});
    ASSERT_EQ(Run("/XD/P1/T92/AAB/M2/Fprices.txt").Code, 0);

    ASSERT_EQ(Run("/XU/P1/T92/AAB/Fin.txt").Code, 0);
    std::vector<std::string> expected = Lines92;
    expected[0] = " 5901234000017,0F,0E,0D0C0B,0A0908,  777" + Lines92[0].substr(40);
    EXPECT_EQ(ReadLines("in.txt"), expected);
}

// The register's own data: every kind of line; sending the main lines back keeps the kind records.
TEST_F(MixedFileTest, DemonstrationItemsOfFile92)
{
    ResetSimRegisters();
    TSimJobResult first = Run("/XU/P1/T92/AAB/Ffirst.txt");
    ASSERT_EQ(first.Code, 0) << first.TranscriptText();
    std::vector<std::string> lines = ReadLines("first.txt");
    std::set<char> kinds;
    std::vector<std::string> mainLines;
    for (const std::string& line : lines) {
        if (line.size() > 1 && line[1] == ',')
            kinds.insert(line[0]);
        else
            mainLines.push_back(line);
    }
    EXPECT_EQ(kinds, (std::set<char>{'D', 'E', 'G', 'K', 'P'}));
    EXPECT_GE(mainLines.size(), 3u);

    WriteLines("main.txt", mainLines);
    ASSERT_EQ(Run("/XD/P1/T92/AAB/Fmain.txt").Code, 0);
    ASSERT_EQ(Run("/XU/P1/T92/AAB/Fsecond.txt").Code, 0);
    EXPECT_EQ(ReadLines("second.txt"), lines);
}

TEST_F(MixedFileTest, DemonstrationItemsOfFile76)
{
    ResetSimRegisters();
    TSimJobResult r = Run("/XU/P1/T76/AAB/Fitems.txt");
    ASSERT_EQ(r.Code, 0) << r.TranscriptText();
    std::size_t mainLines = 0;
    std::set<std::string_view> layouts;
    for (const std::string& line : ReadLines("items.txt")) {
        if (line.size() > 4 && line[4] == ',') {
            layouts.insert(
                Mixed76TypeLayout(static_cast<std::uint16_t>(std::stoi(line.substr(0, 4), nullptr, 16))));
        } else {
            ++mainLines;
        }
    }
    EXPECT_EQ(mainLines, 2u);
    // Every layout of the type table, "1h48" of the types without one included.
    EXPECT_EQ(layouts.size(), 30u);
}

} // namespace
} // namespace vartoki::testing
