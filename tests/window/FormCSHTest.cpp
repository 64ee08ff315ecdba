/*
 * Drives a TFormCSH by hand, with no event loop running: a test feeds lines, titles and marks
 * through Sink() or AddHistoryMark, calls tmRefreshTimer() itself and then looks at the widgets.
 * The order matters, because what was fed reaches the labels, the memo and the canvas at the
 * refresh. Marks go into a ring of cells that a writer fills and a painter follows, with a cursor
 * icon drawn behind the last painted mark. The remaining tests check the icons, the caption and
 * the fixed layout.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "frontends/window/FormCSH.h"
#include "frontends/window/HistoryIcons.h"
#include <vartoki/base/HistoryIcon.h>

namespace vartoki {
namespace {

// The bar's cell at a position as drawn on its canvas.
QImage Cell(const TFormCSH& form, int position)
{
    // At the design width the margin is 5 and a cell is 16 pixels wide, so position 2 starts at x
    // = 5 + 2 * 16 = 37.
    return form.HistoryCanvas().copy(form.HistoryMargin() + position * HistoryIconSize, 0, HistoryIconSize,
                                     HistoryIconSize);
}

// Blank means opaque white in each pixel. An image without pixels also counts as blank, so the
// area asked for must not be empty.
bool IsBlank(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255)) return false;
    return true;
}

TEST(FormCSHTest, TenLinesLeaveLinesTwoToTenAndTheMemoIsSetOnlyWhenTheyChange)
{
    TFormCSH form;
    form.Sink().BeginRun();
    for (int i = 1; i <= 10; ++i)
        form.Sink().AddLine(TShortStr("linia " + std::to_string(i)));
    form.tmRefreshTimer();
    QString expected;
    for (int i = 2; i <= 10; ++i)
        expected += QStringLiteral("linia %1").arg(i) + (i < 10 ? "\n" : "");
    EXPECT_EQ(form.meOutput->toPlainText(), expected);

    // The text is replaced behind the form's back. It survives the next refresh because no line
    // was added, which shows that the memo is not rewritten on each tick.
    form.meOutput->setPlainText("untouched");
    form.tmRefreshTimer();
    EXPECT_EQ(form.meOutput->toPlainText(), "untouched");
    form.Sink().AddLine("linia 11");
    form.tmRefreshTimer();
    EXPECT_TRUE(form.meOutput->toPlainText().endsWith("linia 10\nlinia 11"));
    EXPECT_TRUE(form.meOutput->toPlainText().startsWith("linia 3\n"));
}

TEST(FormCSHTest, TextsArriveInUtf8AndTheTitleFollowsOnRefresh)
{
    TFormCSH form;
    // The blank and the dot after the two escapes also end them: a hex escape swallows any hex
    // digit that follows it.
    form.Sink().SetTitle("Transmisja - prosz\xA9 czeka\x86..."); // CP852, no job: the program's texts
    EXPECT_NE(form.lbTitle->text(), QString::fromUtf8("Transmisja - proszę czekać..."));
    form.tmRefreshTimer();
    EXPECT_EQ(form.lbTitle->text(), QString::fromUtf8("Transmisja - proszę czekać..."));
}

TEST(FormCSHTest, MarksPaintTheirIcons)
{
    struct TCase {
        std::uint16_t Code;
        int Icon;
    };
    // Codes with the high byte 0E and 09 form pairs six icons apart: 0x0E02 gives 2 and 0x0902
    // gives 8. Codes without a picture of their own, such as 0x0020, give icon 1.
    const TCase cases[] = {
        {0x0902, 8},  {0x0E02, 2},  {0x0915, 13}, {0x0911, 7}, {0x0B41, 15}, {0x0B42, 15}, {0x0B61, 16},
        {0x0B62, 16}, {0x0E0D, 3},  {0x090D, 9},  {0x0E04, 4}, {0x0904, 10}, {0x0E05, 5},  {0x0905, 11},
        {0x0E06, 6},  {0x0906, 12}, {0x0E15, 7},  {0x0E11, 1}, {0x0020, 1},  {0x0026, 1},
    };
    TFormCSH form;
    int position = 0;
    for (const TCase& c : cases) {
        EXPECT_EQ(HistoryIcon(c.Code), c.Icon) << std::hex << c.Code;
        form.AddHistoryMark(c.Code);
        // A refresh after each mark lets the painter draw one cell and move the cursor on; the
        // next mark then replaces the cursor. The 20 cases stay below the 40 cells, so the
        // position never wraps.
        form.tmRefreshTimer();
        EXPECT_EQ(form.HistoryRingAt(position), c.Icon) << std::hex << c.Code;
        EXPECT_EQ(Cell(form, position), form.ILHistory[static_cast<std::size_t>(c.Icon)])
            << std::hex << c.Code;
        EXPECT_EQ(Cell(form, position + 1), form.ILHistory[IconCursor]);
        ++position;
    }
}

TEST(FormCSHTest, SeventeenIconsOfSixteenPixelsAllDifferent)
{
    std::vector<QImage> icons = DrawHistoryIcons();
    ASSERT_EQ(icons.size(), 17u);
    for (std::size_t i = 0; i < icons.size(); ++i) {
        EXPECT_EQ(icons[i].size(), QSize(16, 16));
        EXPECT_EQ(icons[i].pixel(0, 0), qRgb(255, 255, 255)) << "white background, icon " << i;
        EXPECT_FALSE(IsBlank(icons[i])) << i;
        for (std::size_t k = 0; k < i; ++k)
            EXPECT_NE(icons[i], icons[k]) << i << " and " << k;
    }
}

// At 1:1 a sent byte is a dark filled cell and a received one a light cell:
// their mean brightness tells them apart without reading the letter.
TEST(FormCSHTest, SentAndReceivedMarksDifferInBrightness)
{
    std::vector<QImage> icons = DrawHistoryIcons();
    // The outermost row and column on each side are left out, so a frame does not count: 14 * 14
    // of the 16 * 16 pixels are averaged.
    auto brightness = [](const QImage& icon) {
        double sum = 0;
        for (int y = 1; y < 15; ++y)
            for (int x = 1; x < 15; ++x)
                sum += qGray(icon.pixel(x, y));
        return sum / (14 * 14);
    };
    // Icons 2 to 7 are the received bytes and 8 to 13 the sent ones, in the same order. The limits
    // 180 and 140 keep a gap of at least 40 between them.
    for (int byte = 0; byte < 6; ++byte) {
        double received = brightness(icons[static_cast<std::size_t>(2 + byte)]);
        double sent = brightness(icons[static_cast<std::size_t>(8 + byte)]);
        EXPECT_GT(received, 180) << "received " << byte;
        EXPECT_LT(sent, 140) << "sent " << byte;
    }
}

TEST(FormCSHTest, BarHasFortyCellsAtFiveAndSixtyFiveAtTwoThousandPixels)
{
    TFormCSH form;
    EXPECT_EQ(form.ImgHistory->geometry(), QRect(7, 30, 650, 16)); // grown to 16, bottom edge kept
    // 650 / 16 gives 40 whole cells, and the 10 pixels left over are split into margins of 5.
    EXPECT_EQ(form.HistoryCellCount(), 40);
    EXPECT_EQ(form.HistoryMargin(), 5);
    form.AddHistoryMark(0x0902);
    form.tmRefreshTimer();
    EXPECT_EQ(form.HistoryCanvas().copy(5, 0, 16, 16), form.ILHistory[8]);
    EXPECT_TRUE(IsBlank(form.HistoryCanvas().copy(0, 0, 5, 16)));

    form.SizeHistory(2000);
    // 125 cells would fit into 2000 pixels, but the number stops at 65.
    EXPECT_EQ(form.HistoryCellCount(), 65);
    EXPECT_EQ(form.HistoryMargin(), (2000 - 65 * 16) / 2);
    // SizeHistory starts the writer at cell 0 again. The 66 marks fill cells 0 to 64 and then 0
    // once more, so the next one lands in cell 1. In a longer ring it would land in cell 66 and
    // cell 1 would still hold icon 6.
    for (int i = 0; i < 66; ++i) // laps the ring: 65 cells, not more
        form.AddHistoryMark(0x0E06);
    form.AddHistoryMark(0x0E02);
    form.tmRefreshTimer();
    EXPECT_EQ(form.HistoryRingAt(1), 2);
}

TEST(FormCSHTest, FortyOneMarksBetweenTwoRefreshesOverwriteTheFirst)
{
    TFormCSH form;
    form.AddHistoryMark(0x0902); // icon 8, overwritten by the 41st
    for (int i = 0; i < 39; ++i)
        form.AddHistoryMark(0x0E06);
    form.AddHistoryMark(0x0915); // icon 13
    // 1 + 39 marks fill the ring and bring the writer back to cell 0, where the 41st lands. The
    // painter sees the writer just one cell ahead, so it draws cell 0 and puts the cursor on cell
    // 1, although the ring holds icon 6 there.
    form.tmRefreshTimer();
    EXPECT_EQ(form.HistoryRingAt(0), 13);
    EXPECT_EQ(form.HistoryRingAt(1), 6);
    EXPECT_EQ(Cell(form, 0), form.ILHistory[13]);
    EXPECT_EQ(Cell(form, 1), form.ILHistory[IconCursor]);
    // The painter only drew what lay between it and the writer.
    EXPECT_TRUE(IsBlank(Cell(form, 2)));
}

TEST(FormCSHTest, EndRunAddsFourCellsOfIconOneAndTheTitleKoniec)
{
    TFormCSH form;
    form.Sink().BeginRun();
    form.Sink().AddHistory(0x0E04);
    form.Sink().EndRun();
    form.tmRefreshTimer();
    EXPECT_EQ(form.lbTitle->text(), "KONIEC");
    EXPECT_EQ(Cell(form, 0), form.ILHistory[4]);
    // The four cells come from EndRun itself and follow the mark of the run in cell 0.
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(Cell(form, i), form.ILHistory[IconOther]) << i;
    EXPECT_EQ(Cell(form, 5), form.ILHistory[IconCursor]);
}

TEST(FormCSHTest, StopIsDisabledAtOnceAndUntilTheNextBeginRun)
{
    TFormCSH form;
    EXPECT_FALSE(form.btStop->isEnabled()); // at design time
    EXPECT_EQ(form.btStop->text(), QString::fromUtf8("&Przerwij transmisję"));
    form.Sink().BeginRun();
    form.tmRefreshTimer();
    // isHidden is asked instead of isVisible because the form is never shown here, and a child of
    // a hidden window is not visible whatever its own state.
    EXPECT_FALSE(form.btStop->isHidden());
    EXPECT_TRUE(form.btStop->isEnabled());

    form.btStop->click();
    EXPECT_FALSE(form.btStop->isEnabled());
    EXPECT_TRUE(form.Sink().AbortRequested);
    // A refresh during the run must not enable the button again once the stop has been requested.
    form.tmRefreshTimer();
    EXPECT_FALSE(form.btStop->isEnabled());

    form.Sink().EndRun();
    form.tmRefreshTimer();
    EXPECT_TRUE(form.btStop->isHidden());
    EXPECT_FALSE(form.btStop->isEnabled());

    // A new run clears the earlier stop request; otherwise it would begin as already aborted.
    form.Sink().BeginRun();
    form.tmRefreshTimer();
    EXPECT_FALSE(form.btStop->isHidden());
    EXPECT_TRUE(form.btStop->isEnabled());
    EXPECT_FALSE(form.Sink().AbortRequested);
}

TEST(FormCSHTest, CaptionCutsTheTitleToThirtyCharacters)
{
    QString title = QString::fromUtf8("Wysyłanie tabeli PLU do kasy numer 1 (ś)");
    // The length is counted in UTF-16 units, so ł and ś are one each and the cut cannot split them
    // as it could in UTF-8 bytes. The first 30 end with the n of "numer".
    ASSERT_EQ(title.size(), 40);
    EXPECT_EQ(TFormCSH::JobCaption(title),
              QString::fromUtf8("Wysyłanie tabeli PLU do kasy n - VARTOKI - VK Soft"));
    EXPECT_EQ(TFormCSH::JobCaption("Odczyt"), "Odczyt - VARTOKI - VK Soft");
}

TEST(FormCSHTest, DesignLayout)
{
    TFormCSH form;
    EXPECT_EQ(form.size(), QSize(666, 242));
    EXPECT_EQ(form.lbTitle->geometry(), QRect(8, 8, 649, 13));
    EXPECT_EQ(form.meOutput->geometry(), QRect(8, 49, 649, 156));
    EXPECT_TRUE(form.meOutput->isReadOnly());
    EXPECT_EQ(form.btStop->geometry(), QRect(280, 208, 105, 25));
    EXPECT_EQ(form.StaticText1->text(), "1.00e");
    EXPECT_EQ(form.StaticText1->geometry(), QRect(0, 231, 666, 11));
    EXPECT_EQ(form.StaticText1->palette().color(QPalette::WindowText), QColor(0, 0, 0x80));
    EXPECT_TRUE(form.meOutput->font().fixedPitch());
    EXPECT_TRUE(QFontMetrics(form.meOutput->font()).inFont(QChar(0x0105))); // ą
    EXPECT_TRUE(form.windowTitle().contains("SHARP ER-A457P"));
}

} // namespace
} // namespace vartoki
