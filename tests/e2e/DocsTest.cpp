// The examples of README.md and docs/simulator.md that a console block cannot
// hold with their output (tests/docs/run-examples.sh runs those): every other
// command shown there, and every outcome the option tables promise. A command
// or option row that the docs gain outside a console block must be added here.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/Subprocess.h"
#include "support/SimHarness.h"
#include "support/SimServerProcess.h"
#include <vartoki/base/Clock.h>
#include <vartoki/base/Display.h>
#include <vartoki/formats/CodePage.h>
#include <vartoki/jobstate/JobContext.h>
#include <vartoki/sim/line/SimBackend.h>

namespace vartoki::test {
namespace {

std::string ReadDoc(const std::string& name)
{
    std::ifstream in(std::string(VARTOKI_SOURCE_DIR) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The lines of a file the module wrote, without their CR LF.
std::vector<std::string> FileLines(const std::filesystem::path& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool IsProgram(const std::string& word)
{
    return word == "vartoki" || word == "vartoki-ecr-sim" || word == "vartoki-automation" ||
           word == "vartoki-window-demo" || word == "build/src/frontends/vartoki";
}

// The D-Bus clients of the automation service's examples: the Bus.* tests
// (tests/automation/bus, under a private session bus) run those calls.
bool IsBusClient(const std::string& word)
{
    return word == "gdbus" || word == "busctl" || word == "python3" || word == "dbus-run-session";
}

// Words of a shell command: blanks split, single quotes keep.
std::vector<std::string> Words(const std::string& command)
{
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, any = false;
    for (char c : command) {
        if (c == '\'') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any) words.push_back(word);
            word.clear();
            any = false;
        } else {
            word.push_back(c);
            any = true;
        }
    }
    if (any) words.push_back(word);
    return words;
}

// The commands a document shows outside its console blocks: code lines, inline code and the
// parts of a command chain that start one of the programs or a D-Bus client; synopsis lines
// (with [ or |) are not commands, nor the lines of a code block in another language than the
// shell's.
std::vector<std::string> Commands(const std::string& doc)
{
    std::vector<std::string> found;
    auto take = [&found](std::string text) {
        std::size_t start = text.find_first_not_of(' ');
        if (start == std::string::npos) return;
        text = text.substr(start, text.find_last_not_of(' ') + 1 - start);
        std::vector<std::string> words = Words(text);
        if (words.size() < 2 || !(IsProgram(words[0]) || IsBusClient(words[0]))) return;
        if (text.find('[') != std::string::npos || text.find(" | ") != std::string::npos) return;
        found.push_back(text);
    };
    std::istringstream lines(doc);
    std::string line;
    bool fenced = false, shell = false;
    while (std::getline(lines, line)) {
        if (line.rfind("```", 0) == 0) {
            fenced = !fenced;
            std::string language = line.substr(3);
            // A console block holds its commands' expected output: run-examples.sh runs those.
            shell = language.empty() || language == "sh" || language == "shell";
            continue;
        }
        if (fenced && !shell) continue;
        if (fenced || line.rfind("    ", 0) == 0) {
            std::size_t from = 0;
            for (std::size_t at; (at = line.find(" && ", from)) != std::string::npos; from = at + 4)
                take(line.substr(from, at - from));
            take(line.substr(from));
            continue;
        }
        for (std::size_t open = line.find('`'); open != std::string::npos;) {
            std::size_t close = line.find('`', open + 1);
            if (close == std::string::npos) break;
            take(line.substr(open + 1, close - open - 1));
            open = line.find('`', close + 1);
        }
    }
    return found;
}

// Rows of the option tables: the option's name (as in `name=N`, before = or [) and its cells.
std::map<std::string, std::vector<std::string>> OptionRows(const std::string& doc)
{
    std::map<std::string, std::vector<std::string>> rows;
    std::istringstream lines(doc);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("| `", 0) != 0) continue;
        std::vector<std::string> cells;
        std::string cell;
        for (std::size_t i = 1; i < line.size(); ++i) {
            if (line[i] == '|' && line[i - 1] != '\\') {
                cells.push_back(cell);
                cell.clear();
            } else {
                cell.push_back(line[i]);
            }
        }
        if (cells.size() < 2) continue;
        // "`eot-after-ack`, `eot-after-enq`" names two options.
        for (std::size_t at = 0; (at = cells[0].find('`', at)) != std::string::npos;) {
            std::size_t end = cells[0].find('`', at + 1);
            std::string each = cells[0].substr(at + 1, end - at - 1);
            rows.emplace(each.substr(0, each.find_first_of("=[")), cells); // the first table wins
            at = end + 1;
        }
    }
    return rows;
}

// Rows of the server's argument table and of the options tables that are no sim options.
bool IsServerArgument(const std::string& name)
{
    return name.rfind("--", 0) == 0;
}

// The arguments of a documented vartoki command, its simulated register on sim:fast: the
// checks compare what it prints, which is the same without the waiting. Commands against
// vartoki-ecr-sim stay on the real clock: the network simulator runs in a process of its own.
std::vector<std::string> FastArgs(const std::string& command)
{
    std::vector<std::string> words = Words(command);
    std::vector<std::string> args(words.begin() + 1, words.end());
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i - 1] != "--port" || args[i].rfind("sim:fast", 0) == 0) continue;
        if (args[i] == "sim")
            args[i] = "sim:fast";
        else if (args[i].rfind("sim:", 0) == 0)
            args[i] = "sim:fast," + args[i].substr(4);
    }
    return args;
}

class DocsTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(SimServerReady());
        dir = std::filesystem::temp_directory_path() /
              ("vartoki-docs-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    TRunResult Vartoki(const std::vector<std::string>& args)
    {
        return RunProgram(ProgramPath("vartoki"), args, dir.string());
    }

    std::filesystem::path dir;
};

TEST_F(DocsTest, EveryCommandRunsAsDocumented)
{
    const std::string simulatorDoc = ReadDoc("docs/simulator.md");
    const std::string readme = ReadDoc("README.md");
    ASSERT_FALSE(simulatorDoc.empty());
    ASSERT_FALSE(readme.empty());

    // What each command does. A server command names the client command run against it.
    struct TClientRun {
        const char* Client;
        const char* Out;
        std::function<void(TSimServerProcess&, const std::filesystem::path&)> Check;
    };
    const std::string local = "127.0.0.1:2217";
    std::map<std::string, std::function<void(const std::string&)>> runs;

    auto runJob = [this](const std::string& command, const std::string& out) {
        TRunResult r = Vartoki(FastArgs(command));
        EXPECT_EQ(r.Out, out) << command << "\n" << r.Err;
    };
    auto runServer = [this, &local](const std::string& command, const TClientRun& client) {
        std::vector<std::string> words = Words(command);
        std::vector<std::string> args(words.begin() + 1, words.end());
        // The documented address, on a free port of the machine.
        std::replace(args.begin(), args.end(), local, std::string("127.0.0.1:0"));
        for (std::string& arg : args)
            if (arg == "register.txt") arg = (dir / arg).string();
        TSimServerProcess server(args);
        int port = server.Port();
        ASSERT_GT(port, 0) << command;
        std::vector<std::string> clientWords = Words(client.Client);
        std::vector<std::string> clientArgs(clientWords.begin() + 1, clientWords.end());
        for (std::string& arg : clientArgs) {
            std::size_t at = arg.find(local);
            if (at != std::string::npos) arg.replace(at, local.size(), "127.0.0.1:" + std::to_string(port));
        }
        TRunResult r = Vartoki(clientArgs);
        EXPECT_EQ(r.Out, client.Out) << command << " / " << client.Client << "\n" << r.Err;
        if (client.Check) {
            client.Check(server, dir);
        }
        int status = server.Stop();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << ": " << status;
    };

    runs["vartoki --port sim '/XU/P1/T31/AADE/Fartykuly.txt'"] = [&](const std::string& c) {
        runJob(c, "0000\n");
        std::ifstream file(dir / "artykuly.txt");
        std::string first;
        EXPECT_TRUE(std::getline(file, first)) << "artykuly.txt";
        EXPECT_FALSE(first.empty());
    };
    runs["vartoki --port sim /XS/P1"] = [&](const std::string& c) { runJob(c, "0000\n"); };
    runs["vartoki --port sim /XS"] = [&](const std::string& c) { runJob(c, "0000\n"); };
    runs["vartoki --explain 1100"] = [&](const std::string& c) {
        std::vector<std::string> words = Words(c);
        TRunResult r = Vartoki(std::vector<std::string>(words.begin() + 1, words.end()));
        EXPECT_EQ(r.ExitStatus, 0);
        EXPECT_EQ(
            r.Out.rfind("1100 Błąd otwarcia pliku\nEnglish: The file could not be opened\nWhat to do: ", 0),
            0u)
            << r.Out;
    };
    runs["vartoki --port sim:number=42,nak-select=2 /XS/P1/E42"] = [&](const std::string& c) {
        runJob(c, "0000\n");
    };
    runs["vartoki --port rfc2217:127.0.0.1:2217 /XS/P1"] = [&](const std::string&) {
        // Run against each server below, and here against the modem of the README's
        // "The same options work for vartoki-ecr-sim (--options modem,busy)."
        const char* busy = "3007 Modem: linia zaj\xC4\x99ta - spr\xC3\xB3\x62uj p\xC3\xB3\xC5\xBAniej\n";
        runServer("vartoki-ecr-sim --listen 127.0.0.1:2217 --options modem,busy",
                  {"vartoki --port rfc2217:127.0.0.1:2217 /XS/P1/DT123456", busy, nullptr});
    };
    runs["vartoki-ecr-sim --listen 127.0.0.1:2217 --baud-pacing --state register.txt"] =
        [&](const std::string& c) {
            runServer(c, {"vartoki --port rfc2217:127.0.0.1:2217 /XS/P1", "0000\n",
                          [](TSimServerProcess&, const std::filesystem::path& where) {
                              EXPECT_TRUE(std::filesystem::exists(where / "register.txt"));
                          }});
        };
    runs["vartoki-ecr-sim --listen 127.0.0.1:2217 --options status=0401 --trace"] =
        [&](const std::string& c) {
            runServer(c, {"vartoki --port rfc2217:127.0.0.1:2217 /XS/P1", "0401 ECR: Błąd polecenia\n",
                          [](TSimServerProcess& server, const std::filesystem::path&) {
                              // The trace as the Trace section shows it.
                              std::vector<std::string> lines;
                              for (int i = 0; i < 200; ++i) {
                                  std::string line = server.FirstLine();
                                  if (line.empty()) break;
                                  lines.push_back(line);
                                  if (line.find("RX 04 04 04 30 30 30 30 30 31 05") != std::string::npos)
                                      break;
                              }
                              auto has = [&lines](const std::regex& pattern) {
                                  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
                                      return std::regex_search(l, pattern);
                                  });
                              };
                              EXPECT_TRUE(has(std::regex(R"(^ +\d+\.\d{3} DTR on$)")));
                              EXPECT_TRUE(has(std::regex(R"(^ +\d+\.\d{3} DSR on$)")));
                              EXPECT_TRUE(has(std::regex(
                                  R"(^ +\d+\.\d{3} RX 04 04 04 30 30 30 30 30 31 05 +\|\.\.\.000001\.\|$)")));
                          }});
        };
    runs["vartoki --list-ports"] = [&](const std::string&) {
        // Every port of this machine with the value that selects it, as the Ports section names them.
        TRunResult r = Vartoki({"--list-ports"});
        EXPECT_EQ(r.ExitStatus, 0) << r.Err;
        if (r.Out.empty()) {
            EXPECT_NE(r.Err.find("no serial ports found"), std::string::npos) << r.Err;
        }
        const std::regex row(R"(^(/P(\S+)|--port (\S+)) +(/dev/\S+)( .*)?$)");
        std::istringstream out(r.Out);
        for (std::string line; std::getline(out, line);) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(line, m, row)) << line;
            std::string device = m[4];
            if (m[2].matched) {
                std::string name = m[2];
                bool number = name.find_first_not_of("0123456789") == std::string::npos;
                EXPECT_EQ(device, number ? "/dev/ttyS" + std::to_string(std::stoi(name) - 1) : "/dev/" + name)
                    << line;
            } else {
                EXPECT_EQ(m[3].str(), device) << line;
            }
            EXPECT_TRUE(std::filesystem::exists(device)) << line;
        }
    };
    runs["vartoki --port sim '/XP/P1/M1/Ffiscal.txt'"] = [&](const std::string& c) {
        runJob(c, "0000\n");
        // The whole memory, in the order and with the lines the Fiscal memory report section shows.
        std::vector<std::string> lines = FileLines(dir / "fiscal.txt");
        ASSERT_EQ(lines.size(), 1u + 1u + 200u + 300u) << "fiscal.txt";
        EXPECT_EQ(lines[0], "ABD12345678,527-102-33-46,150124,01,");
        EXPECT_EQ(lines[1], "01,09,012C,00,01,241228,00,05FA,00");
        EXPECT_EQ(lines[4], "003,1,1,240427,0090");
        const std::regex entry(R"(^\d{3},[01],[01],[0-9F]{6},[0-9F]{4}$)");
        for (std::size_t k = 1; k <= 200; ++k) {
            EXPECT_TRUE(std::regex_match(lines[1 + k], entry)) << lines[1 + k];
            EXPECT_EQ(std::stoul(lines[1 + k].substr(0, 3)), k) << lines[1 + k];
        }
        // A daily record: number, date, seven amounts, seven rates, counters, check byte.
        const std::regex record(R"(^ *(\d+),\d{6},( *-?\d+\.\d{2},){7}([0-9A-F]{2},){8}.*,[0-9A-F]{2},$)");
        for (std::size_t n = 1; n <= 300; ++n) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(lines[201 + n], m, record)) << lines[201 + n];
            EXPECT_EQ(std::stoul(m[1]), n) << lines[201 + n];
        }
        // The range of the text, `/R0001-0100`: the first hundred records (on the virtual clock;
        // /F names the file with backslashes).
        std::string file = (dir / "fiscal-range.txt").string();
        std::replace(file.begin(), file.end(), '/', '\\');
        TSimJobResult range = RunSimJob("/XP/P1/M1/R0001-0100/F" + file);
        EXPECT_EQ(range.Code, 0) << range.TranscriptText();
        std::vector<std::string> ranged = FileLines(dir / "fiscal-range.txt");
        ASSERT_EQ(ranged.size(), 202u + 100u);
        EXPECT_EQ(ranged.back().substr(0, 5), " 100,");
    };
    runs["vartoki --port sim:fast '/XJ/P1/J1'"] = [&](const std::string& c) { runJob(c, "0000\n"); };
    // Registration writes files only; run in a home of its own, it is checked here as written.
    runs["vartoki-automation --register --port sim"] = [&](const std::string& c) {
        const std::string program = ProgramPath("vartoki-automation");
        if (!std::filesystem::exists(program)) return; // built only where Qt is installed
        const std::filesystem::path home = dir / "home";
        std::filesystem::create_directories(home);
        auto automation = [&](std::vector<std::string> args) {
            args.insert(args.begin(),
                        {"-u", "XDG_DATA_HOME", "-u", "XDG_CONFIG_HOME", "HOME=" + home.string(), program});
            return RunProgram("/usr/bin/env", args, dir.string());
        };
        const std::filesystem::path service =
            home / ".local/share/dbus-1/services/org.vartoki.Vartoki1.service";
        const std::filesystem::path unit = home / ".config/systemd/user/vartoki-automation.service";
        const bool systemd = std::filesystem::is_directory("/run/systemd/system");
        std::vector<std::string> words = Words(c);
        TRunResult r = automation(std::vector<std::string>(words.begin() + 1, words.end()));
        EXPECT_EQ(r.ExitStatus, 0) << r.Out << r.Err;
        ASSERT_TRUE(std::filesystem::exists(service)) << r.Out << r.Err;
        std::ifstream file(service);
        std::stringstream text;
        text << file.rdbuf();
        EXPECT_NE(text.str().find("Name=org.vartoki.Vartoki1"), std::string::npos) << text.str();
        EXPECT_NE(text.str().find(" --port=sim"), std::string::npos) << text.str();
        EXPECT_EQ(std::filesystem::exists(unit), systemd);
        // `vartoki-automation --unregister` removes both files.
        TRunResult gone = automation({"--unregister"});
        EXPECT_EQ(gone.ExitStatus, 0) << gone.Out << gone.Err;
        EXPECT_FALSE(std::filesystem::exists(service));
        EXPECT_FALSE(std::filesystem::exists(unit));
    };
    runs["vartoki-automation --unregister"] = [](const std::string&) {
        // Run after the registration above.
    };
    // Options mentioned, not commands to run on their own.
    for (const char* mention :
         {"vartoki --trace", "vartoki-ecr-sim --trace", "vartoki --help", "vartoki --explain CODE"})
        runs[mention] = [](const std::string&) {};

    std::vector<std::string> commands = Commands(readme);
    std::vector<std::string> more = Commands(simulatorDoc);
    commands.insert(commands.end(), more.begin(), more.end());
    ASSERT_GE(commands.size(), 6u);
    // Each job takes the protocol's seconds: they run side by side.
    std::vector<std::thread> running;
    for (const std::string& command : commands) {
        std::string key = command.rfind("build/src/frontends/", 0) == 0 ? command.substr(20) : command;
        if (IsBusClient(Words(key)[0])) continue; // run by the Bus.* tests, which the docs name
        auto run = runs.find(key);
        if (run == runs.end()) {
            ADD_FAILURE() << "a documented command without a check here: " << command;
            continue;
        }
        running.emplace_back([run, key] {
            SCOPED_TRACE(key);
            run->second(key);
        });
    }
    for (std::thread& t : running)
        t.join();
    TRunResult help = Vartoki({"--help"});
    EXPECT_EQ(help.ExitStatus, 0);
}

