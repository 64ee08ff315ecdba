// The simulated register's files: demonstration data, read options, name
// widths and the state file.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "support/TransferFixture.h"
#include <vartoki/sim/state/SimState.h>

namespace vartoki::testing {
namespace {

// Runs read (/XU) and write (/XD) jobs on the register's table files and compares the lines that
// come out, then does the same across a saved and loaded state file. Lines go from a text file
// through a job into Register().Tables, and leave through another job or SaveSimState. The
// register outlives a single job, so later jobs in a test see what earlier ones changed. Tests
// that need a known start call EmptyRegister or ResetSimRegisters, or reset Tables, whose null
// value means that nothing has been loaded yet.
class SimTablesTest : public TTransferTest {};

TEST_F(SimTablesTest, DemonstrationDataIsComplete)
{
    TSimTables tables;
    EXPECT_TRUE(LoadDemoData(tables));
    for (std::uint8_t file : {0x01, 0x11, 0x12, 0x1F, 0x31, 0x33, 0x41, 0x42, 0x76, 0x92}) {
        // The cast to int makes the message show a number; a std::uint8_t would be printed as a
        // character.
        EXPECT_GT(tables.Find(file)->TotalCount(), 0u) << std::hex << int(file);
    }
}

TEST_F(SimTablesTest, FirstReadOfANewRegisterGivesArticles)
{
    // Nothing was put into the register before this read, so the articles can only be the
    // demonstration data.
    TSimJobResult r = Run("/XU/P1/T31/AAE/Fplu.txt");
    ASSERT_EQ(r.Code, 0) << r.TranscriptText();
    std::vector<std::string> lines = ReadLines("plu.txt");
    ASSERT_EQ(lines.size(), 14u);
    // Windows-1250 z-dot, from the register's own code.
    EXPECT_EQ(lines[0], " 5901234000017,Chleb \xBFytni     ,");
}

TEST_F(SimTablesTest, EveryCatalogueTableFileExists)
{
    TSimTables tables;
    for (const auto& [number, table] : tables.Files()) {
        EXPECT_TRUE(table.Valid()) << std::hex << int(number);
        // Numbers from 0xC0 up belong to the RAM areas, which are kept apart from the tables;
        // Find(0xC0) is therefore null below.
        EXPECT_LT(number, 0xC0);
    }
    EXPECT_EQ(tables.Find(0x31)->RecordLength(), 61);
    EXPECT_EQ(tables.Find(0x42)->BlockDigits(), 2);
    EXPECT_EQ(tables.Find(0x99), nullptr);
    EXPECT_EQ(tables.Find(0xC0), nullptr);
}

TEST_F(SimTablesTest, NameWidthOptionCutsAndPadsNames)
{
    // The width is told to both sides: names=8 to the register and /8 to the job. Width 16 needs
    // no such switch.
    TSimJobResult eight = Run("/XU/P1/T01/AAE/8/Fnames.txt", "names=8");
    ASSERT_EQ(eight.Code, 0) << eight.TranscriptText();
    // Warzywa has seven letters, so one blank fills it up to 8, and nine blanks fill it up to 16
    // in the second read.
    EXPECT_EQ(ReadLines("names.txt")[2], " 3,Warzywa ,");

    // Names once cut stay cut; the width grows back with blanks.
    TSimJobResult sixteen = Run("/XU/P1/T01/AAE/Fnames.txt", "names=16");
    ASSERT_EQ(sixteen.Code, 0) << sixteen.TranscriptText();
    EXPECT_EQ(ReadLines("names.txt")[2], " 3,Warzywa         ,");
}

TEST_F(SimTablesTest, RangesSelectRecordNumbers)
{
    struct TCase {
        const char* Range;
        std::vector<std::string> Keys;
    };
    // Ranges count records from 1, not article codes: "13-" runs to the last of the fourteen, "-1"
    // takes everything up to the first, and a comma lists single records. "20-30" lies past the
    // end, which gives an empty file and code 0, not an error.
    for (const TCase& c : {TCase{"2-3", {" 5901234000024", " 5901234000031"}},
                           TCase{"1,14", {" 5901234000017", " 5901234000147"}},
                           TCase{"13-", {" 5901234000130", " 5901234000147"}},
                           TCase{"-1", {" 5901234000017"}}, TCase{"20-30", {}}}) {
        TSimJobResult r = Run(std::string("/XU/P1/T31/AA/R") + c.Range + "/Fcodes.txt");
        ASSERT_EQ(r.Code, 0) << c.Range << r.TranscriptText();
        std::vector<std::string> keys;
        // The first 14 characters are a blank and the 13 digits of the code.
        for (const std::string& line : ReadLines("codes.txt"))
            keys.push_back(line.substr(0, 14));
        EXPECT_EQ(keys, c.Keys) << c.Range;
    }
}

TEST_F(SimTablesTest, ReadingWithZEmptiesTheNamedGroups)
{
    TSimJobResult first = Run("/XU/P1/T01/AAI/ZI/Ftotals.txt");
    ASSERT_EQ(first.Code, 0) << first.TranscriptText();
    EXPECT_EQ(ReadLines("totals.txt")[0], " 1,       154.80,  140.000,");

    TSimJobResult second = Run("/XU/P1/T01/AAI/Ftotals.txt");
    ASSERT_EQ(second.Code, 0);
    EXPECT_EQ(ReadLines("totals.txt")[0], " 1,         0.00,    0.000,");
    // The other groups stay.
    ASSERT_EQ(Run("/XU/P1/T01/AAE/Fnames.txt").Code, 0);
    EXPECT_EQ(ReadLines("names.txt")[0], " 1,Pieczywo        ,");
}

TEST_F(SimTablesTest, BlockNumberOfTheReadCommandSelectsOneGroup)
{
    ASSERT_EQ(Run("/XU/P1/T42/A2AI/C2/Fhours.txt").Code, 0);
    EXPECT_EQ(ReadLines("hours.txt"), (std::vector<std::string>{" 2,0800,        98.10,     9,"}));
    // Without /C2 the same read gives three lines, so the single line above is the work of the
    // block number.
    ASSERT_EQ(Run("/XU/P1/T42/A2AI/Fhours.txt").Code, 0);
    EXPECT_EQ(ReadLines("hours.txt").size(), 3u);
}

TEST_F(SimTablesTest, StateFileKeepsTheFilesBetweenRuns)
{
    EmptyRegister();
    // No comma stands between the two literals, so they join into one line that holds all the
    // groups named in the command.
    WriteLines("out.txt", {" 1, 1, 0,00,00,00,00,00,     0.00,Pieczywo        ,       154.80,  140.000,"
                           "         0.00,    0.000,"});
    ASSERT_EQ(Run("/XD/P1/T01/AABDEIJ/Fout.txt").Code, 0);
    // Added directly under block 7, so the state file has to keep a record's block number and not
    // just its bytes.
    Table(0x42).Append(7, std::string(20, '\x01'));
    ASSERT_TRUE(SaveSimState(Register(), PathOf("state.txt")));

    // A new register, as a new run of the simulator would have.
    ResetSimRegisters();
    TSimRegister& fresh = Register();
    ASSERT_TRUE(LoadSimState(fresh, PathOf("state.txt")));
    ASSERT_TRUE(fresh.Tables);
    // Zero shows that emptiness is kept as well: the loaded register does not fall back to the
    // demonstration articles.
    EXPECT_EQ(fresh.Tables->Find(0x31)->TotalCount(), 0u);
    EXPECT_EQ(fresh.Tables->Find(0x42)->Count(7), 1u);
    ASSERT_EQ(Run("/XU/P1/T01/AABDEIJ/Fin.txt").Code, 0);
    EXPECT_EQ(ReadLines("in.txt"), ReadLines("out.txt"));
}

TEST_F(SimTablesTest, StateFileKeepsTheNameWidth)
{
    EmptyRegister(12);
    // The length 12 is needed because the literal holds zero bytes. The name after it has exactly
    // twelve characters, the full width, so it is neither cut nor padded.
    Table(0x01).Append(1,
                       std::string("\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 12) + "Nabial i jaj");
    ASSERT_TRUE(SaveSimState(Register(), PathOf("state.txt")));
    ResetSimRegisters();
    ASSERT_TRUE(LoadSimState(Register(), PathOf("state.txt")));
    EXPECT_EQ(Register().Tables->NameWidth(), 12);
    ASSERT_EQ(Run("/XU/P1/T01/AAE/2/Fin.txt").Code, 0);
    EXPECT_EQ(ReadLines("in.txt"), (std::vector<std::string>{" 1,Nabial i jaj,"}));
}

TEST_F(SimTablesTest, MissingStateFileLeavesTheRegisterAsItIs)
{
    TSimRegister& reg = Register();
    EXPECT_TRUE(LoadSimState(reg, PathOf("none.txt")));
    // Still null, so the load did not even create empty tables, and a later job can bring in the
    // demonstration data.
    EXPECT_FALSE(reg.Tables);
}

TEST_F(SimTablesTest, DamagedStateFileIsRefusedWithItsLineAndReason)
{
    const std::string head = "VARTOKI-SIM-STATE 1\n";
    struct TCase {
        std::string Text;
        const char* Problem;
    };
    const TCase cases[] = {
        {"VARTOKI-SIM-STATE 2\nend\n", "line 1: \"VARTOKI-SIM-STATE 1\" expected"},
        {"garbage", "line 1: \"VARTOKI-SIM-STATE 1\" expected"},
        {head + "record 1 00\nend\n", "line 2: a record before the first \"file\" line"},
        {head + "file 33 header 5\nrecord 1 0011\nend\n", "line 3: the record has 2 bytes, its file takes 7"},
        {head + "file 33 header 5\nrecord 1 00112233445566\n",
         "line 3: the file ends without its \"end\" line"},
        {head + "\n# kept\nfile 33 header 5\nrecord 1 0011223344556\nend\n",
         "line 5: the record's bytes are not pairs of hexadecimal digits"},
        {head + "file 33 header 5\nrecord 1 00112233445566\nrecord 1 0011223344556G\nend\n",
         "line 4: the record's bytes are not pairs"},
        {head + "file 33 header 5\nrecord 0 00112233445566\nend\n", "line 3: block 0 is not in 1.."},
        {head + "file 33 header 5\nrecord\nend\n", "line 3: \"record BLOCK BYTES\" expected"},
        {head + "file 99 header 5\nend\n", "line 2: the register has no file 99"},
        {head + "file 3G header 5\nend\n", "line 2: file number 3G is not hexadecimal"},
        {head + "file 33 header 70000\nend\n", "line 2: header count 70000 is above 65535"},
        {head + "file 33 records 5\nend\n", "line 2: \"file NN header COUNT\" expected"},
        {head + "names 10\nend\n", "line 2: the name width must be 16, 12 or 8"},
        {head + "tables 3\nend\n", "line 2: unknown item \"tables\""},
        {head + "end\nfile 33 header 5\n", "line 3: text after \"end\""},
        {head + "end\r\nfile 33 header 5\r\n", "line 3: text after \"end\""},
    };
    for (const TCase& c : cases) {
        WriteBytes("state.txt", c.Text);
        TSimRegister& reg = Register();
        // Cleared in each round, so that a non-null Tables afterwards could only come from the
        // load that was refused.
        reg.Tables.reset();
        std::string problem;
        EXPECT_FALSE(LoadSimState(reg, PathOf("state.txt"), problem)) << c.Text;
        // rfind from position 0 can match only at the start, so this is a prefix test; a case may
        // leave off the end of a long message.
        EXPECT_EQ(problem.rfind(c.Problem, 0), 0u) << c.Text << "\ngot: " << problem;
        EXPECT_FALSE(reg.Tables) << c.Text;
    }
    // CR LF line ends and a comment are accepted in a good file, and the seven bytes fit file 33.
    WriteBytes("state.txt",
               "VARTOKI-SIM-STATE 1\r\n# codes\r\nfile 33 header 5\r\nrecord 1 00112233445566\r\nend\r\n");
    ASSERT_TRUE(LoadSimState(Register(), PathOf("state.txt")));
    EXPECT_EQ(Register().Tables->Find(0x33)->TotalCount(), 1u);
}

TEST_F(SimTablesTest, EmptyStateFileIsANewRegister)
{
    // Blanks, tabs and line ends alone count as empty, so the missing first line is not reported
    // as damage here.
    for (const char* text : {"", "\n", "  \n\r\n\t\n"}) {
        WriteBytes("state.txt", text);
        TSimRegister& reg = Register();
        reg.Tables.reset();
        // Filled beforehand, so that the empty string afterwards shows that the load cleared it.
        std::string problem = "unchanged";
        EXPECT_TRUE(LoadSimState(reg, PathOf("state.txt"), problem)) << problem;
        EXPECT_EQ(problem, "");
        EXPECT_FALSE(reg.Tables); // as with a missing file: the register keeps what it has
    }
}

TEST_F(SimTablesTest, SyntheticRegisterAnswersMadeRecordsAndStoresNothing)
{
    // The same groups are used for reading and writing, so the lines of the first job can be sent
    // back as they are.
    const std::string all = "/P1/T31/AABCDEGIJ";
    TSimJobResult read = Run("/XU" + all + "/Fmade.txt", "synthetic=3");
    ASSERT_EQ(read.Code, 0) << read.TranscriptText();
    std::vector<std::string> lines = ReadLines("made.txt");
    ASSERT_EQ(lines.size(), 3u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string n = std::to_string(i + 1);
        // A blank, twelve zeros and the digit are 14 characters, and the comma is the fifteenth.
        // This holds for one-digit numbers only, as with synthetic=3.
        EXPECT_EQ(lines[i].substr(0, 15), " 000000000000" + n + ",") << lines[i];
        EXPECT_NE(lines[i].find(",Rekord " + n + "        ,"), std::string::npos) << lines[i];
        // A comma follows each field, the last one included, so the commas count the fields.
        std::size_t fields = std::count(lines[i].begin(), lines[i].end(), ',');
        EXPECT_EQ(fields, Table(0x31).Fields().size()) << lines[i];
    }
    // The demonstration articles are still there, untouched.
    std::size_t stored = Table(0x31).TotalCount();
    // More than three, so the count cannot come from the made records.
    EXPECT_GT(stored, 3u);

    // The lines go back as they came: acknowledged, counted, not kept.
    TSimJobResult send = Run("/XD" + all + "/Fmade.txt", "synthetic=3");
    ASSERT_EQ(send.Code, 0) << send.TranscriptText();
    EXPECT_EQ(Register().Tables->Discarded, 3u);
    EXPECT_EQ(Table(0x31).TotalCount(), stored);

    // Made the same each time, and a range picks from them.
    ASSERT_EQ(Run("/XU" + all + "/Fagain.txt", "synthetic=3").Code, 0);
    EXPECT_EQ(ReadLines("again.txt"), lines);
    ASSERT_EQ(Run("/XU" + all + "/R2/Fsecond.txt", "synthetic=3").Code, 0);
    // The range counts from 1 and the vector from 0: R2 is lines[1].
    EXPECT_EQ(ReadLines("second.txt"), std::vector<std::string>{lines[1]});
}

} // namespace
} // namespace vartoki::testing
