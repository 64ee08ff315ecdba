// The examples of README.md and docs/simulator.md, run as they are written:
// every command shown there, and every outcome the option tables promise.
// A command or option row that the docs gain must be added here.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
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
#include "sim/SimBackend.h"
#include "support/SimHarness.h"
#include "support/SimServerProcess.h"

namespace vartoki::test {
namespace {

std::string ReadDoc(const std::string& name)
{
    std::ifstream in(std::string(VARTOKI_SOURCE_DIR) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool IsProgram(const std::string& word)
{
    return word == "vartoki" || word == "vartoki-ecr-sim" || word == "build/src/frontends/vartoki";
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

// The commands a document shows: code lines, inline code and the parts of a command chain
// that start one of the programs; synopsis lines (with [ or |) are not commands.
std::vector<std::string> Commands(const std::string& doc)
{
    std::vector<std::string> found;
    auto take = [&found](std::string text) {
        std::size_t start = text.find_first_not_of(' ');
        if (start == std::string::npos) return;
        text = text.substr(start, text.find_last_not_of(' ') + 1 - start);
        std::vector<std::string> words = Words(text);
        if (words.size() < 2 || !IsProgram(words[0])) return;
        if (text.find('[') != std::string::npos || text.find(" | ") != std::string::npos) return;
        found.push_back(text);
    };
    std::istringstream lines(doc);
    std::string line;
    bool fenced = false;
    while (std::getline(lines, line)) {
        if (line.rfind("```", 0) == 0) {
            fenced = !fenced;
            continue;
        }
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

class DocsTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        if (!SimServerAvailable()) GTEST_SKIP() << "VARTOKI_BIN does not point at the programs";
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
        std::vector<std::string> words = Words(command);
        TRunResult r = Vartoki(std::vector<std::string>(words.begin() + 1, words.end()));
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
    runs["vartoki --port sim:number=42,nak-select=2 /XS/P1/E42"] = [&](const std::string& c) {
        runJob(c, "0000\n");
    };
    runs["vartoki --port rfc2217:127.0.0.1:2217 /XS/P1"] = [](const std::string&) {
        // Run against each server below.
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
    // Options mentioned, not commands to run on their own.
    for (const char* mention : {"vartoki --trace", "vartoki-ecr-sim --trace", "vartoki --help"})
        runs[mention] = [](const std::string&) {};

    std::vector<std::string> commands = Commands(readme);
    std::vector<std::string> more = Commands(simulatorDoc);
    commands.insert(commands.end(), more.begin(), more.end());
    ASSERT_GE(commands.size(), 6u);
    // Each job takes the protocol's seconds: they run side by side.
    std::vector<std::thread> running;
    for (const std::string& command : commands) {
        std::string key = command.rfind("build/src/frontends/", 0) == 0 ? command.substr(20) : command;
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
};

TEST_F(DocsTest, EveryOptionDoesWhatTheTablesSay)
{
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
        {"synthetic", "synthetic=3", "/XU/P1/T31/AADE/Fsynthetic.txt", 0, "a read gives N lines"},
    };
    // Options whose rows promise nothing the PC reports, or that another test covers.
    const std::vector<std::string> quiet = {"off-ms", "names", "empty", "capacity"};

    const std::map<std::string, std::vector<std::string>> detailed = OptionRows(ReadDoc("docs/simulator.md"));
    const std::map<std::string, std::vector<std::string>> brief = OptionRows(ReadDoc("README.md"));
    std::map<std::string, std::vector<std::int32_t>> codesOf;
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir); // for the data file of the read
    for (const TOptionCase& c : cases) {
        codesOf[c.Name].push_back(c.Code);
        auto row = detailed.find(c.Name);
        ASSERT_NE(row, detailed.end()) << c.Name << " is not in docs/simulator.md";
        ASSERT_GE(row->second.size(), 3u) << c.Name;
        EXPECT_NE(row->second[2].find(c.Promise), std::string::npos)
            << c.Name << ": the docs say \"" << row->second[2] << "\", the test expects \"" << c.Promise
            << "\"";

        ResetSimRegisters();
        TSimJobResult r = RunSimJob(c.Params, c.Options);
        EXPECT_EQ(r.Code, c.Code) << c.Options << " " << c.Params << "\n" << r.TranscriptText();
        if (*c.ShownLine) {
            EXPECT_TRUE(r.HasLine(c.ShownLine)) << c.Options << ": " << c.ShownLine;
        }
    }
    std::ifstream synthetic(dir / "synthetic.txt");
    std::string line;
    int lines = 0;
    while (std::getline(synthetic, line))
        ++lines;
    EXPECT_EQ(lines, 3) << "synthetic=3";
    std::filesystem::current_path(before);

    // Every row that promises an outcome has its case, and the brief table's codes are among them.
    for (const auto& [name, cells] : detailed) {
        if (IsServerArgument(name) || cells.size() < 3) continue;
        bool promises = cells[2].find_first_not_of(' ') != std::string::npos;
        bool covered = codesOf.count(name) != 0 || std::find(quiet.begin(), quiet.end(), name) != quiet.end();
        EXPECT_TRUE(!promises || covered) << "docs/simulator.md: option " << name << " has no case here";
    }
    // A row of the brief table may name several options: its codes come from any of them.
    const std::regex code(R"(\b[0-9A-F]{4}\b)");
    for (const auto& [name, cells] : brief) {
        if (name == "status" || cells.size() < 2) continue;
        std::vector<std::int32_t> codes;
        for (const auto& [other, otherCells] : brief)
            if (otherCells == cells) codes.insert(codes.end(), codesOf[other].begin(), codesOf[other].end());
        const std::string& text = cells[1];
        for (std::sregex_iterator it(text.begin(), text.end(), code), end; it != end; ++it) {
            std::int32_t value = std::stoi(it->str(), nullptr, 16);
            EXPECT_NE(std::find(codes.begin(), codes.end(), value), codes.end())
                << "README.md: option " << name << " promises " << it->str();
        }
    }
}

} // namespace
} // namespace vartoki::test
