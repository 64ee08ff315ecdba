// vartoki in a terminal: the live panel instead of the scrolling lines.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <unistd.h>

#include "e2e/Subprocess.h"
#include "e2e/TerminalRun.h"
#include <vartoki/base/Version.h>

namespace vartoki::test {
namespace {

constexpr char HideCursor[] = "\x1b[?25l";
constexpr char ShowCursor[] = "\x1b[?25h";

TTerminalRunResult VartokiOnTerminal(const std::vector<std::string>& args, const std::string& dir = ".",
                                     const std::vector<std::string>& interruptOn = {}, int firstDelayMs = 0)
{
    return RunOnTerminal(ProgramPath("vartoki"), args, dir, 100, 30, interruptOn, firstDelayMs);
}

class TerminalPanel : public ::testing::Test {
  protected:
    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() / ("vartoki-panel-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // A table file of count records for a send.
    void WriteTable(const std::string& name, int count)
    {
        std::ofstream file(dir / name, std::ios::binary);
        for (int i = 1; i <= count; ++i) {
            char line[64];
            std::snprintf(line, sizeof line, "%6d,%6d,%6d,%6d,%6d,%6d,\r\n", i, i % 50, i % 20, 0, 0, 0);
            file << line;
        }
    }

    std::filesystem::path dir;
};

TEST_F(TerminalPanel, FramesHoldTheTitleTheBarTheLastLinesAndTheProgress)
{
    WriteTable("plu.txt", 40);
    TTerminalRunResult r = VartokiOnTerminal(
        {"--title", "Wysyłka PLU", "--port", "sim", "/XD/P1/T12/AAB/Fplu.txt"}, dir.string());
    EXPECT_EQ(r.ExitStatus, 0) << r.Screen;
    EXPECT_EQ(r.Out, "0000\n");
    const std::string& s = r.Screen;
    EXPECT_EQ(s.find(HideCursor), 0u);
    EXPECT_NE(
        s.find("VARTOKI " + std::string(ProgramVersion) + " - Wysyłka PLU  |  sim  19200 baud  register 1"),
        std::string::npos);
    EXPECT_NE(s.find("line 40 of 40"), std::string::npos);
    EXPECT_NE(s.find("Transmisja - Wysyłanie danych - proszę czekać..."), std::string::npos);
    // The bar: the PC's ENQ, the register's ACK, the PC's STX and CR, the register's ACK.
    EXPECT_NE(s.find("QaSRa"), std::string::npos) << s;
    EXPECT_NE(s.find("] 100.0%"), std::string::npos);
    EXPECT_NE(s.find("Ctrl-C stops the job"), std::string::npos);
    // The last frame, its rows one a line: the newest lines end with KONIEC., the panel ends
    // with the cursor shown.
    std::size_t lastFrame = s.rfind("VARTOKI " + std::string(ProgramVersion) + " - Wysyłka PLU");
    ASSERT_NE(lastFrame, std::string::npos);
    std::string last =
        std::regex_replace(s.substr(lastFrame), std::regex("\x1b\\[[0-9]+;1H\x1b\\[2K|\r"), "\n");
    EXPECT_NE(last.find(" KONIEC\n"), std::string::npos);
    EXPECT_NE(last.find(" 100.0%     40,    40,     0,     0,     0,     0,\n"), std::string::npos);
    EXPECT_NE(last.find("<KONIEC PLIKU>"), std::string::npos);
    EXPECT_NE(last.find("KONIEC.\n"), std::string::npos);
    EXPECT_EQ(last.find("  30,"), std::string::npos) << "older lines scrolled out";
    EXPECT_EQ(s.substr(s.size() - std::string(ShowCursor).size()), ShowCursor);
    EXPECT_EQ(s.find("\n== "), std::string::npos) << "no line output besides the panel";
    EXPECT_TRUE(r.EchoAfter);
}

TEST_F(TerminalPanel, CtrlCStopsTheJobAndRestoresTheTerminal)
{
    // A register that never raises DSR keeps the status loop waiting between attempts.
    TTerminalRunResult r =
        VartokiOnTerminal({"--port", "sim:nodsr", "/XS/P1/Y"}, dir.string(), {"Ctrl-C stops the job"});
    EXPECT_EQ(r.Interrupts, 1);
    EXPECT_EQ(r.ExitStatus, 130);
    EXPECT_EQ(r.Out, "FFF1 Transmisja przerwana przez użytkownika\n");
    EXPECT_NE(r.Screen.find("KONIEC."), std::string::npos);
    EXPECT_EQ(r.Screen.find("vartoki: stopping the job"), std::string::npos) << "the panel shows it";
    EXPECT_EQ(r.Screen.substr(r.Screen.size() - std::string(ShowCursor).size()), ShowCursor);
    EXPECT_TRUE(r.EchoAfter);
}

TEST_F(TerminalPanel, CtrlCDuringABlockOnTheWireEndsWithTheTerminalRestored)
{
    // At 110 baud the file's header takes some 11 s to leave (from about 3 s on): the Ctrl-C in
    // its middle ends the job, with the terminal as it was.
    WriteTable("plu.txt", 3);
    TTerminalRunResult r = VartokiOnTerminal({"--port", "sim", "/XD/P1/T12/AAB/Fplu.txt/B110"}, dir.string(),
                                             {"Ctrl-C stops the job"}, 6000);
    EXPECT_EQ(r.Interrupts, 1);
    EXPECT_EQ(r.ExitStatus, 130) << "ends by the signal, after the result line";
    EXPECT_EQ(r.Out, "FFF1 Transmisja przerwana przez użytkownika\n");
    EXPECT_NE(r.Screen.rfind(ShowCursor), std::string::npos);
    EXPECT_TRUE(r.EchoAfter);
}

TEST_F(TerminalPanel, PlainKeepsTheLinesOnATerminal)
{
    TTerminalRunResult r = VartokiOnTerminal({"--plain", "--port", "sim", "/XS/P1"}, dir.string());
    EXPECT_EQ(r.ExitStatus, 0);
    EXPECT_NE(r.Screen.find("==  Transmisja - Czytam status - proszę czekać...\r\n"), std::string::npos);
    EXPECT_EQ(r.Screen.find("\x1b["), std::string::npos);
    EXPECT_TRUE(r.EchoAfter);
}

} // namespace
} // namespace vartoki::test
