/*
 * Keeps the outcome of a finished job in the object and finds single numbers in its result text by
 * a plain search for a name.
 */
#include <vartoki/frontends/jobs/KSVObj.h>

namespace vartoki {

void TKSVObj::SetResult(const TJobOutcome& outcome)
{
    LastCode = outcome.Code;
    LastMessage = outcome.Message;
    LastLog = outcome.ResultText;
    LastLineStats = outcome.LineStats;
}

std::int32_t TKSVObj::GetLogInt(std::int32_t n, std::string_view name) const
{
    if (n != 1) return 0;
    for (char c : name) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return 0;
    }
    // An empty name passes the letter check and leaves "=" as the key, so "AB=12" gives 12.
    std::string key(name);
    key += '=';
    std::size_t at = LastLog.find(key);
    if (at == std::string::npos) return 0;
    // Digits as value * 10 + digit, wrapping like the 32-bit original.
    std::uint32_t value = 0;
    for (std::size_t i = at + key.size(); i < LastLog.size() && LastLog[i] >= '0' && LastLog[i] <= '9'; ++i)
        value = value * 10 + static_cast<std::uint32_t>(LastLog[i] - '0');
    return static_cast<std::int32_t>(value);
}

} // namespace vartoki
