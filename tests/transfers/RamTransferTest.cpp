// Sending and reading RAM areas through whole jobs against the simulated register.

#include <gtest/gtest.h>

#include <algorithm>

#include "support/FailingFileCalls.h"
#include "support/RamLines.h"
#include "support/TransferFixture.h"
#include <vartoki/jobstate/JobContext.h>
#include <vartoki/sim/line/SimHex.h>
#include <vartoki/sim/ram/SimRam.h>

namespace vartoki::testing {
namespace {

// Runs whole jobs against a simulated register and checks the exit code, the texts on the line,
// the data files and the register's own RAM images. /XD sends a data file into an area and /XU
// reads an area into a file; /T names the area, and /A gives a record layout in place of the
// catalogue's. Tests that depend on the starting content call FreshRam before the job and then
// look at or fill an image through Area. The parameterised suites cover refusals before the
// exchange, faults in the register's pieces, and round trips.
class RamTransferTest : public TTransferTest {
  protected:
    // The result of Find is dereferenced unchecked, so the area must exist in the register. Call
    // this after FreshRam, which puts a new RAM object in place of the old one.
    std::string& Area(std::uint8_t area) { return *Register().Ram->Find(area); }
    // A fresh register's RAM areas, before any job opened it.
    void FreshRam() { Register().Ram = std::make_shared<TSimRam>(); }
};

TEST_F(RamTransferTest, SendingC0GoesInElevenPiecesAfterCommandAndHeader)
{
    FreshRam();
    std::string record5 = "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF";
    WriteLines("c0.txt", {"005," + record5 + ","});

    TSimJobResult r = Run("/XD/P1/TC0/Fc0.txt");

    ASSERT_EQ(r.Code, 0) << r.TranscriptText();
    std::vector<std::string> sent = SentTexts(r);
    // One command, one header and eleven pieces: the 1024 bytes of C0 make ten pieces of 96 and
    // one of 64.
    ASSERT_EQ(sent.size(), 13u) << r.TranscriptText();
    EXPECT_EQ(sent[0], "/10-00/");
    EXPECT_EQ(sent[1], "/HDR1/00C0" + std::string(110, '0'));
    for (int p = 0; p < 10; ++p) {
        // Room for ten digits and the terminating zero. In the head, 0060 is the count of 96 and
        // 00 says that more pieces follow.
        char head[11];
        std::snprintf(head, sizeof head, "%04X006000", p * 96);
        EXPECT_EQ(sent[2 + p].substr(0, 10), head) << p;
        EXPECT_EQ(sent[2 + p].size(), 202u) << p;
    }
    // Ten pieces of 96 end at offset 960, which is 03C0. The remaining 64 bytes are count 0040 and
    // take 10 + 128 = 138 characters.
    EXPECT_EQ(sent[12].substr(0, 10), "03C0004001");
    EXPECT_EQ(sent[12].size(), 138u);
    // Records 1 to 4 and 6 to 32 go as FF; record 5 (offset 128) lies in the second piece.
    EXPECT_EQ(sent[2], "0000006000" + std::string(192, 'F'));
    // The second piece starts at offset 96, so record 5 at 128 comes after 32 bytes of FF and is
    // followed by 32 more.
    EXPECT_EQ(sent[3], "0060006000" + std::string(64, 'F') + record5 + std::string(64, 'F'));
    std::string image(1024, '\xFF');
    std::string bytes;
    ASSERT_TRUE(SimHexBytes(record5, bytes));
    image.replace(128, 32, bytes);
    EXPECT_EQ(Area(0xC0), image);
    // No status read after a successful transfer.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "/99-00/"), 0);
}

TEST_F(RamTransferTest, LinesInAnyOrderAndTheLaterOneWins)
{
    FreshRam();
    // D1: records 1-15 bits, 16 four hex bytes, 17-20 BCD, ..., 24 two BCD digits.
    WriteLines("d1.txt", {"024; 7;", "016,0A,1F,FF,00,", "003,10000001,", "016,01,02,03,04,", "", "024,42,"});

    TSimJobResult r = Run("/XD/P1/TD1/Fd1.txt");

    ASSERT_EQ(r.Code, 0) << r.TranscriptText();
    // Records that no line names stay FF, and the blank line in the file is passed over.
    std::string expected(36, '\xFF');
    expected[2] = '\x81';
    // Records 1 to 15 take one byte each, so record 16 starts at offset 15. Its second line
    // replaces all four bytes of the first.
    expected.replace(15, 4, "\x01\x02\x03\x04");
    // Record 24 is the last byte of the area. Its first line, written with semicolons, is accepted
    // but gives way to the later 42.
    expected[35] = '\x42';
    EXPECT_EQ(Area(0xD1), expected);
}

TEST_F(RamTransferTest, AFieldOfWidthZeroTakesNothingFromTheLine)
{
    FreshRam();
    // Area C2 (two bytes) as one hex byte and a filler byte.
    WriteLines("c2.txt", {"001;7F;"});
    TSimJobResult sent = Run("/XD/P1/TC2/A01(1H021.01)/Fc2.txt");
    ASSERT_EQ(sent.Code, 0) << sent.TranscriptText();
    // The filler byte goes out as 00, not as FF, although the line gives nothing for it. The
    // explicit length keeps that zero byte in the expected string.
    EXPECT_EQ(Area(0xC2), std::string("\x7F\x00", 2));

    TSimJobResult read = Run("/XU/P1/TC2/A01(1H021.01)/Fread.txt");
    ASSERT_EQ(read.Code, 0) << read.TranscriptText();
    // On reading, the field of width zero gives an empty column, hence the two commas after 7F.
    EXPECT_EQ(ReadLines("read.txt"), (std::vector<std::string>{"001,7F,,"}));
}

// One set of parameters and file lines that must be refused before any text goes to the register,
// with the codes expected from a send and from a read.
struct TInitCase {
    std::string Name;
    std::string Params; // without /X and /F
    std::vector<std::string> Lines;
    std::int32_t SendCode;
    std::int32_t ReadCode; // 0: the case is about the data file only
    // GoogleTest finds this by argument lookup and prints the case name instead of the bytes of
    // the struct.
    friend void PrintTo(const TInitCase& c, std::ostream* os) { *os << c.Name; }
};

std::vector<TInitCase> InitCases()
{
    // 64 digits fill one 32-byte record of C0; the cases put the line number in front.
    std::string c0 = "," + std::string(64, '0') + ",";
    // Each group is 99 records of 96 digits, or 99 * 48 = 4752 bytes. Thirteen groups make 61776
    // bytes, above the 61440 that a memory block can hold, while twelve would still fit with
    // 57024.
    std::string manyGroups;
    for (int i = 0; i < 13; ++i)
        manyGroups += "99(1H96)";
    // A bad line number gives 0x1150 and bad field contents 0x1110. A missing or malformed layout
    // gives the same code in both directions; only area D with a layout has one code for sending
    // and another for reading. LineNumberBeyondTheArea begins with a good line, so the job must
    // read past it and still send nothing.
    return {
        {"LineNumberZero", "/TC0", {"000" + c0}, 0x1150, 0},
        {"LineNumberBeyondTheArea", "/TC0", {"001" + c0, "033" + c0}, 0x1150, 0},
        {"LineNumberNotANumber", "/TC0", {"abc" + c0}, 0x1150, 0},
        {"FieldNotHex", "/TC0", {"001," + std::string(63, '0') + "x,"}, 0x1110, 0},
        {"LineTooShort", "/TC0", {"001,00"}, 0x1110, 0},
        {"BcdFieldWithALetter", "/TC8", {"001,12A4,"}, 0x1110, 0},
        {"AreaDWithoutLayout", "/TD", {"001,00,"}, 0x1204, 0x1204},
        {"AreaDWithLayout", "/TD/A32(1H64)", {"001" + c0}, 0x9001, 0x9002},
        {"AreaWithoutEntry", "/TC5", {"001,00,"}, 0x1204, 0x1204},
        {"EmptyLayout", "/TC0/A", {"001" + c0}, 0x1204, 0x1204},
        {"LayoutWithoutRecords", "/TC0/A00(1H02)", {"001,00,"}, 0x1304, 0x1304},
        {"LayoutWithoutEnd", "/TC0/A01(1H02", {"001,00,"}, 0x1304, 0x1304},
        {"LayoutWithRepeatZero", "/TC0/A01(0H02)", {"001,00,"}, 0x1304, 0x1304},
        {"LayoutWithATail", "/TC0/A01(1H02)x", {"001,00,"}, 0x1304, 0x1304},
        {"LayoutAboveTheLargestArea", "/TC0/A" + manyGroups, {"001,00,"}, 0x9000, 0x9000},
        {"EmptyDataFile", "/TC0", {"", "  "}, 0x1105, 0},
    };
}

// WithParamInterface adds GetParam to the existing fixture, so the cases keep Area and FreshRam.
class RamInitTest : public RamTransferTest, public ::testing::WithParamInterface<TInitCase> {};

TEST_P(RamInitTest, FailsBeforeTheExchange)
{
    const TInitCase& c = GetParam();
    FreshRam();
    // A copy, not a reference, so that a change made by the job would show in the comparison
    // below.
    std::string before = Area(0xC0);
    WriteLines("in.txt", c.Lines);

    TSimJobResult sent = Run("/XD/P1" + c.Params + "/Fin.txt");
    EXPECT_EQ(sent.Code, c.SendCode) << sent.TranscriptText();
    // Not even the command may have gone out: the data file and the layout are checked before the
    // exchange starts.
    EXPECT_TRUE(SentTexts(sent).empty()) << sent.TranscriptText();
    EXPECT_EQ(Area(0xC0), before);

    if (c.ReadCode == 0) return;
    TSimJobResult read = Run("/XU/P1" + c.Params + "/Fout.txt");
    EXPECT_EQ(read.Code, c.ReadCode) << read.TranscriptText();
    EXPECT_TRUE(SentTexts(read).empty()) << read.TranscriptText();
    EXPECT_TRUE(ReadLines("out.txt").empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, RamInitTest, ::testing::ValuesIn(InitCases()), TCaseName());

TEST_F(RamTransferTest, ReadingC0GivesEveryRecordFromTheRegistersPieces)
{
    FreshRam();
    std::string& image = Area(0xC0);
    // Multiplying by 7 gives a pattern that repeats only after 256 bytes, so a piece or record put
    // in its neighbour's place would show.
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(i * 7);

    TSimJobResult r = Run("/XU/P1/TC0/Fc0.txt");

    ASSERT_EQ(r.Code, 0) << r.TranscriptText();
    EXPECT_EQ(SentTexts(r), (std::vector<std::string>{"/20-00/C0/"}));
    std::vector<std::string> received = ReceivedTexts(r);
    // The header and eleven pieces. The job's only text of its own is the command that names the
    // area.
    ASSERT_EQ(received.size(), 12u);
    // The register sends the low byte of the count first: 6000 stands for 96 bytes, where a
    // sending job writes 0060. In the last piece 4000 stands for 64.
    EXPECT_EQ(received[1].substr(0, 10), "0000600000");
    EXPECT_EQ(received[11].substr(0, 10), "03C0400001");
    std::vector<std::string> lines = ReadLines("c0.txt");
    ASSERT_EQ(lines.size(), 32u);
    EXPECT_EQ(lines[0], "001," + SimHex(image.substr(0, 32)) + ",");
    EXPECT_EQ(lines[31], "032," + SimHex(image.substr(992, 32)) + ",");
}

TEST_F(RamTransferTest, ALayoutFromTheParametersReadsTheSwappedCountToo)
{
    // The register swaps the count of its pieces for every area; /A changes
    // the records, not how the pieces are read, whatever job came before.
    ASSERT_EQ(Run("/XU/P1/T12/AAB/Ftable.txt").Code, 0);
    // 32 records of one 64-digit field describe C0 just as the catalogue does, so both files must
    // agree line by line.
    TSimJobResult byLayout = Run("/XU/P1/TC0/A32(1H64)/Flayout.txt");
    ASSERT_EQ(byLayout.Code, 0) << byLayout.TranscriptText();
    TSimJobResult byCatalogue = Run("/XU/P1/TC0/Fcatalogue.txt");
    ASSERT_EQ(byCatalogue.Code, 0) << byCatalogue.TranscriptText();
    EXPECT_EQ(ReadLines("layout.txt"), ReadLines("catalogue.txt"));
    // Another record structure over the same bytes: 64 records of 16 bytes.
    TSimJobResult halves = Run("/XU/P1/TC0/A64(1H32)/Fhalves.txt");
    ASSERT_EQ(halves.Code, 0) << halves.TranscriptText();
    std::vector<std::string> whole = ReadLines("catalogue.txt");
    std::vector<std::string> half = ReadLines("halves.txt");
    ASSERT_EQ(half.size(), 64u);
    // Position 4 is the first character after the three-digit number and its comma. Two records of
    // 32 digits joined must give the 64 digits of the first full record.
    EXPECT_EQ(half[0].substr(4, 32) + half[1].substr(4, 32), whole[0].substr(4, 64));
}

struct TReadFault {
    std::string Name;
    std::string Area;
    std::string Options;
    std::int32_t Code;
    // Lines of the data file: the first Received from the register, the rest FF.
    std::size_t Lines;
    std::size_t Received;
    friend void PrintTo(const TReadFault& c, std::ostream* os) { *os << c.Name; }
};

class RamReadFaultTest : public RamTransferTest, public ::testing::WithParamInterface<TReadFault> {};

TEST_P(RamReadFaultTest, EndsWithItsCodeAndWritesWhatWasReceived)
{
    const TReadFault& c = GetParam();
    // The reference for the lines that arrive before the fault. The RAM is not replaced between
    // the two jobs, so both read the same bytes.
    TSimJobResult clean = Run("/XU/P1/T" + c.Area + "/Fclean.txt");
    ASSERT_EQ(clean.Code, 0) << clean.TranscriptText();

    TSimJobResult r = Run("/XU/P1/T" + c.Area + "/Fout.txt", c.Options);

    EXPECT_EQ(r.Code, c.Code) << r.TranscriptText();
    // The closing line has to appear after a failed job too.
    EXPECT_TRUE(r.HasLine("KONIEC."));
    std::vector<std::string> lines = ReadLines("out.txt");
    std::vector<std::string> full = ReadLines("clean.txt");
    // The count is checked first, and a mismatch ends the test, because the lines are then
    // compared by index.
    ASSERT_EQ(lines.size(), c.Lines);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i < c.Received) {
            EXPECT_EQ(lines[i], full[i]) << i;
        } else {
            // FF bytes read as "FF" in hex fields and "11111111" in bit fields.
            std::string ff = lines[i].substr(4);
            // Without the commas a line of several fields can be judged as one run of the same
            // character.
            ff.erase(std::remove(ff.begin(), ff.end(), ','), ff.end());
            bool hex = ff == std::string(ff.size(), 'F');
            bool bits = ff == std::string(ff.size(), '1');
            EXPECT_TRUE(hex || bits) << lines[i];
        }
    }
}

// Received follows from the bytes that came: one piece of 96 bytes fills three 32-byte records of
// C0, and ten pieces, 960 bytes, fill the first 20 records of E0. For D1 the decoder's 0x1304 is
// reported and not the 0x2100 of the early end.
INSTANTIATE_TEST_SUITE_P(Cases, RamReadFaultTest,
                         ::testing::Values(
                             // The piece's count runs past the end of the area: refused, nothing written.
                             TReadFault{"PieceBeyondTheEnd", "C0", "ram-past-end", 0x9910, 0, 0},
                             TReadFault{"LastPieceBeyondTheEnd", "C0", "ram-past-end=11", 0x9910, 0, 0},
                             TReadFault{"LowerCaseDigits", "C0", "ram-lower-case=2", 0x9910, 0, 0},
                             // A piece after the one marked last.
                             TReadFault{"PieceAfterTheLast", "C0", "ram-extra-piece", 0x9999, 0, 0},
                             // An early end: the image is written, FF where nothing came.
                             TReadFault{"EndAfterOnePiece", "C0", "ram-early-end=1", 0x2100, 32, 3},
                             TReadFault{"EndAfterTheHeader", "C0", "ram-early-end=0", 0x2100, 32, 0},
                             TReadFault{"EndAfterTenPieces", "E0", "ram-early-end=10", 0x2100, 140, 20},
                             // D1 record 17 is BCD: its FF bytes stop the writing first.
                             TReadFault{"DecoderRefusesTheUnreceivedBytes", "D1", "ram-early-end=0", 0x1304,
                                        16, 0}),
                         TCaseName());

TEST_F(RamTransferTest, ALineThatCannotBeWritten)
{
    TFailingFileCalls full; // a full disk
    // With 0 the very first write fails, so the job ends with the file error although the register
    // answers normally.
    full.WritesBeforeFull = 0;
    TSimJobSetup setup;
    // The job gets a pointer to full, so full must live until Run returns.
    setup.Prepare = [&full](TJobContext& job) { job.FileCalls = &full; };
    TSimJobResult r = Run("/XU/P1/TC0/Ffull.txt", "", setup);
    EXPECT_EQ(r.Code, 0x1102) << r.TranscriptText();
}

TEST_F(RamTransferTest, TheRegisterRefusesAnAreaItDoesNotHave)
{
    WriteLines("c5.txt", {"001,0102,"});
    // The layout in /A is what lets this job reach the register: C5 has no catalogue entry, and
    // without /A the job would stop with 0x1204 before sending anything.
    TSimJobResult sent = Run("/XD/P1/TC5/A01(1H04)/Fc5.txt");
    EXPECT_EQ(sent.Code, 0x0110) << sent.TranscriptText();
    TSimJobResult read = Run("/XU/P1/TC5/A01(1H04)/Fc5.txt");
    EXPECT_EQ(read.Code, 0x0110) << read.TranscriptText();
}

// Lines must be spelled exactly as a read writes them, with all records in order, because the file
// read back is compared with them line by line.
struct TRoundTrip {
    std::string Name;
    std::string Area;
    std::vector<std::string> Lines;
    friend void PrintTo(const TRoundTrip& c, std::ostream* os) { *os << c.Name; }
};

class RamRoundTripTest : public RamTransferTest, public ::testing::WithParamInterface<TRoundTrip> {};

TEST_P(RamRoundTripTest, ReadGivesBackWhatWasSent)
{
    const TRoundTrip& t = GetParam();
    FreshRam();
    WriteLines("out.txt", t.Lines);

    TSimJobResult sent = Run("/XD/P1/T" + t.Area + "/Fout.txt");
    ASSERT_EQ(sent.Code, 0) << sent.TranscriptText();
    TSimJobResult read = Run("/XU/P1/T" + t.Area + "/Fin.txt");
    ASSERT_EQ(read.Code, 0) << read.TranscriptText();

    EXPECT_EQ(ReadLines("in.txt"), t.Lines);
}

INSTANTIATE_TEST_SUITE_P(Areas, RamRoundTripTest,
                         ::testing::Values(TRoundTrip{"C0", "C0", RamLinesC0()},
                                           TRoundTrip{"D1", "D1", RamLinesD1()},
                                           TRoundTrip{"D8", "D8", RamLinesD8()},
                                           TRoundTrip{"E0", "E0", RamLinesE0()}),
                         TCaseName());

TEST_F(RamTransferTest, EveryAreaOfANewRegisterReadsAndGoesBackUnchanged)
{
    FreshRam();
    for (const auto& [area, image] : Register().Ram->Areas()) {
        char name[3];
        // Two digits and the terminating zero.
        std::snprintf(name, sizeof name, "%02X", area);
        SCOPED_TRACE(name);
        // Kept as a copy, since the area itself is cleared and filled again below.
        std::string factory = image;
        TSimJobResult read = Run(std::string("/XU/P1/T") + name + "/Farea.txt");
        ASSERT_EQ(read.Code, 0) << read.TranscriptText();
        // An empty data file would make the send below end with 0x1105.
        ASSERT_FALSE(ReadLines("area.txt").empty());
        // Zeroed at the same size so that the send has to bring the content back; otherwise a job
        // that changed nothing would pass.
        Area(area).assign(factory.size(), '\0');
        TSimJobResult sent = Run(std::string("/XD/P1/T") + name + "/Farea.txt");
        ASSERT_EQ(sent.Code, 0) << sent.TranscriptText();
        EXPECT_EQ(Area(area), factory);
    }
}

} // namespace
} // namespace vartoki::testing
