/*
 * Splits a job's parameter text into values keyed by the byte after each slash. Parse keeps the
 * whole text in Text and records a start and a length per letter, GetValue cuts the value out of
 * Text again, and SetDefault appends its value to Text and points the letter there. Start 0 marks
 * an absent letter, which is why positions count from 1.
 */
#include <vartoki/jobstate/Param.h>

#include <algorithm>

namespace vartoki {

const std::string_view DecDigits = "0123456789";
const std::string_view HexDigits = "0123456789ABCDEF";
const std::string_view OpLetters = "DFJMOPSU";
const std::string_view RangeChars = ",-0123456789ABCDEF";

void TParam::Clear()
{
    Text.clear();
    ValueStart.fill(0);
    ValueLen.fill(0);
    Cut.fill(false);
    Count = 0;
}

// Positions are 1-based as in ValueStart; at(p) is the byte at position p.
void TParam::Parse(std::string_view text)
{
    Clear();
    Text.assign(text);
    const auto n = static_cast<std::int64_t>(Text.size());
    auto at = [this](std::int64_t p) { return Text[static_cast<std::size_t>(p - 1)]; };
    std::int64_t i = 1;
    while (i <= n) {
        if (at(i) != '/') {
            ++i;
            continue;
        }
        // A slash at the very end names no letter and is ignored.
        if (i + 1 > n) break;
        // Upper and lower case are different letters. When a letter is repeated the last value
        // wins, though Count rises each time.
        std::size_t letter = Index(at(i + 1));
        ++Count;
        const std::int64_t start = i + 2;
        std::int64_t j = start;
        while (j <= n && at(j) != '/')
            ++j;
        std::int64_t e = j - 1;
        // Blanks before the next slash are dropped: in "/P2 /B9600" the value of P starts at 3, j
        // stops at 5 and the length is 1.
        while (e >= start && at(e) == ' ')
            --e;
        // Text may be longer than 2^31 only in theory; positions beyond that cannot be stored.
        ValueStart[letter] = static_cast<std::int32_t>(std::min<std::int64_t>(start, INT32_MAX));
        ValueLen[letter] = static_cast<std::int32_t>(std::min<std::int64_t>(e + 1 - start, 255));
        Cut[letter] = e + 1 - start > 255;
        i = j;
    }
}

void TParam::GetValue(char letter, TShortStr& value) const
{
    value.Clear();
    std::size_t index = Index(letter);
    if (ValueStart[index] == 0) return;
    auto pos = static_cast<std::size_t>(ValueStart[index] - 1);
    // An empty value at the end of Text starts just past it, as in "/X", and reads as empty.
    if (pos >= Text.size()) return;
    value.Assign(std::string_view(Text).substr(pos, static_cast<std::size_t>(ValueLen[index])));
}

TShortStr TParam::GetValue(char letter) const
{
    TShortStr value;
    GetValue(letter, value);
    return value;
}

void TParam::SetDefault(char letter, const TShortStr& value)
{
    std::size_t index = Index(letter);
    // Taken before the append, so it is the position of the first byte added.
    ValueStart[index] = static_cast<std::int32_t>(Text.size() + 1);
    Text.append(value.View());
    ValueLen[index] = static_cast<std::int32_t>(value.Length());
    Cut[index] = false;
    ++Count;
}

bool TParam::CheckParam(char letter, std::size_t wantedLength, std::string_view set) const
{
    if (!IsSet(letter)) return false;
    TShortStr value = GetValue(letter);
    // With length 0 an empty value passes too, as it has no byte outside the set.
    if (wantedLength == 0) wantedLength = value.Length();
    if (value.Length() != wantedLength) return false;
    return std::all_of(value.View().begin(), value.View().end(),
                       [set](char c) { return set.find(c) != std::string_view::npos; });
}

} // namespace vartoki
