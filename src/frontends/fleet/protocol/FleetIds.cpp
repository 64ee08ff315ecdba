/*
 * Checks the ids that fleet messages carry, by length and by character. None of the accepted
 * characters is a slash, plus or hash, so an id can't split an MQTT topic or act as a wildcard. An
 * empty id fails each check.
 */
#include "frontends/fleet/protocol/FleetIds.h"

namespace vartoki {

namespace {

// Plain ranges, so neither the locale nor a negative char changes the answer.
bool Lower(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}
bool Alnum(char c)
{
    return Lower(c) || (c >= 'A' && c <= 'Z');
}

} // namespace

bool IsShopId(std::string_view id)
{
    if (id.empty() || id.size() > 63 || !Lower(id[0])) return false;
    for (char c : id)
        if (!Lower(c) && c != '_' && c != '-') return false;
    return true;
}

bool IsRegisterId(std::string_view id)
{
    if (id.empty() || id.size() > 32) return false;
    for (char c : id)
        if (!Alnum(c) && c != '_' && c != '-') return false;
    return true;
}

bool IsJobId(std::string_view id)
{
    if (id.empty() || id.size() > 64 || !Alnum(id[0])) return false;
    for (char c : id)
        if (!Alnum(c) && c != '.' && c != '_' && c != '-') return false;
    return true;
}

bool IsBlobId(std::string_view id)
{
    if (id.size() != 64) return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

} // namespace vartoki
