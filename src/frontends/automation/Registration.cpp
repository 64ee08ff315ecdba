/*
 * Builds the texts of a D-Bus service file and a systemd user unit and puts them under the user's
 * data and config homes, or deletes them again. RegistrationPaths fills the two paths that
 * RegisterService and UnregisterService then work on. Both texts get their command line from
 * CommandLine, quoted a little differently for each reader. Failures come back as false with a
 * text in error, while report still names the steps done before.
 */
#include "frontends/automation/Registration.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

#include "frontends/automation/BusNames.h"

namespace vartoki {

namespace {

namespace fs = std::filesystem;

// One word of a command line that both the bus and systemd split like a shell.
std::string Quoted(const std::string& word, bool forSystemd)
{
    // An empty word has to be quoted too, or it would vanish from the line.
    bool plain = !word.empty();
    for (char c : word) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) ||
              std::string_view("/._-=:,+@").find(c) != std::string_view::npos))
            plain = false;
    }
    std::string out;
    if (!plain) out += '"';
    for (char c : word) {
        if (c == '"' || c == '\\') out += '\\';
        // systemd expands % specifiers in ExecStart, so a literal one is doubled: /opt/a%b becomes
        // "/opt/a%%b" in the unit and "/opt/a%b" in the service file.
        if (c == '%' && forSystemd) out += '%';
        out += c;
    }
    if (!plain) out += '"';
    return out;
}

std::string CommandLine(const std::string& program, const std::vector<std::string>& args, bool forSystemd)
{
    std::string line = Quoted(program, forSystemd);
    for (const std::string& arg : args) {
        line += ' ';
        line += Quoted(arg, forSystemd);
    }
    return line;
}

// Takes only an absolute path from the variable; an unset, empty or relative value such as data/x
// gives the fallback.
std::string EnvOr(const char* name, const std::string& fallback)
{
    const char* value = std::getenv(name);
    return value && *value == '/' ? std::string(value) : fallback;
}

bool WriteFile(const std::string& path, const std::string& text, std::string& error)
{
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    if (ec) {
        error = "cannot create " + fs::path(path).parent_path().string() + ": " + ec.message();
        return false;
    }
    // Written beside the target and renamed over it, so a reader finds the old file or the
    // complete new one, and a failed write leaves the old one in place.
    std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // Closing flushes the buffer, so a full disk shows in the stream state before the rename.
        out.close();
        if (!out) {
            error = "cannot write " + temporary;
            fs::remove(temporary, ec);
            return false;
        }
    }
    fs::rename(temporary, path, ec);
    if (ec) {
        error = "cannot write " + path + ": " + ec.message();
        fs::remove(temporary, ec);
        return false;
    }
    return true;
}

// A file that is not there counts as success: fs::remove gives false with no error, and report
// stays as it is.
bool RemoveFile(const std::string& path, std::string& report, std::string& error)
{
    std::error_code ec;
    if (fs::remove(path, ec)) {
        report += "removed " + path + "\n";
        return true;
    }
    if (ec) {
        error = "cannot remove " + path + ": " + ec.message();
        return false;
    }
    return true;
}

} // namespace

bool RegistrationPaths(TRegistrationPaths& paths, std::string& error)
{
    const char* home = std::getenv("HOME");
    std::string homeDir = home && *home == '/' ? home : "";
    std::string data = EnvOr("XDG_DATA_HOME", homeDir.empty() ? "" : homeDir + "/.local/share");
    std::string config = EnvOr("XDG_CONFIG_HOME", homeDir.empty() ? "" : homeDir + "/.config");
    if (data.empty() || config.empty()) {
        error = "neither XDG_DATA_HOME and XDG_CONFIG_HOME nor HOME name a directory";
        return false;
    }
    paths.ServiceFile = data + "/dbus-1/services/" + BusName + ".service";
    paths.UnitFile = config + "/systemd/user/" + UserUnitName;
    return true;
}

std::string ServiceFileText(const std::string& program, const std::vector<std::string>& args, bool withUnit)
{
    std::string text = "[D-BUS Service]\nName=";
    text += BusName;
    text += "\nExec=" + CommandLine(program, args, false) + "\n";
    if (withUnit) text += std::string("SystemdService=") + UserUnitName + "\n";
    return text;
}

std::string UnitFileText(const std::string& program, const std::vector<std::string>& args)
{
    return std::string("[Unit]\nDescription=VARTOKI automation service for SHARP ER-A457P registers\n\n"
                       "[Service]\nType=dbus\nBusName=") +
           BusName + "\nExecStart=" + CommandLine(program, args, true) + "\n";
}

bool RegisterService(const TRegistrationPaths& paths, const std::string& program,
                     const std::vector<std::string>& args, bool withUnit, std::string& report,
                     std::string& error)
{
    // The unit goes first: the service file names it through SystemdService and should not appear
    // before its unit exists.
    if (withUnit) {
        if (!WriteFile(paths.UnitFile, UnitFileText(program, args), error)) return false;
        report += "wrote " + paths.UnitFile + "\n";
    }
    if (!WriteFile(paths.ServiceFile, ServiceFileText(program, args, withUnit), error)) return false;
    report += "wrote " + paths.ServiceFile + "\n";
    return true;
}

bool UnregisterService(const TRegistrationPaths& paths, std::string& report, std::string& error)
{
    // The service file goes first, so a failure there leaves the pair complete; && then skips the
    // unit.
    return RemoveFile(paths.ServiceFile, report, error) && RemoveFile(paths.UnitFile, report, error);
}

bool SystemdRuns()
{
    std::error_code ec;
    // An error while looking counts as no.
    return fs::is_directory("/run/systemd/system", ec);
}

} // namespace vartoki
