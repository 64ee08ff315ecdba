/*
 * Drives the job's error state from both sides: the tests write through the IJobErrors interface
 * and read the outcome from job.ErrorState and from the lines the recording display took. Setting
 * a code stores it together with a flag for the status check and shows one line, encoded in the
 * job's selected standard, unless the code is 0 or quiet mode is on. The expected strings are
 * therefore raw bytes, with hex escapes for the Polish letters. A literal is split after an escape
 * where the next letter, such as c or d, would be read as one more hex digit.
 */
#include <gtest/gtest.h>

#include <string>

#include "JobStateFixture.h"
#include <vartoki/jobstate/ErrorState.h>

namespace vartoki::testing {
namespace {

// Both members are references into the fixture's job, which is built first as part of the base
// class, so a change made through errors shows in state at once.
class ErrorStateTest : public JobStateFixture {
  protected:
    IJobErrors& errors = job.Errors();
    const TErrorState& state = job.ErrorState;
};

TEST_F(ErrorStateTest, ResetClearsTheCodeAndAllowsTheStatusCheck)
{
    // Starts from a set code and a refused status check, so the assertions below would fail if
    // Reset left either as it was.
    errors.SetError(0x1000, false);
    errors.Reset();
    EXPECT_EQ(state.Code, 0);
    EXPECT_FALSE(state.HasError());
    EXPECT_TRUE(state.StatusCheckAllowed());
}

// One code shown under one standard; line holds the whole expected output as bytes of that
// standard, frame included.
struct TLineCase {
    std::uint16_t code;
    char standard;
    std::string line;
};

class ErrorLineTest : public ErrorStateTest, public ::testing::WithParamInterface<TLineCase> {};

TEST_P(ErrorLineTest, ShowsCodeAndMessageInTheJobsStandard)
{
    const auto& c = GetParam();
    job.CodePages.SelectCodePage(c.standard);
    errors.SetError(c.code, false);
    EXPECT_EQ(state.Code, c.code);
    EXPECT_EQ(Shown(), std::vector<std::string>{c.line});
}

// The four 0x1200 cases differ in one byte only, the letter after "obowi": B9, A5, B1 or CD by
// standard. Codes without a message of their own, such as 0x1234, share one text but still show
// their number, in upper case and padded to four digits: 0x000A gives 000A.
INSTANTIATE_TEST_SUITE_P(
    Codes, ErrorLineTest,
    ::testing::Values(
        TLineCase{0x0701, 'W',
                  "-= 0701 ECR: Kasa posiada dane w licznikach (wymaga wykonania raportu fiskalnego) =-"},
        TLineCase{0x0101, 'W',
                  "-= 0101 ECR: B\xB3\xB9"
                  "d polecenia =-"},
        TLineCase{0x1200, 'W', "-= 1200 Brak obowi\xB9zkowego parametru /P =-"},
        TLineCase{0x1200, 'L', "-= 1200 Brak obowi\xA5zkowego parametru /P =-"},
        TLineCase{0x1200, 'P', "-= 1200 Brak obowi\xB1zkowego parametru /P =-"},
        TLineCase{0x1200, 'S', "-= 1200 Brak obowi\xCDzkowego parametru /P =-"},
        TLineCase{0x1234, 'W',
                  "-= 1234 Nieznany b\xB3\xB9"
                  "d =-"},
        TLineCase{0x1152, 'W',
                  "-= 1152 Nieznany b\xB3\xB9"
                  "d =-"},
        TLineCase{0xFFF1, 'W', "-= FFF1 Transmisja przerwana przez u\xBFytkownika =-"},
        TLineCase{0x000A, 'W',
                  "-= 000A Nieznany b\xB3\xB9"
                  "d =-"}));

TEST_F(ErrorStateTest, StoresTheStatusCheckFlag)
{
    errors.SetError(0x2000, true);
    EXPECT_TRUE(state.StatusCheckAllowed());
    // No Reset in between: the second call must replace both the code and the flag of the first.
    errors.SetError(0x2300, false);
    EXPECT_FALSE(state.StatusCheckAllowed());
    EXPECT_EQ(state.Code, 0x2300); // the last error wins
}

TEST_F(ErrorStateTest, QuietModeChangesTheCodeButShowsNothing)
{
    // Quiet mode holds back the line only; code and flag must change as usual, since callers still
    // read them.
    job.QuietMode = true;
    errors.SetError(0x2300, false);
    EXPECT_EQ(state.Code, 0x2300);
    EXPECT_FALSE(state.StatusCheckAllowed());
    EXPECT_TRUE(Shown().empty());
}

TEST_F(ErrorStateTest, CodeZeroShowsNothing)
{
    errors.SetError(0x1000, false);
    // Drops the line of the first error, so that the empty display below speaks for code 0 alone.
    display.Forget();
    errors.SetError(0, true);
    EXPECT_FALSE(state.HasError());
    EXPECT_TRUE(state.StatusCheckAllowed());
    EXPECT_TRUE(Shown().empty());
}

TEST_F(ErrorStateTest, SetErrorTextShowsTheTextThenTheInternalError)
{
    errors.SetErrorText("UTDNFILE1");
    EXPECT_EQ(state.Code, 0x9999);
    EXPECT_FALSE(state.StatusCheckAllowed());
    // The order matters: the caller's text comes first and the 9999 line explains it after.
    EXPECT_EQ(Shown(), (std::vector<std::string>{"UTDNFILE1", "-= 9999 B\xB3\xB9"
                                                              "d wewn\xEAtrzny programu =-"}));
}

TEST_F(ErrorStateTest, SetErrorTextShowsTheTextAlsoInQuietMode)
{
    job.QuietMode = true;
    errors.SetErrorText("UTUPFILE2");
    EXPECT_EQ(state.Code, 0x9999);
    // Only the 9999 line is held back here; the text itself has no other way to the operator, as
    // the state keeps just the code.
    EXPECT_EQ(Shown(), std::vector<std::string>{"UTUPFILE2"});
}

TEST_F(ErrorStateTest, GetResultWithoutErrorIsEmptyNotTheZeroCodesText)
{
    errors.Reset();
    // Both outputs start with leftovers, which shows that GetResult overwrites them even when it
    // returns false.
    std::uint16_t code = 0x1234;
    TShortStr message("stale");
    EXPECT_FALSE(state.GetResult(code, message, 255));
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(message.Empty());
}

// maxLength counts characters of the encoded message, one byte each. With 10, "B\xB3\xB9" and "d
// otwar" remain (3 + 7 bytes); with 0 the message is empty, yet the call still returns true with
// the code.
struct TResultCase {
    std::uint16_t code;
    std::size_t maxLength;
    std::string message;
};

class GetResultTest : public ErrorStateTest, public ::testing::WithParamInterface<TResultCase> {};

TEST_P(GetResultTest, GivesTheCodeAndTheMessageCut)
{
    const auto& c = GetParam();
    // Quiet mode proves that the message is still there for the caller when no line was shown.
    job.QuietMode = true;
    errors.SetError(c.code, false);
    std::uint16_t code = 0;
    TShortStr message;
    EXPECT_TRUE(state.GetResult(code, message, c.maxLength));
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(message.Str(), c.message);
}

INSTANTIATE_TEST_SUITE_P(Cases, GetResultTest,
                         ::testing::Values(TResultCase{0x1234, 255,
                                                       "Nieznany b\xB3\xB9"
                                                       "d"},
                                           TResultCase{0x1000, 255,
                                                       "B\xB3\xB9"
                                                       "d otwarcia portu komunikacyjnego"},
                                           TResultCase{0x1000, 10,
                                                       "B\xB3\xB9"
                                                       "d otwar"},
                                           TResultCase{0x1000, 0, ""},
                                           TResultCase{0x0207, 1000,
                                                       "ECR: Przekroczenie czasu oczekiwania lub ilo\x9C"
                                                       "ci "
                                                       "retransmisji"}));

// The text is encoded when it is asked for, so the same code gives other bytes after the standard
// changes, with no new SetError.
TEST_F(ErrorStateTest, ErrorMessageFollowsTheSelectedStandard)
{
    job.CodePages.SelectCodePage('L');
    EXPECT_EQ(state.ErrorMessage(0x1001).Str(), "Brak \x88\xA5"
                                                "czno\x98"
                                                "ci lub kasa wy\x88\xA5"
                                                "czona");
    job.CodePages.SelectCodePage('M');
    EXPECT_EQ(state.ErrorMessage(0x1001).Str(), "Brak \x92\x86"
                                                "czno\x9E"
                                                "ci lub kasa wy\x92\x86"
                                                "czona");
    // Code 0 does have a text here; it is GetResult that leaves it out when there is no error.
    EXPECT_EQ(state.ErrorMessage(0).Str(), "Brak b\x92\x91"
                                           "du");
}

} // namespace
} // namespace vartoki::testing
