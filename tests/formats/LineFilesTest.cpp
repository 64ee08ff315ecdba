// Text data files: the line reader and writer with their progress lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "support/FailingFileCalls.h"
#include "support/RecordingDisplay.h"
#include <vartoki/formats/LineReader.h>
#include <vartoki/formats/LineWriter.h>
#include <vartoki/formats/ProgressLine.h>

namespace vartoki {
namespace {

using Lines = std::vector<std::string>;

// Gives each test a fresh folder under /tmp, a display that records the lines shown and a set of
// code pages. A test writes bytes with Write, runs a TLineReader or TLineWriter on the path, then
// compares the file through Contents and the progress lines through Shown. The display collects
// for the whole test, so the expectations on Shown list the output of every reader and writer that
// used it so far. Tests that loop over rows therefore run in quiet mode or with a display of their
// own.
class LineFiles : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in the buffer itself, so this must be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/vartoki-lines-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Truncates a file that already exists instead of making a new one, so its inode, mode and
    // further links stay. The stream is a temporary that closes at the end of its statement, so
    // the bytes are in the file before the path is returned.
    std::string Write(const std::string& name, const std::string& content)
    {
        const std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    // A file that cannot be opened reads as an empty string, so a test that must tell an absent
    // file from an empty one has to ask for its existence as well.
    static std::string Contents(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Every line the reader hands on, from Open to the end.
    Lines ReadAll(TLineReader& reader, const std::string& path)
    {
        // Open already fetches the first line that is not blank, and NextLine returns true at the
        // end. So the loop starts from Open's atEnd and takes the current line before it fetches
        // the next. As atEnd starts true, an Open that fails without touching it gives no lines.
        // The reader is left open for the caller.
        Lines got;
        bool atEnd = true;
        EXPECT_TRUE(reader.Open(TShortStr(path), atEnd));
        for (bool end = atEnd; !end; end = reader.NextLine())
            got.push_back(reader.Line().Str());
        return got;
    }
    Lines Shown() const { return display.LineTexts(); }

    std::string dir;
    testing::TRecordingDisplay display;
    TCodePages pages;
};

TEST_F(LineFiles, BlankLineIsShownButNotHandedOn)
{
    // Three lines with a blank one in the middle: the count takes in all three, so the shown
    // percentages are 1/3 = 33.3, 2/3 = 66.7 and 100.0, while only the first and the third reach
    // the caller.
    const std::string path = Write("three.txt", "first line\r\n   \r\nthird\r\n");
    TLineReader reader(display, pages);
    bool atEnd = true;
    ASSERT_TRUE(reader.Open(TShortStr(path), atEnd));
    EXPECT_FALSE(atEnd);
    EXPECT_EQ(reader.Line(), "first line");
    EXPECT_EQ(reader.TotalLines(), 3);
    // Open shows the heading and the lines up to the first one it hands on, and nothing further
    // ahead.
    EXPECT_EQ(Shown(), (Lines{"Plik: " + path, "  33.3% first line"}));

    // One call passes over the blank line and stops at the third, so two progress lines come from
    // it.
    EXPECT_FALSE(reader.NextLine());
    EXPECT_EQ(reader.Line(), "third");
    EXPECT_TRUE(reader.NextLine());
    EXPECT_FALSE(reader.Error());
    reader.Close();
    EXPECT_EQ(Shown(), (Lines{"Plik: " + path, "  33.3% first line", "  66.7%    ", " 100.0% third",
                              "<KONIEC PLIKU>"}));
    // After Close the reader no longer gives the last line but the same fixed text as a reader
    // that was never opened.
    EXPECT_EQ(reader.Line(), "xzoikjoidjawodijawodi");
}

TEST_F(LineFiles, FileWithoutNonBlankLineIsAtEndButOpen)
{
    // Total counts the blank lines too, though none is handed on. A file that starts with Ctrl-Z
    // (0x1A) ends before its first line and so counts 0.
    struct TRow {
        const char* Name;
        std::string Content;
        int Total;
    };
    // The literal is split after \x1A because a hex escape takes every hex digit that follows, and
    // "abc" are hex digits.
    const TRow rows[] = {{"blank.txt", " \r\n\t\r\n", 2},
                         {"empty.txt", "", 0},
                         {"ctrlz.txt",
                          "\x1A"
                          "abc\r\n",
                          0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        testing::TRecordingDisplay shown;
        TLineReader reader(shown, pages);
        // Starts as the opposite of what is expected, so the check below proves that Open set it.
        bool atEnd = false;
        ASSERT_TRUE(reader.Open(TShortStr(Write(row.Name, row.Content)), atEnd));
        EXPECT_TRUE(atEnd);
        EXPECT_FALSE(reader.Error());
        EXPECT_EQ(reader.TotalLines(), row.Total);
        // The heading plus one line for each line counted: 3 for blank.txt, 1 for the two others.
        EXPECT_EQ(shown.LineTexts().size(), 1u + row.Total);
        EXPECT_TRUE(reader.IsOpen());
        // A further fetch at the end answers "at end" again; it is no error, and the file stays
        // open until Close.
        EXPECT_TRUE(reader.NextLine());
        reader.Close();
        EXPECT_EQ(shown.LineTexts().back(), "<KONIEC PLIKU>");
    }
}

TEST_F(LineFiles, LineEndsAndFileEnds)
{
    struct TRow {
        const char* Name;
        std::string Content;
        Lines Expected;
        int Total;
    };
    const TRow rows[] = {
        {"crlf", "a\r\nb\r\n", {"a", "b"}, 2},
        {"cr", "a\rb\r", {"a", "b"}, 2},
        {"nocr", "a\r\nlast", {"a", "last"}, 2},
        {"lf-after-crlf", "a\r\n\nb\r\n", {"a", "\nb"}, 2},
        {"ctrlz",
         "a\r\nb\x1A"
         "c\r\nd\r\n",
         {"a", "b"},
         2},
        // The first line end decides: LF alone makes a file of LF-ended lines.
        {"lf-only", "one\ntwo\nthree\n", {"one", "two", "three"}, 3},
        {"lf-then-crlf", "a\nb\r\nc", {"a", "b", "c"}, 3},
        {"lf-cr-inside", "a\nb\rc\n", {"a", "b\rc"}, 2},
        {"crlf-then-lf", "a\r\nb\nc\r\n", {"a", "b\nc"}, 2},
        {"lf-blank-lines", "a\n\n  \nb\n", {"a", "b"}, 4},
        {"lf-ctrlz", "a\nb\x1A\nc\n", {"a", "b"}, 2},
        {"leading-blanks", "  A\r\n", {"  A"}, 1},
        {"blank-last", "a\r\n  ", {"a"}, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        TLineReader reader(display, pages, true);
        EXPECT_EQ(ReadAll(reader, Write(row.Name, row.Content)), row.Expected);
        EXPECT_EQ(reader.TotalLines(), row.Total);
        // The count made by Open and the later reading must split the file in the same way, blank
        // lines at the end included; the percentages are built from both numbers.
        EXPECT_EQ(reader.LinesRead(), row.Total);
    }
}

TEST_F(LineFiles, LongLinesAreCutAndTheRestSkipped)
{
    // 300 characters are more than the 255 that a line keeps. The other 45 must not come back as a
    // line of their own, so "next" has to follow directly.
    const std::string longLine(300, 'x');
    TLineReader reader(display, pages);
    EXPECT_EQ(ReadAll(reader, Write("long.txt", longLine + "\r\nnext\r\n")),
              (Lines{std::string(255, 'x'), "next"}));
    EXPECT_EQ(Shown()[1], "  50.0% " + std::string(67, 'x') + " ...");

    // In a file of LF-ended lines too; a CR before the LF beyond the cut is skipped with the rest.
    std::string lf = longLine + "\r\n";
    // Short lines after the long one show that the reader finds its place again after skipping the
    // rest.
    for (int i = 0; i < 100; ++i)
        lf += "abcd\n";
    // With its CR this line is exactly 255 characters, so the CR still fits within the cut and has
    // to be taken off as part of the line end, leaving 254.
    lf += std::string(254, 'z') + "\r\n";
    TLineReader lfReader(display, pages, true);
    const Lines got = ReadAll(lfReader, Write("lf.txt", "first\n" + lf));
    // "first", the long line, 100 times "abcd" and the line of z: 1 + 1 + 100 + 1 = 103, with the
    // last at index 102.
    ASSERT_EQ(got.size(), 103u);
    EXPECT_EQ(got[1], std::string(255, 'x'));
    EXPECT_EQ(got[2], "abcd");
    EXPECT_EQ(got[102], std::string(254, 'z'));
}

TEST_F(LineFiles, LinesAcrossChunkBoundaries)
{
    // A CR as the last byte of the first 64 KiB chunk, its LF in the next one.
    std::string content(65535, 'y');
    // The LF that belongs to the CR arrives with the next chunk. If the reader forgot the CR
    // between chunks, the second line would come out as "\nnext".
    content += "\r\nnext\r\n";
    std::ostringstream many;
    for (int i = 0; i < 20000; ++i)
        many << "line " << i << (i % 3 ? "\r\n" : "\r");
    content += many.str();
    TLineReader reader(display, pages, true);
    const Lines got = ReadAll(reader, Write("big.txt", content));
    // The long line, "next" and the 20000 numbered ones.
    ASSERT_EQ(got.size(), 20002u);
    EXPECT_EQ(got[0], std::string(255, 'y'));
    EXPECT_EQ(got[1], "next");
    for (int i = 0; i < 20000; ++i)
        ASSERT_EQ(got[2 + i], "line " + std::to_string(i));
    EXPECT_EQ(reader.TotalLines(), 20002);
}

TEST_F(LineFiles, ReaderConvertsToTheRegistersCodes)
{
    pages.SelectCodePage('W');
    const std::string raw = "Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1"; // Windows-1250
    TLineReader reader(display, pages);
    const Lines got = ReadAll(reader, Write("pl.txt", raw + "\r\n"));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], pages.ToEcrChars(TShortStr(raw)).Str());
    // Guards the check above it: if the conversion left the text unchanged, that comparison would
    // pass without proving anything.
    EXPECT_NE(got[0], raw);
    EXPECT_EQ(Shown()[1], " 100.0% " + raw); // shown as read
}

TEST_F(LineFiles, ReaderNotOpenOrMissingFile)
{
    // Without an open file the reader answers instead of failing: a fixed text for Line, "at end"
    // for NextLine. Close shows nothing, as the list of shown lines further down proves.
    TLineReader reader(display, pages);
    EXPECT_EQ(reader.Line(), "xzoikjoidjawodijawodi");
    EXPECT_TRUE(reader.NextLine());
    reader.Close();
    bool atEnd = false;
    EXPECT_FALSE(reader.Open(TShortStr(dir + "/missing.txt"), atEnd));
    EXPECT_TRUE(atEnd);
    EXPECT_FALSE(reader.IsOpen());
    // The line names the file and the system's reason; the reader keeps it.
    const std::string missing = "B\x88\xA5"
                                "d(2) otwarcia pliku " +
                                dir + "/missing.txt. No such file or directory";
    // A failed Open gives its failure line alone, with no "Plik:" heading. The literal above is
    // split because the "d" after \xA5 would be read as a further hex digit.
    EXPECT_EQ(Shown(), (Lines{missing}));
    EXPECT_EQ(reader.FailureLine(), missing);
    EXPECT_FALSE(reader.Open(TShortStr(dir), atEnd)); // a directory cannot be read
    // Nothing was opened, so this Close adds no "<KONIEC PLIKU>" line.
    reader.Close();
    const std::string folder = "Plik " + dir + " nie jest zwyk\x88ym plikiem (katalog)";
    EXPECT_EQ(Shown(), (Lines{missing, folder}));
    // The reader keeps the latest failure only, while the display holds both.
    EXPECT_EQ(reader.FailureLine(), folder);
}

TEST_F(LineFiles, FileGrowingAfterTheCountKeepsReadingAtMost100Percent)
{
    // "b" has no line end when Open counts, yet it counts as a line, so the total is 2.
    const std::string path = Write("grow.txt", "a\rb");
    TLineReader reader(display, pages);
    bool atEnd = true;
    ASSERT_TRUE(reader.Open(TShortStr(path), atEnd));
    EXPECT_EQ(reader.TotalLines(), 2);
    std::ofstream(path, std::ios::binary | std::ios::app) << "\r\nc\r\nd\r\n";
    Lines got = {reader.Line().Str()};
    while (!reader.NextLine())
        got.push_back(reader.Line().Str());
    EXPECT_EQ(got, (Lines{"a", "b", "c", "d"}));
    EXPECT_EQ(Shown(), (Lines{"Plik: " + path, "  50.0% a", " 100.0% b", " 100.0% c", " 100.0% d"}));
}

TEST(ProgressLines, PercentageIsBoundedAndUsesAPoint)
{
    // A locale with a decimal comma must not change the line.
    const bool comma = std::setlocale(LC_NUMERIC, "pl_PL.UTF-8") || std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    struct TRow {
        int Read, Total;
        const char* Text;
    };
    // 1 of 16 is exactly 6.25 and must show as 6.3, where printf's rounding of an exact half to
    // the even digit would give 6.2. 1 of 20000 is 0.005 and shows as 0.0. More lines read than
    // counted stay at 100.0, and a total of 0 gives 100.0 as well, so the division needs that case
    // apart.
    const TRow rows[] = {{1, 3, "  33.3% x"},  {2, 3, "  66.7% x"},    {3, 3, " 100.0% x"},
                         {1, 16, "   6.3% x"}, {1, 2000, "   0.1% x"}, {1, 20000, "   0.0% x"},
                         {5, 3, " 100.0% x"},  {1, 0, " 100.0% x"}};
    for (const auto& row : rows)
        EXPECT_EQ(ReaderProgressLine(row.Read, row.Total, "x"), row.Text);
    // The locale belongs to the whole process, so it is set back for the tests that run after this
    // one.
    if (comma) std::setlocale(LC_NUMERIC, "C");

    // The line number is set to the right in seven places, followed by one space.
    EXPECT_EQ(WriterProgressLine(12, "abc"), "     12 abc");
    EXPECT_EQ(ShortenForDisplay(TShortStr(std::string(72, 'a'))).Length(), 72u);
    // Up to 72 characters pass whole. From 73 on the text becomes 67 characters and " ...", which
    // makes 71, so a shortened line is never longer than one that just fits.
    EXPECT_EQ(ShortenForDisplay(TShortStr(std::string(73, 'a'))), std::string(67, 'a') + " ...");
}

TEST_F(LineFiles, WriterWritesCrLfLinesAndShowsThem)
{
    const std::string path = Write("out.txt", "old content that must go\r\n");
    const std::string longLine(100, 'L');
    TLineWriter writer(display, pages);
    ASSERT_TRUE(writer.Create(TShortStr(path)));
    EXPECT_TRUE(writer.WriteLine("first"));
    // Unlike the reader, which passes over blank lines, the writer takes an empty line: it is
    // numbered and goes out as a bare CR LF.
    EXPECT_TRUE(writer.WriteLine(""));
    EXPECT_TRUE(writer.WriteLine(TShortStr(longLine)));
    EXPECT_TRUE(writer.Close());
    // Only the display shortens the long line; the file gets all 100 characters.
    EXPECT_EQ(Contents(path), "first\r\n\r\n" + longLine + "\r\n");
    EXPECT_EQ(Shown(), (Lines{"Plik: " + path, "      1 first", "      2 ",
                              "      3 " + std::string(67, 'L') + " ...", "<KONIEC PLIKU>"}));
    // Once closed, the writer refuses lines until the next Create.
    EXPECT_FALSE(writer.WriteLine("late"));
}

TEST_F(LineFiles, WriterConvertsFromTheRegistersCodes)
{
    pages.SelectCodePage('W');
    const std::string ecr = "\xC4\xC5\xC7 abc";
    const std::string expected = pages.FromEcrChars(TShortStr(ecr)).Str();
    // If the conversion changed nothing for these codes, the checks below could not tell a
    // converted line from a raw one.
    ASSERT_NE(expected, ecr);
    const std::string path = dir + "/pl.txt";
    TLineWriter writer(display, pages);
    ASSERT_TRUE(writer.Create(TShortStr(path)));
    ASSERT_TRUE(writer.WriteLine(TShortStr(ecr)));
    writer.Close();
    EXPECT_EQ(Contents(path), expected + "\r\n");
    // The writer shows the line as it goes to the file, after the conversion. With the reader's
    // check this means the display shows the file's codes in both directions.
    EXPECT_EQ(Shown()[1], "      1 " + expected);
}

// Names in the folder other than the given ones: temporary files left behind.
Lines Leftovers(const std::string& dir, const Lines& known)
{
    Lines left;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // Returns the names and not just a count, so that a failed comparison prints which files
        // were left.
        if (std::find(known.begin(), known.end(), name) == known.end()) left.push_back(name);
    }
    return left;
}

// The lines go out a buffer at a time: a full disk fails the line that fills the second
// buffer, once, and every later call; Close still closes and makes no file.
TEST_F(LineFiles, FailedWriteIsStickyAndCloseStillCloses)
{
    testing::TFailingFileCalls full;
    // The first write to the disk succeeds and the next one fails. 0 would fail the very first,
    // and -1, set further down, lets all of them through.
    full.WritesBeforeFull = 1;
    const std::string path = dir + "/full.txt";
    TLineWriter writer(display, pages, false, &full);
    ASSERT_TRUE(writer.Create(TShortStr(path)));
    const TShortStr line(std::string(200, 'x'));
    // Each line takes 200 + 2 = 202 bytes with its CR LF, and this is the smallest number of lines
    // that is more than PendingLimit bytes. With a limit of 1000 it would be 1000 / 202 + 1 = 5
    // lines, 1010 bytes.
    const std::size_t perBuffer = TLineWriter::PendingLimit / 202 + 1;
    std::size_t taken = 0;
    // The bound ends the loop even if no write ever fails; the check below then reports it.
    while (taken < 3 * perBuffer && writer.WriteLine(line))
        ++taken;
    // Line number perBuffer sends out the first buffer, which succeeds. Line number 2 * perBuffer
    // sends out the second, fails and is not counted, so one less was taken.
    EXPECT_EQ(taken, 2 * perBuffer - 1);
    EXPECT_TRUE(writer.Error());
    EXPECT_FALSE(writer.WriteLine("more"));
    EXPECT_FALSE(writer.Close());
    EXPECT_FALSE(writer.IsOpen());
    const std::string full28 = "B\x88\xA5"
                               "d(28) zapisu pliku " +
                               path + ". No space left on device";
    const Lines shown = Shown();
    // The refused WriteLine and the failed Close after it must not show the reason again; it
    // stands once, just before the closing line.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), full28), 1);
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[shown.size() - 2], full28);
    EXPECT_EQ(shown.back(), "<KONIEC PLIKU>");
    EXPECT_EQ(writer.FailureLine(), full28);
    // A file that cannot be written whole is not made.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(Leftovers(dir, {}), Lines{});

