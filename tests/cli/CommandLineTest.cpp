/*
 * Checks how the command-line program turns its arguments into a job or another action, and the
 * texts it explains things with. ParseCommandLine sorts the arguments into an action, options and
 * one parameter text, or fails with a message. WithPortItem then fits the --port option into that
 * text, and TParam reads the result. The explain functions work on codes and parameter texts
 * alone, so no job is run and no port is opened here.
 */
#include "frontends/cli/CommandLine.h"
#include "frontends/cli/Explain.h"
#include "frontends/cli/ParamsExplain.h"
#include <vartoki/jobcontrol/PortItem.h>
#include <vartoki/jobstate/Param.h>

#include <gtest/gtest.h>

namespace vartoki {
namespace {

TEST(CommandLine, TakesPortTitleJsonAndParams)
{
    TCommandLine line;
    std::string error;
    // Everything after the lone -- is taken as parameter text. The title is one argument although
    // it holds a blank, as the shell would pass it.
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
    // One empty argument is a parameter text; no argument at all is the "missing" error tested
    // below.
    ASSERT_TRUE(ParseCommandLine({""}, line, error));
    EXPECT_EQ(line.Params, "");
}

TEST(CommandLine, ParamsAfterDoubleDashMayLookLikeOptions)
{
    // Without the -- in front, the first two would act as switches and the lone dash would be
    // refused.
    for (const char* params : {"--json", "-h", "-"}) {
        TCommandLine line;
        std::string error;
        ASSERT_TRUE(ParseCommandLine({"--", params}, line, error)) << params;
        EXPECT_EQ(line.Params, params);
        EXPECT_EQ(line.Action, TCommandLine::TAction::RunJob);
        EXPECT_FALSE(line.Json);
    }
}

TEST(CommandLine, OptionsMayFollowTheParams)
{
    TCommandLine line;
    std::string error;
    ASSERT_TRUE(ParseCommandLine({"/XS/P1", "--json", "--port=sim"}, line, error)) << error;
    EXPECT_EQ(line.Params, "/XS/P1");
    EXPECT_TRUE(line.Json);
    EXPECT_EQ(line.Port, "sim");
}

TEST(CommandLine, ShortAndLongHelpAndVersion)
{
    // Help and version decide the action even beside a parameter text, whether they stand before
    // or after it.
    const std::pair<std::vector<std::string>, TCommandLine::TAction> cases[] = {
        {{"-h"}, TCommandLine::TAction::Help},
        {{"--help"}, TCommandLine::TAction::Help},
        {{"/XS/P1", "-h"}, TCommandLine::TAction::Help},
        {{"-V"}, TCommandLine::TAction::Version},
        {{"--version"}, TCommandLine::TAction::Version},
        {{"--json", "-V", "/XS/P1"}, TCommandLine::TAction::Version},
        {{"--list-ports"}, TCommandLine::TAction::ListPorts},
    };
    for (const auto& [args, action] : cases) {
        TCommandLine line;
        std::string error;
        ASSERT_TRUE(ParseCommandLine(args, line, error)) << ::testing::PrintToString(args) << error;
        EXPECT_EQ(line.Action, action) << ::testing::PrintToString(args);
    }
}

TEST(CommandLine, UsageErrorsGiveAHint)
{
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{}, "missing"},                                   // no parameter text
        {{"/XS", "/P1"}, "one argument"},                  // split parameter text
        {{"--port"}, "--port needs a value"},              // option without its value
        {{"/XS/P1", "--title"}, "--title needs a value"},  // the same at the end
        {{"--bogus", "/XS/P1"}, "unknown option --bogus"}, // unknown option
        {{"--bogus=1", "/XS/P1"}, "unknown option --bogus"},
        {{"-x", "/XS/P1"}, "unknown option -x"},        // unknown short option
        {{"-v"}, "unknown option -v"},                  // letters are case-sensitive
        {{"-/XS/P1"}, "unknown option -/"},             // a parameter text with a dash
        {{"-"}, "unknown option -"},                    // a lone dash is no parameter text
        {{"/XS/P1", "-"}, "unknown option -"},          // nor as a second argument
        {{"--list-ports", "/XS"}, "no parameter text"}, // listing takes no job
        {{"--trace=", "/XS/P1"}, "file name"},          // trace without a file
        {{"--port=", "/XS/P1"}, "port name"},           // an empty port does not fall back to /P
        {{"--port", "", "/XS/P1"}, "port name"},
    };
    for (const auto& [args, expected] : cases) {
        TCommandLine line;
        std::string error;
        EXPECT_FALSE(ParseCommandLine(args, line, error)) << ::testing::PrintToString(args);
        // A part of the message is enough, so the wording around it may change without touching
        // the cases.
        EXPECT_NE(error.find(expected), std::string::npos) << ::testing::PrintToString(args) << ": " << error;
    }
}

