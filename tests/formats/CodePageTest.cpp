/*
 * Checks the code page table, the translation tables built from it and the conversion to UTF-8.
 * Expected values come from outside the code under test: a second copy of the letter table,
 * literal bytes, and the system's iconv for the three full pages. DecodeUtf8 is a strict decoder
 * of the tests' own, used to judge both the converter's output and iconv's. The tests that
 * translate bytes make their own TCodePages, so no selected standard carries over from one test to
 * another.
 */
#include <gtest/gtest.h>

#include <iconv.h>

#include <set>
#include <string>
#include <vector>

#include <vartoki/formats/CodePage.h>

namespace vartoki {
namespace {

// The table's columns in UTF-8.
const std::vector<std::string> LetterNames = {"Ą", "Ć", "Ę", "Ł", "Ń", "Ó", "Ś", "Ź", "Ż", "ą",
                                              "ć", "ę", "ł", "ń", "ó", "ś", "ź", "ż", "^"};

// Takes ints because a value such as 0xC4 does not fit a signed char and would be rejected as
// narrowing inside braces.
std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s += static_cast<char>(v);
    return s;
}

// Code points of a UTF-8 text; an empty result for any malformed sequence.
std::vector<char32_t> DecodeUtf8(const std::string& text)
{
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        auto b = static_cast<unsigned char>(text[i]);
        // The lead byte tells how many bytes follow: 0xC4 gives 1, 0xE2 gives 2. A continuation
        // byte in the lead's place, such as 0x84, matches no pattern and gives -1.
        int extra = b < 0x80             ? 0
                    : (b & 0xE0) == 0xC0 ? 1
                    : (b & 0xF0) == 0xE0 ? 2
                    : (b & 0xF8) == 0xF0 ? 3
                                         : -1;
        // The last byte of the sequence must still lie inside the text; a lone 0xC4 at the end
        // makes the whole result empty.
        if (extra < 0 || i + static_cast<std::size_t>(extra) >= text.size()) return {};
        // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for 1, 2 or 3 further bytes.
        // For Ą, the bytes C4 84, it leaves 4, and the loop makes (4 << 6) | 4 = 0x104.
        char32_t c = extra == 0 ? b : b & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            auto cont = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((cont & 0xC0) != 0x80) return {};
            c = (c << 6) | (cont & 0x3F);
        }
        // The smallest value each length may carry. It rejects overlong forms: C0 80 decodes to 0,
        // which is below 0x80. Surrogates and values above 0x10FFFF are refused too.
        const char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        if (c < minimum[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {};
        out.push_back(c);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

struct TLetterCase {
    char letter;
    std::uint8_t index;
};

class CodePageIndexTest : public ::testing::TestWithParam<TLetterCase> {};

// Looks each letter up by the free function and by selecting it, which must agree. SelectCodePage
// has to return true for the unknown letters among the cases as well.
TEST_P(CodePageIndexTest, MapsTheLetterCaseInsensitively)
{
    EXPECT_EQ(CodePageIndexOf(GetParam().letter), GetParam().index) << static_cast<int>(GetParam().letter);
    TCodePages pages;
    EXPECT_TRUE(pages.SelectCodePage(GetParam().letter));
    EXPECT_EQ(pages.Selected(), GetParam().index);
}

// Letters that name no standard must give 3, the same as L. 0xF7 is 'w' with the top bit set, so a
// lookup that dropped that bit would wrongly give 10.
INSTANTIATE_TEST_SUITE_P(Letters, CodePageIndexTest,
                         ::testing::Values(TLetterCase{'S', 0}, TLetterCase{'s', 0}, TLetterCase{'M', 1},
                                           TLetterCase{'m', 1}, TLetterCase{'D', 2}, TLetterCase{'L', 3},
                                           TLetterCase{'l', 3}, TLetterCase{'P', 4}, TLetterCase{'V', 5},
                                           TLetterCase{'G', 6}, TLetterCase{'I', 7}, TLetterCase{'C', 8},
                                           TLetterCase{'K', 9}, TLetterCase{'W', 10}, TLetterCase{'w', 10},
                                           TLetterCase{'X', 3}, TLetterCase{'\0', 3}, TLetterCase{'1', 3},
                                           TLetterCase{'^', 3}, TLetterCase{static_cast<char>(0xF7), 3}));

// A set drops duplicates, so a size of 19 proves the codes distinct. Were two letters to share a
// code, the translation back could not tell them apart.
TEST(PolishLetters, EveryRowHasNineteenDistinctCodesAndTheCaret)
{
    for (std::size_t row = 0; row < PolishLetters.size(); ++row) {
        std::set<std::uint8_t> codes(PolishLetters[row].begin(), PolishLetters[row].end());
        EXPECT_EQ(codes.size(), 19u) << "row " << row;
        EXPECT_EQ(PolishLetters[row][18], row == cpEcr ? 0xFD : 0x5E) << "row " << row;
    }
}

// The rows of the three standards with a full code page agree with that page.
TEST(PolishLetters, FullPageRowsReadAsThePolishLettersByThePageItself)
{
    for (std::uint8_t row : {cpLatin2, cpIso, cpWindows}) {
        // Each code is converted on its own, so a failure names the exact row and column.
        for (int i = 0; i < PolishLetterCount; ++i) {
            std::string byte(1, static_cast<char>(PolishLetters[row][i]));
            EXPECT_EQ(ToUtf8(byte, row), LetterNames[i]) << "row " << int(row) << " column " << i;
        }
    }
}

// The table as it is published: one row per character, columns S M D L P V G I C K W.
TEST(PolishLetters, MatchTheTableCharacterByCharacter)
{
    const std::uint8_t published[PolishLetterCount][11] = {
        {0xC4, 0x8F, 0x80, 0xA4, 0xA1, 0x8F, 0x80, 0x8F, 0x80, 0x80, 0xA5}, // A-ogonek
        {0xC5, 0x95, 0x81, 0x8F, 0xC6, 0x80, 0x81, 0x80, 0x81, 0x81, 0xC6}, // C-acute
        {0xC7, 0x90, 0x82, 0xA8, 0xCA, 0x90, 0x82, 0x90, 0x82, 0x82, 0xCA}, // E-ogonek
        {0xCA, 0x9C, 0x83, 0x9D, 0xA3, 0x9C, 0x83, 0x9C, 0x83, 0x83, 0xA3}, // L-stroke
        {0xCC, 0xA5, 0x84, 0xE3, 0xD1, 0xA5, 0x84, 0xA5, 0x84, 0x84, 0xD1}, // N-acute
        {0xC6, 0xA3, 0x85, 0xE0, 0xD3, 0x93, 0x85, 0x99, 0x85, 0x85, 0xD3}, // O-acute
        {0xCB, 0x98, 0x86, 0x97, 0xA6, 0x98, 0x86, 0xEB, 0x86, 0x86, 0x8C}, // S-acute
        {0xC9, 0xA0, 0x88, 0x8D, 0xAC, 0x9D, 0x87, 0x9D, 0x88, 0x88, 0x8F}, // Z-acute
        {0xC8, 0xA1, 0x87, 0xBD, 0xAF, 0x92, 0x88, 0x92, 0x87, 0x87, 0xAF}, // Z-dot
        {0xCD, 0x86, 0x89, 0xA5, 0xB1, 0xA0, 0x89, 0xA0, 0x90, 0xA0, 0xB9}, // a-ogonek
        {0xCE, 0x8D, 0x8A, 0x86, 0xE6, 0x9B, 0x8A, 0x9B, 0x91, 0xA1, 0xE6}, // c-acute
        {0xD0, 0x91, 0x8B, 0xA9, 0xEA, 0x82, 0x8B, 0x82, 0x92, 0xA2, 0xEA}, // e-ogonek
        {0xD3, 0x92, 0x8C, 0x88, 0xB3, 0x9F, 0x8C, 0x9F, 0x93, 0xA3, 0xB3}, // l-stroke
        {0xD5, 0xA4, 0x8D, 0xE4, 0xF1, 0xA4, 0x8D, 0xA4, 0x94, 0xA4, 0xF1}, // n-acute
        {0xCF, 0xA2, 0x8E, 0xA2, 0xF3, 0xA2, 0x8E, 0xA2, 0x95, 0xA5, 0xF3}, // o-acute
        {0xD4, 0x9E, 0x8F, 0x98, 0xB6, 0x87, 0x8F, 0x87, 0x96, 0xA6, 0x9C}, // s-acute
        {0xD2, 0xA6, 0x91, 0xAB, 0xBC, 0xA8, 0x90, 0xA8, 0x98, 0xA8, 0x9F}, // z-acute
        {0xD1, 0xA7, 0x90, 0xBE, 0xBF, 0x91, 0x91, 0x91, 0x97, 0xA7, 0xBF}, // z-dot
        {0xFD, 0x5E, 0x5E, 0x5E, 0x5E, 0x5E, 0x5E, 0x5E, 0x5E, 0x5E, 0x5E}, // caret
    };
    // The copy above is turned round against PolishLetters: it has the character first and the
    // standard second. So PolishLetters[1][0], Mazovia's Ą, is compared with published[0][1],
    // which is 0x8F. Indexing the literal by s gives the standard's letter for the message.
    for (int c = 0; c < PolishLetterCount; ++c) {
        for (int s = 0; s < 11; ++s) {
            EXPECT_EQ(PolishLetters[s][c], published[c][s]) << LetterNames[c] << " in standard "
                                                            << "SMDLPVGICKW"[s];
        }
    }
}

// Builds the tables for each of the 11 standards and checks the letters and then all 256 bytes. A
// byte outside the 19 source codes must map to itself even where a letter already lands on that
// value: under Mazovia both 0x8F and 0xC4 become 0xC4. The tables are therefore not one-to-one
// over all bytes, and only the letters are sure to survive the way there and back.
TEST(CodeTables, OnlyTheNineteenCharactersAreTranslated)
{
    for (std::uint8_t index = 0; index < 11; ++index) {
        TCodePages pages;
        pages.BuildCodeTables(index);
        const auto& own = PolishLetters[index];
        const auto& ecr = PolishLetters[cpEcr];
        const auto& latin2 = PolishLetters[cpLatin2];
        // Each set holds the source codes of one table: own for ToEcrTable, the register's for
        // FromEcrTable, CP852's for FromLatin2Table.
        std::set<std::uint8_t> ownSet(own.begin(), own.end()), ecrSet(ecr.begin(), ecr.end()),
            latin2Set(latin2.begin(), latin2.end());
        for (int i = 0; i < PolishLetterCount; ++i) {
            EXPECT_EQ(pages.ToEcrTable[own[i]], ecr[i]);
            EXPECT_EQ(pages.FromEcrTable[ecr[i]], own[i]);
            EXPECT_EQ(pages.FromLatin2Table[latin2[i]], own[i]);
        }
        for (int b = 0; b < 256; ++b) {
            auto c = static_cast<std::uint8_t>(b);
            if (!ownSet.count(c)) {
                EXPECT_EQ(pages.ToEcrTable[c], c) << int(index) << " " << b;
            }
            if (!ecrSet.count(c)) {
                EXPECT_EQ(pages.FromEcrTable[c], c) << int(index) << " " << b;
            }
            if (!latin2Set.count(c)) {
                EXPECT_EQ(pages.FromLatin2Table[c], c) << int(index) << " " << b;
            }
        }
    }
}

TEST(CodeTables, ReselectingReplacesThePreviousStandard)
{
    // Tables that were only written over at the new standard's 19 codes would keep Mazovia's entry
    // for 0x86 and give 0xCD. The last check holds only if the old entries are put back to
    // identity.
    TCodePages pages;
    pages.SelectCodePage('M');
    pages.SelectCodePage('W');
    EXPECT_EQ(pages.ToEcr(0x8F), 0xC9); // W's Ź, not Mazovia's Ą
    EXPECT_EQ(pages.ToEcr(0xA5), 0xC4);
    EXPECT_EQ(pages.ToEcr(0x86), 0x86); // Mazovia's ą is no letter of W
}

// Until a standard is selected all three tables pass every byte through. For FromLatin2Table this
// differs from selecting S, which does translate program texts.
TEST(CodeTables, StartAsIdentity)
{
    TCodePages pages;
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(pages.ToEcrTable[b], b);
        EXPECT_EQ(pages.FromEcrTable[b], b);
        EXPECT_EQ(pages.FromLatin2Table[b], b);
    }
}

TEST(Conversion, WindowsStandardExamples)
{
    TCodePages pages;
    pages.SelectCodePage('W');
    // The first three checks follow one letter, Ą, through its codes: 0xA5 in W, 0xC4 in the
    // register, 0xA4 in CP852.
    EXPECT_EQ(pages.ToEcrChars(TShortStr(Bytes({0xA5}))).Str(), Bytes({0xC4}));
    EXPECT_EQ(pages.FromEcrChars(TShortStr(Bytes({0xC4}))).Str(), Bytes({0xA5}));
    EXPECT_EQ(pages.FromLatin2Chars(TShortStr(Bytes({0xA4}))).Str(), Bytes({0xA5}));
    EXPECT_EQ(pages.ToEcrChars(TShortStr(Bytes({0xB1}))).Str(), Bytes({0xB1})); // ISO's ą passes unchanged
}

TEST(Conversion, CaretBecomesTheRegistersFdUnderEveryStandardButS)
{
    // S is left out because its data is already in the register's codes and passes unchanged,
    // caret included.
    for (char letter : std::string("MDLPVGICKW")) {
        TCodePages pages;
        pages.SelectCodePage(letter);
        // The literal is split because a hex escape takes every hex digit that follows: "\xFDb"
        // would be read as one number too large for a char.
        EXPECT_EQ(pages.ToEcrChars("a^b").Str(), "a\xFD"
                                                 "b")
            << letter;
        EXPECT_EQ(pages
                      .FromEcrChars("a\xFD"
                                    "b")
                      .Str(),
                  "a^b")
            << letter;
    }
}

TEST(Conversion, RegisterStandardPassesDataButConvertsProgramTexts)
{
    TCodePages pages;
    pages.SelectCodePage('S');
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    // The bytes 0x01 to 0xFF, 255 of them; only zero is left out.
    TShortStr high(all.substr(1, 255));
    EXPECT_EQ(pages.ToEcrChars(high), high);
    EXPECT_EQ(pages.FromEcrChars(high), high);
    // "Błąd" in CP852 becomes the register's codes.
    EXPECT_EQ(pages
                  .FromLatin2Chars("B\x88\xA5"
                                   "d")
                  .Str(),
              "B\xD3\xCD"
              "d");
    // The same 0x5E passed unchanged as data in the checks above; only as a program text does it
    // become 0xFD under S.
    EXPECT_EQ(pages.FromLatin2Chars("^").Str(), "\xFD");
}

TEST(Conversion, Latin2StandardLeavesProgramTextsAsTheyAre)
{
    TCodePages pages;
    // Under L the source row and the target row of FromLatin2Table are the same, so each letter
    // has to map to itself.
    pages.SelectCodePage('L');
    std::string all;
    // b + 1 runs from 1 to 255, so zero is left out here too.
    for (int b = 0; b < 255; ++b)
        all += static_cast<char>(b + 1);
    TShortStr text(all);
    EXPECT_EQ(pages.FromLatin2Chars(text), text);
}

TEST(Conversion, KeepsLengthAndLeavesTheArgument)
{
    TCodePages pages;
    pages.SelectCodePage('P');
    // The length is given because the text has a zero byte in it; built from the literal alone,
    // the string would end after the first byte. A conversion that stopped at the zero would fail
    // the length check and leave 0xB1 untranslated.
    TShortStr text(std::string("\xA1\x00\xB1 x", 5));
    TShortStr copy = text;
    TShortStr out = pages.ToEcrChars(text);
    EXPECT_EQ(text, copy);
    EXPECT_EQ(out.Length(), 5u);
    EXPECT_EQ(out.Str(), std::string("\xC4\x00\xCD x", 5));
}

// The same 19 letters in every standard's own codes must read as one and the same text. For S this
// includes 0xFD, which has to come out as the caret.
TEST(ToUtf8, EveryStandardShowsItsPolishLetters)
{
    std::string expected;
    for (const auto& name : LetterNames)
        expected += name;
    for (std::uint8_t index = 0; index < 11; ++index) {
        std::string row(PolishLetters[index].begin(), PolishLetters[index].end());
        EXPECT_EQ(ToUtf8(row, index), expected) << "standard " << int(index);
    }
}

TEST(ToUtf8, OutputIsAlwaysValidUtf8WithOneCharacterPerByte)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    // Goes one past the last standard on purpose: index 11 has no row in the table, yet must still
    // give a character for every byte. The cases further down expect it to read 0xA5 as ą, as
    // CP852 does.
    for (std::uint8_t index = 0; index < 12; ++index) {
        std::vector<char32_t> decoded = DecodeUtf8(ToUtf8(all, index));
        // DecodeUtf8 returns nothing for malformed text, so a size of 256 proves both that the
        // output is valid and that each byte gave one character. It must stop the test here, since
        // the loop below indexes up to 255.
        ASSERT_EQ(decoded.size(), 256u) << "standard " << int(index);
        for (int b = 0; b < 256; ++b) {
            char32_t c = decoded[static_cast<std::size_t>(b)];
            bool controlKept = b == '\t' || b == '\n' || b == '\r';
            EXPECT_FALSE((c < 0x20 && !controlKept) || (c >= 0x7F && c < 0xA0))
                << "standard " << int(index) << " byte " << b << " gives a control character " << int(c);
        }
    }
}

struct TUtf8Case {
    std::uint8_t index;
    std::string bytes;
    std::string expected;
};

class ToUtf8Test : public ::testing::TestWithParam<TUtf8Case> {};

TEST_P(ToUtf8Test, Converts)
{
    EXPECT_EQ(ToUtf8(GetParam().bytes, GetParam().index), GetParam().expected);
}

// The bytes EF BF BD are U+FFFD, expected where a standard has no character for a byte, such as
// 0x81 in Windows or 0xC3 in S. S reads both 0xFD and 0x5E as a caret. The case with a zero byte
// gives its length of 6, as the literal alone would end at the zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToUtf8Test,
    ::testing::Values(
        TUtf8Case{cpWindows, "za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1", "zażółć gęślą jaźń"},
        TUtf8Case{cpIso, "za\xBF\xF3\xB3\xE6 g\xEA\xB6l\xB1 ja\xBC\xF1", "zażółć gęślą jaźń"},
        TUtf8Case{cpLatin2, "za\xBE\xA2\x88\x86 g\xA9\x98l\xA5 ja\xAB\xE4", "zażółć gęślą jaźń"},
        TUtf8Case{cpEcr,
                  "a\xFD"
                  "b",
                  "a^b"},
        TUtf8Case{cpEcr, "^", "^"}, TUtf8Case{cpWindows, "\x80", "€"},
        TUtf8Case{cpWindows, "\x81", "\xEF\xBF\xBD"}, TUtf8Case{cpIso, "\x85", "\xEF\xBF\xBD"},
        TUtf8Case{cpLatin2, "\xB0\xC5", "░┼"}, TUtf8Case{cpMazovia, "\x80", "\xEF\xBF\xBD"},
        TUtf8Case{cpD, "\xA5", "\xEF\xBF\xBD"}, TUtf8Case{cpEcr, "\xC3", "\xEF\xBF\xBD"},
        TUtf8Case{cpMazovia, "\x86", "ą"}, TUtf8Case{cpWindows, "a\tb\r\n", "a\tb\r\n"},
        TUtf8Case{cpWindows, std::string("\x1B[2J\x00\x7F", 6), "␛[2J␀␡"},
        TUtf8Case{cpIso, "\x02x\x03", "␂x␃"}, TUtf8Case{11, "\xA5", "ą"}, TUtf8Case{cpWindows, "", ""}));

