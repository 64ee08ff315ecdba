// Host file names and the lines of refused data files.

#include <vartoki/formats/DataFileName.h>

#include <cstring>
#include <string_view>
#include <sys/stat.h>

namespace vartoki {

namespace {

// CP852 texts.
constexpr std::string_view DriveLetterHead = "Nazwa pliku (";
// The literal is split because a hex escape takes in every hex digit after it: unsplit, the "c"
// would join \x98. The same holds before "cego" and "d(" below.
constexpr std::string_view DriveLetterTail = ") zawiera liter\xA9 dysku - podaj \x98"
                                             "cie\xBEk\xA9 bez niej";
constexpr std::string_view NotRegularHead = "Plik ";
constexpr std::string_view NotRegularTail = " nie jest zwyk\x88ym plikiem (";
constexpr std::string_view DanglingTail = " jest dowi\xA5"
                                          "zaniem do nieistniej\xA5"
                                          "cego pliku - podaj plik docelowy";

constexpr std::string_view ErrorHead = "B\x88\xA5"
                                       "d(";

std::string_view ActionText(TFileAction action)
{
    switch (action) {
    case TFileAction::Open:
        return ") otwarcia pliku ";
    case TFileAction::Read:
        return ") odczytu pliku ";
    case TFileAction::Write:
        break;
    }
    // Write leaves the switch and ends here, so every path returns a text.
    return ") zapisu pliku ";
}

// strerror_r in its GNU or its POSIX form.
[[maybe_unused]] const char* ReasonText(const char* gnu, const char*)
{
    // The return type of strerror_r picks the overload. The GNU form returns the text itself,
    // which need not lie in the caller's buffer.
    return gnu;
}
[[maybe_unused]] const char* ReasonText(int posix, const char* buffer)
{
    // The POSIX form returns a status and fills the buffer; on failure the reason is left empty.
    return posix == 0 ? buffer : "";
}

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
    // The length is tested first, so a one-byte name is refused before its second byte is looked
    // at.
    if (name.Length() < 2 || name[1] != ':') return false;
    const char c = name[0];
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

TShortStr DriveLetterLine(const TCodePages& pages, const TShortStr& name)
{
    // Only the fixed texts go through the CP852 translation. The name is added untouched, since
    // translating it could change its bytes. A line holds 255 bytes and the head takes 13, so a
    // name of 242 bytes or more leaves no room for the tail.
    TShortStr line = pages.FromLatin2Chars(TShortStr(DriveLetterHead));
    line += name;
    line += pages.FromLatin2Chars(TShortStr(DriveLetterTail));
    return line;
}

TShortStr NotRegularFileLine(const TCodePages& pages, const TShortStr& name, mode_t mode)
{
    // An empty result tells the caller that the type of the file is no reason to refuse it.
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

TShortStr FileErrorLine(const TCodePages& pages, TFileAction action, const TShortStr& name, int errorNumber)
{
    // The number and action are joined to the head while all of it is still CP852, then translated
    // in one go; the name follows afterwards, as given.
    TShortStr head(ErrorHead);
    head += std::to_string(errorNumber);
    head += ActionText(action);
    TShortStr line = pages.FromLatin2Chars(head);
    line += name;
    if (errorNumber != 0) {
        // Starts as an empty string, so it is valid text even if strerror_r writes nothing into
        // it.
        char buffer[256] = "";
        line += std::string_view(". ");
        // The system's text is ASCII in the C locale the programs run in.
        line += std::string_view(ReasonText(::strerror_r(errorNumber, buffer, sizeof buffer), buffer));
    }
    return line;
}

} // namespace vartoki