TEST(CommandLine, PortSuppliesAMissingPortItem)
{
    // The port's name never enters the text; a bare /P is added to mark that a port is given. A
    // slash at the end is used up, so /XS/ becomes /XS/P and not /XS//P, while blanks at the end
    // are kept and the item follows them.
    struct TCase {
        const char* Params;
        const char* Port;
        const char* Run;
    } cases[] = {
        {"/XS", "sim", "/XS/P"},
        {"/XS/", "sim", "/XS/P"},
        {"/XU/T12/Fa.txt  ", "ttyUSB0", "/XU/T12/Fa.txt  /P"},
        {"/XS/P2", "sim", "/XS/P2"},   // the text's /P stays
        {"/XS/p+", "sim", "/XS/p+/P"}, // letters are case-sensitive
        {"", "sim", ""},               // no items: the banner only
        {"/?", "sim", "/?/P"},
        {"/XS", "", "/XS"}, // no --port: 1200 as before
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(WithPortItem(c.Params, c.Port), c.Run) << c.Params;
        TParam parsed;
        parsed.Parse(WithPortItem(c.Params, c.Port));
        // Reads the text back with the job's own parser: a port given with a text that is not
        // empty must leave P set, whether the item was added or already there. The two cases left
        // out add nothing.
        if (*c.Port != '\0' && *c.Params != '\0') {
            EXPECT_TRUE(parsed.IsSet('P')) << c.Params;
        }
    }
}

TEST(CommandLine, ExplainTakesACode)
{
    TCommandLine line;
    std::string error;
    ASSERT_TRUE(ParseCommandLine({"--explain", "1100"}, line, error)) << error;
    EXPECT_EQ(line.Action, TCommandLine::TAction::Explain);
    // The code is kept as typed; ParseResultCode turns it into a number later.
    EXPECT_EQ(line.ExplainCode, "1100");
    TCommandLine other;
    EXPECT_FALSE(ParseCommandLine({"--explain", "1100", "/XS"}, other, error));
    EXPECT_FALSE(ParseCommandLine({"--explain"}, other, error));
    // Codes are hexadecimal with or without the prefix, so 1100 means 0x1100 and not decimal 1100,
    // which would be 0x044C.
    for (const char* text : {"1100", "0x1100", "0X1100", "1100"})
        EXPECT_EQ(ParseResultCode(text), std::optional<std::uint16_t>(0x1100)) << text;
    EXPECT_EQ(ParseResultCode("e001"), std::optional<std::uint16_t>(0xE001));
    // A leading zero may be left off.
    EXPECT_EQ(ParseResultCode("702"), std::optional<std::uint16_t>(0x0702));
    // 11000 is all hex digits, but 0x11000 is 69632 and does not fit in 16 bits, so it must be
    // refused and not cut to 0x1000.
    for (const char* bad : {"", "0x", "11000", "g1", "-1", "11 0"})
        EXPECT_EQ(ParseResultCode(bad), std::nullopt) << bad;
}

