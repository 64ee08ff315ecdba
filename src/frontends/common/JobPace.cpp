/*
 * Measures the pace between changes of the line count, not between calls, so a pause leaves the
 * last rate standing.
 */
#include "frontends/common/JobPace.h"

#include <cmath>
#include <cstdio>

namespace vartoki {

void TJobPace::Begin(TTime now)
{
    *this = TJobPace();
    begun = now;
}

void TJobPace::Update(TTime now, std::int32_t done, std::int32_t lines)
{
    if (!ended) elapsed = std::chrono::duration<double>(now - begun).count();
    total = lines;
    if (done <= 0) return;
    if (firstDone < 0) {
        firstDone = done;
        firstAt = now;
    }
    if (done != lastDone) {
        lastDone = done;
        lastAt = now;
    }
    // The rate while the lines came; it stays when they end.
    const double span = std::chrono::duration<double>(lastAt - firstAt).count();
    rate = span >= 1 ? (lastDone - firstDone) / span : -1;
}

void TJobPace::End(TTime now)
{
    if (!ended) elapsed = std::chrono::duration<double>(now - begun).count();
    ended = true;
}

double TJobPace::SecondsLeft() const
{
    if (ended || total <= 0 || rate <= 0 || lastDone < 0 || lastDone >= total) return -1;
    return std::ceil((total - lastDone) / rate);
}

std::string ClockText(double seconds)
{
    // Fractions are cut and negative times count as 0: 3725.9 gives "1:02:05".
    long long whole = seconds > 0 ? static_cast<long long>(seconds) : 0;
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

} // namespace vartoki