// The three full pages against the system's own converter, where it has them.
TEST(ToUtf8, FullPagesAgreeWithIconv)
{
    struct TPage {
        const char* name;
        std::uint8_t index;
    };
    for (TPage page : {TPage{"CP1250", cpWindows}, TPage{"ISO-8859-2", cpIso}, TPage{"CP852", cpLatin2}}) {
        iconv_t cd = iconv_open("UTF-8", page.name);
        // A missing converter counts as a failure, but the remaining pages are still compared.
        if (cd == reinterpret_cast<iconv_t>(-1)) {
            ADD_FAILURE() << "no iconv converter for " << page.name;
            continue;
        }
        for (int b = 0x80; b < 0x100; ++b) {
            char in = static_cast<char>(b);
            char out[8] = {};
            // iconv moves the pointers and lowers the counts it is given, so they are set up
            // afresh for each byte.
            char* inPtr = &in;
            char* outPtr = out;
            std::size_t inLeft = 1, outLeft = sizeof out;
            // A call without input puts the descriptor back in its initial state, so a byte that
            // was refused cannot affect the next one.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            std::size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
            // outPtr has moved past what was written, so the difference is the length; a refused
            // byte gives an empty text.
            std::string reference(out, static_cast<std::size_t>(outPtr - out));
            std::vector<char32_t> refChars = DecodeUtf8(reference);
            // Besides the bytes iconv refuses, those it maps to 0x80 to 0x9F count as undefined,
            // since ToUtf8 gives U+FFFD for them: ISO's 0x85 becomes the control character U+0085
            // in iconv, but the replacement character here.
            bool undefined = r == static_cast<std::size_t>(-1) || refChars.size() != 1 ||
                             (refChars[0] >= 0x80 && refChars[0] < 0xA0);
            std::string expected = undefined ? "\xEF\xBF\xBD" : reference;
            EXPECT_EQ(ToUtf8(std::string(1, in), page.index), expected) << page.name << " byte " << b;
        }
        iconv_close(cd);
    }
}

} // namespace
} // namespace vartoki
