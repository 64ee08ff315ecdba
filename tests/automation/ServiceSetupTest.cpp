// The service's command line, its registration files and its display queue.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "frontends/automation/Registration.h"
#include "frontends/automation/ServiceOptions.h"
#include <vartoki/frontends/jobs/QueuedDisplay.h>
#include <vartoki/jobstate/JobContext.h>

namespace vartoki::testing {
namespace {

// ActivationArguments writes the switch back as one word with "=", whichever form it was given in,
// and leaves out options still at their defaults. That is why only --activated and this switch are
// expected.
TEST(ServiceOptions, MaxObjectsAndItsBounds)
{
    TServiceOptions options;
    std::string error;
    EXPECT_EQ(options.MaxObjects, 64u);
    ASSERT_TRUE(ParseServiceOptions({"--max-objects", "3"}, options, error)) << error;
    EXPECT_EQ(options.MaxObjects, 3u);
    EXPECT_EQ(ActivationArguments(options), (std::vector<std::string>{"--activated", "--max-objects=3"}));
    // 0 and 100001 must be refused, and so must text and a switch at the end with no value after
    // it. Each case parses into fresh options.
    for (const char* bad : {"--max-objects=0", "--max-objects=100001", "--max-objects=x", "--max-objects"}) {
        TServiceOptions o;
        EXPECT_FALSE(ParseServiceOptions({bad}, o, error)) << bad;
        EXPECT_NE(error.find("--max-objects"), std::string::npos) << error;
    }
}

TEST(ServiceOptions, KeepWindowAndItsBounds)
{
    TServiceOptions options;
    std::string error;
    EXPECT_EQ(options.KeepWindowSeconds, 0u);
    ASSERT_TRUE(ParseServiceOptions({"--keep-window", "30"}, options, error)) << error;
    EXPECT_EQ(options.KeepWindowSeconds, 30u);
    EXPECT_EQ(ActivationArguments(options), (std::vector<std::string>{"--activated", "--keep-window=30"}));
    // A minus sign is refused rather than read as a large unsigned number, and so is 3601, one
    // second more than an hour.
    for (const char* bad :
         {"--keep-window=3601", "--keep-window=-1", "--keep-window=soon", "--keep-window"}) {
        TServiceOptions o;
        EXPECT_FALSE(ParseServiceOptions({bad}, o, error)) << bad;
        EXPECT_NE(error.find("--keep-window"), std::string::npos) << error;
    }
}

TEST(ServiceOptions, TraceGoesWithTheRegisteredService)
{
    TServiceOptions options;
    std::string error;
    EXPECT_FALSE(options.Trace);
    ASSERT_TRUE(ParseServiceOptions({"--trace"}, options, error)) << error;
    EXPECT_TRUE(options.Trace);
    EXPECT_EQ(ActivationArguments(options), (std::vector<std::string>{"--activated", "--trace"}));
    TServiceOptions other;
    // The switch is a bare one here: given a value after "=", the whole parse fails instead of the
    // value being dropped.
    EXPECT_FALSE(ParseServiceOptions({"--trace=job.trc"}, other, error));
}

TEST(ServiceOptions, SwitchesAndTheirValues)
{
    TServiceOptions options;
    std::string error;
    // Both forms are mixed on purpose. The port's value holds an "=" of its own, so only the first
    // one may split switch from value: --port=sim:number=2 gives sim:number=2.
    ASSERT_TRUE(ParseServiceOptions(
        {"--activated", "--idle-exit", "5", "--port=sim:number=2", "--directory", "/tmp/x y"}, options,
        error))
        << error;
    EXPECT_TRUE(options.Activated);
    EXPECT_EQ(options.IdleExitSeconds, 5u);
    EXPECT_EQ(options.Port, "sim:number=2");
    EXPECT_EQ(options.Directory, "/tmp/x y");
    // The blank in /tmp/x y needs no quotes here, because each element of the vector is one whole
    // argument.
    EXPECT_EQ(ActivationArguments(options),
              (std::vector<std::string>{"--activated", "--idle-exit=5", "--port=sim:number=2",
                                        "--directory=/tmp/x y"}));

    // Zero seconds of idle exit is refused like a negative number. A job's parameter text such as
    // /XS, which the command-line program takes, is no argument for the service.
    const std::vector<std::string> bad[] = {
        {"--idle-exit"},          {"--idle-exit", "x"}, {"--idle-exit=-1"}, {"--idle-exit=0"},
        {"--idle-exit=99999999"}, {"--port="},          {"--bogus"},        {"/XS"},
    };
    for (const auto& args : bad) {
        TServiceOptions o;
        // Cleared so that the check below cannot pass on the message of the case before.
        error.clear();
        EXPECT_FALSE(ParseServiceOptions(args, o, error)) << args[0];
        EXPECT_FALSE(error.empty());
    }
    TServiceOptions plain;
    // Registering is an action of this one call, so it must not reach the arguments the service is
    // later started with.
    ASSERT_TRUE(ParseServiceOptions({"--register"}, plain, error));
    EXPECT_EQ(plain.Action, TServiceOptions::TAction::Register);
    EXPECT_EQ(ActivationArguments(plain), std::vector<std::string>{"--activated"});
}

// A file that cannot be opened gives an empty string, so a missing file shows up in the tests as a
// text that differs.
std::string Read(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Registration, WritesAndRemovesTheServiceFileAndTheUnit)
{
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "vartoki_registration_test";
    // Files left by an earlier run that stopped halfway would hide a registration that wrote
    // nothing.
    std::filesystem::remove_all(dir);
    // Neither parent directory exists at this point, so RegisterService has to create both.
    TRegistrationPaths paths{(dir / "data/dbus-1/services/org.vartoki.Vartoki1.service").string(),
                             (dir / "config/systemd/user/vartoki-automation.service").string()};
    std::string report;
    std::string error;
    ASSERT_TRUE(RegisterService(paths, "/opt/v 1/vartoki-automation", {"--activated", "--port=sim"}, true,
                                report, error))
        << error;
    // The program's path holds a blank and is therefore quoted in Exec; the path without one
    // further down stays bare. SystemdService makes the bus leave the start to the unit of that
    // name.
    EXPECT_EQ(Read(paths.ServiceFile), "[D-BUS Service]\nName=org.vartoki.Vartoki1\n"
                                       "Exec=\"/opt/v 1/vartoki-automation\" --activated --port=sim\n"
                                       "SystemdService=vartoki-automation.service\n");
    std::string unit = Read(paths.UnitFile);
    // The name must be the one in the service file: systemd takes a Type=dbus unit as started once
    // its BusName appears on the bus.
    EXPECT_NE(unit.find("Type=dbus\nBusName=org.vartoki.Vartoki1\n"), std::string::npos);
    EXPECT_NE(unit.find("ExecStart=\"/opt/v 1/vartoki-automation\" --activated --port=sim\n"),
              std::string::npos);
    ASSERT_TRUE(UnregisterService(paths, report, error)) << error;
    EXPECT_FALSE(std::filesystem::exists(paths.ServiceFile));
    EXPECT_FALSE(std::filesystem::exists(paths.UnitFile));
    EXPECT_TRUE(UnregisterService(paths, report, error)) << "nothing to remove is no failure";

    // Without systemd: the service file alone, starting the program itself.
    ASSERT_TRUE(RegisterService(paths, "/usr/bin/vartoki-automation", {"--activated"}, false, report, error));
    // A SystemdService line left in here would send the bus to a unit that was not written.
    EXPECT_EQ(Read(paths.ServiceFile), "[D-BUS Service]\nName=org.vartoki.Vartoki1\n"
                                       "Exec=/usr/bin/vartoki-automation --activated\n");
    EXPECT_FALSE(std::filesystem::exists(paths.UnitFile));
    std::filesystem::remove_all(dir);
}

TEST(Registration, PathsFollowTheXdgDirectories)
{
    ::setenv("XDG_DATA_HOME", "/d", 1);
    ::setenv("XDG_CONFIG_HOME", "/c", 1);
    TRegistrationPaths paths;
    std::string error;
    ASSERT_TRUE(RegistrationPaths(paths, error));
    EXPECT_EQ(paths.ServiceFile, "/d/dbus-1/services/org.vartoki.Vartoki1.service");
    EXPECT_EQ(paths.UnitFile, "/c/systemd/user/vartoki-automation.service");
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", "/h", 1);
    // With both variables gone the paths come from HOME and the XDG defaults, .local/share and
    // .config. The same struct is used again, so both members must be overwritten.
    ASSERT_TRUE(RegistrationPaths(paths, error));
    EXPECT_EQ(paths.ServiceFile, "/h/.local/share/dbus-1/services/org.vartoki.Vartoki1.service");
    EXPECT_EQ(paths.UnitFile, "/h/.config/systemd/user/vartoki-automation.service");
}

TEST(QueuedDisplay, QueuesInOrderInUtf8WithMarksGrouped)
{
    TVirtualClock clock;
    TQueuedDisplay display;
    TJobContext job(display, clock);
    // The job is built on the display, and the display gets the job in return because AddLine
    // needs its code page to turn the text into UTF-8. Hence it is set before the first line.
    display.SetJob(&job);
    display.BeginRun();
    display.AddHistory(0x0E05);
    display.AddHistory(0x0906);
    // Byte B9 is ą in Windows-1250. The escape ends at the t, which is no hex digit; a letter from
    // a to f there would be read as part of the number.
    display.AddLine(TShortStr("Pi\xB9tek")); // the job's standard, Windows-1250 by default
    display.EndRun();
    std::vector<TShownEvent> events = display.Take();
    // In order: the clearing by BeginRun, one event for both marks, the line, then the title and
    // the closing marks of EndRun. Six marks in all take two events, since other events stand
    // between the groups.
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].Kind, TShownEvent::TKind::Clear);
    EXPECT_EQ(events[1].Codes, (std::vector<std::uint16_t>{0x0E05, 0x0906}));
    EXPECT_EQ(events[2].Text, "Piątek");
    EXPECT_EQ(events[3].Kind, TShownEvent::TKind::Title);
    EXPECT_EQ(events[3].Text, "KONIEC");
    EXPECT_EQ(events[4].Codes, (std::vector<std::uint16_t>{0x20, 0x26, 0x26, 0x20}));
    // Take hands the events over and empties the queue, so each event is delivered once.
    EXPECT_TRUE(display.Take().empty());
}

} // namespace
} // namespace vartoki::testing
