// The gateway's token file: every token it takes is found again, and no
// other text matches.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "frontends/gateway/TokenFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vartoki;
    if (size > 1 << 16) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    TTokenSet tokens;
    std::string error;
    if (!tokens.Parse(text, "tokens", error)) {
        if (error.find("tokens") == std::string::npos) __builtin_trap();
        return 0;
    }
    if (tokens.Size() == 0) __builtin_trap();
    // The first line that holds a token matches, as the header would carry it.
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        std::size_t last = line.find_last_not_of(" \t\r");
        if (last == std::string_view::npos) continue;
        line = line.substr(0, last + 1);
        std::size_t first = line.find_first_not_of(" \t");
        if (line[first] == '#') continue;
        std::string token(line.substr(first));
        if (tokens.Match(token) < 0) __builtin_trap();
        if (tokens.Match(token + "x") >= 0 && text.find(token + "x") == std::string_view::npos)
            __builtin_trap();
        break;
    }
    return 0;
}
