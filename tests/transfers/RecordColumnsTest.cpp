/*
 * Checks how a parameter string with a file number and group letters becomes a list of record
 * columns, and how text lines are cut into those columns and put together again. TableColumns has
 * to fill the vector first, since SplitRecordLine and FitColumn take widths and kinds of value
 * from its entries. The first test makes the whole round trip, and the others cover values and
 * parameters that must be refused.
 */
#include <vartoki/transfers/RecordColumns.h>

#include <gtest/gtest.h>

namespace vartoki {
namespace {

std::string Trim(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return std::string(text);
}

TEST(RecordColumns, ArticlesLineSplitsIntoItsGroupsAndFitsBack)
{
    std::vector<TRecordColumn> columns;
    std::string error;
    ASSERT_TRUE(TableColumns("/XU/T31/AADE/Fa.txt", columns, error)) << error;
    ASSERT_EQ(columns.size(), 3U);
    EXPECT_EQ(columns[0].Group, 'A');
    EXPECT_EQ(columns[1].Group, 'D');
    EXPECT_EQ(columns[2].Group, 'E');
    EXPECT_EQ(ValueKind(columns[0]), TColumnValue::cvCode);
    EXPECT_EQ(ValueKind(columns[1]), TColumnValue::cvNumber);
    EXPECT_EQ(ValueKind(columns[2]), TColumnValue::cvText);

    // The columns are 14, 9 and 16 characters wide, each closed by a comma. Code and price are
    // padded on the left, the name on the right, so FitColumn must restore the padding on the
    // proper side.
    const std::string line = " 5901234000017,     4.20,Chleb zytni     ,";
    std::vector<std::string_view> texts;
    ASSERT_TRUE(SplitRecordLine(line, columns, texts));
    ASSERT_EQ(texts.size(), 3U);
    std::string rebuilt;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        std::string column;
        ASSERT_TRUE(FitColumn(columns[i], Trim(texts[i]), column, error)) << i << " " << error;
        EXPECT_EQ(column, texts[i]);
        rebuilt += column + ",";
    }
    EXPECT_EQ(rebuilt, line);
    EXPECT_FALSE(SplitRecordLine(line.substr(0, line.size() - 1), columns, texts));
    EXPECT_FALSE(SplitRecordLine(" 5901234000017;     4.20,Chleb zytni     ,", columns, texts));
}

TEST(RecordColumns, ValuesThatDoNotFitAreRefusedWithTheReason)
{
    std::vector<TRecordColumn> columns;
    std::string error;
    ASSERT_TRUE(TableColumns("/XD/T31/AADE", columns, error)) << error;
    // The price column has 9 characters and the second value 12; the name has 33 for 16, the code
    // 17 for 14.
    struct TCase {
        std::size_t Column;
        const char* Value;
    } cases[] = {
        {1, "4.2x"},
        {1, "123456789.00"},
        {2, "A name far too long for its field"},
        {0, "59012340000171234"},
    };
    for (const TCase& c : cases) {
        std::string text;
        // Emptied on each pass, so a reason found below was written by this very call.
        error.clear();
        EXPECT_FALSE(FitColumn(columns[c.Column], c.Value, text, error)) << c.Value;
        EXPECT_FALSE(error.empty());
    }
}

TEST(RecordColumns, BlockAndRecordNumbersComeFirstWhereTheLayoutHasThem)
{
    std::vector<TRecordColumn> columns;
    std::string error;
    // File 42 has block digits; without group A its records carry numbers.
    ASSERT_TRUE(TableColumns("/XU/T42/AI", columns, error)) << error;
    ASSERT_GE(columns.size(), 3U);
    EXPECT_EQ(columns[0].Role, TColumnRole::crBlock);
    EXPECT_EQ(columns[1].Role, TColumnRole::crNumber);
    EXPECT_EQ(columns[2].Group, 'I');
    for (const char* bad : {"/XU/T31", "/XU/TC0/AA", "/XU/T07/AA", "/XU/T31/AZZ", "/XU/A", "/XU/T/AA"})
        EXPECT_FALSE(TableColumns(bad, columns, error)) << bad;
}

} // namespace
} // namespace vartoki