TEST(CommandLine, ExplainGivesMessageMeaningAndAction)
{
    bool known = false;
    EXPECT_EQ(ExplainText(0x1200, known), "1200 Brak obowiązkowego parametru /P\n"
                                          "English: Required parameter /P is missing\n"
                                          "What to do: Give the port with /P (or --port).\n");
    EXPECT_TRUE(known);
    // Searching backwards from position 0 can match only at the start, so this tests how the text
    // begins and leaves the rest open. The flag is still true from the call above and must be set
    // back to false.
    EXPECT_EQ(ExplainText(0x1152, known).rfind("1152 Nieznany błąd\nEnglish: unknown code", 0), 0u);
    EXPECT_FALSE(known);
}

TEST(CommandLine, HelpListsEveryParameterLetter)
{
    std::string help = HelpText();
    // The two blanks on each side match a letter's own entry in the list and not a mention inside
    // an example such as /XS/P1. Case counts: /L and /l are separate entries.
    for (const char* letter : {"/X", "/P", "/I", "/B", "/E", "/Q", "/L", "/l", "/V", "/D", "/K", "/H",
                               "/Y", "/W", "/U", "/*", "/?", "/T", "/F", "/M", "/A", "/R", "/N", "/r",
                               "/C", "/J", "/G", "/S", "/d", "/Z", "/o", "/p", "/8", "/2"})
        EXPECT_NE(help.find(std::string("  ") + letter + "  "), std::string::npos) << letter;
}

TEST(CommandLine, ExplainParamsNamesEveryField)
{
    TCommandLine line;
    std::string error;
    // The argument after the switch is the text to explain, and a second one is refused, as with a
    // job.
    ASSERT_TRUE(ParseCommandLine({"--explain-params", "/XU/T31/AADE/Fa.txt"}, line, error)) << error;
    EXPECT_EQ(line.Action, TCommandLine::TAction::ExplainParams);
    EXPECT_EQ(line.Params, "/XU/T31/AADE/Fa.txt");
    TCommandLine other;
    EXPECT_FALSE(ParseCommandLine({"--explain-params", "/XS", "/XU"}, other, error));

    // Known tells whether the text names an operation. An item the operation does not take is
    // reported as ignored, yet /XS/q7 stays known; /X D/P1 has no operation, but its /P1 must
    // still be mentioned.
    struct TCase {
        const char* Params;
        bool Known;
        std::vector<std::string> Lines; // each must appear
    } cases[] = {
        {"/XU/P1/T31/AADE/Fa.txt",
         true,
         {"table-read: Odczyt tabeli · table read (/XU)",
          "table: Plik kasy · register file = Artykuły według kodu · articles by code",
          "groups: Grupy pól · field groups = A kod · code, D cena · price, E nazwa · name", "port: Port"}},
        {"/XD/Tc0/Fram.txt", true, {"ram-send:", "area: Obszar RAM · RAM area"}},
        {"/XS/q7", true, {"status:", "/q7 ignored: the operation takes no /q"}},
        {"/XF/S/LP",
         true,
         {"group-sizes: Rozmiary grup",
          "code-page: Standard polskich liter · Polish-letter standard = ISO 8859-2\n"}},
        {"/X D/P1", false, {"no operation", "/P1"}},
    };
    for (const TCase& c : cases) {
        // Starts as the opposite of the expected answer, so the check fails if the function leaves
        // it unset.
        bool known = !c.Known;
        std::string text = ExplainParamsText(c.Params, known);
        EXPECT_EQ(known, c.Known) << c.Params;
        // The pieces may stand anywhere in the text. The one that ends in a line break also proves
        // that nothing follows the value on its line.
        for (const std::string& want : c.Lines)
            EXPECT_NE(text.find(want), std::string::npos) << c.Params << "\n" << text << want;
    }
}

} // namespace
} // namespace vartoki
