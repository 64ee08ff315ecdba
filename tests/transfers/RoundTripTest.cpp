// Send then read through the simulated register: the lines come back as they went.

#include <gtest/gtest.h>

#include "support/TransferFixture.h"

namespace vartoki::testing {
namespace {

// A column right-aligned in width.
std::string Num(const std::string& text, std::size_t width)
{
    // text must not be longer than width: the unsigned subtraction would wrap to a huge count and
    // the string constructor would throw. "1" in width 2 gives one blank and the 1.
    return std::string(width - text.size(), ' ') + text;
}
// A text column left-aligned in width.
std::string Name(const std::string& text, std::size_t width)
{
    return text + std::string(width - text.size(), ' ');
}
// Columns each followed by ",".
std::string Line(const std::vector<std::string>& columns)
{
    std::string line;
    // The last column gets its comma too, so a line of one column still ends in a comma.
    for (const std::string& c : columns)
        line += c + ",";
    return line;
}

// "\xBF" is z-dot in Windows-1250, the default standard of the data files.
const std::string ZDot = "\xBF";

// One case becomes two jobs, a send and a read, that share File, Selection, Switches and
// SimOptions. Lines must already have the widths and padding of the read, since they are compared
// text for text.
struct TRoundTrip {
    const char* Name;
    const char* File;
    const char* Selection;
    const char* Switches;     // extra parameters of both jobs
    const char* SendSwitches; // extra parameters of the send
    const char* SimOptions;
    std::vector<std::string> Lines; // as the read writes them, in the register's order
};

// File 77 is taken with group B but not A, so its lines start with a five-digit record number in
// place of a key, followed by 24 bytes as 48 hex digits. In file 42 the first column is the block
// number, and /C10 goes with the send alone. The cases with shorter names pair a simulator option
// with the switch that gives both jobs the same width: names=8 with /8, names=12 with /2.
std::vector<TRoundTrip> RoundTrips()
{
    // The inner commas belong to the text and Line adds the one after the last value, so five
    // two-digit values pass as one column.
    std::string flags = "00,00,00,00,00";
    return {
        {"Departments01",
         "01",
         "ABDEIJ",
         "",
         "",
         "",
         {Line({Num("1", 2), Num("1", 2), Num("0", 2), flags, Num("0.00", 9), Name("Pieczywo", 16),
                Num("154.80", 13), Num("140.000", 9), Num("0.00", 13), Num("0.000", 9)}),
          Line({Num("12", 2), Num("2", 2), Num("1", 2), "01,02,0A,FF,00", Num("99.99", 9),
                Name("Nabia" + ZDot + "y", 16), Num("-12.50", 13), Num("-1.000", 9), Num("999999999.99", 13),
                Num("9999.999", 9)})}},
        {"PluByNumber11",
         "11",
         "ABDEGIJ",
         "",
         "",
         "",
         {Line({Num("1", 6), Num("1", 2), Num("1", 2), flags, Num("4.20", 9),
                Name("Chleb " + ZDot + "ytni", 16), Num("25.000", 9), Num("84.00", 13), Num("20.000", 9),
                Num("0.00", 13), Num("0.000", 9)}),
          Line({Num("999999", 6), Num("99", 2), Num("0", 2), flags, Num("123456.78", 9), Name("", 16),
                Num("-0.500", 9), Num("0.05", 13), Num("0.001", 9), Num("-0.05", 13), Num("-0.001", 9)})}},
        {"Links12",
         "12",
         "AB",
         "",
         "",
         "",
         {Line({"123456", Num("1", 6), Num("2", 6), Num("3", 6), Num("4", 6), Num("5", 6)}),
          Line({"999999", Num("0", 6), Num("0", 6), Num("0", 6), Num("0", 6), "999999"})}},
        {"Groups1F",
         "1F",
         "AB",
         "",
         "",
         "",
         {Line({Num("1", 6), Num("1", 2), Num("2", 2), Num("3", 2), Num("4", 2), Num("5", 2)}),
          Line({Num("2", 6), Num("99", 2), Num("0", 2), Num("0", 2), Num("0", 2), Num("0", 2)})}},
        {"Articles31",
         "31",
         "ABCDEGIJ",
         "",
         "",
         "",
         {Line({" 0000000000057", Num("1", 2), Num("2", 2), flags, Num("3", 2), Num("1234", 4),
                Num("0.59", 9), Name("Bu" + std::string("\xB3") + "ka", 16), Num("-3.000", 9),
                Num("70.80", 13), Num("120.000", 9), Num("0.00", 13), Num("0.000", 9)}),
          Line({" 5901234000017", Num("1", 2), Num("1", 2), flags, Num("0", 2), Num("0", 4), Num("4.20", 9),
                Name("Chleb " + ZDot + "ytni", 16), Num("25.000", 9), Num("84.00", 13), Num("20.000", 9),
                Num("0.00", 13), Num("0.000", 9)})}},
        {"Codes33",
         "33",
         "A",
         "",
         "",
         "",
         {Line({" 5901234000055"}), Line({" 5901234000062"}), Line({" 5901234000079"})}},
        {"HoursWithBlocks42",
         "42",
         "2AIJ",
         "",
         "/C10",
         "",
         {Line({" 1", "0800", Num("125.40", 13), Num("12", 6), Num("0.00", 13), Num("0", 6)}),
          Line({" 1", "0900", Num("310.75", 13), Num("27", 6), Num("-1.00", 13), Num("-1", 6)}),
          Line({" 2", "0800", Num("98.10", 13), Num("9", 6), Num("0.00", 13), Num("0", 6)}),
          Line({"10", "2300", Num("1.00", 13), Num("1", 6), Num("0.00", 13), Num("0", 6)})}},
        {"NumberedWithoutGroupA77",
         "77",
         "B",
         "",
         "",
         "",
         {Line({"00001", std::string(48, 'F')}),
          Line({"00002", "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF"}),
          Line({"00003", std::string(48, '0')})}},
        {"NamesOf8",
         "31",
         "AE",
         "/8",
         "",
         "names=8",
         {Line({" 5901234000017", Name("Chleb " + ZDot, 8)}), Line({" 5901234000024", "Bu\xB3ka ka"})}},
        {"NamesOf12",
         "01",
         "AE",
         "/2",
         "",
         "names=12",
         {Line({Num("1", 2), Name("Pieczywo", 12)}), Line({Num("2", 2), "Nabia\xB3 i jaj"})}},
        // Dialled through the simulated modem: "+++" inside the data is no escape.
        {"ThroughTheModem",
         "01",
         "AE",
         "/DT123456/H",
         "",
         "modem",
         {Line({Num("1", 2), Name("+++ promocja +++", 16)}), Line({Num("2", 2), Name("A+++B", 16)})}},
    };
}

// Serves the parameterized test and also the plain TEST_F below, which must not call GetParam
// because it has no parameter.
class RoundTripTest : public TTransferTest, public ::testing::WithParamInterface<TRoundTrip> {};

TEST_P(RoundTripTest, ReadGivesBackWhatWasSent)
{
    const TRoundTrip& t = GetParam();
    // Without this, records already in the register could be read back among the lines sent.
    EmptyRegister();
    WriteLines("out.txt", t.Lines);
    // Both jobs get the same selection, or the read would lay out other columns than the send
    // took. For file 42 common is /P1/T42/A2AIJ; the send adds /C10 and its data file, the read
    // just its own file.
    std::string common = std::string("/P1/T") + t.File + "/A" + t.Selection + t.Switches;

    TSimJobResult sent = Run("/XD" + common + t.SendSwitches + "/Fout.txt", t.SimOptions);
    ASSERT_EQ(sent.Code, 0) << sent.TranscriptText();
    std::string count = std::to_string(t.Lines.size());
    // WIP counts acknowledged records and WYS sent ones, so three lines give 3 for both. This has
    // to be checked before the read, which leaves ResultText empty.
    EXPECT_EQ(ResultText, "WIP=" + count + "\r\nWYS=" + count + "\r\n");

    TSimJobResult read = Run("/XU" + common + "/Fin.txt", t.SimOptions);
    ASSERT_EQ(read.Code, 0) << read.TranscriptText();
    EXPECT_EQ(ReadLines("in.txt"), t.Lines);
    // A read leaves no result items.
    EXPECT_EQ(ResultText, "");
}

INSTANTIATE_TEST_SUITE_P(Files, RoundTripTest, ::testing::ValuesIn(RoundTrips()), TCaseName());

// A send without group A updates the records by number and leaves their keys.
TEST_F(RoundTripTest, NumberedSendUpdatesRecordsInPlace)
{
    EmptyRegister();
    // A record repeats one number in its five columns after the key, so a changed record stands
    // out in the final read.
    WriteLines("keys.txt",
               {Line({"000001", Num("1", 6), Num("1", 6), Num("1", 6), Num("1", 6), Num("1", 6)}),
                Line({"000002", Num("2", 6), Num("2", 6), Num("2", 6), Num("2", 6), Num("2", 6)})});
    ASSERT_EQ(Run("/XD/P1/T12/AAB/Fkeys.txt").Code, 0);
    // The first column is now a record number of five digits, not a key of six: 00002 means the
    // second record.
    WriteLines("numbers.txt",
               {Line({"00002", Num("7", 6), Num("7", 6), Num("7", 6), Num("7", 6), Num("7", 6)})});
    ASSERT_EQ(Run("/XD/P1/T12/AB/Fnumbers.txt").Code, 0);

    // Reads with group A again so that the keys show: key 2 must still stand beside the sevens,
    // and record 1 must be untouched. Keys sent with leading zeros come back padded with blanks.
    ASSERT_EQ(Run("/XU/P1/T12/AAB/Fin.txt").Code, 0);
    EXPECT_EQ(ReadLines("in.txt"),
              (std::vector<std::string>{
                  Line({Num("1", 6), Num("1", 6), Num("1", 6), Num("1", 6), Num("1", 6), Num("1", 6)}),
                  Line({Num("2", 6), Num("7", 6), Num("7", 6), Num("7", 6), Num("7", 6), Num("7", 6)})}));
}

} // namespace
} // namespace vartoki::testing
