#include "frontends/cli/CommandLine.h"

#include <gtest/gtest.h>

namespace vartoki {
namespace {

TEST(CommandLine, TakesPortTitleJsonAndParams)
{
    TCommandLine line;
    std::string error;
    ASSERT_TRUE(
        ParseCommandLine({"--port", "sim:nodsr", "--title=Kasa 1", "--json", "--", "/XS/P1"}, line, error));
    EXPECT_EQ(line.Action, TCommandLine::TAction::RunJob);
    EXPECT_EQ(line.Port, "sim:nodsr");
    EXPECT_EQ(line.Title.value_or(""), "Kasa 1");
    EXPECT_TRUE(line.Json);
    EXPECT_EQ(line.Params, "/XS/P1");
}

TEST(CommandLine, EmptyParamsAreAJob)
{
    TCommandLine line;
    std::string error;
    ASSERT_TRUE(ParseCommandLine({""}, line, error));
    EXPECT_EQ(line.Params, "");
}

TEST(CommandLine, ParamsAfterDoubleDashMayLookLikeOptions)
{
    TCommandLine line;
    std::string error;
    ASSERT_TRUE(ParseCommandLine({"--", "--json"}, line, error));
    EXPECT_EQ(line.Params, "--json");
    EXPECT_FALSE(line.Json);
}

TEST(CommandLine, UsageErrorsGiveAHint)
{
    const std::vector<std::vector<std::string>> cases = {
        {},                      // no parameter text
        {"/XS", "/P1"},          // split parameter text
        {"--port"},              // option without its value
        {"--bogus", "/XS/P1"},   // unknown option
        {"--list-ports", "/XS"}, // listing takes no job
        {"--trace=", "/XS/P1"},  // trace without a file
    };
    for (const auto& args : cases) {
        TCommandLine line;
        std::string error;
        EXPECT_FALSE(ParseCommandLine(args, line, error)) << ::testing::PrintToString(args);
        EXPECT_FALSE(error.empty());
    }
}

TEST(CommandLine, HelpListsEveryParameterLetter)
{
    std::string help = HelpText();
    for (const char* letter : {"/X", "/P", "/I", "/B", "/E", "/Q", "/L", "/l", "/V", "/D", "/K", "/H",
                               "/Y", "/W", "/U", "/*", "/?", "/T", "/F", "/M", "/A", "/R", "/N", "/r",
                               "/C", "/J", "/G", "/S", "/d", "/Z", "/o", "/p", "/8", "/2"})
        EXPECT_NE(help.find(std::string("  ") + letter + "  "), std::string::npos) << letter;
}

} // namespace
} // namespace vartoki