    // A new Create clears the flag.
    full.WritesBeforeFull = -1;
    const std::string again = dir + "/again.txt";
    // The same writer is used again after its failure: Create has to drop the error and whatever
    // was still waiting in the buffer, or the new file would not hold just "ok".
    ASSERT_TRUE(writer.Create(TShortStr(again)));
    EXPECT_FALSE(writer.Error());
    EXPECT_TRUE(writer.WriteLine("ok"));
    EXPECT_TRUE(writer.Close());
    EXPECT_EQ(Contents(again), "ok\r\n");
}

// A write that fails keeps the former file, whether the lines go to a file
// renamed over it or gather for a copy, and leaves no temporary file. Lines that
// fit the buffer fail at Close, which says why with the file's name.
TEST_F(LineFiles, FailedWriteKeepsTheFormerFile)
{
    for (bool hardLink : {false, true}) {
        SCOPED_TRACE(hardLink ? "copied over" : "renamed over");
        const std::string path = Write("data.txt", "KEEP\r\n");
        if (hardLink) {
            // A second name for the file rules out a rename over it, since the other name would
            // keep the old content; this is what leads the writer to copy.
            ASSERT_EQ(::link(path.c_str(), (dir + "/other.txt").c_str()), 0);
        }
        testing::TFailingFileCalls full;
        // No write succeeds at all. The two short lines only reach the buffer, so WriteLine still
        // returns true for both and the failure comes out at Close.
        full.WritesBeforeFull = 0;
        TLineWriter writer(display, pages, true, &full);
        ASSERT_TRUE(writer.Create(TShortStr(path)));
        EXPECT_TRUE(writer.WriteLine("one"));
        EXPECT_TRUE(writer.WriteLine("two"));
        EXPECT_FALSE(writer.Close());
        EXPECT_EQ(writer.FailureLine(), "B\x88\xA5"
                                        "d(28) zapisu pliku " +
                                            path + ". No space left on device");
        EXPECT_EQ(Contents(path), "KEEP\r\n");
        EXPECT_EQ(Leftovers(dir, {"data.txt", "other.txt"}), Lines{});
        // Takes off the second link made in the "copied over" round. Removing a name that does not
        // exist is no error, so the other round may pass here too.
        std::filesystem::remove(dir + "/other.txt");
    }
}

TEST_F(LineFiles, WriterCreateFailure)
{
    TLineWriter writer(display, pages);
    EXPECT_FALSE(writer.Create(TShortStr(dir + "/no/such/dir.txt")));
    EXPECT_TRUE(writer.Error());
    EXPECT_FALSE(writer.WriteLine("x"));
    // Create failed, so there is no file to end: the expected list below holds the failure line
    // and no "<KONIEC PLIKU>".
    writer.Close();
    EXPECT_EQ(Shown(), (Lines{"B\x88\xA5"
                              "d(2) otwarcia pliku " +
                              dir + "/no/such/dir.txt. No such file or directory"}));
}

TEST_F(LineFiles, QuietModeShowsNothingAndWorksTheSame)
{
    const std::string in = Write("in.txt", "one\r\n\r\ntwo\r\n");
    TLineReader reader(display, pages, true);
    EXPECT_EQ(ReadAll(reader, in), (Lines{"one", "two"}));
    reader.Close();

    const std::string out = dir + "/out.txt";
    TLineWriter writer(display, pages, true);
    ASSERT_TRUE(writer.Create(TShortStr(out)));
    EXPECT_TRUE(writer.WriteLine("one"));
    EXPECT_TRUE(writer.WriteLine("two"));
    writer.Close();
    EXPECT_EQ(Contents(out), "one\r\ntwo\r\n");
    // Covers the heading, the progress lines and the closing line of both the reader and the
    // writer.
    EXPECT_TRUE(Shown().empty());
}

// The data file takes the lines only when the writer ends; until then, and
// without lines, it is what it was (or absent).
TEST_F(LineFiles, WriterReplacesTheFileOnlyWithWhatWasWritten)
{
    struct TRow {
        const char* Name;
        bool Existing;
        Lines Written;
        // Handed to Close. In the rows without lines it decides between leaving things as they
        // were (false) and making the file empty (true).
        bool Complete;
        const char* After; // nullptr: no file
    };
    // "old-without-lines" and "old-complete-empty" differ only in Complete: the first keeps
    // "KEEP", the second ends with an empty file. For a name that did not exist the same pair
    // gives no file and an empty file.
    const TRow rows[] = {
        {"new-with-lines", false, {"a", "b"}, false, "a\r\nb\r\n"},
        {"new-without-lines", false, {}, false, nullptr},
        {"new-complete-empty", false, {}, true, ""},
        {"old-with-lines", true, {"a"}, false, "a\r\n"},
        {"old-without-lines", true, {}, false, "KEEP\r\n"},
        {"old-complete-empty", true, {}, true, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        const std::string name = std::string(row.Name) + ".txt";
        const std::string path = dir + "/" + name;
        if (row.Existing) Write(name, "KEEP\r\n");
        TLineWriter writer(display, pages, true);
        ASSERT_TRUE(writer.Create(TShortStr(path)));
        for (const std::string& line : row.Written)
            ASSERT_TRUE(writer.WriteLine(TShortStr(line)));
        // A process killed here leaves the former file whole, and no file of its own: the lines go
        // to an unnamed one.
        EXPECT_EQ(std::filesystem::exists(path), row.Existing);
        if (row.Existing) {
            EXPECT_EQ(Contents(path), "KEEP\r\n");
        }
        // Holds for a name that does not exist yet as well as for an old file.
        EXPECT_TRUE(writer.Replaces());
        EXPECT_EQ(Leftovers(dir, {name}), Lines{});
        EXPECT_TRUE(writer.Close(row.Complete));
        // Existence is checked apart from the content, because Contents returns an empty string
        // for an absent file too.
        EXPECT_EQ(std::filesystem::exists(path), row.After != nullptr);
        if (row.After) {
            EXPECT_EQ(Contents(path), row.After);
        }
        std::filesystem::remove(path);
    }
    EXPECT_TRUE(Leftovers(dir, {}).empty());
}

// A sync, close or rename that fails leaves the former file and no temporary one.
TEST_F(LineFiles, WriterThatCannotKeepItsLinesLeavesTheFormerFile)
{
    struct TRow {
        const char* Name;
        // A plain function pointer is enough, as the lambdas in the rows capture nothing.
        void (*Arm)(testing::TFailingFileCalls&);
    };
    const TRow rows[] = {
        {"fsync", [](testing::TFailingFileCalls& c) { c.FailFsync = true; }},
        {"close", [](testing::TFailingFileCalls& c) { c.FailClose = true; }},
        {"rename", [](testing::TFailingFileCalls& c) { c.FailRename = true; }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        const std::string path = Write("data.txt", "KEEP\r\n");
        // Declared before the writer, which keeps a pointer to it, so that it is destroyed after
        // the writer.
        testing::TFailingFileCalls calls;
        TLineWriter writer(display, pages, true, &calls);
        ASSERT_TRUE(writer.Create(TShortStr(path)));
        ASSERT_TRUE(writer.WriteLine("new"));
        // Armed only after Create and WriteLine have succeeded, so the failure is met while
        // closing and not earlier.
        row.Arm(calls);
        EXPECT_FALSE(writer.Close());
        EXPECT_TRUE(writer.Error());
        EXPECT_EQ(Contents(path), "KEEP\r\n");
        EXPECT_EQ(Leftovers(dir, {"data.txt"}), Lines{});
    }
}

TEST_F(LineFiles, WriterKeepsPermissionsAndLinks)
{
    // A new file is made as the process makes files; a replaced one keeps its mode.
    const mode_t mask = ::umask(022);
    const std::string fresh = dir + "/fresh.txt";
    const std::string kept = Write("kept.txt", "old\r\n");
    // 0640 differs from the 0644 that a new file gets under this umask, so a mode that was not
    // carried over would show.
    std::filesystem::permissions(kept, std::filesystem::perms(0640));
    const std::string linked = dir + "/link.txt";
    // The target is relative and resolves against the folder of the link, not the working folder
    // of the process.
    std::filesystem::create_symlink("kept.txt", linked);
    for (const std::string& path : {fresh, linked}) {
        TLineWriter writer(display, pages, true);
        ASSERT_TRUE(writer.Create(TShortStr(path)));
        ASSERT_TRUE(writer.WriteLine(TShortStr(path)));
        ASSERT_TRUE(writer.Close());
    }
    ::umask(mask);
    struct stat info {};
    ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
    // The umask 022 applied to 0666 gives 0644. A temporary file's tighter mode must not remain on
    // the finished file.
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    ASSERT_EQ(::stat(kept.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    // The writer has to replace the file the link leads to. A rename over the link's own name
    // would turn it into a regular file and leave kept.txt with its old line.
    EXPECT_TRUE(std::filesystem::is_symlink(linked));
    EXPECT_EQ(Contents(kept), linked + "\r\n");
    EXPECT_EQ(Leftovers(dir, {"fresh.txt", "kept.txt", "link.txt"}), Lines{});
}

// The temporary files of jobs that were killed go when the next job writes in their folder; one
// that a live job holds (its flock) stays, and so does any other name.
TEST_F(LineFiles, WriterClearsTheTemporaryFilesOfDeadJobs)
{
    // The names that are cleared end in a dash and six characters. The second one belongs to
    // another data file and goes too, since the clearing covers the folder; the one with five
    // characters at its end does not match and stays.
    const std::string dead = Write(".vartoki-data.txt-AAAAAA", "dead\r\n");
    const std::string deadOther = Write(".vartoki-other.txt-b1C2d3", "dead\r\n");
    const std::string live = Write(".vartoki-data.txt-BBBBBB", "live\r\n");
    const std::string notOurs = Write(".vartoki-data.txt-CCCCC", "not a temporary file\r\n");
    // A flock belongs to the open file description, so the writer's own open of this file meets
    // the lock even within one process. That lets this descriptor stand for another live job; it
    // must stay open until the checks are done.
    const int held = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const std::string path = Write("data.txt", "KEEP\r\n");
    TLineWriter writer(display, pages, true);
    ASSERT_TRUE(writer.Create(TShortStr(path)));
    ASSERT_TRUE(writer.WriteLine("new"));
    ASSERT_TRUE(writer.Close());
    EXPECT_EQ(Contents(path), "new\r\n");
    EXPECT_EQ(Leftovers(dir, {"data.txt", ".vartoki-data.txt-BBBBBB", ".vartoki-data.txt-CCCCC"}), Lines{});
    EXPECT_EQ(Contents(live), "live\r\n");
    ::close(held);
}

// A folder that takes no new file: the data file itself is written, emptied only by the first line.
TEST_F(LineFiles, WriterInAReadOnlyFolderWritesTheFileInPlace)
{
    const std::string path = Write("data.txt", "KEEP\r\n");
    testing::TFailingFileCalls calls;
    calls.RefuseNewFiles = true;
    // The round without a line comes first, while the file still holds "KEEP"; the second round
    // overwrites it.
    for (bool withLine : {false, true}) {
        TLineWriter writer(display, pages, true, &calls);
        ASSERT_TRUE(writer.Create(TShortStr(path)));
        EXPECT_FALSE(writer.Replaces());
        if (withLine) {
            ASSERT_TRUE(writer.WriteLine("new"));
        }
        EXPECT_TRUE(writer.Close());
        EXPECT_EQ(Contents(path), withLine ? "new\r\n" : "KEEP\r\n");
    }
    TLineWriter writer(display, pages, true, &calls);
    // There is no file here that could be written in place, and a new one is refused, so Create
    // has to fail.
    EXPECT_FALSE(writer.Create(TShortStr(dir + "/other.txt")));
    EXPECT_EQ(Leftovers(dir, {"data.txt"}), Lines{});
}

// Where a rename would change the data file (further links, another owner, a group the new
// file cannot take), the lines gather apart: the file keeps its old lines until Close,
// which copies the new ones over it; the file stays the same file.
TEST_F(LineFiles, WriterThatMustKeepTheFileCopiesAtTheEnd)
{
    struct TRow {
        const char* Name;
        // False means the row could not be set up, as for the rows that need root, and the row is
        // then skipped and not failed.
        bool (*Arrange)(const std::string& path, testing::TFailingFileCalls& calls);
    };
    const TRow rows[] = {
        {"hard link",
         [](const std::string& path, testing::TFailingFileCalls&) {
             return ::link(path.c_str(), (path + ".link").c_str()) == 0;
         }},
        {"other owner",
         [](const std::string& path, testing::TFailingFileCalls&) {
             // The -1 leaves the group as it is, so only the owner differs from the one a new file
             // would get.
             return ::geteuid() == 0 && ::chown(path.c_str(), 65534, static_cast<gid_t>(-1)) == 0;
         }},
        {"group not given",
         [](const std::string& path, testing::TFailingFileCalls& calls) {
             // The file gets a foreign group, and the writer's fchown is made to fail, so a new
             // file could not be given that group.
             calls.FailFchown = true;
             return ::geteuid() == 0 && ::chown(path.c_str(), static_cast<uid_t>(-1), 65534) == 0;
         }},
        {"read-only folder",
         [](const std::string&, testing::TFailingFileCalls& calls) {
             // Refuses new files only under this prefix, which the test's folder starts with.
             // Elsewhere a file can still be made, so the lines have a place to gather, unlike
             // with RefuseNewFiles in the test before.
             calls.RefuseNewFilesUnder = "/tmp/vartoki-lines-";
             return true;
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        for (bool withLines : {true, false}) {
            const std::string path = Write("data.txt", "KEEP\r\n");
            testing::TFailingFileCalls calls;
            if (!row.Arrange(path, calls)) {
                std::cout << "skipped (needs root): " << row.Name << "\n";
                break;
            }
            // Taken after Arrange, which may change the owner or the group that the file has to
            // keep.
            struct stat before {};
            ASSERT_EQ(::stat(path.c_str(), &before), 0);
            TLineWriter writer(display, pages, true, &calls);
            ASSERT_TRUE(writer.Create(TShortStr(path)));
            EXPECT_FALSE(writer.Replaces());
            if (withLines) {
                for (int i = 0; i < 3000; ++i) // more than one chunk of the copy
                    ASSERT_TRUE(writer.WriteLine(TShortStr("line " + std::to_string(i))));
            }
            // A process killed here leaves the former file whole.
            EXPECT_EQ(Contents(path), "KEEP\r\n");
            EXPECT_TRUE(writer.Close());
            struct stat after {};
            ASSERT_EQ(::stat(path.c_str(), &after), 0);
            // The same inode proves that the lines were copied into the file and no other file was
            // renamed over it.
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_uid, before.st_uid);
            EXPECT_EQ(after.st_gid, before.st_gid);
            const std::string got = Contents(path);
            if (withLines) {
                EXPECT_EQ(got.size(), static_cast<std::size_t>(after.st_size));
                EXPECT_EQ(got.substr(0, 8), "line 0\r\n");
                EXPECT_EQ(got.substr(got.size() - 11), "line 2999\r\n");
            } else {
                EXPECT_EQ(got, "KEEP\r\n");
            }
            std::filesystem::remove(path + ".link");
            std::filesystem::remove(path);
            EXPECT_EQ(Leftovers(dir, {}), Lines{});
        }
    }
}

// A replaced file keeps its group, mode and access ACL.
TEST_F(LineFiles, WriterKeepsGroupModeAndAcl)
{
    std::vector<gid_t> groups(64);
    const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
    // getgroups returns -1 on failure, for example with more than 64 groups; the list is then
    // empty and the own group is used.
    groups.resize(count > 0 ? static_cast<std::size_t>(count) : 0u);
    // A foreign group makes the check stronger. Root may give any group, other users only one they
    // belong to; with no second group the file keeps its own.
    gid_t other = ::getegid();
    if (::geteuid() == 0) {
        other = 65534;
    } else {
        for (gid_t g : groups)
            if (g != ::getegid()) other = g;
    }
    const std::string path = Write("shop.txt", "KEEP\r\n");
    ASSERT_EQ(::chown(path.c_str(), static_cast<uid_t>(-1), other), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0660), 0);
    // user::rw- user:1234:rw- group::r-- mask::rw- other::---
    const unsigned char acl[] = {2,    0,    0,    0,    1,    0, 6, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2,    0, 6, 0,
                                 0xD2, 4,    0,    0,    4,    0, 4, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x10, 0, 6, 0,
                                 0xFF, 0xFF, 0xFF, 0xFF, 0x20, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    // Fails where the file system has no ACLs; the rest of the test still runs, without the ACL
    // checks.
    const bool haveAcl = ::setxattr(path.c_str(), "system.posix_acl_access", acl, sizeof acl, 0) == 0;
    // Read after the ACL is set, because its mask shows up as the group bits of the mode.
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    TLineWriter writer(display, pages, true);
    ASSERT_TRUE(writer.Create(TShortStr(path)));
    EXPECT_TRUE(writer.Replaces()); // replaced, not copied
    ASSERT_TRUE(writer.WriteLine("new"));
    ASSERT_TRUE(writer.Close());
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // A new inode, the opposite of the copying test: the group, mode and ACL had to be carried
    // over to a new file.
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_gid, other);
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    EXPECT_EQ(Contents(path), "new\r\n");
    if (haveAcl) {
        unsigned char got[256];
        const ssize_t size = ::getxattr(path.c_str(), "system.posix_acl_access", got, sizeof got);
        ASSERT_EQ(size, static_cast<ssize_t>(sizeof acl));
        EXPECT_EQ(std::memcmp(got, acl, sizeof acl), 0);
        // An ACL the new file may not take: the old file is written in place and keeps it.
        testing::TFailingFileCalls calls;
        calls.FailFsetxattr = true;
        TLineWriter inPlace(display, pages, true, &calls);
        ASSERT_TRUE(inPlace.Create(TShortStr(path)));
        EXPECT_FALSE(inPlace.Replaces());
        ASSERT_TRUE(inPlace.WriteLine("again"));
        ASSERT_TRUE(inPlace.Close());
        EXPECT_EQ(Contents(path), "again\r\n");
        // Asks for the size only to see that the attribute is still there after the file was
        // written in place.
        EXPECT_EQ(::getxattr(path.c_str(), "system.posix_acl_access", got, sizeof got), size);
    } else {
        std::cout << "no ACLs on " << dir << ": the ACL part is skipped\n";
    }
    EXPECT_EQ(Leftovers(dir, {"shop.txt"}), Lines{});
}

// A symbolic link to nothing is refused with a line that says so; a live one is followed.
TEST_F(LineFiles, WriterRefusesALinkToNothing)
{
    const std::string link = dir + "/orders.txt";
    // The folder of the target does not exist either, so nothing could be made through the link.
    std::filesystem::create_symlink(dir + "/missing/orders.txt", link);
    testing::TRecordingDisplay shown;
    TLineWriter writer(shown, pages);
    EXPECT_FALSE(writer.Create(TShortStr(link)));
    EXPECT_EQ(shown.LineTexts(), Lines{"Plik " + link +
                                       " jest dowi\xA5zaniem do nieistniej\xA5"
                                       "cego pliku - podaj plik docelowy"});
    // The link itself must survive the refusal, neither removed nor replaced by a file.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(Leftovers(dir, {"orders.txt"}), Lines{});
}

// FIFOs, devices and directories are refused at once, never waited for.
TEST_F(LineFiles, OnlyRegularFilesAreReadOrWritten)
{
    // A plain open of a FIFO waits until the other end is opened, and here nobody opens it, so a
    // reader or writer that did not look first would hang the test.
    const std::string fifo = dir + "/ff";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string zero = dir + "/dz";
    // Reading /dev/zero never comes to an end, so counting its lines would not either. Going
    // through a link shows that the kind of the target decides, not that of the name.
    std::filesystem::create_symlink("/dev/zero", zero);
    struct TRow {
        std::string Path;
        const char* Kind;
    };
    const TRow rows[] = {{fifo, "potok FIFO"},
                         {zero, "urz\xA5"
                                "dzenie"},
                         {dir, "katalog"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Path);
        const std::string line = "Plik " + row.Path + " nie jest zwyk\x88ym plikiem (" + row.Kind + ")";
        testing::TRecordingDisplay shown;
        TLineReader reader(shown, pages);
        bool atEnd = false;
        EXPECT_FALSE(reader.Open(TShortStr(row.Path), atEnd));
        EXPECT_FALSE(reader.IsOpen());
        TLineWriter writer(shown, pages);
        EXPECT_FALSE(writer.Create(TShortStr(row.Path)));
        // The reader and the writer refuse with the same line, and neither shows a heading before
        // it.
        EXPECT_EQ(shown.LineTexts(), (Lines{line, line}));
        // With /Q the refusal is silent.
        TLineReader quiet(shown, pages, true);
        EXPECT_FALSE(quiet.Open(TShortStr(row.Path), atEnd));
        EXPECT_EQ(shown.LineTexts().size(), 2u);
    }
    // The writer must not have put a regular file in place of the FIFO.
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

// The stop flag ends the counting pass and every fetch.
TEST_F(LineFiles, StopEndsTheCountAndTheReads)
{
    std::string big;
    // Makes about 469000 bytes, more than seven chunks of 64 KiB, so the stop at the second read
    // falls well inside the counting pass.
    for (int i = 0; i < 40000; ++i)
        big += "line " + std::to_string(i) + "\r\n";
    const std::string path = Write("big.txt", big);

    testing::TFailingFileCalls calls;
    calls.OnRead = [&] {
        // Raises the stop flag from within the second read, as a user would while the count is
        // running.
        if (calls.Reads == 2) display.AbortRequested.store(true);
    };
    TLineReader reader(display, pages, true, &calls);
    bool atEnd = false;
    EXPECT_FALSE(reader.Open(TShortStr(path), atEnd));
    // Open returns false here though nothing is wrong with the file; Stopped is what tells this
    // apart from a failure.
    EXPECT_TRUE(reader.Stopped());
    // The flag is looked at between reads: the chunk under way is finished and no third one is
    // asked for.
    EXPECT_EQ(calls.Reads, 2);

    display.AbortRequested.store(false);
    calls.OnRead = nullptr;
    // The caller clears the flag, and a new Open clears the reader's own record of the stop.
    ASSERT_TRUE(reader.Open(TShortStr(path), atEnd));
    EXPECT_FALSE(reader.Stopped());
    EXPECT_FALSE(reader.NextLine());
    display.AbortRequested.store(true);
    // A stop looks like the end of the file to a loop on NextLine, although thousands of lines are
    // left. Callers have to ask Error or Stopped afterwards, as a true end leaves Error false.
    EXPECT_TRUE(reader.NextLine());
    EXPECT_TRUE(reader.Error());
    EXPECT_TRUE(reader.Stopped());
    EXPECT_TRUE(reader.NextLine());
}

} // namespace
} // namespace vartoki
