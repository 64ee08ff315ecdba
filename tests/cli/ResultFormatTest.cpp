/*
 * Pins the two forms in which a job's result is printed, a plain line and a JSON object, down to
 * the last blank. The object is built from the code, the message and a text of NAME=number lines;
 * the splitting of that text and the escaping of strings are also tested on their own.
 */
#include "frontends/cli/ResultFormat.h"

#include <gtest/gtest.h>

namespace vartoki {
namespace {

TEST(ResultFormat, LineHasFourHexDigitsAndTheMessage)
{
    // An empty message leaves no blank behind the digits.
    EXPECT_EQ(ResultLine(0, ""), "0000");
    EXPECT_EQ(ResultLine(0x1200, "Brak obowiązkowego parametru /P"), "1200 Brak obowiązkowego parametru /P");
    EXPECT_EQ(ResultLine(0x0101, "ECR: Błąd polecenia"), "0101 ECR: Błąd polecenia");
    // A negative code is printed in decimal, not as four hex digits.
    EXPECT_EQ(ResultLine(-1, "x"), "-1 x");
}

TEST(ResultFormat, JsonCarriesCodeHexMessageAndItems)
{
    // The code appears as the number 4896 and again as the string 1320, since JSON has no hex
    // numbers.
    EXPECT_EQ(ResultJson(0x1320, "Nieprawidłowy \"V\"", ""),
              "{\"code\": 4896, \"hex\": \"1320\", \"message\": \"Nieprawidłowy \\\"V\\\"\", \"items\": {}}");
    EXPECT_EQ(ResultJson(0, "", "WIP=10\r\nWYS=10\r\n"),
              "{\"code\": 0, \"hex\": \"0000\", \"message\": \"\", \"items\": {\"WIP\": 10, \"WYS\": 10}}");
    // The number of a refused data file line, when there is one.
    EXPECT_EQ(ResultJson(0x1110, "Nieprawidłowe dane", "WIP=0\r\nWYS=0\r\n", 17),
              "{\"code\": 4368, \"hex\": \"1110\", \"message\": \"Nieprawidłowe dane\", \"line\": 17, "
              "\"items\": {\"WIP\": 0, \"WYS\": 0}}");
    EXPECT_EQ(ResultJson(0, "", "", 0), "{\"code\": 0, \"hex\": \"0000\", \"message\": \"\", \"items\": {}}");
    // The lines that explain the failure.
    EXPECT_EQ(ResultJson(0x1100, "Błąd", "", 0, {"Błąd(2) otwarcia pliku a\\b.txt. No such file", "x"}),
              "{\"code\": 4352, \"hex\": \"1100\", \"message\": \"Błąd\", "
              "\"details\": [\"Błąd(2) otwarcia pliku a\\\\b.txt. No such file\", \"x\"], \"items\": {}}");
}

TEST(ResultFormat, ItemsSkipWhatIsNoNumber)
{
    // Dropped are the line without an equals sign, the value x and the line without a name; the
    // last line counts even without CR LF.
    auto items = ResultItems("A=1\r\nbroken\r\nB=x\r\n=5\r\nC=-7\r\nD=12");
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0], (std::pair<std::string, std::int64_t>("A", 1)));
    EXPECT_EQ(items[1], (std::pair<std::string, std::int64_t>("C", -7)));
    EXPECT_EQ(items[2], (std::pair<std::string, std::int64_t>("D", 12)));
}

TEST(ResultFormat, JsonEscapesControlCharacters)
{
    EXPECT_EQ(JsonString("a\tb\x01\\"), "\"a\\tb\\u0001\\\\\"");
}

} // namespace
} // namespace vartoki
