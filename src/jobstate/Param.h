#pragma once
// The parsed parameter text of one job: slash, letter, value.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <vartoki/base/ShortStr.h>

namespace vartoki {

// Character sets of CheckParam.
extern const std::string_view DecDigits;  // "0123456789"
extern const std::string_view HexDigits;  // "0123456789ABCDEF"
extern const std::string_view OpLetters;  // "DFJMOPSU"
extern const std::string_view RangeChars; // ",-0123456789ABCDEF"

class TParam {
  public:
    void Parse(std::string_view text);
    void Clear();
    bool HasParams() const { return Count != 0; }
    bool IsSet(char letter) const { return ValueStart[Index(letter)] != 0; }
    bool IsEmpty(char letter) const { return ValueLen[Index(letter)] == 0; }
    // The value given was longer than 255 characters and is read cut.
    bool IsCut(char letter) const { return Cut[Index(letter)]; }
    void GetValue(char letter, TShortStr& value) const;
    TShortStr GetValue(char letter) const;
    void SetDefault(char letter, const TShortStr& value);
    // Absent: false; wanted length 0 means any length; every byte must be in the set.
    bool CheckParam(char letter, std::size_t wantedLength, std::string_view set) const;

    std::string Text;
    std::array<std::int32_t, 256> ValueStart{}; // 1-based position in Text; 0 = absent
    std::array<std::int32_t, 256> ValueLen{};   // 0..255
    std::int32_t Count = 0;
    std::array<bool, 256> Cut{}; // the given value was longer than ValueLen holds

  private:
    static std::size_t Index(char letter) { return static_cast<std::uint8_t>(letter); }
};

} // namespace vartoki
