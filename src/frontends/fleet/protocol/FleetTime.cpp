/*
 * Turns Unix seconds into the UTC text that the fleet's messages carry, and such text back into
 * seconds. Both ways go through the C++20 calendar types, so neither depends on the process's time
 * zone or locale. What the writer makes for a four-digit year, the parser reads back to the same
 * second.
 */
#include "frontends/fleet/protocol/FleetTime.h"

#include <chrono>
#include <cstdio>

namespace vartoki {

std::string FormatFleetTime(std::int64_t unixSeconds)
{
    using namespace std::chrono;
    const sys_seconds time{seconds(unixSeconds)};
    // floor rounds towards the past, which keeps the clock part at zero or above before 1970: -1
    // becomes 1969-12-31T23:59:59Z.
    const auto day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss<seconds> clock{time - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()),
                  int(clock.minutes().count()), int(clock.seconds().count()));
    return text;
}

std::optional<std::int64_t> ParseFleetTime(std::string_view text)
{
    auto digits = [&](std::size_t at, std::size_t count) -> std::optional<int> {
        if (at + count > text.size()) return std::nullopt;
        int value = 0;
        for (std::size_t i = at; i < at + count; ++i) {
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    // Twenty characters is the shortest form, without a fraction; this check also covers the fixed
    // indexes used here and text[19] below.
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't') ||
        text[13] != ':' || text[16] != ':')
        return std::nullopt;
    const auto y = digits(0, 4), mo = digits(5, 2), d = digits(8, 2), h = digits(11, 2), mi = digits(14, 2),
               s = digits(17, 2);
    // A leap second written as :60 is refused.
    if (!y || !mo || !d || !h || !mi || !s || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
    std::size_t at = 19;
    if (text[at] == '.') {
        ++at;
        const std::size_t first = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at;
        if (at == first || at - first > 9) return std::nullopt;
    }
    if (at + 1 != text.size() || (text[at] != 'Z' && text[at] != 'z')) return std::nullopt;
    using namespace std::chrono;
    const year_month_day date{year(*y), month(unsigned(*mo)), day(unsigned(*d))};
    if (!date.ok()) return std::nullopt;
    // Days since the epoch are divided into seconds, then the clock is added: 1970-01-02T00:00:01Z
    // gives 86400 + 1 = 86401.
    return sys_days(date).time_since_epoch() / seconds(1) + *h * 3600 + *mi * 60 + *s;
}

} // namespace vartoki
