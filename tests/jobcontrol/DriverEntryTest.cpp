/*
 * Runs whole jobs from a parameter string and checks what they leave behind: display lines,
 * titles, result code, message, opened devices and log file name. Run hands the string to RunJob
 * and returns the code, while the fixture's recording display and scripted register keep the rest
 * for the checks. BannerAndBuild supplies the expected opening lines to several tests. Recordings
 * add up within one test, so a test that runs several jobs has to clear those it compares.
 */
#include "DriverFixture.h"
#include <vartoki/base/Version.h>

#include <algorithm>

namespace vartoki::testing {
namespace {

using DriverEntryTest = DriverFixture;

const std::string Frame78 = " " + std::string(78, '=');
const std::string Rule78 = " " + std::string(78, '-');

// Returns six lines in display order. The closing "KONIEC." is not among them, so callers push it
// on or cut it from the display's list before comparing.
std::vector<std::string> BannerAndBuild()
{
    std::string model = " > wersja do kas SHARP ER-A457P";
    // Padding to 78 and then adding '<' gives 79 characters, the width of Frame78 and Rule78 (a
    // space plus 78 signs), so the right edges line up.
    model.resize(78, ' ');
    model += '<';
    return {Frame78, " >> VARTOKI wer. " + std::string(ProgramVersion) + " - wersja dla systemu Linux <<",
            Frame78, model,
            Rule78,  " Kompilacja   15:45   8/ 2/2002 (Pi\xB9tek)"}; // Windows-1250
}

TEST_F(DriverEntryTest, EmptyTextShowsBannerBuildAndEnd)
{
    EXPECT_EQ(Run(""), 0);
    EXPECT_EQ(message, "");
    std::vector<std::string> want = BannerAndBuild();
    want.push_back("KONIEC.");
    EXPECT_EQ(display.LineTexts(), want);
    // The end sets two titles, first with the full stop and then without it. The size is asserted
    // first because both entries are indexed below.
    ASSERT_EQ(display.Titles.size(), 2u);
    EXPECT_EQ(display.Titles[0].Text, "KONIEC.");
    EXPECT_EQ(display.Titles[1].Text, "KONIEC");
    EXPECT_EQ(display.TitleTexts().back(), "KONIEC");
    EXPECT_FALSE(display.DisplayActive);
    EXPECT_EQ(reg.Connections, 0);
    EXPECT_FALSE(job.Params.HasParams());
}

TEST_F(DriverEntryTest, QuestionMarkShowsBannerAndBuildOnly)
{
    // /XS/P1 alone would open the port and read the status, so zero connections shows that /? ends
    // the job before that.
    EXPECT_EQ(Run("/?/XS/P1"), 0);
    std::vector<std::string> want = BannerAndBuild();
    want.push_back("KONIEC.");
    EXPECT_EQ(display.LineTexts(), want);
    EXPECT_EQ(reg.Connections, 0);
}

TEST_F(DriverEntryTest, BannerLinesHaveTheirWidths)
{
    Run("");
    auto lines = display.LineTexts();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0].size(), 79u);
    EXPECT_EQ(lines[3].size(), 79u);
    EXPECT_EQ(lines[4].size(), 79u);
}

// The connections field tells how far a job got: 0 when it is refused before the port is opened, 1
// when it is refused afterwards.
struct TRefusal {
    const char* params;
    std::uint16_t code;
    int connections;
};

class DriverRefusalTest : public DriverFixture, public ::testing::WithParamInterface<TRefusal> {};

TEST_P(DriverRefusalTest, RefusedParametersEndTheJobWithTheirCode)
{
    const TRefusal& c = GetParam();
    EXPECT_EQ(Run(c.params), c.code);
    EXPECT_FALSE(message.empty());
    EXPECT_TRUE(ShowsErrorLine(c.code)) << c.params;
    EXPECT_EQ(reg.Connections, c.connections);
    // An exchange raises DTR, so zero shows that the register was not addressed, even in the rows
    // where the port had been opened.
    EXPECT_EQ(Exchanges(), 0u);
    EXPECT_EQ(display.LineTexts().back(), "KONIEC.");
    EXPECT_EQ(display.TitleTexts().back(), "KONIEC");
    EXPECT_FALSE(display.DisplayActive);
}

// A number with trailing characters is refused, not cut: /I4x gives 0x1317 and /B9600x gives
// 0x1310. /DT123 is refused with the port already open, while the longer /DT12345 is dialled in
// DriverModemTest.
INSTANTIATE_TEST_SUITE_P(Entry, DriverRefusalTest,
                         ::testing::Values(TRefusal{"/XS", 0x1200, 0}, TRefusal{"/P1/V458/XS", 0x1320, 0},
                                           TRefusal{"/P1/I4x/XS", 0x1317, 0},
                                           TRefusal{"/P3g8/I4/XS", 0x1318, 0},
                                           TRefusal{"/P1/B9600x/XS", 0x1310, 0},
                                           TRefusal{"/X D/P1", 0x1301, 1}, TRefusal{"/P1/DT123", 0x1319, 1}));

TEST_F(DriverEntryTest, LinkRefusalShowsBannerAndBuild)
{
    Run("/XS");
    std::vector<std::string> lines = display.LineTexts();
    std::vector<std::string> banner = BannerAndBuild();
    // The error line first, then the banner and the build line, then the end.
    ASSERT_EQ(lines.size(), banner.size() + 2);
    // The size check has to come first, since with fewer than two lines these iterators would not
    // form a valid range. Six banner lines make it expect eight.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end() - 1), banner);
}

