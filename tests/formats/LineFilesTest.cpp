// Text data files: the line reader and writer with their progress lines.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "formats/LineReader.h"
#include "formats/LineWriter.h"
#include "formats/ProgressLine.h"
#include "support/RecordingDisplay.h"

namespace vartoki {
namespace {

using Lines = std::vector<std::string>;

class LineFiles : public ::testing::Test {
  protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/vartoki-lines-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string Write(const std::string& name, const std::string& content)
    {
        const std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    static std::string Contents(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Every line the reader hands on, from Open to the end.
    Lines ReadAll(TLineReader& reader, const std::string& path)
    {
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
    const std::string path = Write("three.txt", "first line\r\n   \r\nthird\r\n");
    TLineReader reader(display, pages);
    bool atEnd = true;
    ASSERT_TRUE(reader.Open(TShortStr(path), atEnd));
    EXPECT_FALSE(atEnd);
    EXPECT_EQ(reader.Line(), "first line");
    EXPECT_EQ(reader.TotalLines(), 3);
    EXPECT_EQ(Shown(), (Lines{"Plik: " + path, "  33.3% first line"}));

    EXPECT_FALSE(reader.NextLine());
    EXPECT_EQ(reader.Line(), "third");
    EXPECT_TRUE(reader.NextLine());
    EXPECT_FALSE(reader.Error());
    reader.Close();
    EXPECT_EQ(Shown(), (Lines{"Plik: " + path, "  33.3% first line", "  66.7%    ", " 100.0% third",
                              "<KONIEC PLIKU>"}));
    EXPECT_EQ(reader.Line(), "xzoikjoidjawodijawodi");
}

TEST_F(LineFiles, FileWithoutNonBlankLineIsAtEndButOpen)
{
    struct TRow {
        const char* Name;
        std::string Content;
        int Total;
    };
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
        bool atEnd = false;
        ASSERT_TRUE(reader.Open(TShortStr(Write(row.Name, row.Content)), atEnd));
        EXPECT_TRUE(atEnd);
        EXPECT_FALSE(reader.Error());
        EXPECT_EQ(reader.TotalLines(), row.Total);
        EXPECT_EQ(shown.LineTexts().size(), 1u + row.Total);
        EXPECT_TRUE(reader.IsOpen());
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
        {"lf-only", "one\ntwo\nthree\n", {"one\ntwo\nthree\n"}, 1},
        {"leading-blanks", "  A\r\n", {"  A"}, 1},
        {"blank-last", "a\r\n  ", {"a"}, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        TLineReader reader(display, pages, true);
        EXPECT_EQ(ReadAll(reader, Write(row.Name, row.Content)), row.Expected);
        EXPECT_EQ(reader.TotalLines(), row.Total);
        EXPECT_EQ(reader.LinesRead(), row.Total);
    }
}

TEST_F(LineFiles, LongLinesAreCutAndTheRestSkipped)
{
    const std::string longLine(300, 'x');
    TLineReader reader(display, pages);
    EXPECT_EQ(ReadAll(reader, Write("long.txt", longLine + "\r\nnext\r\n")),
              (Lines{std::string(255, 'x'), "next"}));
    EXPECT_EQ(Shown()[1], "  50.0% " + std::string(67, 'x') + " ...");

    // LF alone ends no line: the whole file is one record, cut to 255 bytes.
    std::string lf;
    for (int i = 0; i < 100; ++i)
        lf += "abcd\n";
    TLineReader lfReader(display, pages, true);
    const Lines got = ReadAll(lfReader, Write("lf.txt", lf));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], lf.substr(0, 255));
}

TEST_F(LineFiles, LinesAcrossChunkBoundaries)
{
    // A CR as the last byte of the first 64 KiB chunk, its LF in the next one.
    std::string content(65535, 'y');
    content += "\r\nnext\r\n";
    std::ostringstream many;
    for (int i = 0; i < 20000; ++i)
        many << "line " << i << (i % 3 ? "\r\n" : "\r");
    content += many.str();
    TLineReader reader(display, pages, true);
    const Lines got = ReadAll(reader, Write("big.txt", content));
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
    EXPECT_NE(got[0], raw);
    EXPECT_EQ(Shown()[1], " 100.0% " + raw); // shown as read
}

TEST_F(LineFiles, ReaderNotOpenOrMissingFile)
{
    TLineReader reader(display, pages);
    EXPECT_EQ(reader.Line(), "xzoikjoidjawodijawodi");
    EXPECT_TRUE(reader.NextLine());
    reader.Close();
    bool atEnd = false;
    EXPECT_FALSE(reader.Open(TShortStr(dir + "/missing.txt"), atEnd));
    EXPECT_TRUE(atEnd);
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_FALSE(reader.Open(TShortStr(dir), atEnd)); // a directory cannot be read
    reader.Close();
    EXPECT_TRUE(Shown().empty());
}

TEST_F(LineFiles, FileGrowingAfterTheCountKeepsReadingAtMost100Percent)
{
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
    const TRow rows[] = {{1, 3, "  33.3% x"},  {2, 3, "  66.7% x"},    {3, 3, " 100.0% x"},
                         {1, 16, "   6.3% x"}, {1, 2000, "   0.1% x"}, {1, 20000, "   0.0% x"},
                         {5, 3, " 100.0% x"},  {1, 0, " 100.0% x"}};
    for (const auto& row : rows)
        EXPECT_EQ(ReaderProgressLine(row.Read, row.Total, "x"), row.Text);
    if (comma) std::setlocale(LC_NUMERIC, "C");

    EXPECT_EQ(WriterProgressLine(12, "abc"), "     12 abc");
    EXPECT_EQ(ShortenForDisplay(TShortStr(std::string(72, 'a'))).Length(), 72u);
    EXPECT_EQ(ShortenForDisplay(TShortStr(std::string(73, 'a'))), std::string(67, 'a') + " ...");
}

TEST_F(LineFiles, WriterWritesCrLfLinesAndShowsThem)
{
    const std::string path = Write("out.txt", "old content that must go\r\n");
    const std::string longLine(100, 'L');
    TLineWriter writer(display, pages);
    ASSERT_TRUE(writer.Create(TShortStr(path)));
    EXPECT_TRUE(writer.WriteLine("first"));
    EXPECT_TRUE(writer.WriteLine(""));
    EXPECT_TRUE(writer.WriteLine(TShortStr(longLine)));
    EXPECT_TRUE(writer.Close());
    EXPECT_EQ(Contents(path), "first\r\n\r\n" + longLine + "\r\n");
    EXPECT_EQ(Shown(), (Lines{"Plik: " + path, "      1 first", "      2 ",
                              "      3 " + std::string(67, 'L') + " ...", "<KONIEC PLIKU>"}));
    EXPECT_FALSE(writer.WriteLine("late"));
}

TEST_F(LineFiles, WriterConvertsFromTheRegistersCodes)
{
    pages.SelectCodePage('W');
    const std::string ecr = "\xC4\xC5\xC7 abc";
    const std::string expected = pages.FromEcrChars(TShortStr(ecr)).Str();
    ASSERT_NE(expected, ecr);
    const std::string path = dir + "/pl.txt";
    TLineWriter writer(display, pages);
    ASSERT_TRUE(writer.Create(TShortStr(path)));
    ASSERT_TRUE(writer.WriteLine(TShortStr(ecr)));
    writer.Close();
    EXPECT_EQ(Contents(path), expected + "\r\n");
    EXPECT_EQ(Shown()[1], "      1 " + expected);
}

TEST_F(LineFiles, FailedWriteIsStickyAndCloseStillCloses)
{
    TLineWriter writer(display, pages);
    ASSERT_TRUE(writer.Create("/dev/full"));
    EXPECT_FALSE(writer.WriteLine("data"));
    EXPECT_TRUE(writer.Error());
    EXPECT_FALSE(writer.WriteLine("more"));
    EXPECT_FALSE(writer.Close());
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_EQ(Shown(), (Lines{"Plik: /dev/full", "<KONIEC PLIKU>"}));

    // A new Create clears the flag.
    const std::string path = dir + "/again.txt";
    ASSERT_TRUE(writer.Create(TShortStr(path)));
    EXPECT_FALSE(writer.Error());
    EXPECT_TRUE(writer.WriteLine("ok"));
    EXPECT_TRUE(writer.Close());
    EXPECT_EQ(Contents(path), "ok\r\n");
}

TEST_F(LineFiles, WriterCreateFailure)
{
    TLineWriter writer(display, pages);
    EXPECT_FALSE(writer.Create(TShortStr(dir + "/no/such/dir.txt")));
    EXPECT_TRUE(writer.Error());
    EXPECT_FALSE(writer.WriteLine("x"));
    writer.Close();
    EXPECT_TRUE(Shown().empty());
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
    EXPECT_TRUE(Shown().empty());
}

} // namespace
} // namespace vartoki
