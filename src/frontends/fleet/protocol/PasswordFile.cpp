/*
 * Reads a broker password from the first line of a file, after checking the file's mode, and
 * explains a failure in a message that names the path and the setting.
 */
#include "frontends/fleet/protocol/PasswordFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace vartoki {

bool ReadPasswordFile(const std::string& path, const std::string& owner, const std::string& key,
                      std::string& password, std::string& error)
{
    const std::string named = "the password file " + path + " (" + key + ")";
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        error = "cannot read " + named + ": " + std::strerror(errno);
        return false;
    }
    // Just the read bit for others counts: mode 0640 passes, 0644 is refused.
    if (info.st_mode & S_IROTH) {
        error = named + " can be read by every user: make it " + owner + "'s alone (chmod 600 " + path + ")";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + named + ": " + std::strerror(errno);
        return false;
    }
    std::getline(in, password);
    // getline() drops the newline but leaves the \r of a file with Windows line ends.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (password.empty()) {
        error = named + " is empty: its first line is the password";
        return false;
    }
    return true;
}

} // namespace vartoki
