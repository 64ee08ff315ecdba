// The vartoki command as a person or a host script uses it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "e2e/Subprocess.h"

namespace vartoki::test {
namespace {

TRunResult Vartoki(const std::vector<std::string>& args, const std::string& dir = ".", int interruptMs = -1,
                   int secondMs = -1, int signal = SIGINT)
{
    return RunProgram(ProgramPath("vartoki"), args, dir, interruptMs, secondMs, signal);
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

// Data files as users write them: LF-ended lines, and a line the register cannot take.
TEST(Cli, DataFileLinesAreSentOrNamed)
{
    auto dir = std::filesystem::temp_directory_path() / ("vartoki-cli-lines-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "dane");
    {
        std::ofstream lf(dir / "dane" / "f.txt", std::ios::binary);
        for (int i = 1; i <= 15; ++i) {
            char line[40];
            std::snprintf(line, sizeof line, "%6d,01,02,03,04,05,\n", i);
            lf << line;
        }
        std::ofstream bad(dir / "bad.txt", std::ios::binary);
        bad << "     1,01,02,03,04,05,\n\n     2,01,0x,03,04,05,\n";
    }
    TRunResult r = Vartoki({"--json", "--port", "sim", "/XD/P1/T1F/AAB/*/Fdane\\f.txt"}, dir.string());
    EXPECT_EQ(r.ExitStatus, 0) << r.Err;
    EXPECT_NE(r.Out.find("\"items\": {\"WIP\": 15, \"WYS\": 15}"), std::string::npos) << r.Out;

    r = Vartoki({"--json", "--port", "sim", "/XD/P1/T1F/AAB/Fbad.txt"}, dir.string());
    EXPECT_EQ(r.ExitStatus, 1);
    EXPECT_EQ(r.Out.rfind("{\"code\": 4368, \"hex\": \"1110\", ", 0), 0u) << r.Out;
    EXPECT_NE(r.Out.find("\"line\": 3, "), std::string::npos) << r.Out;
    EXPECT_NE(r.Err.find("Plik bad.txt, linia 3: nieprawidłowe pole 3 (kolumna 11)\n-= 1110 "),
              std::string::npos)
        << r.Err;
    std::filesystem::remove_all(dir);
}

// A FIFO is refused at once; Ctrl-C stops the count of a file that has no end in sight.
TEST(Cli, OddAndEndlessDataFilesDoNotHoldTheJob)
{
    auto dir = std::filesystem::temp_directory_path() / ("vartoki-cli-odd-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ASSERT_EQ(::mkfifo((dir / "ff").c_str(), 0600), 0);
    TRunResult r = Vartoki({"--port", "sim", "/XD/P1/T12/AAB/Fff"}, dir.string());
    EXPECT_EQ(r.Out, "1100 Błąd otwarcia pliku\n");
    EXPECT_NE(r.Err.find("Plik ff nie jest zwykłym plikiem (potok FIFO)\n"), std::string::npos) << r.Err;

    // 64 GiB of nothing, without taking the disk.
    {
        std::ofstream(dir / "big.txt");
    }
    std::error_code error;
    std::filesystem::resize_file(dir / "big.txt", std::uintmax_t(64) << 30, error);
    if (error) {
        std::filesystem::remove_all(dir);
        GTEST_SKIP() << "no sparse file of 64 GiB here: " << error.message();
    }
    r = Vartoki({"--port", "sim", "/XD/P1/T12/AAB/Fbig.txt"}, dir.string(), 300);
    EXPECT_EQ(r.Out, "FFF1 Transmisja przerwana przez użytkownika\n");
    std::filesystem::remove_all(dir);
}

TEST(Cli, FiscalMemoryReadWritesTheReport)
{
    auto dir = std::filesystem::temp_directory_path() / ("vartoki-cli-fiscal-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    TRunResult r = Vartoki({"--port", "sim:fiscal-records=2", "/XP/P1/M1/Ffiscal.txt"}, dir.string());
    EXPECT_EQ(r.ExitStatus, 0) << r.Err;
    EXPECT_EQ(r.Out, "0000\n");
    EXPECT_NE(r.Err.find("==  Transmisja - Czytanie pamięci fiskalnej - proszę czekać...\n"),
              std::string::npos)
        << r.Err;
    std::ifstream file(dir / "fiscal.txt", std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::size_t lines = 0;
    for (std::size_t at = content.find("\r\n"); at != std::string::npos; at = content.find("\r\n", at + 2))
        ++lines;
    EXPECT_EQ(lines, 1u + 1u + 200u + 2u);
    EXPECT_EQ(content.rfind("ABD12345678,527-102-33-46,150124,01,\r\n", 0), 0u);
    std::filesystem::remove_all(dir);
}

TEST(Cli, CtrlCAndTerminationStopTheJobAfterReleasingTheLine)
{
    // SIGTERM (a service manager, kill) and SIGHUP (the terminal closed) stop like Ctrl-C.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        // A register that never raises DSR keeps the status loop waiting between attempts.
        TRunResult r = Vartoki({"--port", "sim:nodsr", "/XS/P1/Y"}, ".", 1500, -1, signal);
        EXPECT_EQ(r.ExitStatus, 1);
        EXPECT_EQ(r.Out, "FFF1 Transmisja przerwana przez użytkownika\n");
        EXPECT_NE(r.Err.find("KONIEC."), std::string::npos);
    }
}

TEST(Cli, CtrlCStopsABlockStillOnTheWire)
{
    // At 110 baud the file's header takes some 11 s to leave (from about 3 s on); the Ctrl-C in
    // its middle ends the job within a second, with the line released.
    auto dir = std::filesystem::temp_directory_path() / ("vartoki-cli-slow-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        std::ofstream file(dir / "plu.txt", std::ios::binary);
        file << "     1,     2,     0,     0,     0,     0,\r\n";
    }
    auto start = std::chrono::steady_clock::now();
    TRunResult r = Vartoki({"--port", "sim", "/XD/P1/T12/AAB/Fplu.txt/B110"}, dir.string(), 6000);
    auto tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    EXPECT_EQ(r.ExitStatus, 1);
    EXPECT_EQ(r.Out, "FFF1 Transmisja przerwana przez użytkownika\n");
    EXPECT_LT(tookMs, 7000);
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace vartoki::test