// The outcome one option gives, as the options tables describe it.
struct TOptionCase {
    const char* Name;           // the option of the table row
    const char* Options;        // after "sim:"
    const char* Params;         // the job
    std::int32_t Code;          // its result
    const char* Promise;        // what the detailed table's last column says about it
    const char* ShownLine = ""; // a display line the job must show, when not empty
    // What else the row promises (data file, line, timing), looked at after the job.
    std::function<void(const TSimJobResult&)> Check = nullptr;
    std::int64_t StopAtMs = -1; // the operator presses stop at this time of the job's clock
};

// A virtual clock on which the operator presses stop once the job's time reaches a moment.
class TOperatorClock final : public IClock {
  public:
    TOperatorClock(std::int64_t stopAtMs, TKSVDisplay*& display) : stopAtMs(stopAtMs), display(display) {}
    std::int32_t TickCount() override
    {
        Look();
        return inner.TickCount();
    }
    void Sleep(std::uint32_t ms) override
    {
        inner.Sleep(ms);
        Look();
    }

  private:
    void Look()
    {
        if (display != nullptr && inner.Now() >= stopAtMs) display->AbortRequested = true;
    }
    TVirtualClock inner;
    std::int64_t stopAtMs;
    TKSVDisplay*& display;
};

// The 200 bits of one bitmap column (2 or 4 in "003,1,1,240427,0090") from the table line first on.
std::string BitColumn(const std::vector<std::string>& lines, std::size_t first, std::size_t column)
{
    std::string bits;
    for (std::size_t k = 0; k < 200 && first + k < lines.size(); ++k)
        bits.push_back(lines[first + k].size() > column ? lines[first + k][column] : '?');
    return bits;
}

