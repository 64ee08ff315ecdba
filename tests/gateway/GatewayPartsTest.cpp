// The gateway's parts that need no network: registers file, tokens, what a
// caller may ask for, uploaded text and the event record.

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "frontends/gateway/GatewayOptions.h"
#include "frontends/gateway/JobEvents.h"
#include "frontends/gateway/JobParams.h"
#include "frontends/gateway/PortLine.h"
#include "frontends/gateway/RegistersFile.h"
#include "frontends/gateway/TextCodec.h"
#include "frontends/gateway/TokenFile.h"
#include <vartoki/formats/CodePage.h>

namespace vartoki {
namespace {

// Every spelling of one line gives one key; different lines different keys.
TEST(PortLine, OneKeyForEverySpellingOfALine)
{
    namespace fs = std::filesystem;
    // The process id in the folder's name keeps two test runs on one machine from sharing, and
    // then deleting, each other's files.
    const fs::path folder = fs::temp_directory_path() / ("vartoki-portline-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    // The link points at /dev/null because that device exists without any hardware, so following
    // the link has a real target to arrive at.
    fs::create_symlink("/dev/null", folder / "by-id");
    struct TCase {
        std::string A, B;
        bool Same;
    } cases[] = {
        {"ttyS0", "/dev/ttyS0", true},
        {(folder / "by-id").string(), "/dev/null", true}, // a link names its device
        {"rfc2217://10.0.0.5:4001/", "rfc2217:10.0.0.5:4001", true},
        {"rfc2217:[::1]:4001", "rfc2217://[::1]:4001", true},
        {"ttyUSB0", "ttyUSB1", false},
        {"rfc2217:10.0.0.5:4001", "rfc2217:10.0.0.5:4002", false},
        {"sim:number=2", "sim:number=2", true},
        {"sim", "sim:number=2", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.A + " / " + c.B);
        EXPECT_EQ(PortLine(c.A) == PortLine(c.B), c.Same) << PortLine(c.A) << " " << PortLine(c.B);
    }
    // remove_all deletes the link itself and does not follow it, so /dev/null stays.
    fs::remove_all(folder);
}

// A device server reached by its name and by its address is one line, also through a third spelling.
TEST(PortLine, AddressesThatResolveAlikeAreOneLine)
{
    const std::vector<std::string> lines = SharedLines(
        {"rfc2217:localhost:4001", "rfc2217:127.0.0.1:4002", "rfc2217://127.0.0.1:4001/",
         "rfc2217:localhost:4002", "sim:number=2", "sim:number=2", "rfc2217:no-such-host.invalid:4001"});
    EXPECT_EQ(lines[0], lines[2]);
    EXPECT_EQ(lines[1], lines[3]);
    // One host with two ports is two lines: 4001 and 4002 must not fall together just because the
    // address is the same.
    EXPECT_NE(lines[0], lines[1]);
    EXPECT_EQ(lines[4], lines[5]);
    // The .invalid domain is reserved and does not resolve, so this entry exercises the failed
    // lookup whatever the network.
    EXPECT_NE(lines[6], lines[0]); // unresolved: its own name
    // The shared key is what PortLine gives the first spelling in the list, so entry 2, written
    // with the address, carries the key of the name.
    EXPECT_EQ(lines[0], PortLine("rfc2217:localhost:4001"));
}

TEST(RegistersFile, ReadsEverySectionWithItsValues)
{
    std::vector<TRegisterConfig> regs;
    std::string error;
    ASSERT_TRUE(
        ParseRegisters("; shop 7\n[till1]\nport = /dev/ttyUSB0\nnumber = 12\nbaud = 9600\ntitle = Kasa 1\n"
                       "trace = yes\n\n[demo]\nport = sim:status=0702\ntrace = no\n",
                       "r.ini", regs, error))
        << error;
    // An assertion that stops the test, because the lines below index both entries.
    ASSERT_EQ(regs.size(), 2u);
    EXPECT_EQ(regs[0].Id, "till1");
    EXPECT_EQ(regs[0].Port, "/dev/ttyUSB0");
    EXPECT_EQ(regs[0].Number, 12u);
    EXPECT_EQ(regs[0].Baud, 9600u);
    EXPECT_EQ(regs[0].Title, "Kasa 1");
    EXPECT_TRUE(regs[0].Trace);
    EXPECT_FALSE(regs[1].Trace);
    EXPECT_EQ(regs[1].Id, "demo");
    // The value itself holds an equals sign: the line is split at the first one and the rest is
    // kept whole.
    EXPECT_EQ(regs[1].Port, "sim:status=0702");
    // [demo] gives neither number nor baud, so these two are the defaults. A written "baud = 0" is
    // refused in the next test, so a 0 read from a file means that no speed was given.
    EXPECT_EQ(regs[1].Number, 1u);
    EXPECT_EQ(regs[1].Baud, 0u);
}

// Each text has one defect, and the message must name it. Reason is a fragment looked for anywhere
// in the message; where it starts with "r.ini:3:" it also pins the line, here the number under [a]
// and its port. A repeated section is caught even with another one between, and a key before the
// first section is reported as a bad register id.
TEST(RegistersFile, RefusesWhatWouldBeGuessed)
{
    struct TCase {
        const char* Text;
        const char* Reason;
    };
    const TCase cases[] = {
        {"[a]\nport = sim\nnumber = 1000000\n", "r.ini:3: [a] number ="},
        {"[a]\nport = sim\nnumber = -1\n", "number ="},
        {"[a]\nport = sim\nbaud = 0\n", "baud ="},
        {"[a]\nport = sim\nspeed = 9600\n", "unknown key \"speed\""},
        {"[a]\nport = sim\ntrace = 1\n", "trace = needs yes or no"},
        {"[a]\nnumber = 1\n", "[a] has no port"},
        {"[a b]\nport = sim\n", "not a register id"},
        {"[a]\nport = sim\n[b]\nport = sim\n[a]\nport = sim\n", "given twice"},
        {"port = sim\n", "not a register id"},
        {"[a]\nport\n", "r.ini:2:"},
        {"; nothing\n", "no register"},
    };
    for (const TCase& c : cases) {
        // Fresh for each case, so a message left by the case before cannot satisfy the search.
        std::vector<TRegisterConfig> regs;
        std::string error;
        EXPECT_FALSE(ParseRegisters(c.Text, "r.ini", regs, error)) << c.Text;
        EXPECT_NE(error.find(c.Reason), std::string::npos) << c.Text << " gave " << error;
    }
}

// The fourth argument decides what [fleet] means: with a place to put it, its keys go there and it
// adds no register; without one the same text is refused.
TEST(RegistersFile, FleetSectionIsNoRegister)
{
    const std::string text = "[till1]\nport = sim\n[fleet]\nurl = mqtts://b\nshop = s1\n";
    std::vector<TRegisterConfig> regs;
    std::string error;
    TFleetSection fleet;
    ASSERT_TRUE(ParseRegisters(text, "r.ini", regs, error, &fleet)) << error;
    ASSERT_EQ(regs.size(), 1u);
    ASSERT_TRUE(fleet.Present);
    ASSERT_EQ(fleet.Keys.size(), 2u);
    // Keys keeps the order of the file: url is at 0 and shop at 1.
    EXPECT_EQ(fleet.Keys[1].first, "shop");
    EXPECT_EQ(fleet.Keys[1].second, "s1");
    // A program without the fleet's link says so rather than ignore it.
    EXPECT_FALSE(ParseRegisters(text, "r.ini", regs, error));
    EXPECT_NE(error.find("[fleet]"), std::string::npos) << error;
    // [fleet] is the last section of the text, so the appended line lands in it and gives shop a
    // second time.
    EXPECT_FALSE(ParseRegisters(text + "shop = s2\n", "r.ini", regs, error, &fleet));
    EXPECT_NE(error.find("given twice"), std::string::npos) << error;
}

class TokenFileTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        folder = std::filesystem::temp_directory_path() / ("vartoki-tokens-" + std::to_string(::getpid()));
        // A process id can come round again, so leftovers of an interrupted run are cleared before
        // the folder is made.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        path = (folder / "tokens").string();
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    // Replaces the file's text and then sets its mode. The temporary stream closes at the end of
    // its statement, so the text is on file before chmod, and the explicit mode makes the result
    // independent of the umask.
    void Write(const std::string& text, mode_t mode)
    {
        std::ofstream(path) << text;
        ::chmod(path.c_str(), mode);
    }

    std::filesystem::path folder;
    // The file that Write fills and the tests load; a test may point it elsewhere before loading.
    std::string path;
};

TEST_F(TokenFileTest, MatchesEveryTokenOfTheFileAndNothingElse)
{
    // Comment and blank lines are skipped, and the second token loses its spaces and the carriage
    // return around it.
    Write("# clients\n\nhead-office-0123456789\n  shop-till-abcdefghijk  \r\n", 0600);
    TTokenSet tokens;
    // Starts as the opposite of the expected answer, so the check below shows that Load set it.
    bool created = true;
    std::string error;
    ASSERT_TRUE(tokens.Load(path, created, error)) << error;
    EXPECT_FALSE(created);
    EXPECT_EQ(tokens.Size(), 2u);
    EXPECT_EQ(tokens.Match("head-office-0123456789"), 0);
    EXPECT_EQ(tokens.Match("shop-till-abcdefghijk"), 1);
    // Near misses: nothing, one character short, one too many, a comment line of the file, and
    // another letter case.
    for (const char* wrong :
         {"", "head-office-012345678", "head-office-01234567890", "# clients", "HEAD-office-0123456789"})
        EXPECT_EQ(tokens.Match(wrong), -1) << wrong;
}

TEST_F(TokenFileTest, RefusesAFileOthersMayReadAndShortTokens)
{
    TTokenSet tokens;
    bool created = false;
    std::string error;
    // The token itself is long enough at 22 characters; the group's read bit alone is the reason
    // for refusal, and the message shows the mode in octal.
    Write("head-office-0123456789\n", 0640);
    EXPECT_FALSE(tokens.Load(path, created, error));
    EXPECT_NE(error.find("mode 0640"), std::string::npos) << error;
    // The mode is right again, so the five characters of the token are what fails, reported with
    // their line number.
    Write("short\n", 0600);
    EXPECT_FALSE(tokens.Load(path, created, error));
    EXPECT_NE(error.find(":1: a token needs at least 16"), std::string::npos) << error;
    Write("# none\n", 0600);
    EXPECT_FALSE(tokens.Load(path, created, error));
    EXPECT_NE(error.find("holds no token"), std::string::npos) << error;
}

TEST_F(TokenFileTest, MakesAMissingFileWithOneNewToken)
{
    // The conf folder does not exist yet, so Load has to make the folder as well as the file.
    path = (folder / "conf" / "tokens").string();
    TTokenSet tokens;
    bool created = false;
    std::string error;
    ASSERT_TRUE(tokens.Load(path, created, error)) << error;
    EXPECT_TRUE(created);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type from st_mode and leaves the permission bits, which must pass
    // the same check that refused 0640 above.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::ifstream in(path);
    std::string line;
    std::string token;
    // Finds the token as a reader of the file would, past comments and blank lines, to prove that
    // the text written is the token now accepted.
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#') token = line;
    EXPECT_EQ(token.size(), 64u);
    EXPECT_EQ(tokens.Match(token), 0);
    EXPECT_NE(NewToken(), NewToken());
}

TEST(CallerParams, RefusesDevicesAndPathsAndTakesBareNames)
{
    struct TCase {
        const char* Params;
        bool Taken;
    };
    // P, E and B are refused because JobParamsFor writes them from the register's own settings.
    // File names must be bare: a dot, two dots, a backslash or a colon with a drive letter is
    // refused, for the log name after /l as for the data file after /F. An /l without a name is
    // taken, an /F without one is not.
    const TCase cases[] = {
        {"/XS", true},
        {"/XU/T31/AADE/Fart.txt", true},
        {"/XU/T31/Fart.txt/l", true},
        {"/XU/T31/Fart.txt/lrun.log", true},
        {"/XU/T31/Fdane 1.txt", true},
        {"/XS/P1", false},
        {"/XS/E2", false},
        {"/XS/B9600", false},
        {"/XS/I5", false},
        {"XS", false},
        {"", false},
        {"/XU/T31/F", false},
        {"/XU/T31/F..", false},
        {"/XU/T31/F.", false},
        {"/XU/T31/F..\\x", false},
        {"/XU/T31/Fdane\\art.txt", false},
        {"/XU/T31/FC:art.txt", false},
        {"/XU/T31/Fart.txt/l..", false},
        {"/XU/T31/Fart.txt/lC:\\log", false},
    };
    for (const TCase& c : cases) {
        std::string error;
        EXPECT_EQ(CheckCallerParams(c.Params, error), c.Taken) << c.Params << ": " << error;
        // The message is filled exactly when the parameters are refused; a taken string must leave
        // it empty.
        EXPECT_EQ(error.empty(), c.Taken) << c.Params;
    }
    std::string error;
    EXPECT_FALSE(CheckCallerParams(std::string("/XS") + std::string(2048, 'x'), error));
}

TEST(CallerParams, TheRegisterGivesPortNumberAndSpeed)
{
    TRegisterConfig reg;
    reg.Number = 42;
    // No speed is set yet, so no /B part is written; the next check sets one and finds it between
    // the number and the caller's own part.
    EXPECT_EQ(JobParamsFor(reg, "/XS"), "/P1/E42/XS");
    reg.Baud = 9600;
    EXPECT_EQ(JobParamsFor(reg, "/XU/T31/Fa.txt"), "/P1/E42/B9600/XU/T31/Fa.txt");
    // Without /L, and with a bare /L, the text is in the Windows page; /LP selects the ISO one.
    EXPECT_EQ(ParamsCodePage("/XS"), cpWindows);
    EXPECT_EQ(ParamsCodePage("/XS/L"), cpWindows);
    EXPECT_EQ(ParamsCodePage("/XS/LP"), cpIso);
    // The name is found although /F stands before /T31, and it ends at the next slash.
    EXPECT_EQ(ParamsDataFile("/XU/Fart.txt/T31"), "art.txt");
}

TEST(TextCodec, UploadedTextIsWrittenInTheJobsStandard)
{
    // Mixes CRLF, a tab and a bare LF with the letters, so the round trip also shows that line
    // ends and control characters pass unchanged.
    const std::string polish = "Zażółć gęślą jaźń\r\n\tŁĄ\n";
    for (std::uint8_t page : {std::uint8_t{cpWindows}, std::uint8_t{cpIso}, std::uint8_t{cpLatin2},
                              std::uint8_t{cpMazovia}, std::uint8_t{cpEcr}}) {
        std::string bytes;
        std::string error;
        ASSERT_TRUE(FromUtf8(polish, page, bytes, error)) << int(page) << ": " << error;
        // A round trip proves that the two directions agree, not that the bytes are right; the
        // fixed bytes of "Chleb" below pin those for the Windows page.
        EXPECT_EQ(ToUtf8(bytes, page), polish) << int(page);
    }
    std::string bytes;
    std::string error;
    ASSERT_TRUE(FromUtf8("Chleb \xC5\xBCytni", cpWindows, bytes, error));
    EXPECT_EQ(bytes, "Chleb \xBFytni");
    EXPECT_FALSE(
        FromUtf8("a\nb\n\xE2\x82\xAC", cpIso, bytes, error)); // the euro sign has no byte in ISO 8859-2
    EXPECT_NE(error.find("line 3"), std::string::npos) << error;
    // 0xC5 opens a two-byte sequence and its second byte is absent; 0xFF below cannot occur in
    // UTF-8 at all.
    EXPECT_FALSE(FromUtf8("\xC5", cpWindows, bytes, error));
    EXPECT_NE(error.find("not UTF-8"), std::string::npos);
    EXPECT_FALSE(FromUtf8("\xFF", cpWindows, bytes, error));
}

TEST(TextCodec, Base64)
{
    std::string bytes;
    EXPECT_TRUE(DecodeBase64("", bytes));
    EXPECT_EQ(bytes, "");
    EXPECT_TRUE(DecodeBase64("AAH/", bytes));
    // The length is given because the first byte is zero and would otherwise end the string at
    // once.
    EXPECT_EQ(bytes, std::string("\x00\x01\xFF", 3));
    EXPECT_TRUE(DecodeBase64("YQ==", bytes));
    EXPECT_EQ(bytes, "a");
    // One pad character leaves two bytes, and the line feed at the end is ignored.
    EXPECT_TRUE(DecodeBase64("YWI=\n", bytes));
    EXPECT_EQ(bytes, "ab");
    // Three characters are not a full group of four, so missing padding is an error; the next text
    // has a character outside the alphabet.
    EXPECT_FALSE(DecodeBase64("YQ=", bytes));
    EXPECT_FALSE(DecodeBase64("Y*==", bytes));
}

TEST(JobEvents, NumbersEveryEventAndGathersMarks)
{
    TJobEvents events;
    // Set before the lines are added, since the byte 0xBF in the line below has to come out as ż
    // in the event's UTF-8 text.
    events.SetCodePage(cpWindows);
    events.Add("state", R"({"state":"queued"})");
    events.SetTitle("Transmisja");
    // Marks that follow one another are gathered in one event: 0x0905 and 0x0E06 become 2309 and
    // 3590 together. The line ends that run, so 0x0E04, or 3588, gets an event of its own.
    events.AddHistory(0x0905);
    events.AddHistory(0x0E06);
    events.AddLine("   7.1%  5901234000017,     4.20,Chleb \xBFytni     ,");
    events.AddHistory(0x0E04);
    events.Close();
    bool closed = false;
    std::vector<TJobEvent> all = events.From(0, std::chrono::milliseconds(0), closed);
    EXPECT_TRUE(closed);
    // Seven calls that add something, Close aside, give six events: state, title, marks, line,
    // progress, marks. The one line makes two of them, its text and the percentage read from its
    // start.
    ASSERT_EQ(all.size(), 6u);
    for (std::size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(all[i].Id, i);
    EXPECT_EQ(all[1].Name, "title");
    EXPECT_EQ(all[2].Name, "marks");
    EXPECT_EQ(all[2].Data, R"({"codes":[2309,3590]})");
    EXPECT_EQ(all[3].Name, "line");
    EXPECT_EQ(all[3].Data, R"({"text":"   7.1%  5901234000017,     4.20,Chleb żytni     ,"})");
    EXPECT_EQ(all[4].Name, "progress");
    EXPECT_EQ(all[4].Data, R"({"percent":7.1})");
    EXPECT_EQ(all[5].Data, R"({"codes":[3588]})");
    // The first argument is the id to start from, itself included, so 4 yields events 4 and 5, and
    // 6 is past the end and yields none.
    std::vector<TJobEvent> tail = events.From(4, std::chrono::milliseconds(0), closed);
    ASSERT_EQ(tail.size(), 2u);
    EXPECT_EQ(tail[0].Id, 4u);
    EXPECT_TRUE(events.From(6, std::chrono::milliseconds(0), closed).empty());
    // Counts printed lines, not events: the title, the marks and the progress are left out.
    EXPECT_EQ(events.LastLines().size(), 1u);
}

TEST(JobEvents, AReaderWakesForANewEvent)
{
    TJobEvents events;
    std::thread writer([&] { events.AddLine("KONIEC."); });
    // Set to true so that the later check shows From cleared it for a record still open.
    bool closed = true;
    // Waits for the line however long it takes to come, not for a fixed time.
    std::vector<TJobEvent> got = events.From(0, std::chrono::hours(1), closed);
    // Joined before the first assertion that can leave the test: destroying a running thread
    // object ends the whole program, and the writer still refers to events.
    writer.join();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FALSE(closed);
    EXPECT_EQ(got[0].Data, R"({"text":"KONIEC."})");
}

TEST(GatewayOptions, ListenAddressesAndWhatTheyNeed)
{
    struct TCase {
        std::vector<std::string> Args;
        bool Taken;
        const char* Host;
        int Port;
        const char* Reason;
    };
    const TCase cases[] = {
        {{"--registers", "r.ini"}, true, "127.0.0.1", 8757, ""},
        {{"--registers=r.ini", "--listen", "127.0.0.1:0"}, true, "127.0.0.1", 0, ""},
        {{"--registers", "r.ini", "--listen", "[::1]:9000"}, true, "::1", 9000, ""},
        {{"--registers", "r.ini", "--listen", "localhost:80"}, true, "localhost", 80, ""},
        {{"--registers", "r.ini", "--listen", "0.0.0.0:8757"}, false, "", 0, "needs TLS"},
        {{"--registers", "r.ini", "--listen", "192.168.1.5:8757", "--insecure-http"},
         true,
         "192.168.1.5",
         8757,
         ""},
        {{"--registers", "r.ini", "--listen", "[::]:8757", "--tls-cert", "c", "--tls-key", "k"},
         true,
         "::",
         8757,
         ""},
        {{"--registers", "r.ini", "--tls-cert", "c"}, false, "", 0, "go together"},
        {{"--registers", "r.ini", "--listen", "127.0.0.1:65536"}, false, "", 0, "from 0 to 65535"},
        {{"--registers", "r.ini", "--listen", "8757"}, false, "", 0, "HOST:PORT"},
        {{"--listen", "127.0.0.1:1"}, false, "", 0, "--registers FILE is required"},
        {{"--registers", "r.ini", "--keep-jobs", "0"}, false, "", 0, "--keep-jobs needs a number from 1"},
        {{"--registers"}, false, "", 0, "--registers needs a value"},
    };
    for (const TCase& c : cases) {
        TGatewayOptions options;
        std::string error;
        EXPECT_EQ(ParseGatewayOptions(c.Args, options, error), c.Taken) << c.Args.back() << ": " << error;
        // Host and port are compared for accepted arguments alone; a refused case is judged by its
        // message.
        if (c.Taken) {
            EXPECT_EQ(options.ListenHost, c.Host);
            EXPECT_EQ(options.ListenPort, c.Port);
        } else {
            EXPECT_NE(error.find(c.Reason), std::string::npos) << error;
        }
    }
    EXPECT_TRUE(IsLoopbackHost("127.8.9.10"));
    EXPECT_FALSE(IsLoopbackHost("128.0.0.1"));
    EXPECT_FALSE(IsLoopbackHost("::"));
}

} // namespace
} // namespace vartoki
