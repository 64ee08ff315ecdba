/*
 * Loads bearer tokens from a file, makes the file with one random token when there is none, and
 * checks candidates against them. Load tests type and mode on the open descriptor, so the file
 * tested is the file read, and gives the text to Parse, which stores a digest for each token.
 * Match hashes a candidate the same way and returns the position of the equal digest. Load and
 * Parse empty the set first and may fail part way, so a set is for use only after true. There is
 * no lock: loading must not overlap with Match.
 */
#include "frontends/gateway/TokenFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <openssl/crypto.h>
#include <openssl/sha.h>
#include <stdexcept>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vartoki {

namespace {

constexpr std::size_t MaxTokenFile = 1 << 20;

// The digest has 32 bytes whatever the length of the text, so Match compares equal sizes for any
// candidate.
std::array<std::uint8_t, 32> Digest(std::string_view text)
{
    std::array<std::uint8_t, 32> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
    return digest;
}

std::string Octal(mode_t mode)
{
    // The mask drops the file type bits: a st_mode of 0100644 gives "0644", which fits with its
    // end mark.
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

bool CreateFile(const std::string& path, std::string& error)
{
    // A bare file name has an empty parent path and needs no folder.
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code ec;
    if (!folder.empty() && !std::filesystem::exists(folder, ec)) {
        std::filesystem::create_directories(folder, ec);
        if (ec) {
            error = "cannot create the folder " + folder.string() + " of the token file: " + ec.message();
            return false;
        }
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
    }
    // O_EXCL makes the call fail if the name has come into being since Load found it missing, so
    // an existing file is not overwritten. Giving 0600 at creation leaves no moment with a wider
    // mode.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = "cannot create the token file " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string text = "# vartoki-gateway: one bearer token a line\n" + NewToken() + "\n";
    // A short write counts as a failure too. The file is then removed, or the next Load would find
    // a cut one instead of making a new one.
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) {
        error = "cannot write the token file " + path;
        ::unlink(path.c_str());
    }
    return ok;
}

} // namespace

std::string NewToken()
{
    std::uint8_t bytes[32];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        // The call may be interrupted or give fewer bytes than asked, so the loop goes on after
        // those it has.
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("no random bytes from the system");
        got += static_cast<std::size_t>(n);
    }
    static const char digits[] = "0123456789abcdef";
    std::string token;
    for (std::uint8_t b : bytes) {
        token += digits[b >> 4];
        token += digits[b & 15];
    }
    return token;
}

bool TTokenSet::Load(const std::string& path, bool& created, std::string& error)
{
    created = false;
    digests.clear();
    // O_NONBLOCK keeps the open from waiting on a named pipe without a writer, which the file type
    // check then refuses. O_NOFOLLOW makes a symbolic link as the last part of the path fail.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT) {
        if (!CreateFile(path, error)) return false;
        created = true;
        // The new file goes through the same checks and the same Parse as one that was there
        // before.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    }
    if (fd < 0) {
        error = "cannot read the token file " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        error = "the token file " + path + " is not a regular file";
        return false;
    }
    // 077 covers the bits of group and others: 0640 leaves 040 and is refused, 0600 and 0400 leave
    // 0.
    if ((info.st_mode & 077) != 0) {
        ::close(fd);
        error = "the token file " + path + " may be read or written by others (mode " + Octal(info.st_mode) +
                "); make it the owner's alone: chmod 600 " + path;
        return false;
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        // Stops just past the limit, so memory stays bounded even if the file is growing.
        if (text.size() > MaxTokenFile) break;
    }
    ::close(fd);
    if (text.size() > MaxTokenFile) {
        error = "the token file " + path + " is larger than 1 MiB";
        return false;
    }
    return Parse(text, path, error);
}

bool TTokenSet::Parse(std::string_view text, const std::string& name, std::string& error)
{
    digests.clear();
    std::size_t lineNumber = 0;
    std::size_t start = 0;
    // With <= a text that ends in a line break gives one more, empty line, which is skipped; start
    // then lies past the size and the loop ends.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line(text.substr(start, end - start));
        ++lineNumber;
        start = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        line = line.substr(first);
        for (char c : line)
            if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
                error = name + ":" + std::to_string(lineNumber) +
                        ": a token is printable ASCII without blanks (the Authorization header carries it)";
                return false;
            }
        if (line.size() < MinTokenLength) {
            error = name + ":" + std::to_string(lineNumber) + ": a token needs at least " +
                    std::to_string(MinTokenLength) + " characters";
            return false;
        }
        digests.push_back(Digest(line));
    }
    if (digests.empty()) {
        error = "the token file " + name + " holds no token";
        return false;
    }
    return true;
}

int TTokenSet::Match(std::string_view candidate) const
{
    const std::array<std::uint8_t, 32> digest = Digest(candidate);
    int found = -1;
    for (std::size_t i = 0; i < digests.size(); ++i) {
        int same = CRYPTO_memcmp(digest.data(), digests[i].data(), digest.size()) == 0;
        // No branch on the comparison: the first match wins.
        found = found < 0 && same ? static_cast<int>(i) : found;
    }
    return found;
}

} // namespace vartoki