bool SentText(const TSimJobResult& r, const std::string& text)
{
    return std::any_of(r.Transcript.begin(), r.Transcript.end(), [&text](const TSimTranscriptEntry& e) {
        return e.Kind == '>' && e.Text.find(text) != std::string::npos;
    });
}

TEST_F(DocsTest, EveryOptionDoesWhatTheTablesSay)
{
    // A dial result: the modem was hung up after it.
    auto hungUp = [](const TSimJobResult& r) {
        EXPECT_EQ(r.SentAt("ATH\r").size(), 1u) << r.TranscriptText();
        EXPECT_FALSE(SentText(r, "\x04\x04\x04")) << "a selection without a call";
    };
    // The modem's first answer after the dial command's CR.
    auto callUpAfter = [](std::int64_t ms) {
        return [ms](const TSimJobResult& r) {
            std::vector<std::int64_t> dial = r.SentAt("ATDT123456\r");
            ASSERT_EQ(dial.size(), 1u) << r.TranscriptText();
            auto answer =
                std::find_if(r.Transcript.begin(), r.Transcript.end(), [&dial](const TSimTranscriptEntry& e) {
                    return e.Kind == '<' && e.AtMs > dial[0];
                });
            ASSERT_NE(answer, r.Transcript.end()) << r.TranscriptText();
            EXPECT_GE(answer->AtMs - dial[0], ms) << r.TranscriptText();
            EXPECT_LT(answer->AtMs - dial[0], ms + 50) << r.TranscriptText();
        };
    };
    auto fileLines = [](std::size_t count) {
        return [count](const char* file) {
            return [count, file](const TSimJobResult&) { EXPECT_EQ(FileLines(file).size(), count) << file; };
        };
    };
    const std::string unused(200 - 3, '0');
    const std::vector<TOptionCase> cases = {
        {"number", "number=42", "/XS/P1/Y1", 0x1002, "0x1002 for any other /E"},
        {"nodsr", "nodsr", "/XS/P1", 0x1001, "0x1001"},
        {"ignore-select", "ignore-select", "/XS/P1/Y1", 0x1002, "0x1002"},
        {"nak-select", "nak-select=2", "/XO/P1/*", 0, "the transmitter's counter line shows N", "2"},
        {"nak-select", "nak-select=3", "/XS/P1/Y1", 0x2300, "0x2300 for N ≥ 3"},
        {"no-ack", "no-ack=0", "/XO/P1/p+/*", 0x2301, "0x2301 with /p+"},
        {"no-ack", "no-ack=0", "/XS/P1/Y1", 0x2300, "a receiver's request with `no-ack=0`: 0x2300"},
        {"nak-all", "nak-all", "/XS/P1/Y1", 0x2300, "0x2300"},
        {"eot", "eot", "/XS/P1/Y1", 0x2000, "0x2000"},
        {"eot-after-ack", "eot-after-ack", "/XS/P1/Y1", 0x2000, "0x2000"},
        {"eot-after-enq", "eot-after-enq", "/XS/P1/Y1", 0x2000, "0x2000"},
        {"no-enq", "no-enq", "/XS/P1/Y1", 0x2300, "0x2300"},
        {"silent-after-enq", "silent-after-enq", "/XS/P1/Y1", 0x2300, "0x2300 after 8 s"},
        {"bad-checksum", "bad-checksum=1", "/XS/P1", 0, "success"},
        {"enq-twice", "enq-twice", "/XS/P1", 0, "success"},
        {"status", "status=0401", "/XS/P1", 0x0401, "the register's error XXXX"},
        // The documented delay, and with room on either side: a late ACK must not slip in.
        {"delay", "delay=3000", "/XS/P1/Y1", 0x1002, "`delay=3000`: the selection times out, 0x1002"},
        {"delay", "delay=2700", "/XS/P1/Y1", 0x1002, "0x1002"},
        {"delay", "delay=3300", "/XS/P1/Y1", 0x1002, "0x1002"},
        {"hangup", "hangup=15", "/XS/P1", 0x1001, "0x2300, then 0x1001",
         "-= 2300 B\xB3\xB9"
         "d transmisji =-"},
        {"baud", "baud=9600", "/XS/P1/Y1", 0x1002, "0x1002"},
        {"report-ms", "report-ms=12000", "/XJ/P1/J1", 0, "until the report is done, then 0000",
         "-= 1002 Kasa nie odpowiada (z\xB3y numer lub kasa zaj\xEAta) =-"},
        {"report-answers", "report-ms=5000,report-answers", "/XJ/P1/J1", 0x0900, "0x0900"},
        {"receipt", "receipt", "/XO/P1", 0x0702, "0x0702"},
        {"synthetic", "synthetic=3", "/XU/P1/T31/AADE/Fsynthetic.txt", 0, "a read gives N lines", "",
         fileLines(3)("synthetic.txt")},
        // RAM areas: C0 is 32 records of 32 bytes, 96 bytes a piece; D1 has BCD fields.
        {"ram-past-end", "ram-past-end", "/XU/P1/TC0/Fkept.txt", 0x9910, "the data file stays as it was", "",
         [](const TSimJobResult&) { EXPECT_EQ(FileLines("kept.txt"), std::vector<std::string>{"before"}); }},
        {"ram-past-end", "ram-past-end=11", "/XU/P1/TC0/Fpast.txt", 0x9910, "0x9910 \"PutPacketError\"", "",
         [](const TSimJobResult&) { EXPECT_FALSE(std::filesystem::exists("past.txt")); }},
        {"ram-lower-case", "ram-lower-case=2", "/XU/P1/TC0/Flower.txt", 0x9910, "0x9910", "",
         [](const TSimJobResult&) { EXPECT_FALSE(std::filesystem::exists("lower.txt")); }},
        {"ram-early-end", "ram-early-end=1", "/XU/P1/TC0/Fearly.txt", 0x2100,
         "the file is written with FF for what did not come, then 0x2100", "",
         [](const TSimJobResult&) {
             std::vector<std::string> lines = FileLines("early.txt");
             ASSERT_EQ(lines.size(), 32u);
             const std::string ff = std::string(64, 'F') + ",";
             for (std::size_t i = 0; i < lines.size(); ++i)
                 EXPECT_EQ(lines[i].substr(4) == ff, i >= 3) << lines[i];
         }},
        {"ram-early-end", "ram-early-end=0", "/XU/P1/TD1/Fbcd.txt", 0x1304,
         "0x1304 when a field cannot show FF (a BCD field)"},
        {"ram-extra-piece", "ram-extra-piece", "/XU/P1/TC0/Fextra.txt", 0x9999, "0x9999"},
        // The fiscal memory: identity, counters, 200 table lines, the daily records.
        {"fiscal-records", "fiscal-records=5", "/XP/P1/M1/Frecords.txt", 0, "N record lines", "",
         [](const TSimJobResult&) {
             std::vector<std::string> lines = FileLines("records.txt");
             ASSERT_EQ(lines.size(), 202u + 5u);
             EXPECT_EQ(lines.back().substr(0, 5), "   5,");
         }},
        {"fiscal-resets", "fiscal-resets=3", "/XP/P1/M1/Fresets.txt", 0, "entries 1..N marked in bitmap 1",
         "",
         [&unused](const TSimJobResult&) {
             std::vector<std::string> lines = FileLines("resets.txt");
             ASSERT_EQ(lines.size(), 502u);
             EXPECT_EQ(lines[1].substr(0, 6), "01,03,");
             EXPECT_EQ(BitColumn(lines, 2, 4), "111" + unused);
         }},
        {"fiscal-skip", "fiscal-skip=1", "/XP/P1/M1/Fskip1.txt", 0,
         "without packet 1 bitmap 1 and the counters it carries are zeros", "",
         [](const TSimJobResult&) {
             std::vector<std::string> lines = FileLines("skip1.txt");
             ASSERT_EQ(lines.size(), 502u);
             EXPECT_EQ(lines[1], "00,00,0000,00,01,241228,00,05FA,00");
             EXPECT_EQ(BitColumn(lines, 2, 4), std::string(200, '0'));
             EXPECT_EQ(lines[4], "003,0,1,240427,0090");
         }},
        {"fiscal-skip", "fiscal-skip=2", "/XP/P1/M1/Fskip2.txt", 0,
         "without packet 2 bitmap 2 is zeros and the counters line is missing", "",
         [](const TSimJobResult&) {
             std::vector<std::string> lines = FileLines("skip2.txt");
             ASSERT_EQ(lines.size(), 501u);
             EXPECT_EQ(lines[1], "001,1,0,240217,0030");
             EXPECT_EQ(BitColumn(lines, 1, 6), std::string(200, '0'));
         }},
        {"fiscal-skip", "fiscal-skip=7", "/XP/P1/M1/Fskip7.txt", 0, "success", "",
         [](const TSimJobResult&) {
             std::vector<std::string> lines = FileLines("skip7.txt");
             ASSERT_EQ(lines.size(), 501u);
             EXPECT_EQ(lines[202].substr(0, 5), "   2,");
         }},
        {"fiscal-repeat", "fiscal-repeat=3", "/XP/P1/M1/Frepeat.txt", 0xE003,
         "0xE003 \"Nieprawidłowy pakiet z zawartością pamięci fiskalnej\"", "", fileLines(52)("repeat.txt")},
        {"fiscal-repeat", "fiscal-repeat=5:7", "/XP/P1/M1/Frepeat57.txt", 0xE003, "0xE003", "",
         fileLines(203)("repeat57.txt")},
        {"fiscal-mark", "fiscal-mark=4", "/XP/P1/M1/Fmark.txt", 0xE003, "0xE003", "",
         fileLines(52)("mark.txt")},
        {"fiscal-last", "fiscal-last=7", "/XP/P1/M1/Flast7.txt", 0xE002, "0xE002", "",
         fileLines(203)("last7.txt")},
        {"fiscal-last", "fiscal-last=2", "/XP/P1/M1/Flast2.txt", 0xE002, "the packets up to 6 still pass", "",
         fileLines(202)("last2.txt")},
        {"fiscal-eot", "fiscal-eot=6", "/XP/P1/M1/Feot.txt", 0xE001,
         "the status is read and its 0000 keeps the error", "",
         [](const TSimJobResult& r) {
             EXPECT_TRUE(SentText(r, "/99-")) << r.TranscriptText();
             EXPECT_EQ(FileLines("eot.txt").size(), 202u);
         }},
        {"fiscal-length", "fiscal-length=3:2", "/XP/P1/M1/Flonger.txt", 0xE003, "0xE003"},
        {"fiscal-length", "fiscal-length=3:-2", "/XP/P1/M1/Fshorter.txt", 0xE003, "0xE003"},
        // The modem in front of the register.
        {"modem", "modem", "/XS/P1", 0x1001, "without /D: 0x1001"},
        {"busy", "modem,busy", "/XS/P1/DT123456", 0x3007, "0x3007", "Rozlaczony", hungUp},
        {"no-carrier", "modem,no-carrier", "/XS/P1/DT123456", 0x3003, "0x3003", "Rozlaczony", hungUp},
        {"no-dialtone", "modem,no-dialtone", "/XS/P1/DT123456", 0x3006, "0x3006", "Rozlaczony", hungUp},
        {"no-answer", "modem,no-answer", "/XS/P1/DT123456", 0x3008, "0x3008", "Rozlaczony", hungUp},
        {"ring", "modem,ring", "/XS/P1/DT123456", 0x3002, "0x3002", "Rozlaczony", hungUp},
        {"dial-error", "modem,dial-error", "/XS/P1/DT123456", 0x3004, "0x3004 after the hang-up",
         "Rozlaczony", hungUp},
        // Ten minutes without an answer, then the operator stops the job.
        {"dial-silent", "modem,dial-silent", "/XS/P1/DT123456", 0xFFF1,
         "the job waits until the operator stops it: 0xFFF1", "",
         [](const TSimJobResult& r) {
             EXPECT_GE(r.ElapsedMs, 600'000);
             EXPECT_FALSE(r.HasLine("Polaczony"));
         },
         600'000},
        {"dial-ms", "modem", "/XS/P1/DT123456", 0, "", "Polaczony", callUpAfter(2000)},
        {"dial-ms", "modem,dial-ms=500", "/XS/P1/DT123456", 0, "", "Polaczony", callUpAfter(500)},
        {"no-escape", "modem,no-escape", "/XS/P1/DT123456/H", 0x3000, "/H after the job: 0x3000"},
    };
    // Options whose rows promise nothing the PC reports, or that another test covers.
    const std::vector<std::string> quiet = {"off-ms", "names", "empty", "capacity"};

    const std::map<std::string, std::vector<std::string>> detailed = OptionRows(ReadDoc("docs/simulator.md"));
    const std::map<std::string, std::vector<std::string>> brief = OptionRows(ReadDoc("README.md"));
    std::map<std::string, std::vector<std::int32_t>> codesOf;
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir); // for the data files of the reads
    std::ofstream("kept.txt", std::ios::binary) << "before\r\n";
    for (const TOptionCase& c : cases) {
        codesOf[c.Name].push_back(c.Code);
        auto row = detailed.find(c.Name);
        ASSERT_NE(row, detailed.end()) << c.Name << " is not in docs/simulator.md";
        ASSERT_GE(row->second.size(), 3u) << c.Name;
        EXPECT_NE(row->second[2].find(c.Promise), std::string::npos)
            << c.Name << ": the docs say \"" << row->second[2] << "\", the test expects \"" << c.Promise
            << "\"";

        ResetSimRegisters();
        TKSVDisplay* display = nullptr;
        TOperatorClock clock(c.StopAtMs, display);
        TSimJobSetup setup;
        if (c.StopAtMs >= 0) {
            setup.Clock = &clock;
            setup.Prepare = [&display](TJobContext& job) { display = &job.Display; };
        }
        TSimJobResult r = RunSimJob(c.Params, c.Options, setup);
        SCOPED_TRACE(std::string(c.Options) + " " + c.Params);
        EXPECT_EQ(r.Code, c.Code) << r.TranscriptText();
        if (*c.ShownLine) {
            EXPECT_TRUE(r.HasLine(c.ShownLine)) << c.ShownLine;
        }
        if (c.Check) c.Check(r);
        // A message quoted after the code in the row is the job's message.
        char quoted[16];
        std::snprintf(quoted, sizeof quoted, "0x%04X \"", static_cast<unsigned>(c.Code));
        if (std::size_t at = row->second[2].find(quoted); at != std::string::npos) {
            std::size_t from = at + std::strlen(quoted);
            EXPECT_EQ(ToUtf8(r.Message, cpWindows),
                      row->second[2].substr(from, row->second[2].find('"', from) - from));
        }
    }
    std::filesystem::current_path(before);

    // Every row that promises an outcome has its case, and the brief table's codes are among them.
    for (const auto& [name, cells] : detailed) {
        if (IsServerArgument(name) || cells.size() < 3) continue;
        bool promises = cells[2].find_first_not_of(' ') != std::string::npos;
        bool covered = codesOf.count(name) != 0 || std::find(quiet.begin(), quiet.end(), name) != quiet.end();
        EXPECT_TRUE(!promises || covered) << "docs/simulator.md: option " << name << " has no case here";
    }
    // A row of the brief table may name several options: its codes come from any of them.
    // "(default 2000)" is a value, no code.
    const std::regex code(R"((default )?\b[0-9A-F]{4}\b)");
    for (const auto& [name, cells] : brief) {
        if (name == "status" || cells.size() < 2) continue;
        std::vector<std::int32_t> codes;
        for (const auto& [other, otherCells] : brief)
            if (otherCells == cells) codes.insert(codes.end(), codesOf[other].begin(), codesOf[other].end());
        const std::string& text = cells[1];
        for (std::sregex_iterator it(text.begin(), text.end(), code), end; it != end; ++it) {
            if ((*it)[1].matched) continue;
            std::int32_t value = std::stoi(it->str(), nullptr, 16);
            EXPECT_NE(std::find(codes.begin(), codes.end(), value), codes.end())
                << "README.md: option " << name << " promises " << it->str();
        }
    }
}

} // namespace
} // namespace vartoki::test
