#pragma once
// The clients' bearer tokens: one a line in a file that only its owner may
// read. Tokens are kept as SHA-256 digests and compared in constant time.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vartoki {

constexpr std::size_t MinTokenLength = 16;

class TTokenSet {
  public:
    // Reads the file: blank lines and lines starting with # are skipped. A
    // missing file is created (mode 0600, its folder 0700 when missing) with
    // one new random token, and created is set. false with a message for a
    // file that others may read or write, that is not a regular file, or that
    // holds a token shorter than MinTokenLength or no token.
    bool Load(const std::string& path, bool& created, std::string& error);
    // The tokens of a file's text; name is the file's, for the messages.
    bool Parse(std::string_view text, const std::string& name, std::string& error);
    // Index of the matching token, or -1. Every token is compared, in constant time.
    int Match(std::string_view candidate) const;
    std::size_t Size() const { return digests.size(); }

  private:
    std::vector<std::array<std::uint8_t, 32>> digests;
};

// 32 random bytes as 64 hexadecimal digits.
std::string NewToken();

} // namespace vartoki
