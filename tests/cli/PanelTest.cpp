/*
 * Checks the terminal panel from the display calls of a job to the escape sequences that draw it.
 * TPanelDisplay gathers lines, title, history marks and progress; Snapshot hands them over as
 * plain data, which PanelFrameRows lays out for a given screen and PanelFrameText places on the
 * bottom rows. The pace and the line description that go with the panel are checked as well.
 * Layout and pace take sizes and times as arguments, so no terminal or waiting is needed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "frontends/cli/PanelDisplay.h"
#include "frontends/cli/PanelFrame.h"
#include "frontends/common/JobPace.h"
#include "frontends/common/LineInfo.h"
#include <vartoki/base/Display.h>
#include <vartoki/base/HistoryIcon.h>
#include <vartoki/base/Version.h>

namespace vartoki {
namespace {

TEST(PanelTest, ProgressPercentReadsOnlyTheReadersProgressLines)
{
    struct TCase {
        const char* Line;
        double Percent;
    };
    // -1 stands for a line without progress, so that 0.0% stays a real value. The percent sign, a
    // decimal digit and a value of at most 100 are all required.
    const TCase cases[] = {
        {"  42.3% 000001 CHLEB", 42.3},
        {" 100.0% last", 100.0},
        {"   0.0% first", 0.0},
        {"      7 000007 MLEKO", -1},
        {"KONIEC.", -1},
        {"42%", -1},
        {"  42.3 no sign", -1},
        {"", -1},
        {" 120.0% too much", -1},
    };
    for (const TCase& c : cases)
        EXPECT_DOUBLE_EQ(ProgressPercent(c.Line), c.Percent) << c.Line;
}

TEST(PanelTest, SinkKeepsTheNewestNineLinesAndTheLastPercentage)
{
    TPanelDisplay display(40);
    display.BeginRun();
    for (int i = 1; i <= 10; ++i)
        display.AddLine(TShortStr("line " + std::to_string(i)));
    display.AddLine("  12.5% 000001 record");
    display.AddLine("KONIEC.");
    TPanelSnapshot snapshot = display.Snapshot();
    ASSERT_EQ(snapshot.Lines.size(), 9u);
    EXPECT_EQ(snapshot.Lines.front(), "line 4");
    EXPECT_EQ(snapshot.Lines.back(), "KONIEC.");
    EXPECT_DOUBLE_EQ(snapshot.Percent, 12.5);
    EXPECT_TRUE(snapshot.Active);

    display.BeginRun(); // the next job starts without the old lines and progress
    snapshot = display.Snapshot();
    EXPECT_TRUE(snapshot.Lines.empty());
    EXPECT_LT(snapshot.Percent, 0);
}

TEST(PanelTest, TextsAreShownInUtf8)
{
    TPanelDisplay display(40); // no job: CP852 texts
    // The bytes A9 and 86 are ę and ć in CP852; the snapshot must hold them as two-byte UTF-8
    // letters.
    display.SetTitle("Transmisja - prosz\xA9 czeka\x86...");
    EXPECT_EQ(display.Snapshot().Title, "Transmisja - proszę czekać...");
}

TEST(PanelTest, BarDrawsNewMarksAndTheCursorLikeTheWindow)
{
    TPanelDisplay display(4);
    TPanelSnapshot first = display.Snapshot();
    EXPECT_EQ(first.Cells, (std::vector<int>{-1, -1, -1, -1}));

    display.AddHistory(MarkSent + 0x02);
    display.AddHistory(MarkReceived + 0x06);
    // The cursor takes the cell after the newest mark, and -1 is a cell not written yet.
    EXPECT_EQ(display.Snapshot().Cells, (std::vector<int>{8, 6, IconCursor, -1}));

    // Five marks between two snapshots: the ring laps, the fifth overwrites cell 2.
    for (std::uint16_t code : {0x0B41, 0x0B61, 0x0E04, 0x0E05, 0x0915})
        display.AddHistory(code);
    // The five marks go to cells 2, 3, 0, 1 and 2 again, which moves the cursor on to cell 3.
    std::vector<int> cells = display.Snapshot().Cells;
    EXPECT_EQ(cells[2], 13);
    EXPECT_EQ(cells[3], IconCursor);
}

TEST(PanelTest, GlyphsTellSentFromReceivedBytes)
{
    struct TCase {
        std::uint16_t Code;
        char Glyph;
    };
    // For the control bytes 02, 0D, 04, 05, 06 and 15, the high byte 0E gives the small letter and
    // 09 the capital.
    const TCase cases[] = {
        {0x0E02, 's'}, {0x0902, 'S'}, {0x0E0D, 'r'}, {0x090D, 'R'}, {0x0E04, 'e'}, {0x0904, 'E'},
        {0x0E05, 'q'}, {0x0905, 'Q'}, {0x0E06, 'a'}, {0x0906, 'A'}, {0x0E15, 'n'}, {0x0915, 'N'},
        {0x0B41, '_'}, {0x0B62, '^'}, {0x0020, '.'}, {0x0911, 'n'},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(PanelGlyph(HistoryIcon(c.Code)), c.Glyph) << std::hex << c.Code;
    EXPECT_EQ(PanelGlyph(IconCursor), '>');
    EXPECT_EQ(PanelGlyph(-1), ' ');
}

TEST(PanelTest, FrameHoldsCaptionTitleBarLinesProgressAndFitsTheWidth)
{
    TPanelSnapshot snapshot;
    snapshot.Title = "Transmisja - proszę czekać...";
    snapshot.Cells = {8, 6, IconCursor, -1};
    snapshot.Lines = {"pierwsza", std::string(100, 'x') + "ąę"};
    snapshot.Percent = 50;
    snapshot.Active = true;
    TPanelView view{"VARTOKI " + std::string(ProgramVersion) + " - PLU", "sim  19200 baud  register 1", 65,
                    -1};
    // A screen of 41 columns gives rows of at most 40. Rows 0 to 3 are caption, title, bar and
    // legend, 4 to 12 the job's lines, then come progress, status and the key hint.
    std::vector<std::string> rows = PanelFrameRows(snapshot, view, 41, 30);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(PanelRows));
    EXPECT_EQ(
        rows[0],
        FitColumns("VARTOKI " + std::string(ProgramVersion) + " - PLU  |  sim  19200 baud  register 1", 40));
    EXPECT_NE(rows[1].find("Transmisja - proszę czekać..."), std::string::npos);
    EXPECT_NE(rows[2].find("[Sa> ]"), std::string::npos);
    EXPECT_EQ(rows[3].rfind("in/OUT: s/S STX", 0), 0u);
    EXPECT_EQ(rows[4], "pierwsza");
    EXPECT_EQ(rows[5], std::string(40, 'x'));
    EXPECT_EQ(rows[6], "");
    // Brackets and the percentage take 9 of the 40 columns, leaving 31 for the bar; half of that
    // is 15.5, drawn as 15 filled cells.
    EXPECT_EQ(rows[13], "[###############----------------]  50.0%");
    EXPECT_EQ(rows[14], "1:05");
    EXPECT_EQ(rows[15].rfind("Ctrl-C stops the job", 0), 0u);
    // size() counts bytes, so this is stricter than a limit in columns: a Polish letter counts
    // twice. It holds here because the title is short.
    for (const std::string& row : rows)
        EXPECT_LE(row.size(), 40u) << row;

    snapshot.Stopping = true;
    EXPECT_EQ(PanelFrameRows(snapshot, view, 80, 30).back(),
              "stopping the job (Ctrl-C again to quit at once)");
    // Stopping is still true, so the empty last row shows that the hint depends on a running job.
    snapshot.Active = false;
    snapshot.Percent = -1;
    rows = PanelFrameRows(snapshot, view, 80, 30);
    EXPECT_EQ(rows[13], "");
    EXPECT_EQ(rows[15], "");
}

TEST(PanelTest, TheLegendFitsEightyColumns)
{
    TPanelSnapshot snapshot;
    std::vector<std::string> rows = PanelFrameRows(snapshot, {}, 80, 30);
    EXPECT_NE(rows[3].find("^/_ line on/off"), std::string::npos) << rows[3];
}

TEST(PanelTest, ASmallerScreenKeepsTheBarAndTheNewestLines)
{
    TPanelSnapshot snapshot;
    snapshot.Title = "T";
    snapshot.Cells = {IconCursor};
    for (int i = 1; i <= PanelLines; ++i)
        snapshot.Lines.push_back("line " + std::to_string(i));
    snapshot.Active = true;
    struct TCase {
        int ScreenRows;
        std::size_t Rows;
        const char* First;
        const char* Last;
    };
    // A screen too low for the whole panel leaves one row free, down to 4 rows giving 3; with 2
    // rows both are used, for the bar and the newest line. The caption goes before the title, and
    // an empty Last means that the bottom row is not compared.
    const TCase cases[] = {
        {50, PanelRows, "C", "Ctrl-C stops the job"},
        {16, 15, "C", "Ctrl-C stops the job"},
        {10, 9, "C", "Ctrl-C stops the job"},
        {8, 7, "C", "Ctrl-C stops the job"},
        {6, 5, "T", "Ctrl-C stops the job"},
        {4, 3, "T", ""},
        {2, 2, "[>]", ""},
    };
    for (const TCase& c : cases) {
        std::vector<std::string> rows = PanelFrameRows(snapshot, {"C", "", 0, -1}, 40, c.ScreenRows);
        ASSERT_EQ(rows.size(), c.Rows) << c.ScreenRows;
        // Skips leading blanks, so the comparison does not depend on how a row is centred.
        EXPECT_EQ(rows.front().substr(rows.front().find_first_not_of(' ')), c.First) << c.ScreenRows;
        if (*c.Last) {
            EXPECT_EQ(rows.back(), c.Last) << c.ScreenRows;
        }
        bool newest = false;
        for (const std::string& row : rows)
            newest = newest || row == "line 9";
        EXPECT_TRUE(newest) << c.ScreenRows;
        EXPECT_NE(std::find_if(rows.begin(), rows.end(),
                               [](const std::string& r) { return r.find("[>]") != r.npos; }),
                  rows.end());
    }
}

TEST(PanelTest, StatusTellsTimeRecordsRateAndTimeLeft)
{
    TPanelSnapshot snapshot;
    snapshot.Active = true;
    struct TCase {
        std::int32_t Done, Total;
        double Elapsed, Rate, Left;
        const char* Text;
    };
    const TCase cases[] = {
        {0, 0, 3.9, -1, -1, "0:03"},
        {40, 0, 75, 12.5, -1, "1:15  records 40  12/s"},
        {40, 100, 3700, 2.0, 30, "1:01:40  line 40 of 100  2.0/s  0:30 left"},
        {40, 100, 10, -1, -1, "0:10  line 40 of 100"},
        {100, 100, 10, 10, -1, "0:10  line 100 of 100  10/s"},
    };
    for (const TCase& c : cases) {
        snapshot.Done = c.Done;
        snapshot.Total = c.Total;
        EXPECT_EQ(PanelStatusText(snapshot, {"", "", c.Elapsed, c.Rate, c.Left}), c.Text);
    }
}

TEST(JobPaceTest, RateWhileLinesComeAndTimeLeftOfASend)
{
    using namespace std::chrono_literals;
    const TJobPace::TTime t0{};
    TJobPace pace;
    pace.Begin(t0);
    pace.Update(t0 + 500ms, 0, 100);
    EXPECT_EQ(pace.RecordsPerSecond(), -1);
    // The rate is measured from this first update with lines, not from Begin: at 3 s it is (30 -
    // 10) / (3 - 1) = 10 per second, and the 70 lines left need 7 s.
    pace.Update(t0 + 1s, 10, 100);
    pace.Update(t0 + 1500ms, 15, 100);
    EXPECT_EQ(pace.RecordsPerSecond(), -1) << "not yet a second of lines";
    pace.Update(t0 + 3s, 30, 100);
    EXPECT_DOUBLE_EQ(pace.RecordsPerSecond(), 10);
    EXPECT_DOUBLE_EQ(pace.SecondsLeft(), 7);
    EXPECT_DOUBLE_EQ(pace.ElapsedSeconds(), 3);
    // The lines stop (the status read after the file): the rate stays, the clock runs on.
    pace.Update(t0 + 10s, 30, 100);
    EXPECT_DOUBLE_EQ(pace.RecordsPerSecond(), 10);
    EXPECT_DOUBLE_EQ(pace.ElapsedSeconds(), 10);
    pace.End(t0 + 11s);
    pace.Update(t0 + 20s, 30, 100);
    EXPECT_DOUBLE_EQ(pace.ElapsedSeconds(), 11) << "stops at the end";
    EXPECT_EQ(pace.SecondsLeft(), -1);
    // A read has no time left.
    pace.Begin(t0);
    pace.Update(t0 + 1s, 1, 0);
    pace.Update(t0 + 3s, 41, 0);
    // Begin has dropped the first job's figures: (41 - 1) / (3 - 1) = 20. With a total of 0 there
    // is nothing to count down to.
    EXPECT_DOUBLE_EQ(pace.RecordsPerSecond(), 20);
    EXPECT_EQ(pace.SecondsLeft(), -1);
}

TEST(LineInfoTest, PortBaudAndRegisterWithTheirDefaults)
{
    struct TCase {
        const char* Params;
        std::optional<std::string> Port;
        const char* Text;
    };
    // A port given separately wins over the /P item, and with neither the port is left out of the
    // text. Baud rate and register fall back to 19200 and 1.
    const TCase cases[] = {
        {"/XS/P1", std::nullopt, "/dev/ttyS0  19200 baud  register 1"},
        {"/XS/PttyUSB0/B9600/E12", std::nullopt, "/dev/ttyUSB0  9600 baud  register 12"},
        {"/XS/P2", std::string("sim:fast"), "sim:fast  19200 baud  register 1"},
        {"/XS", std::string("rfc2217://box:2217"), "rfc2217://box:2217  19200 baud  register 1"},
        {"/XS", std::nullopt, "19200 baud  register 1"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(LineInfoText(LineInfoOf(c.Params, c.Port)), c.Text) << c.Params;
}

TEST(PanelTest, FitColumnsCountsPolishLettersOnce)
{
    // Six columns are 10 bytes here, as four of the letters take two bytes; a cut by bytes could
    // split one.
    EXPECT_EQ(FitColumns("zażółć gęślą", 6), "zażółć");
    EXPECT_EQ(FitColumns("abc", 10), "abc");
    EXPECT_EQ(FitColumns("abc", 0), "");
}

TEST(PanelTest, FramesAreDrawnOnTheBottomRows)
{
    std::vector<std::string> rows = {"a", "b"};
    // Two rows on a 24-row screen start at row 23. Rows are placed by cursor position and cleared
    // one by one, with no newline that could scroll the screen.
    EXPECT_EQ(PanelFrameText(rows, 24), "\x1b[23;1H\x1b[2Ka\x1b[24;1H\x1b[2Kb");
    // After a resize: what lies from row 10 down is cleared first.
    EXPECT_EQ(PanelFrameText(rows, 24, 10), "\x1b[10;1H\x1b[J\x1b[23;1H\x1b[2Ka\x1b[24;1H\x1b[2Kb");
}

} // namespace
} // namespace vartoki
