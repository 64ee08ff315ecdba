// The vartoki command as a person or a host script uses it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "e2e/Subprocess.h"

namespace vartoki::test {
namespace {

TRunResult Vartoki(const std::vector<std::string>& args, const std::string& dir = ".", int interruptMs = -1,
                   int secondMs = -1)
{
    return RunProgram(ProgramPath("vartoki"), args, dir, interruptMs, secondMs);
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool IsValidUtf8(const std::string& s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 99;
        if (n == 99 || i + n >= s.size()) return false;
        for (std::size_t k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
        i += n + 1;
    }
    return true;
}

TEST(Cli, EmptyJobShowsBannerBuildLineAndEnds)
{
    TRunResult r = Vartoki({""});
    EXPECT_EQ(r.ExitStatus, 0);
    EXPECT_EQ(r.Out, "0000\n");
    std::vector<std::string> err = Lines(r.Err);
    ASSERT_GE(err.size(), 7u);
    EXPECT_EQ(err[0], " " + std::string(78, '='));
    EXPECT_EQ(err[2], " " + std::string(78, '='));
    std::string model = " > wersja do kas SHARP ER-A457P";
    model.resize(78, ' ');
    EXPECT_EQ(err[3], model + "<");
    EXPECT_EQ(err[4], " " + std::string(78, '-'));
    EXPECT_EQ(err[5], " Kompilacja   15:45   8/ 2/2002 (Piątek)");
    EXPECT_EQ(err[6], "KONIEC.");
}

TEST(Cli, MissingPortIsReportedInUtf8)
{
    TRunResult r = Vartoki({"/XS"});
    EXPECT_EQ(r.ExitStatus, 1);
    EXPECT_EQ(r.Out, "1200 Brak obowiązkowego parametru /P\n");
    EXPECT_NE(r.Err.find("-= 1200 Brak obowiązkowego parametru /P =-\n"), std::string::npos);
}

TEST(Cli, ParameterErrorsGiveTheirCodes)
{
    struct TCase {
        const char* params;
        const char* hex;
    } cases[] = {{"/P1/V458/XS", "1320"},
                 {"/P1/I4x", "1317"},
                 {"/P3g8/I4", "1318"},
                 {"/B9600x/P1", "1310"},
                 {"/XS/P99999999999999999999", "1000"}}; // no wrapped port number is opened
    for (const TCase& c : cases) {
        TRunResult r = Vartoki({c.params});
        EXPECT_EQ(r.ExitStatus, 1) << c.params;
        EXPECT_EQ(r.Out.substr(0, 5), std::string(c.hex) + " ") << c.params;
    }
}

TEST(Cli, JsonReportsCodeHexAndMessage)
{
    TRunResult r = Vartoki({"--json", "/P1/V458/XS"});
    EXPECT_EQ(r.ExitStatus, 1);
    EXPECT_EQ(r.Out,
              "{\"code\": 4896, \"hex\": \"1320\", \"message\": \"Nieprawidłowy parametr /V (wersja kasy)\", "
              "\"items\": {}}\n");
}

TEST(Cli, OutputIsUtf8InEveryPolishLetterStandard)
{
    for (char letter : std::string("SMDLPVGICKW")) {
        TRunResult r = Vartoki({std::string("/L") + letter + "/XS"});
        EXPECT_TRUE(IsValidUtf8(r.Out)) << letter;
        EXPECT_TRUE(IsValidUtf8(r.Err)) << letter;
        EXPECT_EQ(r.Out, "1200 Brak obowiązkowego parametru /P\n") << letter;
        EXPECT_NE(r.Err.find("Piątek"), std::string::npos) << letter;
    }
}

TEST(Cli, UsageErrorsExitWithTwo)
{
    TRunResult r = Vartoki({});
    EXPECT_EQ(r.ExitStatus, 2);
    EXPECT_TRUE(r.Out.empty());
    EXPECT_NE(r.Err.find("vartoki --help"), std::string::npos);
    // None of these runs a job: nothing on standard output.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--frobnicate", "/XS"}, {"-x"}, {"-/XS/P1"}, {"--port=", "/XS/P1"}}) {
        TRunResult usage = Vartoki(args);
        EXPECT_EQ(usage.ExitStatus, 2) << args[0];
        EXPECT_EQ(usage.Out, "") << args[0];
    }
}

TEST(Cli, HelpAndVersion)
{
    for (const char* option : {"--help", "-h"}) {
        TRunResult help = Vartoki({option});
        EXPECT_EQ(help.ExitStatus, 0) << option;
        EXPECT_NE(help.Out.find("/X  operation"), std::string::npos) << option;
        EXPECT_NE(help.Out.find("nodsr"), std::string::npos) << option;
    }
    for (const char* option : {"--version", "-V"}) {
        TRunResult version = Vartoki({option});
        EXPECT_EQ(version.ExitStatus, 0) << option;
        EXPECT_EQ(version.Out, "vartoki 1.96\n") << option;
    }
}

TEST(Cli, StatusReadOnTheSimulatedRegister)
{
    TRunResult r = Vartoki({"--port", "sim", "/XS/P1"});
    EXPECT_EQ(r.ExitStatus, 0);
    EXPECT_EQ(r.Out, "0000\n");
    EXPECT_NE(r.Err.find("==  Transmisja - Czytam status - proszę czekać...\n"), std::string::npos);
    EXPECT_NE(r.Err.find("\nKONIEC.\n"), std::string::npos);
}

TEST(Cli, RegisterStatusBecomesTheResult)
{
    TRunResult r = Vartoki({"--port", "sim:status=0401", "/XS/P1"});
    EXPECT_EQ(r.ExitStatus, 1);
    EXPECT_EQ(r.Out, "0401 ECR: Błąd polecenia\n");
}

TEST(Cli, TableReadWritesTheDataFile)
{
    auto dir = std::filesystem::temp_directory_path() / ("vartoki-cli-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    TRunResult r = Vartoki({"--json", "--port", "sim", "/XU/P1/T12/AAB/Fdane.txt"}, dir.string());
    EXPECT_EQ(r.ExitStatus, 0) << r.Err;
    EXPECT_EQ(r.Out.rfind("{\"code\": 0, \"hex\": \"0000\", \"message\": \"\"", 0), 0u) << r.Out;
    std::ifstream file(dir / "dane.txt", std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(content.empty());
    EXPECT_EQ(content.substr(content.size() - 2), "\r\n");
    std::filesystem::remove_all(dir);
}

TEST(Cli, CtrlCStopsTheJobAfterReleasingTheLine)
{
    // A register that never raises DSR keeps the status loop waiting between attempts.
    TRunResult r = Vartoki({"--port", "sim:nodsr", "/XS/P1/Y"}, ".", 1500);
    EXPECT_EQ(r.ExitStatus, 1);
    EXPECT_EQ(r.Out, "FFF1 Transmisja przerwana przez użytkownika\n");
    EXPECT_NE(r.Err.find("KONIEC."), std::string::npos);
}

TEST(Cli, SecondCtrlCEndsAtOnce)
{
    TRunResult r = Vartoki({"--port", "sim:nodsr", "/XS/P1/Y"}, ".", 500, 700);
    EXPECT_EQ(r.ExitStatus, 130);
    EXPECT_TRUE(r.Out.empty());
}

} // namespace
} // namespace vartoki::test
