// Host file names and the lines of refused data files.

#include "formats/DataFileName.h"

#include <string_view>
#include <sys/stat.h>

namespace vartoki {

namespace {

// CP852 texts.
constexpr std::string_view DriveLetterHead = "Nazwa pliku (";
constexpr std::string_view DriveLetterTail = ") zawiera liter\xA9 dysku - podaj \x98"
                                             "cie\xBEk\xA9 bez niej";
constexpr std::string_view NotRegularHead = "Plik ";
constexpr std::string_view NotRegularTail = " nie jest zwyk\x88ym plikiem (";
constexpr std::string_view DanglingTail = " jest dowi\xA5"
                                          "zaniem do nieistniej\xA5"
                                          "cego pliku - podaj plik docelowy";

std::string_view KindText(mode_t mode)
{
    if (S_ISDIR(mode)) return "katalog";
    if (S_ISFIFO(mode)) return "potok FIFO";
    if (S_ISSOCK(mode)) return "gniazdo";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "urz\xA5"
               "dzenie";
    return "plik specjalny";
}

} // namespace

TShortStr HostFileName(const TShortStr& name)
{
    TShortStr path = name;
    for (std::size_t i = 0; i < path.Length(); ++i) {
        if (path[i] == '\\') path[i] = '/';
    }
    return path;
}

bool HasDriveLetter(const TShortStr& name)
{
    if (name.Length() < 2 || name[1] != ':') return false;
    const char c = name[0];
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

TShortStr DriveLetterLine(const TCodePages& pages, const TShortStr& name)
{
    TShortStr line = pages.FromLatin2Chars(TShortStr(DriveLetterHead));
    line += name;
    line += pages.FromLatin2Chars(TShortStr(DriveLetterTail));
    return line;
}

TShortStr NotRegularFileLine(const TCodePages& pages, const TShortStr& name, mode_t mode)
{
    if (S_ISREG(mode)) return TShortStr();
    TShortStr line = pages.FromLatin2Chars(TShortStr(NotRegularHead));
    line += name;
    TShortStr tail(NotRegularTail);
    tail += KindText(mode);
    tail += ')';
    line += pages.FromLatin2Chars(tail);
    return line;
}

TShortStr DanglingLinkLine(const TCodePages& pages, const TShortStr& name)
{
    TShortStr line = pages.FromLatin2Chars(TShortStr(NotRegularHead));
    line += name;
    line += pages.FromLatin2Chars(TShortStr(DanglingTail));
    return line;
}

} // namespace vartoki
