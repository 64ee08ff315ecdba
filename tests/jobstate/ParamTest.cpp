/*
 * Tests the parser for slash parameters, where a slash is followed by a one-character letter and
 * its value. Parse records where each value starts and how long it is, and the lookups by letter
 * read from those records and the kept text. SetDefault adds a value to an already parsed text,
 * and CheckParam tests a value's length and characters. Much of the file is tables of cases run
 * through one test body each.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <vartoki/jobstate/Param.h>

namespace vartoki {
namespace {

// One letter after parsing: its value, or nullopt when absent.
struct TExpect {
    char letter;
    // An empty string means the letter is present without a value, which IsSet tells apart from an
    // absent one although GetValue returns "" for both.
    std::optional<std::string> value;
};

// One text to parse with the results expected for selected letters; letters left out of the list
// are not checked.
struct TParseCase {
    // Becomes the suffix of the test's name, so it must be unique and made of letters and digits.
    std::string name;
    std::string text;
    // Counts parameters as written, not distinct letters: "/P1/P2" gives 2.
    std::int32_t count;
    std::vector<TExpect> letters;
};

class ParseTest : public ::testing::TestWithParam<TParseCase> {};

// Runs each letter through both forms of GetValue, as well as IsSet and IsEmpty, so that they
// cannot disagree.
TEST_P(ParseTest, GivesTheLettersAndTheirValues)
{
    const auto& c = GetParam();
    TParam params;
    params.Parse(c.text);
    EXPECT_EQ(params.Count, c.count);
    EXPECT_EQ(params.HasParams(), c.count != 0);
    EXPECT_EQ(params.Text, c.text);
    for (const auto& e : c.letters) {
        EXPECT_EQ(params.IsSet(e.letter), e.value.has_value()) << "letter " << e.letter;
        // An absent letter is expected to read as an empty value.
        std::string value = e.value.value_or("");
        EXPECT_EQ(params.GetValue(e.letter).Str(), value) << "letter " << e.letter;
        EXPECT_EQ(params.IsEmpty(e.letter), value.empty()) << "letter " << e.letter;
        // Filled beforehand to show that the output form overwrites its argument even for an
        // absent letter.
        TShortStr out("stale");
        params.GetValue(e.letter, out);
        EXPECT_EQ(out.Str(), value) << "letter " << e.letter;
    }
}

// Two different halves show which end is kept: a cut at 255 leaves 150 a's and 105 b's.
const std::string Long300 = std::string(150, 'a') + std::string(150, 'b');

// A letter is whatever follows a slash, even another slash: "//XD" sets '/' to "XD" and leaves X
// absent. A last slash with nothing after it adds no parameter. Trailing blanks are dropped but
// leading and inner ones stay, so "/X D" has the value " D". When a letter repeats, the later
// value wins, even an empty one.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseTest,
    ::testing::Values(
        TParseCase{"Empty", "", 0, {{'X', std::nullopt}}},
        TParseCase{"Plain", "/XD/P1", 2, {{'X', "D"}, {'P', "1"}, {'B', std::nullopt}}},
        TParseCase{"BlankAfterLetterBelongsToValue", "/X D/P1", 2, {{'X', " D"}, {'P', "1"}}},
        TParseCase{"TrailingBlanksDropped", "/XD   /P1   ", 2, {{'X', "D"}, {'P', "1"}}},
        TParseCase{"BlanksInsideKept", "/Kab cd  /X", 2, {{'K', "ab cd"}, {'X', ""}}},
        TParseCase{"BlanksOnlyValueIsEmpty", "/H   /XS", 2, {{'H', ""}, {'X', "S"}}},
        TParseCase{"FinalSlashAddsNothing", "/XD/", 1, {{'X', "D"}}},
        TParseCase{"FinalLetterIsEmpty", "/XD/H", 2, {{'X', "D"}, {'H', ""}}},
        TParseCase{"LaterValueWins", "/P1/P2", 2, {{'P', "2"}}},
        TParseCase{"LaterEmptyValueWins", "/P1/P", 2, {{'P', ""}}},
        TParseCase{
            "LongValueCutAt255", "/F" + Long300 + "/XU", 2, {{'F', Long300.substr(0, 255)}, {'X', "U"}}},
        TParseCase{"TextBeforeFirstSlashIgnored", "abc /XD", 1, {{'X', "D"}, {'a', std::nullopt}}},
        TParseCase{"CaseSensitive", "/p+/P1/l/Lw", 4, {{'p', "+"}, {'P', "1"}, {'l', ""}, {'L', "w"}}},
        TParseCase{"DigitsAndSignsAreLetters", "/8/2/?/*", 4, {{'8', ""}, {'2', ""}, {'?', ""}, {'*', ""}}},
        TParseCase{"DoubleSlashMakesTheSlashALetter", "//XD", 1, {{'/', "XD"}, {'X', std::nullopt}}},
        TParseCase{"BlankLetter", "/  ", 1, {{' ', ""}}},
        TParseCase{"HighByteLetter",
                   "/\xFF"
                   "ab",
                   1,
                   {{'\xFF', "ab"}}},
        TParseCase{"SlashOnly", "/", 0, {{'/', std::nullopt}}},
        TParseCase{"NoSlashAtAll", "XD P1", 0, {{'X', std::nullopt}}}),
    [](const auto& info) { return info.param.name; });

// The cut shortens only the recorded length; parsing goes on after the full value.
TEST(Param, LongValueLengthIsLimited)
{
    TParam params;
    params.Parse("/F" + Long300 + "/XU");
    EXPECT_EQ(params.ValueLen['F'], 255);
    // Positions count from one: the slash is 1, F is 2 and the value begins at 3.
    EXPECT_EQ(params.ValueStart['F'], 3);
    // The value of F fills 3 to 302, the next slash is 303, X is 304, and its value starts at 305.
    EXPECT_EQ(params.ValueStart['X'], 3 + 300 + 2);
}

TEST(Param, ClearForgetsEverything)
{
    TParam params;
    params.Parse("/XD/P1");
    params.Clear();
    EXPECT_FALSE(params.HasParams());
    EXPECT_FALSE(params.IsSet('X'));
    EXPECT_TRUE(params.Text.empty());
    EXPECT_EQ(params.GetValue('X').Str(), "");
}

// Letters from the first text must not survive, and the count starts again.
TEST(Param, ParseReplacesTheEarlierText)
{
    TParam params;
    params.Parse("/XD/P1/B9600");
    params.Parse("/XS");
    EXPECT_EQ(params.Count, 1);
    EXPECT_FALSE(params.IsSet('P'));
    EXPECT_FALSE(params.IsSet('B'));
}

// The value goes onto the end of the text without a slash or letter, and only the records for B
// point to it.
TEST(Param, SetDefaultAppendsTheValue)
{
    TParam params;
    params.Parse("/XS/P1");
    params.SetDefault('B', "19200");
    EXPECT_TRUE(params.IsSet('B'));
    EXPECT_EQ(params.GetValue('B').Str(), "19200");
    EXPECT_EQ(params.Count, 3);
    // P still has length 1, so it reads "1" although "19200" now follows directly. Parsing this
    // text again would give P the value "119200" and lose B.
    EXPECT_EQ(params.Text, "/XS/P119200");
    EXPECT_EQ(params.GetValue('P').Str(), "1"); // earlier values keep their place

    // An empty default still marks the letter as present and counts as a parameter.
    params.SetDefault('U', "");
    EXPECT_TRUE(params.IsSet('U'));
    EXPECT_TRUE(params.IsEmpty('U'));
    EXPECT_EQ(params.Count, 4);
}

TEST(Param, SetDefaultOnAnEmptyParameterTextMakesItHaveParams)
{
    TParam params;
    params.Parse("");
    params.SetDefault('L', "W");
    EXPECT_TRUE(params.HasParams());
    EXPECT_EQ(params.GetValue('L').Str(), "W");
}

// The new value takes over for R, while X keeps reading its own place in the text.
TEST(Param, SetDefaultReplacesAParsedValue)
{
    TParam params;
    params.Parse("/R5/XJ");
    params.SetDefault('R', "0");
    EXPECT_EQ(params.GetValue('R').Str(), "0");
    EXPECT_EQ(params.GetValue('X').Str(), "J");
}

// A text to parse and the arguments for one CheckParam call.
struct TCheckCase {
    std::string text;
    char letter;
    // The exact number of characters required; 0 accepts any length, including an empty value.
    std::size_t length;
    std::string_view set;
    bool expected;
};

class CheckParamTest : public ::testing::TestWithParam<TCheckCase> {};

TEST_P(CheckParamTest, TestsPresenceLengthAndSet)
{
    const auto& c = GetParam();
    TParam params;
    params.Parse(c.text);
    EXPECT_EQ(params.CheckParam(c.letter, c.length, c.set), c.expected) << c.text << " letter " << c.letter;
}

// "/B" passes with length 0 because an empty value has no wrong character, while "/X" fails with
// length 1. An absent letter fails even with length 0. The sets are case-sensitive, so "/P3f8" is
// refused, and a leading blank counts as a character, so "/X D" is too long.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckParamTest,
    ::testing::Values(
        TCheckCase{"/B", 'B', 0, DecDigits, true}, TCheckCase{"/B19a00", 'B', 0, DecDigits, false},
        TCheckCase{"/B19200", 'B', 0, DecDigits, true}, TCheckCase{"/P1", 'B', 0, DecDigits, false},
        TCheckCase{"/XDU", 'X', 1, OpLetters, false}, TCheckCase{"/XD", 'X', 1, OpLetters, true},
        TCheckCase{"/X", 'X', 1, OpLetters, false}, TCheckCase{"/Xd", 'X', 1, OpLetters, false},
        TCheckCase{"/XA", 'X', 1, OpLetters, false}, TCheckCase{"/X D", 'X', 1, OpLetters, false},
        TCheckCase{"/P3F8", 'P', 0, HexDigits, true}, TCheckCase{"/P3f8", 'P', 0, HexDigits, false},
        TCheckCase{"/P3G8", 'P', 0, HexDigits, false}, TCheckCase{"/R1,2-AF", 'R', 0, RangeChars, true},
        TCheckCase{"/R1;2", 'R', 0, RangeChars, false}, TCheckCase{"/R1 2", 'R', 0, RangeChars, false},
        TCheckCase{"/V457", 'V', 3, DecDigits, true}, TCheckCase{"/V4570", 'V', 3, DecDigits, false}));

// The order matters too, since these are compared as strings; a reordered set would fail here.
TEST(CharacterSets, AreExactlyTheListedCharacters)
{
    EXPECT_EQ(DecDigits, "0123456789");
    EXPECT_EQ(HexDigits, "0123456789ABCDEF");
    EXPECT_EQ(OpLetters, "DFJMOPSU");
    EXPECT_EQ(RangeChars, ",-0123456789ABCDEF");
}

} // namespace
} // namespace vartoki
