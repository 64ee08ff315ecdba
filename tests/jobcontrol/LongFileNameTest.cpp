// File names longer than a value holds are refused, never cut to another name.

#include <gtest/gtest.h>

#include <filesystem>

#include "support/SimHarness.h"

namespace vartoki::testing {
namespace {

// The line as the job shows it in its default standard W (Windows-1250).
std::string TooLongLine(char letter)
{
    return std::string("Nazwa pliku w /") + letter +
           " jest d\xB3u\xBFsza ni\xBF 255 znak\xF3w - podaj kr\xF3tsz\xB9";
}

TEST(LongFileName, FAndLOver255AreRefusedOtherLettersAreCut)
{
    const std::string name255(255, 'n');
    const std::string name256 = std::string(255, 'n') + "x";
    struct TCase {
        std::string params;
        std::int32_t code;
        char refused; // the letter named in the line; 0: no line
    } cases[] = {
        {"/XU/P1/T31/AADE/F" + name256, 0x1100, 'F'},
        {"/XS/P1/l" + name256, 0x1100, 'l'},
        {"/XS/P1/Q/F" + name256, 0x1100, 0},        // quiet: the code alone
        {"/XS/P1/F" + name255, 0, 0},               // fits
        {"/XS/P1/K" + std::string(300, 'A'), 0, 0}, // other letters keep their cut
    };
    for (const TCase& c : cases) {
        TSimJobResult r = RunSimJob(c.params, "number=1");
        EXPECT_EQ(r.Code, c.code) << c.params.substr(0, 20);
        if (c.refused) {
            EXPECT_TRUE(r.HasLine(TooLongLine(c.refused))) << c.params.substr(0, 20);
        }
        if (c.code) {
            EXPECT_TRUE(r.Transcript.empty()) << "refused before the port is opened";
        }
    }
    EXPECT_FALSE(std::filesystem::exists(name255)) << "no file of the cut name";
}

} // namespace
} // namespace vartoki::testing
