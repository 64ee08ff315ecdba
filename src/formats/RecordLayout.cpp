// Layout lookup, field tokens and the compilation of a selection.

#include <vartoki/formats/RecordLayout.h>

#include <vartoki/formats/Numbers.h>

namespace vartoki {

// Finds the layout string of a register file and turns a host's selection of groups into a flat
// list of field descriptors. LookupLayout fills in the name group, ParseFieldToken decodes one
// four-character token, and TRecordLayout::Compile walks the selection and the layout side by
// side, taking each group's tokens from one or the other. NextField then hands the fields out one
// by one, keeping its place in cursor and remaining, which Rewind sets back to the start. After a
// failed Compile no fields are left, so NextField returns false at once.
TShortStr LookupLayout(std::uint8_t fileNumber, bool eightSwitch, bool twoSwitch, bool& ramLengthSwapped)
{
    ramLengthSwapped = fileNumber >= FirstRamFile;
    std::string_view stored = CatalogueLayout(fileNumber);
    std::size_t at = stored.find('@');
    if (at == std::string_view::npos) return TShortStr(stored);
    TShortStr layout(stored.substr(0, at));
    layout.Append(eightSwitch ? "E(1A08)" : twoSwitch ? "E(1A12)" : "E(1A16)");
    layout.Append(stored.substr(at + 1));
    return layout;
}

bool ParseFieldToken(std::string_view token, std::uint8_t& repeatCount, TFieldType& type,
                     std::uint8_t& textWidth, std::uint8_t& byteSize)
{
    if (token.size() < 4 || token[0] == '*') return false;
    // Read like any number of a layout: a stray character counts as 0 and a
    // trailing one is dropped ("GU02" has count 0, "1U6 " the number 6).
    repeatCount = static_cast<std::uint8_t>(HexStrToInt(TShortStr(token.substr(0, 1))));
    const auto n = static_cast<unsigned>(DecStrToInt(TShortStr(token.substr(2, 2))));
    const bool even = n % 2 == 0;

    // Sets the row's results; the rule decides whether the token is valid.
    auto row = [&](TFieldType t, unsigned size, unsigned width, bool rule) {
        // The results are stored even when the rule fails, so a caller must not use them after a
        // false return.
        type = t;
        byteSize = static_cast<std::uint8_t>(size);
        textWidth = static_cast<std::uint8_t>(width);
        return rule;
    };
    // The decimal types: the point takes one column, the digits pack in pairs.
    auto decimal = [&](TFieldType t, unsigned minimum) {
        // The point's column makes a valid width odd: 09 leaves eight columns, packed into 4
        // bytes. Even numbers fail, and that covers 0, for which n - 1 would wrap around.
        return row(t, (n - 1) / 2, n, !even && n >= minimum);
    };

    switch (token[1]) {
    case 'H':
        return row(ftHex, n / 2, n, even);
    case 'h':
        return row(ftHex, n, 2 * n, true);
    case 'B':
        return row(ftBits, n / 8, n, n % 8 == 0);
    case 'A':
        return row(ftText, n, n, true);
    case 'U':
        return row(ftBcd, n / 2, n, even);
    case 'S':
        return row(ftSignedBcd, n / 2, n, even && n >= 2);
    case 'P':
        return decimal(ftAmount2, 5);
    case '2':
        return decimal(ftSigned2, 5);
    case '3':
        return decimal(ftSigned3, 7);
    case 'E':
        return row(ftEmpty, 0, n, true);
    case '4':
        return decimal(ftSigned4, 7);
    case 'R':
        return decimal(ftAmount3, 5);
    case 'V':
        return decimal(ftAmount4, 7);
    case 'X':
        return decimal(ftAmount6, 9);
    case 'D': {
        // The tens digit is the byte size and the units digit the text width: 1D25 is 2 bytes
        // shown in 5 columns.
        const unsigned bytes = n / 10, digits = n % 10;
        return row(ftBinary, bytes, digits, bytes != 0 && digits != 0 && bytes <= 4);
    }
    case 'K':
        return row(ftCode, n / 2, n, even);
    case '.':
        return row(ftFiller, n, 0, true);
    case 'n':
        return decimal(ftReversed2, 5);
    case '*':
        type = ftSkip;
        textWidth = static_cast<std::uint8_t>(n);
        return true;
    default:
        return false;
    }
}

std::string LayoutGroupLetters(std::string_view layout)
{
    std::string letters;
    int depth = 0;
    // Type letters inside brackets, such as the U in A(1U02), would pass for group letters, so
    // only those at depth 0 count. A leading block digit drops out because GroupIndex gives 255
    // for it.
    for (char c : layout) {
        if (c == '(')
            ++depth;
        else if (c == ')')
            --depth;
        else if (depth == 0 && c == '@')
            letters += 'E';
        else if (depth == 0 && GroupIndex(c) != 255)
            letters += c;
    }
    return letters;
}

std::uint8_t GroupIndex(char letter)
{
    if (letter >= 'A' && letter <= 'Z') return static_cast<std::uint8_t>(letter - 'A');
    if (letter >= 'a' && letter <= 'z') return static_cast<std::uint8_t>(letter - 70);
    return 255;
}

char GroupLetter(std::uint8_t index)
{
    // Index 26 lies in the gap between the two alphabets and gives '['; GroupIndex never returns
    // it.
    return static_cast<char>(static_cast<std::uint8_t>(index <= 26 ? 65 + index : 70 + index));
}

namespace {

constexpr std::size_t MinGroupText = 7; // "A(1U02)"

bool IsBlockDigit(std::string_view text)
{
    return !text.empty() && text[0] >= '0' && text[0] <= '3';
}

// Removes one whole group (letter, "(", tokens, ")") from the front of text.
bool SkipGroup(std::string_view& text)
{
    if (text.size() < 2 || text[1] != '(') return false;
    std::size_t pos = 2;
    while (pos < text.size() && text[pos] != ')') {
        // The scan moves by whole tokens, so a bracket within the next four characters, or fewer
        // than four left, means a malformed group. The caller's text is only shortened on success.
        if (pos + 4 > text.size() || text.substr(pos, 4).find_first_of("()") != std::string_view::npos)
            return false;
        pos += 4;
    }
    if (pos >= text.size()) return false;
    text.remove_prefix(pos + 1);
    return true;
}

} // namespace

void TRecordLayout::Reset()
{
    fieldCount = 0;
    recordSize = 0;
    cursor = 0;
    remaining = 0;
}

bool TRecordLayout::Compile(std::string_view selection, std::string_view catalogueLayout,
                            std::uint8_t& blockDigits, TGroupSizes& groupSizes)
{
    groupSizes.fill(0);
    Reset();
    blockDigits = 0;
    if (selection.empty()) return false;

    std::string_view s = selection;
    std::string_view c = catalogueLayout;
    // The catalogue's digit is read first so that the selection's can overwrite it. Both are
    // removed because compileGroups expects a group letter in front.
    if (IsBlockDigit(c)) {
        blockDigits = static_cast<std::uint8_t>(c[0] - '0');
        c.remove_prefix(1);
    }
    if (IsBlockDigit(s)) {
        blockDigits = static_cast<std::uint8_t>(s[0] - '0');
        s.remove_prefix(1);
    }

    // Reads the tokens of group g up to and including its ")".
    auto readTokens = [&](std::string_view& src, std::uint8_t g) {
        unsigned groupSize = 0;
        for (;;) {
            std::uint8_t count = 0, size = 0, width = 0;
            TFieldType type = ftHex;
            if (!ParseFieldToken(src, count, type, width, size)) return false;
            // The field limit is tested before the store, which keeps the index inside the array.
            // A count of 0 must not get in either: NextField decrements before it compares, and
            // remaining would wrap to 255.
            if (count == 0 || size == 0 || type == ftSkip || fieldCount == MaxFields) return false;
            groupSize += static_cast<unsigned>(count) * size;
            fields[fieldCount++] = TFieldDesc{count, type, size, width};
            src.remove_prefix(4);
            // Another token needs four characters and a closing bracket after it, so with fewer
            // than five left the loop ends and the next check decides.
            if (src.size() < 5 || src[0] == ')') break;
        }
        if (src.empty() || src[0] != ')') return false;
        src.remove_prefix(1);
        // A group or record beyond 255 bytes has no place in the header's byte sizes.
        if (groupSize > 255 || recordSize + groupSize > 255) return false;
        // For A(1U02)B(2U025H02) group A takes 1 byte and group B 2 x 1 + 5 x 1 = 7, which makes a
        // record of 8 bytes in three descriptors.
        groupSizes[g] = static_cast<std::uint8_t>(groupSize);
        recordSize = static_cast<std::uint8_t>(recordSize + groupSize);
        return true;
    };

    auto compileGroups = [&] {
        bool first = true;
        std::uint8_t previous = 0;
        while (!s.empty()) {
            const char letter = s[0];
            const std::uint8_t g = GroupIndex(letter);
            // The catalogue text is consumed from the front, so a group once passed cannot be
            // found again; hence the ascending order. Comparing with <= also refuses a letter
            // given twice.
            if (g == 255 || g >= GroupCount || (!first && g <= previous)) return false;
            first = false;
            previous = g;
            // A group with its own fields is read from the selection and leaves the catalogue
            // where it is; a later letter skips the catalogue's group. Text too short for a group
            // falls through, and its "(" then fails as a group letter.
            if (s.size() >= MinGroupText && s[1] == '(') {
                s.remove_prefix(2);
                if (!readTokens(s, g)) return false;
                continue;
            }
            while (c.size() > MinGroupText && c[0] != letter)
                if (!SkipGroup(c)) return false;
            if (c.empty() || c[0] != letter) return false;
            s.remove_prefix(1);
            if (c.size() < MinGroupText || c[1] != '(') return false;
            c.remove_prefix(2);
            if (!readTokens(c, g)) return false;
        }
        // A selection of nothing but a block digit gets here without any group and is refused.
        return recordSize > 0;
    };

    // Groups compiled before the error are already stored, so they are wiped here. blockDigits
    // keeps the digit that was read.
    if (!compileGroups()) {
        Reset();
        groupSizes.fill(0);
        return false;
    }
    Rewind();
    return true;
}

void TRecordLayout::Rewind()
{
    cursor = 0;
    remaining = fieldCount != 0 ? fields[0].RepeatCount : 0;
}

bool TRecordLayout::NextField(TFieldType& type, std::uint8_t& byteSize, std::uint8_t& textWidth)
{
    if (AtEnd()) return false;
    const TFieldDesc& desc = fields[cursor];
    type = desc.Type;
    byteSize = desc.ByteSize;
    textWidth = desc.TextWidth;
    // remaining counts the current field too: 2U02 starts at 2, is returned at 2 and at 1, and
    // only then does the cursor move on.
    if (--remaining == 0) {
        ++cursor;
        remaining = cursor < fieldCount ? fields[cursor].RepeatCount : 0;
    }
    return true;
}

} // namespace vartoki
