// What a transfer does with the user's data files: a failed read keeps the
// file the user had, odd files are refused at once, every line form is read,
// a refused line is named, and the names and numbers hosts write are taken.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "support/FailingFileCalls.h"
#include "support/TransferFixture.h"
#include <vartoki/jobstate/JobContext.h>

namespace vartoki::testing {
namespace {

bool HasLineWith(const TSimJobResult& r, const std::string& part)
{
    return std::any_of(r.Lines.begin(), r.Lines.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

// The names in the scratch folder.
std::vector<std::string> FolderNames(const std::filesystem::path& dir)
{
    // A folder is listed in no set order, so the names are sorted before a test compares them with
    // a fixed list.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Record r (below 100) of file 12: A (3 bytes of BCD) and B (five fields of 3 bytes).
std::string Record12(int r)
{
    std::string bytes(18, '\0');
    // The last byte of A holds two decimal digits, one in each half: record 12 gives 0x12 and
    // record 40 gives 0x40. Were r 100 or more, the tens would no longer fit their half, hence the
    // limit. B stays zero, which is why a line read back shows five zeros after its number.
    bytes[2] = static_cast<char>((r / 10) << 4 | r % 10);
    return bytes;
}

class DataFileTest : public TTransferTest {
  protected:
    void SetUp() override
    {
        // The base goes first: it resets the registers, and only then are the tables of register 1
        // swapped for empty ones. The counts the tests expect hold because no demonstration
        // records are left.
        TTransferTest::SetUp();
        EmptyRegister();
    }

    // Runs with the data file calls given (null: the plain ones).
    TSimJobResult RunWith(const std::string& params, const std::string& options, TFileCalls* calls,
                          std::int32_t* fileLine = nullptr)
    {
        // Both hooks are needed because the job's context is reachable only from inside the run:
        // Prepare puts the file calls in place before the job starts, Inspect copies the file line
        // out after it. The calls object belongs to the caller and must outlive the run.
        TSimJobSetup setup;
        setup.Prepare = [calls](TJobContext& job) { job.FileCalls = calls; };
        setup.Inspect = [fileLine](TJobContext& job) {
            if (fileLine) *fileLine = job.ErrorState.FileLine;
        };
        return Run(params, options, setup);
    }
};

// --- Reading into a file: what the file holds after the job ---

struct TReadCase {
    // Becomes part of the test's name through TCaseName, so it may hold only letters, digits and
    // underscores and must be unique in the suite.
    const char* Name;
    const char* Options;
    const char* Params; // the file /Fd.txt follows
    std::uint16_t Code;
    int Lines; // -1: the file is as before the job
};

class ReadIntoFileTest : public DataFileTest, public ::testing::WithParamInterface<TReadCase> {};

TEST_P(ReadIntoFileTest, KeepsTheFormerFileUnlessLinesCame)
{
    const TReadCase& c = GetParam();
    // The records are added once and serve both passes below. Forty of them spread over several
    // data blocks, so the line can die with part of the file received.
    for (int r = 1; r <= 40; ++r)
        Table(0x12).Append(1, Record12(r));
    for (int r = 1; r <= 3; ++r)
        Table(0x42).Append(1, std::string(20, '\0'));
    // The two passes tell keeping a file apart from creating one: a read that brought no lines
    // must neither damage an existing file nor leave a new empty one behind.
    for (bool existing : {true, false}) {
        SCOPED_TRACE(existing ? "with a file" : "without a file");
        std::filesystem::remove(dir / "d.txt");
        if (existing) WriteBytes("d.txt", "KEEP\r\n");
        TSimJobResult r = Run(std::string(c.Params) + "/Fd.txt", c.Options);
        EXPECT_EQ(r.Code, c.Code) << r.TranscriptText();
        if (c.Lines < 0) {
            EXPECT_EQ(std::filesystem::exists(dir / "d.txt"), existing);
            if (existing) {
                EXPECT_EQ(ReadBytes("d.txt"), "KEEP\r\n");
            }
        } else {
            std::vector<std::string> lines = ReadLines("d.txt");
            EXPECT_EQ(lines.size(), static_cast<std::size_t>(c.Lines));
            // Only the reads of file 12 expect more than three lines. The three lines of file 42
            // have other columns, so their text is not compared.
            if (!lines.empty() && c.Lines > 3) {
                EXPECT_EQ(lines[0], "     1,     0,     0,     0,     0,     0,");
            }
        }
        // No temporary file stays behind.
        EXPECT_EQ(FolderNames(dir),
                  existing || c.Lines >= 0 ? std::vector<std::string>{"d.txt"} : std::vector<std::string>{});
    }
}

// The code alone does not decide what happens to the file. HangupInTheMiddle ends with 0x2300 and
// still leaves 12 lines, and StatusAfterTheRead ends with 0x0401 and leaves all 3. Where no line
// was received, Lines is -1 and the former content must survive.
INSTANTIATE_TEST_SUITE_P(
    Sim, ReadIntoFileTest,
    ::testing::Values(TReadCase{"Success", "", "/XU/P1/T12/AAB", 0, 40},
                      TReadCase{"NoDsr", "nodsr", "/XU/P1/T12/AAB/Y1", 0x1001, -1},
                      TReadCase{"IgnoresSelection", "ignore-select", "/XU/P1/T12/AAB/Y1", 0x1002, -1},
                      TReadCase{"DeadFromTheStart", "hangup=0", "/XU/P1/T12/AAB/Y1", 0x1001, -1},
                      // The line dies after the PC acknowledged the header and two data blocks.
                      TReadCase{"HangupInTheMiddle", "hangup=45", "/XU/P1/T12/AAB/Y1", 0x2300, 12},
                      // The register refuses the read command (EOT); the status read tells why.
                      TReadCase{"RefusedCommand", "eot", "/XU/P1/T12/AAB", 0x2000, -1},
                      TReadCase{"UnknownFile", "", "/XU/P1/T99/AA(1U06)", 0x0110, -1},
                      // The read itself went through: its lines stay, the status is the result.
                      TReadCase{"StatusAfterTheRead", "status=0401", "/XU/P1/T42/A2AI", 0x0401, 3},
                      TReadCase{"HeaderDiffers", "", "/XU/P1/T12/AAB(1U06)", 0x1500, -1},
                      // Refused before the exchange.
                      TReadCase{"BadSelection", "", "/XU/P1/T12/AAZ", 0x1304, -1}),
    TCaseName());

TEST_F(DataFileTest, ACompleteReadOfAnEmptyFileEmptiesTheDataFile)
{
    // Zero lines is a valid result when the read itself succeeded. Keeping the old content here
    // would pass off stale records as the register's present ones, so this case must differ from
    // the failed reads above.
    WriteBytes("d.txt", "KEEP\r\n");
    TSimJobResult r = Run("/XU/P1/T12/AAB/Fd.txt");
    ASSERT_EQ(r.Code, 0) << r.TranscriptText();
    EXPECT_EQ(ReadBytes("d.txt"), "");
}

// A full disk while the lines are written, or when they are made to stay.
TEST_F(DataFileTest, AFileThatCannotBeWrittenEndsTheReadWith1102)
{
    // There must be records to write, or the failing write call might not be reached.
    for (int r = 1; r <= 10; ++r)
        Table(0x12).Append(1, Record12(r));
    struct TRow {
        const char* Name;
        void (*Arm)(TFailingFileCalls&);
        const char* After;
    };
    const TRow rows[] = {
        // A failure on the PC's side replaces nothing.
        {"write", [](TFailingFileCalls& c) { c.WritesBeforeFull = 0; }, "KEEP\r\n"},
        {"fsync", [](TFailingFileCalls& c) { c.FailFsync = true; }, "KEEP\r\n"},
        {"rename", [](TFailingFileCalls& c) { c.FailRename = true; }, "KEEP\r\n"},
    };
    // Each row starts from the same old file and a fresh set of file calls, so one failure cannot
    // carry over into the next row.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        WriteBytes("d.txt", "KEEP\r\n");
        TFailingFileCalls calls;
        row.Arm(calls);
        TSimJobResult r = RunWith("/XU/P1/T12/AAB/Fd.txt", "", &calls);
        EXPECT_EQ(r.Code, 0x1102) << r.TranscriptText();
        // The literal is split because a hex escape takes every hex digit that follows: written
        // together, the "d" would become part of the escape before it.
        EXPECT_TRUE(r.HasLine("-= 1102 B\xB3\xB9"
                              "d zapisu =-"));
        EXPECT_EQ(ReadBytes("d.txt"), row.After);
        EXPECT_EQ(FolderNames(dir), std::vector<std::string>{"d.txt"});
    }
}

// --- Files that are not regular files ---

TEST_F(DataFileTest, OddFilesAreRefusedAtOnce)
{
    // A plain open of a FIFO waits until someone opens the other end, and /dev/zero never comes to
    // an end. A job that did not look at the kind of file first would hang here instead of
    // failing. The bare name works because SetUp made the scratch folder current.
    ASSERT_EQ(::mkfifo("ff", 0600), 0);
    // The link shows that the kind is judged by the target: the message expected below speaks of a
    // device, not of a link.
    std::filesystem::create_symlink("/dev/zero", dir / "dz");
    std::filesystem::create_directory(dir / "folder");
    struct TRow {
        const char* Name;
        const char* Kind;
    };
    const TRow rows[] = {{"ff", "potok FIFO"},
                         {"dz", "urz\xB9"
                                "dzenie"},
                         {"folder", "katalog"}};
    for (const auto& row : rows) {
        for (const char* op : {"/XD/P1/T12/AAB/F", "/XU/P1/T12/AAB/F", "/XF/P1/F"}) {
            SCOPED_TRACE(std::string(op) + row.Name);
            TSimJobResult r = Run(op + std::string(row.Name));
            EXPECT_EQ(r.Code, 0x1100) << r.TranscriptText();
            EXPECT_TRUE(r.HasLine(std::string("Plik ") + row.Name + " nie jest zwyk\xB3ym plikiem (" +
                                  row.Kind + ")"));
            EXPECT_TRUE(SentTexts(r).empty());
        }
    }
    // A read puts its result in place by renaming, which would swap the FIFO or the link for a
    // regular file. Both must still be what they were.
    EXPECT_TRUE(std::filesystem::is_fifo(dir / "ff"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "dz"));
}

// Ctrl-C while the lines of a big file are counted, or while it is sent.
TEST_F(DataFileTest, StopEndsTheCountAndTheSending)
{
    std::string lines;
    for (int i = 1; i <= 30000; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "%6d,     1,     2,     3,     4,     5,\r\n", i);
        lines += line;
    }
    WriteBytes("big.txt", lines);
    // A line is 44 bytes, so the file has 1,320,000. At the chunk size of the next test, where
    // 440,000 bytes take seven reads, the count needs about twenty. Read 2 therefore falls in the
    // count and read 40 in the sending. A change of the chunk size or of the number of lines must
    // keep the two on their sides.
    for (int stopAtRead : {2, 40}) {
        SCOPED_TRACE(stopAtRead);
        TFailingFileCalls calls;
        TJobContext* running = nullptr;
        // The hook runs inside the job's own read call, so the stop comes at an exact point and
        // not after some time. Prepare sets running before the job starts; the pointer is of use
        // only during the run.
        calls.OnRead = [&] {
            if (calls.Reads == stopAtRead && running) running->Display.AbortRequested.store(true);
        };
        TSimJobSetup setup;
        setup.Prepare = [&](TJobContext& job) {
            job.FileCalls = &calls;
            running = &job;
        };
        TSimJobResult r = Run("/XD/P1/T12/AAB/Fbig.txt", "", setup);
        EXPECT_EQ(r.Code, 0xFFF1) << r.TranscriptText();
        // The stop must take effect before another chunk is read; a job that noticed it later
        // would show a higher number.
        EXPECT_EQ(calls.Reads, stopAtRead);
        // Stopped in the count: nothing went on the line.
        if (stopAtRead == 2) {
            EXPECT_TRUE(SentTexts(r).empty());
        } else {
            EXPECT_FALSE(SentTexts(r).empty());
        }
    }
}

// A read failure in the middle of the file is no end of the file.
TEST_F(DataFileTest, AReadFailureInTheMiddleEndsTheSendingWith1101)
{
    std::string lines;
    for (int i = 1; i <= 10000; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "%6d,     1,     2,     3,     4,     5,\r\n", i % 100);
        lines += line;
    }
    // 440,000 bytes: the count takes seven chunks and the end; the second chunk of the sending fails.
    WriteBytes("big.txt", lines);
    TFailingFileCalls calls;
    // Reads 1 to 8 are the count with its end, read 9 is the first chunk sent, and read 10 fails.
    calls.FailingRead = 10;
    TSimJobResult r = RunWith("/XD/P1/T12/AAB/Fbig.txt", "", &calls);
    // Taken for the end of the file, the failure would let the job finish with code 0 and part of
    // the records. The code must tell the two apart, and the register must hold fewer records than
    // the file has lines.
    EXPECT_EQ(r.Code, 0x1101) << r.TranscriptText();
    EXPECT_LT(Table(0x12).Count(1), 10000u);
    EXPECT_TRUE(r.HasLine("-= 1101 B\xB3\xB9"
                          "d odczytu pliku =-"));
}

// --- Sending from a file: every line form ---

TEST_F(DataFileTest, EveryLineEndSendsEveryLine)
{
    struct TRow {
        const char* Name;
        const char* End;
    };
    const TRow rows[] = {{"lf", "\n"}, {"crlf", "\r\n"}, {"cr", "\r"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        // Emptied for each row, so the 15 records counted below come from this row's file alone.
        EmptyRegister();
        std::string bytes;
        for (int i = 1; i <= 15; ++i) {
            char line[40];
            std::snprintf(line, sizeof line, "%6d,01,02,03,04,05,", i);
            bytes += line;
            bytes += row.End;
        }
        WriteBytes("f.txt", bytes);
        TSimJobResult r = Run("/XD/P1/T1F/AAB/Ff.txt");
        EXPECT_EQ(r.Code, 0) << r.TranscriptText();
        EXPECT_EQ(Table(0x1F).Count(1), 15u);
        // Both numbers must be 15. A line end of two bytes counted as two lines would show here,
        // even though the register received the right records.
        EXPECT_EQ(ResultText, "WIP=15\r\nWYS=15\r\n");
    }
}

// --- Refused lines: which line, and why ---

struct TBadLineCase {
    const char* Name;
    const char* Params;
    std::vector<std::string> Lines;
    std::uint16_t Code;
    // Counted from 1, blank lines included, although those send nothing.
    std::int32_t Line;
    // The text after the line number. Its column also counts from 1 and points to the start of the
    // bad field, not to the bad character: in "00001," followed by 47 letters A and a G, the field
    // starts at column 7 while the G stands at 54.
    const char* Why;
};

class BadLineTest : public DataFileTest, public ::testing::WithParamInterface<TBadLineCase> {};

TEST_P(BadLineTest, NamesTheLineAndKeepsTheRegistersRecords)
{
    const TBadLineCase& c = GetParam();
    WriteLines("in.txt", c.Lines);
    // /Q silences the explanation on the display but must not change the code or the line number
    // kept in the job's error state.
    for (bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "quiet" : "shown");
        // Starts at a value no case expects, so a run that leaves the line unset fails the
        // comparison.
        std::int32_t fileLine = -1;
        TSimJobResult r = RunWith(c.Params + std::string(quiet ? "/Q" : ""), "", nullptr, &fileLine);
        EXPECT_EQ(r.Code, c.Code) << r.TranscriptText();
        EXPECT_EQ(fileLine, c.Line);
        const std::string why = std::string("Plik in.txt, linia ") + std::to_string(c.Line) + ": " + c.Why;
        EXPECT_EQ(r.HasLine(why), !quiet) << why;
        if (!quiet) {
            // The reason comes right before the error line.
            auto at = std::find(r.Lines.begin(), r.Lines.end(), why);
            // These two must stop the test at once, because the next line reads the element after
            // the one found.
            ASSERT_NE(at, r.Lines.end());
            ASSERT_NE(at + 1, r.Lines.end());
            // The eight characters are "-= ", the four digits of the code and a blank. Only two
            // codes are told apart here, so a case with a third one needs this line extended.
            EXPECT_EQ((at + 1)->substr(0, 8), "-= " + std::string(c.Code == 0x1110 ? "1110" : "1151") + " ");
        }
        // Nothing of a refused numbered line reached the register.
        EXPECT_EQ(Table(0x77).TotalCount(), 0u);
    }
}

// One full field of file 77, valid in itself, so that in the lines using it only the record number
// can be refused.
const std::string Hex48(48, 'A');

// A number that cannot be read gives 0x1110, while one that reads well but lies outside the
// allowed range gives 0x1151: with /C2 the block "O1" is the first kind and " 3" the second. Cases
// with good lines before the bad one check that the line is counted and not assumed to be the
// first.
INSTANTIATE_TEST_SUITE_P(Columns, BadLineTest,
                         ::testing::Values(
                             // A letter O in the record number: no record 1 is overwritten.
                             TBadLineCase{"RecordNumberWithALetter",
                                          "/XD/P1/T77/AB/Fin.txt",
                                          {"0001O," + Hex48 + ","},
                                          0x1110,
                                          1,
                                          "nieprawid\xB3owy numer rekordu (kolumna 1)"},
                             TBadLineCase{"RecordNumberWithATrailingBlank",
                                          "/XD/P1/T77/AB/Fin.txt",
                                          {"00002," + Hex48 + ",", "", "   3 ," + Hex48 + ","},
                                          0x1110,
                                          3,
                                          "nieprawid\xB3owy numer rekordu (kolumna 1)"},
                             TBadLineCase{"RecordNumberBlank",
                                          "/XD/P1/T77/AB/Fin.txt",
                                          {"     ," + Hex48 + ","},
                                          0x1110,
                                          1,
                                          "nieprawid\xB3owy numer rekordu (kolumna 1)"},
                             TBadLineCase{"BlockNumberWithALetter",
                                          "/XD/P1/T42/A2AI/C2/Fin.txt",
                                          {"O1,0800,       125.40,    12,"},
                                          0x1110,
                                          1,
                                          "nieprawid\xB3owy numer bloku (kolumna 1)"},
                             TBadLineCase{"BlockNumberAfterTheFirstGroup",
                                          "/XD/P1/T42/A2AI/C2/Fin.txt",
                                          {" 1,0800,       125.40,    12,", " 1,0900,       310.75,    27,",
                                           " x,0800,        98.10,     9,"},
                                          0x1110,
                                          3,
                                          "nieprawid\xB3owy numer bloku (kolumna 1)"},
                             TBadLineCase{"BlockNumberOutOfRange",
                                          "/XD/P1/T42/A2AI/C2/Fin.txt",
                                          {" 3,0800,       125.40,    12,"},
                                          0x1151,
                                          1,
                                          "numer bloku spoza zakresu 1-2 (kolumna 1)"},
                             // Blank lines count: the bad field is on the fourth line of the file.
                             TBadLineCase{"FieldAfterBlankLines",
                                          "/XD/P1/T42/A2AI/Fin.txt",
                                          {" 1,0800,       125.40,    12,", "", "   ",
                                           " 1,0a00,        98.10,     9,"},
                                          0x1110,
                                          4,
                                          "nieprawid\xB3owe pole 1 (kolumna 4)"},
                             TBadLineCase{"NumberedFieldColumn",
                                          "/XD/P1/T77/AB/Fin.txt",
                                          {"00001," + std::string(47, 'A') + "G,"},
                                          0x1110,
                                          1,
                                          "nieprawid\xB3owe pole 1 (kolumna 7)"}),
                         TCaseName());

// --- Names and numbers as hosts write them ---

TEST_F(DataFileTest, BackslashSeparatesFoldersInFileNames)
{
    Table(0x12).Append(1, Record12(1));
    std::filesystem::create_directory(dir / "dane");
    // Relative, and absolute with every "/" written as "\".
    std::string absolute = (dir / "dane" / "abs.txt").string();
    // A backslash is an ordinary character in a file name here. Without the conversion the job
    // would create a file with backslashes in its name in the current folder, and the reads from
    // the folder dane below would find nothing.
    std::replace(absolute.begin(), absolute.end(), '/', '\\');
    for (const std::string& name : {std::string("dane\\art.txt"), absolute}) {
        SCOPED_TRACE(name);
        TSimJobResult r = Run("/XU/P1/T12/AAB/F" + name + "/ldane\\run.log");
        EXPECT_EQ(r.Code, 0) << r.TranscriptText();
    }
    EXPECT_EQ(ReadLines("dane/art.txt").size(), 1u);
    EXPECT_EQ(ReadLines("dane/abs.txt").size(), 1u);
    // Two runs named this log, yet it holds a single entry.
    EXPECT_EQ(ReadBytes("dane/run.log"), "[1]\r\n\r\n");
    // And the same file sent back.
    EmptyRegister();
    // The register was emptied just before, so the one record counted afterwards can only come
    // from the file sent back.
    TSimJobResult r = Run("/XD/P1/T12/AAB/Fdane\\art.txt");
    EXPECT_EQ(r.Code, 0) << r.TranscriptText();
    EXPECT_EQ(Table(0x12).Count(1), 1u);
}

TEST_F(DataFileTest, ADriveLetterIsRefused)
{
    // This file makes the second case below meaningful: if "c:" were dropped silently, in.txt
    // would be found and sent, and the job would succeed.
    WriteLines("in.txt", {"123456,     1,     2,     3,     4,     5,"});
    // Capital and small letters, with and without a backslash after the colon, for reading as well
    // as sending.
    for (const char* params :
         {"/XU/P1/T12/AAB/FC:\\dane\\x.txt", "/XD/P1/T12/AAB/Fc:in.txt", "/XF/P1/FD:\\p.txt"}) {
        SCOPED_TRACE(params);
        TSimJobResult r = Run(params);
        EXPECT_EQ(r.Code, 0x1100) << r.TranscriptText();
        EXPECT_TRUE(HasLineWith(r, ") zawiera liter\xEA dysku - podaj \x9C"
                                   "cie\xBFk\xEA bez niej"));
        EXPECT_TRUE(SentTexts(r).empty());
    }
    // The run log too: the job goes on without it.
    TSimJobResult r = Run("/XU/P1/T12/AAB/Fout.txt/lC:\\run.log");
    // A refused log name costs only the log: the transfer still ends with 0 and writes out.txt.
    EXPECT_EQ(r.Code, 0) << r.TranscriptText();
    EXPECT_TRUE(r.HasLine("Nazwa pliku (C:\\run.log) zawiera liter\xEA dysku - podaj \x9C"
                          "cie\xBFk\xEA bez niej"));
    EXPECT_TRUE(HasLineWith(r, "(C:\\run.log) do zapisu !"));
    // No file was created under the refused names either. The extra parentheses keep the macro
    // from splitting its arguments at the comma inside the braces.
    EXPECT_EQ(FolderNames(dir), (std::vector<std::string>{"in.txt", "out.txt"}));
}

TEST_F(DataFileTest, LowerCaseFileAndCommandNumbersAreHexadecimal)
{
    // Eight bytes make one record of file 1F: three for the six-digit number and one for each of
    // the five two-digit fields.
    Table(0x1F).Append(1, std::string(8, '\0'));
    TSimJobResult r = Run("/XU/P1/T1f/AAB/Fx.txt");
    EXPECT_EQ(r.Code, 0) << r.TranscriptText();
    ASSERT_FALSE(SentTexts(r).empty());
    // The small "f" must go out as a capital, in the two-digit form the register is addressed
    // with.
    EXPECT_EQ(SentTexts(r)[0], "/20-00/1F///800000000000/");
    EXPECT_EQ(ReadLines("x.txt").size(), 1u);

    r = Run("/XU/P1/T1f/M0a/AAB/Fx.txt");
    ASSERT_FALSE(SentTexts(r).empty());
    // With /M0a the second half of the command changes from 00 to 0A and the rest stays the same.
    // The result code is not checked, since only the frame sent matters here.
    EXPECT_EQ(SentTexts(r)[0], "/20-0A/1F///800000000000/");

    WriteLines("f.txt", {"     7,01,02,03,04,05,"});
    // Drops the record added at the start, so the count of 1 below proves that the sending reached
    // file 1F.
    EmptyRegister();
    r = Run("/XD/P1/T1f/AAB/Ff.txt");
    EXPECT_EQ(r.Code, 0) << r.TranscriptText();
    EXPECT_EQ(Table(0x1F).Count(1), 1u);
}

} // namespace
} // namespace vartoki::testing
