// The last result of an automation object and the methods that read it.

#include <gtest/gtest.h>

#include <vartoki/frontends/jobs/KSVObj.h>

namespace vartoki::testing {
namespace {

TEST(KSVObj, EmptyBeforeTheFirstJob)
{
    TKSVObj obj;
    EXPECT_EQ(obj.LastCode, 0);
    EXPECT_EQ(obj.GetErrorMessage(), "");
    EXPECT_EQ(obj.GetLogInt(1, "WYS"), 0);
    EXPECT_EQ(obj.GetLogInt(1, ""), 0);
}

TEST(KSVObj, GetLogIntReadsTheItemsOfTheLastJob)
{
    TKSVObj obj;
    obj.SetResult({0, "", "WIP=10\r\nWYS=12\r\nX=\r\nBIG=4294967297\r\n"});
    struct TCase {
        std::int32_t n;
        const char* name;
        std::int32_t value;
    } cases[] = {
        {1, "WYS", 12}, {1, "WIP", 10}, {1, "", 10},    // an empty name: the first item
        {2, "WYS", 0},  {0, "WYS", 0},  {-1, "WIP", 0}, // only n = 1 is served
        {1, "W S", 0},  {1, "WYS1", 0}, {1, "WY_S", 0}, // a character outside A-Z a-z
        {1, "NONE", 0}, {1, "wys", 0},                  // no match (case counts)
        {1, "X", 0},                                    // no digits
        {1, "YS", 12},                                  // the first occurrence of NAME=
        {1, "BIG", 1},                                  // 32 bits, wrapping
    };
    for (const TCase& c : cases)
        EXPECT_EQ(obj.GetLogInt(c.n, c.name), c.value) << c.n << " " << c.name;
    EXPECT_EQ(obj.GetLogStr(1, "WYS"), "");
    EXPECT_EQ(obj.SetCallback(), -1);
}

TEST(KSVObj, ResultStandsUntilTheNextJob)
{
    TKSVObj obj;
    obj.SetResult({0x1200, "Brak obowiązkowego parametru /P", "WIP=3\r\n"});
    EXPECT_EQ(obj.LastCode, 0x1200);
    EXPECT_EQ(obj.GetErrorMessage(), "Brak obowiązkowego parametru /P");
    EXPECT_EQ(obj.GetLogInt(1, "WIP"), 3);
    obj.SetResult({0, "", "WIP=3\r\n"}); // a job that ended no operation keeps the items
    EXPECT_EQ(obj.GetErrorMessage(), "");
    EXPECT_EQ(obj.GetLogInt(1, "WIP"), 3);
}

} // namespace
} // namespace vartoki::testing
