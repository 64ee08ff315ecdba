/*
 * Checks the operator actions that FindOperatorAction gives for a result code. The first test
 * walks the table of CodeGlosses, so a code added there without an action fails here. The second
 * pins key words of a few actions.
 */
#include <vartoki/jobstate/OperatorAction.h>

#include <gtest/gtest.h>

#include <regex>

#include <vartoki/jobstate/CodeGloss.h>

namespace vartoki {
namespace {

// Every code the catalogue lists has an action in both languages that names
// nothing the operator cannot change: no parameter letters, no options.
TEST(OperatorAction, EveryCodeHasOneThatAnOperatorCanFollow)
{
    // Matches a slash with a single letter, as in "/P", or an option such as "--x". The word
    // boundary lets "and/or" through, because more letters follow the "o".
    const std::regex letter("/[A-Za-z*?]\\b|--[a-z]");
    for (const TCodeGloss& gloss : CodeGlosses()) {
        const TOperatorAction* action = FindOperatorAction(gloss.Code);
        // Stops the test on a missing action, since the lines below dereference the pointer.
        ASSERT_NE(action, nullptr) << std::hex << gloss.Code;
        EXPECT_FALSE(action->Polish.empty() || action->English.empty()) << std::hex << gloss.Code;
        EXPECT_NE(action->Polish, action->English) << std::hex << gloss.Code;
        for (std::string_view text : {action->Polish, action->English})
            EXPECT_FALSE(std::regex_search(text.begin(), text.end(), letter))
                << std::hex << gloss.Code << ": " << text;
    }
    EXPECT_EQ(FindOperatorAction(0x7777), nullptr);
}

TEST(OperatorAction, TheLineSettingsSendTheOperatorToTheAdministrator)
{
    for (std::uint16_t code : {0x1000, 0x1310, 0x1312, 0x2300})
        EXPECT_NE(FindOperatorAction(code)->English.find("administrator"), std::string_view::npos)
            << std::hex << code;
    EXPECT_NE(FindOperatorAction(0x1110)->English.find("refused line"), std::string_view::npos);
    EXPECT_NE(FindOperatorAction(0x2301)->Polish.find("papier"), std::string_view::npos);
}

} // namespace
} // namespace vartoki
