/*
 * Parses parameter texts and runs CheckLinkParams, CheckModel and CheckJobParams on the resulting
 * job. A check returns false at the first bad parameter and sets its code through the job's
 * errors, which also shows one line; texts with several bad parameters therefore pin the order of
 * the checks. A check also writes to the job: defaults for /B and /E, the port name, plus mode and
 * the model. Those values are tested apart from the refusals, each time with Parse before the
 * check.
 */
#include <gtest/gtest.h>

#include <string>

#include "JobStateFixture.h"
#include <vartoki/formats/Numbers.h>
#include <vartoki/jobstate/Validation.h>

namespace vartoki::testing {
namespace {

// One parameter text and the code its check must set.
struct TCheckCase {
    std::string text;
    std::uint16_t code; // 0: the check passes
};

// Lets GoogleTest print the text of a failing case instead of the raw bytes of the struct. It is
// found by argument-dependent lookup, so it must stay in the namespace of TCheckCase.
void PrintTo(const TCheckCase& c, std::ostream* os)
{
    *os << c.text;
}

// Expect serves one check per test: it resets the error but not the recorded lines, so a second
// refusal in the same test would find two lines.
class ValidationTest : public JobStateFixture {
  protected:
    // Parses the text and runs one check; expects its result and the error it sets.
    void Expect(bool (*check)(TJobContext&), const TCheckCase& c)
    {
        job.Params.Parse(c.text);
        job.Errors().Reset();
        bool passed = check(job);
        EXPECT_EQ(passed, c.code == 0) << c.text;
        EXPECT_EQ(job.ErrorState.Code, c.code) << c.text;
        if (c.code != 0) {
            EXPECT_FALSE(job.ErrorState.StatusCheckAllowed()) << c.text;
            // Must be an ASSERT, because the next line reads the first element.
            ASSERT_EQ(Shown().size(), 1u) << c.text;
            // The first 8 characters are the frame and the code: "-= " (3), four hex digits and a
            // space, as in "-= 1200 ".
            EXPECT_EQ(Shown()[0].substr(0, 8), "-= " + IntToHexStr(c.code, 4).Str() + " ") << c.text;
        } else {
            EXPECT_TRUE(Shown().empty()) << c.text;
        }
    }
};

class LinkParamsTest : public ValidationTest, public ::testing::WithParamInterface<TCheckCase> {};

TEST_P(LinkParamsTest, RefusesTheFirstBadLinkParameter)
{
    Expect(CheckLinkParams, GetParam());
}

// The cases fix the order: a missing /P (1200), a bad /I (1317), a port that does not fit with /I
// (1318), then /B (1310) and /E (1312). "3g8" is refused only beside /I4, while "3F8" passes
// there. Empty values pass, and /X, /Y and /V are not looked at here.
INSTANTIATE_TEST_SUITE_P(Cases, LinkParamsTest,
                         ::testing::Values(TCheckCase{"/XS", 0x1200}, TCheckCase{"/XS/B9600x/Ex", 0x1200},
                                           TCheckCase{"/P1", 0}, TCheckCase{"/P", 0},
                                           TCheckCase{"/P3F8/I4", 0}, TCheckCase{"/P1/I4x", 0x1317},
                                           TCheckCase{"/P3g8/I4", 0x1318}, TCheckCase{"/P3g8/I4x", 0x1317},
                                           TCheckCase{"/P/I", 0}, TCheckCase{"/PCOM3/B19200", 0},
                                           TCheckCase{"/P1/B9600x", 0x1310}, TCheckCase{"/P1/B", 0},
                                           TCheckCase{"/P1/E1a", 0x1312}, TCheckCase{"/P1/Bx/E1a", 0x1310},
                                           TCheckCase{"/P1/E", 0}, TCheckCase{"/P3g8/B1x", 0x1310},
                                           TCheckCase{"/P1/I4/B1x", 0x1310}, TCheckCase{"/P1/Xq/Yx/V1", 0}));

// A default fills in only a parameter that is absent; one given without a value keeps its empty
// value.
TEST_F(ValidationTest, LinkCheckGivesBaudAndRegisterTheirDefaults)
{
    job.Params.Parse("/XS/P1");
    ASSERT_TRUE(CheckLinkParams(job));
    EXPECT_EQ(job.Params.GetValue('B').Str(), "19200");
    EXPECT_EQ(job.Params.GetValue('E').Str(), "1");

    job.Params.Parse("/XS/P1/B/E7");
    ASSERT_TRUE(CheckLinkParams(job));
    EXPECT_TRUE(job.Params.IsSet('B'));
    EXPECT_EQ(job.Params.GetValue('B').Str(), ""); // an empty /B stays empty
    EXPECT_EQ(job.Params.GetValue('E').Str(), "7");
}

// given is the port name the job holds before the check, portName the one it must hold after.
struct TPortCase {
    std::string text;
    std::string given; // port name handed to the job
    std::string portName;
};

class PortNameTest : public ValidationTest, public ::testing::WithParamInterface<TPortCase> {};

TEST_P(PortNameTest, NonNumericPortBecomesTheDeviceName)
{
    const auto& c = GetParam();
    job.PortName = c.given;
    job.Params.Parse(c.text);
    ASSERT_TRUE(CheckLinkParams(job));
    EXPECT_EQ(job.PortName, c.portName);
}

// A plain number such as 3 leaves the name empty, while "3F8" is not all digits and becomes the
// name. A name the job already has, here "sim", wins over /P in both forms.
INSTANTIATE_TEST_SUITE_P(Cases, PortNameTest,
                         ::testing::Values(TPortCase{"/PCOM3", "", "COM3"}, TPortCase{"/P3", "", ""},
                                           TPortCase{"/P3F8/I4", "", "3F8"}, TPortCase{"/P", "", ""},
                                           TPortCase{"/PttyUSB0", "", "ttyUSB0"},
                                           TPortCase{"/PCOM3", "sim", "sim"},
                                           TPortCase{"/P3", "sim", "sim"}));

struct TPlusCase {
    std::string text;
    bool plus;
};

class PlusModeTest : public ValidationTest, public ::testing::WithParamInterface<TPlusCase> {};

TEST_P(PlusModeTest, OnlyAPlusSwitchesItOn)
{
    // Starts from the opposite of the expected mode, so the check must write it in both directions
    // and not only switch it on.
    job.PlusMode = !GetParam().plus;
    job.Params.Parse(GetParam().text);
    ASSERT_TRUE(CheckLinkParams(job));
    EXPECT_EQ(job.PlusMode, GetParam().plus) << GetParam().text;
}

// The value must be a single plus: "++" does not count, trailing blanks do no harm, and /P+ is
// another parameter because case matters.
INSTANTIATE_TEST_SUITE_P(Cases, PlusModeTest,
                         ::testing::Values(TPlusCase{"/P1/p+", true}, TPlusCase{"/P1/p-", false},
                                           TPlusCase{"/P1/px", false}, TPlusCase{"/P1/p", false},
                                           TPlusCase{"/P1", false}, TPlusCase{"/P1/p++", false},
                                           TPlusCase{"/P1/P+", false}, TPlusCase{"/P1/p+  ", true}));

class ModelTest : public ValidationTest, public ::testing::WithParamInterface<TCheckCase> {};

TEST_P(ModelTest, AcceptsOnlyTheEr457)
{
    // Zeros differ from the expected 7 and 2, so those values can only come from the check.
    job.ModelIndex = 0;
    job.ModelVariant = 0;
    Expect(CheckModel, GetParam());
    if (GetParam().code == 0) {
        EXPECT_EQ(job.ModelIndex, 7);
        EXPECT_EQ(job.ModelVariant, 2);
    }
}

// No /V at all is accepted, but an empty one is refused. Blanks after 457 are ignored, blanks
// before it are not.
INSTANTIATE_TEST_SUITE_P(Cases, ModelTest,
                         ::testing::Values(TCheckCase{"/P1", 0}, TCheckCase{"/P1/V457", 0},
                                           TCheckCase{"/P1/V457  ", 0}, TCheckCase{"/P1/V458", 0x1320},
                                           TCheckCase{"/P1/V", 0x1320}, TCheckCase{"/P1/V4570", 0x1320},
                                           TCheckCase{"/P1/V 457", 0x1320}));

class JobParamsTest : public ValidationTest, public ::testing::WithParamInterface<TCheckCase> {};

TEST_P(JobParamsTest, RefusesTheFirstBadJobParameter)
{
    Expect(CheckJobParams, GetParam());
}

// /Y, /W and /r are checked in that order and before the value of /X: "/Xq/r1x" gives 1323, not
// 1301. After /X come /R (1314) and /N (1315). Without /X, /H or /D the job has nothing to do and
// gets 1201; with /H alone, bad /R and /N values pass.
INSTANTIATE_TEST_SUITE_P(
    Cases, JobParamsTest,
    ::testing::Values(TCheckCase{"/XS/P1", 0}, TCheckCase{"/XD/P1", 0}, TCheckCase{"/XF", 0},
                      TCheckCase{"/XJ", 0}, TCheckCase{"/XM", 0}, TCheckCase{"/XO", 0}, TCheckCase{"/XP", 0},
                      TCheckCase{"/XU", 0}, TCheckCase{"/XDU", 0x1301}, TCheckCase{"/Xd", 0x1301},
                      TCheckCase{"/X", 0x1301}, TCheckCase{"/X D", 0x1301}, TCheckCase{"/XA", 0x1301},
                      TCheckCase{"/P1", 0x1201}, TCheckCase{"/P1/H", 0}, TCheckCase{"/P1/D123", 0},
                      TCheckCase{"/P1/H/R;;/Nx", 0}, TCheckCase{"/P1/Yx/H", 0x1321},
                      TCheckCase{"/XS/Y1x", 0x1321}, TCheckCase{"/XS/W1x", 0x1322},
                      TCheckCase{"/XS/r1x", 0x1323}, TCheckCase{"/XS/Y1x/W1x/r1x", 0x1321},
                      TCheckCase{"/XS/W1x/r1x", 0x1322}, TCheckCase{"/Xq/r1x", 0x1323},
                      TCheckCase{"/r1/Xq", 0x1301}, TCheckCase{"/XS/Y/W/r", 0},
                      TCheckCase{"/XS/Y10/W3/r1000", 0}, TCheckCase{"/XS/R1-5,A", 0},
                      TCheckCase{"/XS/R1;5", 0x1314}, TCheckCase{"/XS/Ra", 0x1314}, TCheckCase{"/XS/R", 0},
                      TCheckCase{"/XS/N12", 0}, TCheckCase{"/XS/N1x", 0x1315}, TCheckCase{"/XS/N", 0},
                      TCheckCase{"/XS/R;/N1x", 0x1314}, TCheckCase{"/XDU/R;", 0x1301}));

TEST_F(ValidationTest, RefusalsShowNoLineInQuietMode)
{
    // Only the line is held back: the check must still fail and leave its code.
    job.QuietMode = true;
    job.Params.Parse("/XS");
    EXPECT_FALSE(CheckLinkParams(job));
    EXPECT_EQ(job.ErrorState.Code, 0x1200);
    EXPECT_TRUE(Shown().empty());
}

TEST_F(ValidationTest, MissingPortShowsItsMessage)
{
    job.Params.Parse("/XS");
    EXPECT_FALSE(CheckLinkParams(job));
    EXPECT_EQ(Shown(), std::vector<std::string>{"-= 1200 Brak obowi\xB9zkowego parametru /P =-"});
    // The default for /B comes after the port check, so an unset B shows that the check returned
    // at once.
    EXPECT_FALSE(job.Params.IsSet('B')); // nothing after the refusal is looked at
}

} // namespace
} // namespace vartoki::testing
