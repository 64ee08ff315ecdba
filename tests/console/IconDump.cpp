// console_icon_dump FILE.ppm: writes the progress window's 17 history icons,
// side by side (272 x 16 pixels), as a binary PPM, so that the console's test
// can check that the browser draws the same pictures.

#include <cstdio>
#include <vector>

#include <QImage>

#include "frontends/window/HistoryIcons.h"
#include <vartoki/base/HistoryIcon.h>

using namespace vartoki;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: console_icon_dump FILE.ppm\n");
        return 2;
    }
    const std::vector<QImage> icons = DrawHistoryIcons();
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    const int width = HistoryIconSize * HistoryIconCount;
    std::fprintf(out, "P6\n%d %d\n255\n", width, HistoryIconSize);
    for (int y = 0; y < HistoryIconSize; ++y)
        for (const QImage& icon : icons)
            for (int x = 0; x < HistoryIconSize; ++x) {
                const QRgb pixel = icon.pixel(x, y);
                const unsigned char rgb[3] = {static_cast<unsigned char>(qRed(pixel)),
                                              static_cast<unsigned char>(qGreen(pixel)),
                                              static_cast<unsigned char>(qBlue(pixel))};
                std::fwrite(rgb, 1, 3, out);
            }
    return std::fclose(out) == 0 ? 0 : 1;
}
