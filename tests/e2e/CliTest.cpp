// The vartoki command as a person or a host script uses it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "e2e/Subprocess.h"
#include <vartoki/base/Version.h>

namespace vartoki::test {
namespace {

// Every test reaches the program through here. The -1 defaults mean no signal is asked for, so a
// job run that way has to end by itself; the interruption tests pass a time in milliseconds and,
// where needed, a signal other than SIGINT. Tests that name data files by relative path must pass
// their own directory as dir, or the job looks for them in the current one.
TRunResult Vartoki(const std::vector<std::string>& args, const std::string& dir = ".", int interruptMs = -1,
                   int secondMs = -1, int signal = SIGINT)
{
    return RunProgram(ProgramPath("vartoki"), args, dir, interruptMs, secondMs, signal);
}

// Splits at LF and keeps empty lines inside the text, so an index into the result matches the
// line's place in the output. A final LF adds no empty entry: "a\n\nb\n" gives "a", "", "b", and
// an empty text gives no lines.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without LF ends at the end of the text. With npos left in place, end + 1
        // would wrap to 0 and the loop would start again from the first line.
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Looks at the byte pattern alone: a lead byte followed by the number of continuation bytes it
// announces. That is enough to catch Polish text left in a single-byte code page, where a letter
// such as 0xB3 stands without a lead byte.
bool IsValidUtf8(const std::string& s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // n is the number of continuation bytes still to come, read from the lead byte's top bits;
        // 99 marks a byte that cannot start a character. For "ą" (C4 85), C4 >> 5 is 6, so n is 1,
        // and 85 >> 6 is 2 as the loop below requires.
        std::size_t n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 99;
        // The last byte needed is s[i + n], so a character cut off by the end of the string is
        // refused before the loop reads past it.
        if (n == 99 || i + n >= s.size()) return false;
        for (std::size_t k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
        i += n + 1;
    }
    return true;
}

// One empty argument is a job with an empty parameter text and succeeds; no argument at all is a
// usage error, which UsageErrorsExitWithTwo covers. Standard output carries the result line alone,
// while the banner goes to standard error.
TEST(Cli, EmptyJobShowsBannerBuildLineAndEnds)
{
    TRunResult r = Vartoki({""});
    EXPECT_EQ(r.ExitStatus, 0);
    EXPECT_EQ(r.Out, "0000\n");
    std::vector<std::string> err = Lines(r.Err);
    // ASSERT, because the checks below index up to err[6] and must not run on a shorter list.
    ASSERT_GE(err.size(), 7u);
    EXPECT_EQ(err[0], " " + std::string(78, '='));
    EXPECT_EQ(err[2], " " + std::string(78, '='));
    std::string model = " > wersja do kas SHARP ER-A457P";
    // Padding to 78 puts the closing "<" in column 79, in line with the end of the rules above and
    // below (a blank and 78 signs). Counting bytes works here because the model text is plain
    // ASCII.
    model.resize(78, ' ');
    EXPECT_EQ(err[3], model + "<");
    EXPECT_EQ(err[4], " " + std::string(78, '-'));
    EXPECT_EQ(err[5], " Kompilacja   15:45   8/ 2/2002 (Piątek)");
    EXPECT_EQ(err[6], "KONIEC.");
}

// The same message appears twice: bare on standard output for a script, and between -= and =- on
// standard error for a person.
TEST(Cli, MissingPortIsReportedInUtf8)
{
    TRunResult r = Vartoki({"/XS"});
    EXPECT_EQ(r.ExitStatus, 1);
    EXPECT_EQ(r.Out, "1200 Brak obowiązkowego parametru /P\n");
    EXPECT_NE(r.Err.find("-= 1200 Brak obowiązkowego parametru /P =-\n"), std::string::npos);
}

// Compares the four hex digits and the blank after them, leaving the wording free. The 20-digit
// port number does not fit in 64 bits; it has to end as a port that cannot be opened, 1000.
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

// The line's counters of a job that never opened its line.
const std::string NoLineStats =
    ", \"line_stats\": {\"repeats\": 0, \"naks_sent\": 0, \"naks_received\": 0, \"bad_checksums\": 0, "
    "\"selections_ignored\": 0, \"timeouts_dsr\": 0, \"timeouts_ack\": 0, \"timeouts_enq\": 0, "
    "\"timeouts_message\": 0, \"bytes_sent\": 0, \"bytes_received\": 0, \"wait_ms\": 0}";

// Compares the whole object, so a change in key order, spacing or counters breaks this test.
// "code" is the decimal form of "hex": 0x1320 is 4096 + 768 + 32 = 4896. "details" appears only in
// the two cases below that have an explaining line.
TEST(Cli, JsonReportsCodeHexAndMessage)
{
    TRunResult r = Vartoki({"--json", "/P1/V458/XS"});
    EXPECT_EQ(r.ExitStatus, 1);
    EXPECT_EQ(r.Out,
              "{\"code\": 4896, \"hex\": \"1320\", \"message\": \"Nieprawidłowy parametr /V (wersja kasy)\", "
              "\"items\": {}" +
                  NoLineStats + "}\n");
    // The port's line and a file's line explain a 1000 and a 1100, on standard error and in the object.
    r = Vartoki({"--json", "--port", "ttyNONE", "/XS"});
    EXPECT_EQ(r.Out,
              "{\"code\": 4096, \"hex\": \"1000\", \"message\": \"Błąd otwarcia portu komunikacyjnego\", "
              "\"details\": [\"Blad(2) otwarcia portu /dev/ttyNONE. No such file or directory\"], \"items\": "
              "{}" +
                  NoLineStats + "}\n");
    // The search text spans the line break, so it also proves that the explanation stands directly
    // before the framed result.
    EXPECT_NE(r.Err.find("Blad(2) otwarcia portu /dev/ttyNONE. No such file or directory\n-= 1000 "),
              std::string::npos)
        << r.Err;
    // The backslash in the /F name comes back as a slash in the message. A send job lists its WIP
    // and WYS counters even though it failed before any record was counted.
    r = Vartoki({"--json", "--port", "sim", "/XD/T31/AADE/Fbrak\\art.txt"});
    EXPECT_EQ(r.Out, "{\"code\": 4352, \"hex\": \"1100\", \"message\": \"Błąd otwarcia pliku\", "
                     "\"details\": [\"Błąd(2) otwarcia pliku brak/art.txt. No such file or directory\"], "
                     "\"items\": {\"WIP\": 0, \"WYS\": 0}" +
                         NoLineStats + "}\n");
    EXPECT_NE(r.Err.find("Błąd(2) otwarcia pliku brak/art.txt. No such file or directory\n-= 1100 "),
              std::string::npos)
        << r.Err;
}

// The letter after /L must not change what this program prints. The job without a port is used
// because it ends at once and its message holds a Polish letter.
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

// Status 2 is kept apart from the 1 of a job that ran and failed. Standard output stays empty so
// that a script reading the result line cannot take a usage message for a result code.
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
        EXPECT_EQ(version.Out, "vartoki " + std::string(ProgramVersion) + "\n") << option;
    }
}

