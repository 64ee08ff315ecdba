#pragma once
// A broker password kept in a file of its own, never in a settings file.

#include <string>

namespace vartoki {

// The password, the file's first line. False with a message for a file that
// cannot be read, is empty, or can be read by every user; owner names who
// must keep it ("the gateway", "the head office") and key the setting that
// named the file. The message never holds the password.
bool ReadPasswordFile(const std::string& path, const std::string& owner, const std::string& key,
                      std::string& password, std::string& error);

} // namespace vartoki