TEST_F(DriverEntryTest, PortThatDoesNotOpenGives1000)
{
    // Replaces the scripted register's opener that the fixture installed. A null backend together
    // with a filled error is how an opener reports failure here.
    job.PortOpener = [](const std::string&, TPortError& error) {
        error.Code = 2;
        error.Text = "No such file or directory";
        return std::unique_ptr<ISerialBackend>();
    };
    EXPECT_EQ(Run("/XS/P1"), 0x1000);
}

TEST_F(DriverEntryTest, PortNumbersThatDoNotFitAreRefusedWithoutAnOpen)
{
    struct TCase {
        const char* port;
        bool opens;
        const char* device;
    };
    // The device number is the port less one, so 7 opens /dev/ttyS6. The largest accepted port is
    // 2147483647, or 2^31 - 1, and one more is refused.
    const TCase cases[] = {
        {"99999999999999999999", false, ""}, // 2^32 * k + 1661992959 once: must not wrap
        {"4294967297", false, ""},           // 2^32 + 1 would be port 1
        {"2147483648", false, ""},
        {"2147483647", true, "/dev/ttyS2147483646"},
        {"0002147483647", true, "/dev/ttyS2147483646"}, // leading zeros do not count
        {"7", true, "/dev/ttyS6"},
    };
    for (const TCase& c : cases) {
        // All cases share one fixture. Without clearing, a device or error line left by an earlier
        // case would satisfy or spoil the checks of the next.
        reg.Devices.clear();
        display.Lines.clear();
        Run(std::string("/XS/P") + c.port);
        // No status answer is scripted, so the result code of an accepted port is not compared;
        // the device name shows how the number was read.
        if (c.opens) {
            EXPECT_EQ(reg.Devices, std::vector<std::string>{c.device}) << c.port;
            continue;
        }
        EXPECT_EQ(code, 0x1000) << c.port;
        EXPECT_TRUE(reg.Devices.empty()) << c.port;
        EXPECT_TRUE(ShowsErrorLine(0x1000)) << c.port;
        std::vector<std::string> lines = display.LineTexts();
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            std::string("Blad otwarcia portu ") + c.port +
                                ". Nie ma portu o takim numerze (parametr /P)"),
                  lines.end())
            << c.port;
    }
}

TEST_F(DriverEntryTest, ResultMessageIsTheCatalogueTextInTheJobsStandard)
{
    Run("/XS/L");
    // Windows-1250: "Brak obowiązkowego parametru /P".
    EXPECT_EQ(message, "Brak obowi\xB9zkowego parametru /P");
}

TEST_F(DriverEntryTest, Utf8FormGivesTheMessageInUtf8InEveryStandard)
{
    // RunJobUtf8 is called directly because Run goes through RunJob, whose message follows the
    // job's standard. The same letter is the single byte B9 in the test above and the two bytes C4
    // 85 here.
    for (const char* standard : {"W", "P", "L", "M", "S"}) {
        std::string utf8;
        RunJobUtf8(job, std::string("/XS/L") + standard, code, utf8, NoPortHandle, "");
        EXPECT_EQ(code, 0x1200) << standard;
        EXPECT_EQ(utf8, "Brak obowi\xC4\x85zkowego parametru /P") << standard;
    }
}

TEST_F(DriverEntryTest, ParamsAreClearedBeforeTheEnd)
{
    // With /Y0 no status attempt is made, so the job ends with code 0 and needs no scripted
    // answer.
    Run("/XS/P1/Y0");
    EXPECT_FALSE(job.Params.HasParams());
}

struct TLogName {
    const char* params;
    const char* name;
};

class DriverLogNameTest : public DriverFixture, public ::testing::WithParamInterface<TLogName> {};

TEST_P(DriverLogNameTest, LowerLSetsTheLogFile)
{
    // The name is set beforehand so that the row without /l proves it is emptied, not merely left
    // unset. A bare /l ends with this same name, and /lx.txt replaces it.
    job.RunLog.LogFileName = "VARTOKI.log";
    Run(GetParam().params);
    EXPECT_EQ(job.RunLog.LogFileName, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Entry, DriverLogNameTest,
                         ::testing::Values(TLogName{"/XS/P1/Y0", ""}, TLogName{"/XS/P1/Y0/l", "VARTOKI.log"},
                                           TLogName{"/XS/P1/Y0/lx.txt", "x.txt"}));

TEST_F(DriverEntryTest, OperationShowsBannerAndTitle)
{
    reg.AnswerStatus("0000");
    EXPECT_EQ(Run("/XS/P1"), 0);
    ASSERT_GE(display.Titles.size(), 1u);
    EXPECT_EQ(display.Titles[0].Text, " Transmisja - Czytam status - prosz\xEA czeka\xE6..."); // Windows-1250
    EXPECT_GE(display.Clears, 1);
    EXPECT_EQ(display.LineTexts()[0], Frame78);
}

TEST_F(DriverEntryTest, QuietModeHidesBannerAndTitle)
{
    reg.AnswerStatus("0000");
    EXPECT_EQ(Run("/XS/P1/Q"), 0);
    // Comparing the whole list shows that /Q drops all six banner lines and still leaves the
    // closing one.
    EXPECT_EQ(display.LineTexts(), std::vector<std::string>{"KONIEC."});
}

} // namespace
} // namespace vartoki::testing
