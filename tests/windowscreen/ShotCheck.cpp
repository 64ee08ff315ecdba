// window_shot_check SHOT.png: finds the progress window in a screenshot of
// the whole screen and checks it: its size, and the cells of its history bar
// (each blank or one of the icons, one cursor, some marks painted).
// Exit status: 0 the window is there and right, 1 no window on the screen,
// 2 a window that is wrong; what was found goes to standard output.

#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QImage>
#include <QLabel>

#include "frontends/window/FormCSH.h"
#include "frontends/window/HistoryIcons.h"
#include <vartoki/base/HistoryIcon.h>

using namespace vartoki;

namespace {

constexpr int MinimumMarks = 16;

bool IsBlank(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255)) return false;
    return true;
}

// Pixel by pixel: a PNG read from disk carries a colour space that the icons lack.
bool SamePixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if ((a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF)) return false;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: window_shot_check SHOT.png\n");
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    QImage shot(QString::fromLocal8Bit(argv[1]));
    if (shot.isNull()) {
        std::printf("cannot read %s\n", argv[1]);
        return 2;
    }
    shot = shot.convertToFormat(QImage::Format_RGB32);

    // The window's face colour, found nowhere else on an empty screen, spans its client area.
    TFormCSH form;
    QRgb face = form.palette().color(QPalette::Window).rgb();
    QRect window;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixel(x, y) == face) window |= QRect(x, y, 1, 1);
    if (window.isEmpty()) {
        std::printf("no progress window on the screen\n");
        return 1;
    }
    std::printf("window %dx%d at %d,%d\n", window.width(), window.height(), window.x(), window.y());
    bool right = window.size() == form.size();

    QPoint bar = window.topLeft() + form.ImgHistory->pos() + QPoint(form.HistoryMargin(), 0);
    int marks = 0;
    int blank = 0;
    int cursors = 0;
    int strange = 0;
    for (int cell = 0; cell < form.HistoryCellCount(); ++cell) {
        QImage drawn = shot.copy(bar.x() + cell * HistoryIconSize, bar.y(), HistoryIconSize, HistoryIconSize);
        if (IsBlank(drawn)) {
            ++blank;
            continue;
        }
        int found = -1;
        for (std::size_t icon = 0; icon < form.ILHistory.size() && found < 0; ++icon)
            if (SamePixels(drawn, form.ILHistory[icon])) found = static_cast<int>(icon);
        if (found < 0)
            ++strange;
        else if (found == IconCursor)
            ++cursors;
        else
            ++marks;
    }
    std::printf("bar: %d cells, %d marks, %d cursor, %d blank, %d unknown\n", form.HistoryCellCount(), marks,
                cursors, blank, strange);
    right = right && cursors == 1 && strange == 0 && marks >= MinimumMarks;
    return right ? 0 : 2;
}