TEST(Cli, StatusReadOnTheSimulatedRegister)
{
    TRunResult r = Vartoki({"--port", "sim", "/XS/P1"});
    EXPECT_EQ(r.ExitStatus, 0);
    EXPECT_EQ(r.Out, "0000\n");
    EXPECT_NE(r.Err.find("==  Transmisja - Czytam status - proszę czekać...\n"), std::string::npos);
    EXPECT_NE(r.Err.find("\nKONIEC.\n"), std::string::npos);
    // --port stands for the /P the text leaves out.
    r = Vartoki({"--port", "sim", "/XS"});
    EXPECT_EQ(r.ExitStatus, 0) << r.Err;
    EXPECT_EQ(r.Out, "0000\n");
}

// The exit status says only that the job failed; the register's own code, 0401, is found in the
// result line.
TEST(Cli, RegisterStatusBecomesTheResult)
{
    TRunResult r = Vartoki({"--port", "sim:status=0401", "/XS/P1"});
    EXPECT_EQ(r.ExitStatus, 1);
    EXPECT_EQ(r.Out, "0401 ECR: Błąd polecenia\n");
}

TEST(Cli, TableReadWritesTheDataFile)
{
    // The process id in the name keeps test runs going on at the same time out of each other's
    // files.
    auto dir = std::filesystem::temp_directory_path() / ("vartoki-cli-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    TRunResult r = Vartoki({"--json", "--port", "sim", "/XU/P1/T12/AAB/Fdane.txt"}, dir.string());
    EXPECT_EQ(r.ExitStatus, 0) << r.Err;
    // rfind with position 0 tests for a prefix. The items and line counters that follow depend on
    // the traffic, so they are not compared.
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

    // Mixed file 92 and RAM sends name their refused lines the same way.
    struct TRefusal {
        const char* Params;
        const char* Content;
        const char* Json; // the object from "line" on
    } refusals[] = {
        {"/XD/P1/T92/AAB/Fk.txt", "D,0A1B2C,07,\r\n",
         "\"line\": 1, \"details\": [\"Plik k.txt, linia 1: linia rodzaju nie jest wysyłana (tylko linie "
         "główne)\"]"},
        {"/XD/P1/T92/AAB/Fk.txt", " 5901234000017,0x,00,000000,0000A1,\r\n",
         "\"line\": 1, \"details\": [\"Plik k.txt, linia 1: nieprawidłowe pole 2 (kolumna 16)\"]"},
        {"/XD/P1/TC0/Fk.txt", "001,ZZ,\r\n",
         "\"line\": 1, \"details\": [\"Plik k.txt, linia 1: nieprawidłowe pole 2 (kolumna 5)\"]"},
        {"/XD/P1/TC0/Fk.txt", "\r\n999,00,\r\n",
         "\"line\": 2, \"details\": [\"Plik k.txt, linia 2: nieprawidłowy numer rekordu (kolumna 1)\"]"},
    };
    for (const TRefusal& refusal : refusals) {
        // The temporary stream truncates the file left by the previous case and closes it at the
        // end of this statement, so the program sees the full content.
        std::ofstream(dir / "k.txt", std::ios::binary) << refusal.Content;
        r = Vartoki({"--json", "--port", "sim", refusal.Params}, dir.string());
        EXPECT_EQ(r.ExitStatus, 1) << refusal.Content;
        EXPECT_NE(r.Out.find(refusal.Json), std::string::npos) << r.Out;
    }
    std::filesystem::remove_all(dir);
}

// A FIFO is refused at once; Ctrl-C stops the count of a file that has no end in sight.
TEST(Cli, OddAndEndlessDataFilesDoNotHoldTheJob)
{
    auto dir = std::filesystem::temp_directory_path() / ("vartoki-cli-odd-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ASSERT_EQ(::mkfifo((dir / "ff").c_str(), 0600), 0);
    // Nobody writes to the FIFO, so a plain blocking open for reading would wait here without end.
    TRunResult r = Vartoki({"--port", "sim", "/XD/P1/T12/AAB/Fff"}, dir.string());
    EXPECT_EQ(r.Out, "1100 Błąd otwarcia pliku\n");
    EXPECT_NE(r.Err.find("Plik ff nie jest zwykłym plikiem (potok FIFO)\n"), std::string::npos) << r.Err;

    // 64 GiB of nothing, without taking the disk.
    {
        std::ofstream(dir / "big.txt");
    }
    std::error_code error;
    // Extending the empty file leaves a hole instead of written blocks. The cast matters, since 64
    // << 30 does not fit in an int. The error_code overload lets a file system that refuses this
    // size lead to a skip instead of an exception.
    std::filesystem::resize_file(dir / "big.txt", std::uintmax_t(64) << 30, error);
    if (error) {
        std::filesystem::remove_all(dir);
        GTEST_SKIP() << "no sparse file of 64 GiB here: " << error.message();
    }
    // The Ctrl-C comes after 300 ms, while the program is still going through the 64 GiB.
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
    // One identity line, one line of counters, 200 table lines and the two daily records asked for
    // with fiscal-records=2.
    EXPECT_EQ(lines, 1u + 1u + 200u + 2u);
    EXPECT_EQ(content.rfind("ABD12345678,527-102-33-46,150124,01,\r\n", 0), 0u);
    std::filesystem::remove_all(dir);
}

TEST(Cli, CtrlCAndTerminationStopTheJobAfterReleasingTheLine)
{
    // SIGTERM (a service manager, kill) and SIGHUP (the terminal closed) stop like Ctrl-C. After
    // the result line the program ends by the signal, so that a calling script's loop stops too.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        // A register that never raises DSR keeps the status loop waiting between attempts.
        TRunResult r = Vartoki({"--port", "sim:nodsr", "/XS/P1/Y"}, ".", 1500, -1, signal);
        EXPECT_EQ(r.Signal, signal);
        // The shell's convention for a program ended by a signal: 130 for SIGINT, 143 for SIGTERM,
        // 129 for SIGHUP.
        EXPECT_EQ(r.ExitStatus, 128 + signal);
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
    // The result line after the line is released, then the end by the signal.
    EXPECT_EQ(r.Signal, SIGINT);
    EXPECT_EQ(r.Out, "FFF1 Transmisja przerwana przez użytkownika\n");
    // The signal comes at 6 s, and a header sent to its end would last until about 14 s. The limit
    // of 10 s lies between them, with room for a slow machine; changing the baud rate or the
    // signal's time means working out all three again.
    EXPECT_LT(tookMs, 10000) << "the header, 11 s on the wire, was not waited for";
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace vartoki::test

namespace vartoki::test {
namespace {

// The three programs as one family: the same option convention and the same words.
TEST(ProgramFamily, OneOptionConvention)
{
    for (const char* program : {"vartoki", "vartoki-ecr-sim", "vartoki-automation"}) {
        SCOPED_TRACE(program);
        const std::string path = ProgramPath(program);
        if (!std::filesystem::exists(path)) continue; // vartoki-automation is built only with Qt
        const std::string name = program;
        const std::string tryHelp = "Try '" + name + " --help'.\n";
        struct TCase {
            std::vector<std::string> Args;
            std::string Says;
        } usage[] = {
            {{"--frobnicate"}, "unknown option --frobnicate"},
            {{"--frobnicate=1"}, "unknown option --frobnicate"},
            {{"-x"}, "unknown option -x"},
            {{"--port"}, "--port needs a value"},
            {{"--version=1"}, "--version takes no value"},
        };
        // The whole of standard error is compared, so each program must use the same words under
        // its own name. An unknown option is named without the value given to it.
        for (const TCase& c : usage) {
            if (name == "vartoki-ecr-sim" && c.Args[0] == "--port") continue; // it has no port
            TRunResult r = RunProgram(path, c.Args);
            EXPECT_EQ(r.ExitStatus, 2) << c.Args[0];
            EXPECT_EQ(r.Err, name + ": " + c.Says + "\n" + tryHelp) << c.Args[0];
            EXPECT_EQ(r.Out, "");
        }
        // --vers checks that a shortened option name is accepted as well.
        for (const std::vector<std::string>& args :
             std::vector<std::vector<std::string>>{{"-V"}, {"--version"}, {"--vers"}}) {
            TRunResult r = RunProgram(path, args);
            EXPECT_EQ(r.ExitStatus, 0) << args[0];
            EXPECT_EQ(r.Out, name + " " + ProgramVersion + "\n") << args[0];
        }
        // The help points to the documentation its package installs.
        const std::string docs = name == "vartoki-automation" ? "/share/doc/vartoki-automation/README.md"
                                                              : "/share/doc/vartoki/simulator.md";
        TRunResult help = RunProgram(path, {"-h"});
        EXPECT_EQ(help.ExitStatus, 0);
        EXPECT_NE(help.Out.find(docs), std::string::npos) << help.Out;
        // A docs/ path exists in the source tree only and would lead the user of an installed
        // package nowhere.
        EXPECT_EQ(help.Out.find(" docs/"), std::string::npos) << help.Out;
    }
}

// Without a display the window demonstration says so instead of aborting in Qt.
TEST(ProgramFamily, WindowDemoWithoutADisplay)
{
    const std::string demo = ProgramPath("vartoki-window-demo");
    if (!std::filesystem::exists(demo)) GTEST_SKIP() << "built only with Qt Widgets";
    TRunResult none =
        RunProgram("/usr/bin/env", {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", demo});
    // The variables are removed through env so that the result is the same on a desktop, where the
    // test itself has a display.
    EXPECT_EQ(none.ExitStatus, 1) << none.Err;
    EXPECT_NE(none.Err.find("vartoki-window-demo: the progress window needs a display"), std::string::npos)
        << none.Err;
    // A display left from a closed session.
    TRunResult gone = RunProgram("/usr/bin/env", {"-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM",
                                                  "DISPLAY=:9876", "XDG_RUNTIME_DIR=/tmp", demo});
    // Here DISPLAY is set but no server answers on it, so the message differs from the one above
    // and names the value that was tried.
    EXPECT_EQ(gone.ExitStatus, 1) << gone.Err;
    EXPECT_NE(gone.Err.find("vartoki-window-demo: the display could not be opened (DISPLAY=:9876"),
              std::string::npos)
        << gone.Err;
}

} // namespace
} // namespace vartoki::test
