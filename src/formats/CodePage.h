#pragma once
// The eleven Polish-letter standards and the three translation tables of a job.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <vartoki/base/ShortStr.h>

namespace vartoki {

enum TCodePageIndex : std::uint8_t {
    cpEcr = 0,     // S: the register's own codes
    cpMazovia = 1, // M
    cpD = 2,
    cpLatin2 = 3, // L: CP852, the program's texts; also every unknown letter
    cpIso = 4,    // P: ISO 8859-2
    cpV = 5,
    cpG = 6,
    cpI = 7,
    cpC = 8,
    cpK = 9,
    cpWindows = 10 // W: Windows-1250, the default
};

constexpr int PolishLetterCount = 19;
// Codes of A-ogonek .. z-dot and the caret, one row per standard.
extern const std::array<std::array<std::uint8_t, PolishLetterCount>, 11> PolishLetters;

// The letter of /L to a standard index (upper-cased; unknown letters give 3).
std::uint8_t CodePageIndexOf(char letter);

class TCodePages {
  public:
    TCodePages(); // identity until a standard is selected
    bool SelectCodePage(char letter);
    void BuildCodeTables(std::uint8_t index);
    std::uint8_t Selected() const { return selected; }

    TShortStr ToEcrChars(const TShortStr& text) const;
    TShortStr FromEcrChars(const TShortStr& text) const;
    TShortStr FromLatin2Chars(const TShortStr& text) const;
    std::uint8_t ToEcr(std::uint8_t c) const { return ToEcrTable[c]; }
    std::uint8_t FromEcr(std::uint8_t c) const { return FromEcrTable[c]; }

    std::array<std::uint8_t, 256> ToEcrTable{};
    std::array<std::uint8_t, 256> FromEcrTable{};
    std::array<std::uint8_t, 256> FromLatin2Table{};

  private:
    std::uint8_t selected = cpWindows;
};

// A standard's bytes to UTF-8, for front ends that show text on a terminal.
// The standard's 19 table characters become their letters (the register's FD
// the caret); other bytes are read by the standard's base page: Windows-1250
// for W, ISO 8859-2 for P, CP852 for L. The other standards have only ASCII
// below 0x80 and give U+FFFD for their other high bytes. Tab, CR and LF stay;
// other control bytes become their visible Control Pictures (U+2400..). An
// unknown index reads as CP852. The result is always valid UTF-8.
std::string ToUtf8(std::string_view text, std::uint8_t index);

} // namespace vartoki
