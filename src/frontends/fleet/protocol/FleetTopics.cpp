/*
 * Builds the fleet's topic names and takes received ones apart again. The builders join their
 * arguments as given and check no id, so a caller passes ids that already keep their rules. The
 * parser splits a topic at its slashes, decides by the number of levels and by the fixed words,
 * and checks each id before it is returned.
 */
#include "frontends/fleet/protocol/FleetTopics.h"

#include <vector>

#include "frontends/fleet/protocol/FleetIds.h"

namespace vartoki {

namespace {

std::string ShopTopic(const std::string& shop, std::string_view tail)
{
    return std::string(FleetPrefix) + "/" + shop + "/" + std::string(tail);
}

std::string RegisterTopic(const std::string& shop, const std::string& registerId, std::string_view tail)
{
    return ShopTopic(shop, registerId + "/" + std::string(tail));
}

// Empty levels are kept, so "a//b" gives "a", "" and "b", and a stray slash changes the count. The
// views point into the caller's topic and must not outlive it.
std::vector<std::string_view> Levels(std::string_view topic)
{
    std::vector<std::string_view> levels;
    for (;;) {
        const std::size_t slash = topic.find('/');
        levels.push_back(topic.substr(0, slash));
        if (slash == std::string_view::npos) return levels;
        topic.remove_prefix(slash + 1);
    }
}

} // namespace

std::string FleetJobsTopic(const std::string& shop, const std::string& r)
{
    return RegisterTopic(shop, r, "jobs");
}
std::string FleetCancelTopic(const std::string& shop, const std::string& r)
{
    return RegisterTopic(shop, r, "cancel");
}
std::string FleetEventsTopic(const std::string& shop, const std::string& r)
{
    return RegisterTopic(shop, r, "events");
}
std::string FleetResultsTopic(const std::string& shop, const std::string& r)
{
    return RegisterTopic(shop, r, "results");
}
std::string FleetStatusTopic(const std::string& shop)
{
    return ShopTopic(shop, "status");
}
std::string FleetResendTopic(const std::string& shop)
{
    return ShopTopic(shop, "resend");
}
std::string FleetBlobTopic(const std::string& shop, const std::string& sha256)
{
    return ShopTopic(shop, "blobs/" + sha256);
}

TFleetTopicName ParseFleetTopic(std::string_view topic)
{
    TFleetTopicName name;
    const auto levels = Levels(topic);
    // The size is tested first, so the indexes after it are in range. The prefix "vartoki/v1"
    // fills two levels.
    if (levels.size() < 4 || levels[0] != "vartoki" || levels[1] != "v1" || !IsShopId(levels[2])) return name;
    const std::string shop(levels[2]);
    if (levels.size() == 4) {
        if (levels[3] == "status")
            name.Kind = TFleetTopic::Status;
        else if (levels[3] == "resend")
            name.Kind = TFleetTopic::Resend;
        else
            return name;
        name.Shop = shop;
        return name;
    }
    if (levels.size() != 5) return name;
    // Tested before the register id, so five levels with "blobs" in the fourth are read as a blob
    // or refused, never as a register's topic.
    if (levels[3] == "blobs") {
        if (!IsBlobId(levels[4])) return name;
        name.Kind = TFleetTopic::Blob;
        name.Blob = std::string(levels[4]);
        name.Shop = shop;
        return name;
    }
    if (!IsRegisterId(levels[3])) return name;
    const std::string_view tail = levels[4];
    if (tail == "jobs")
        name.Kind = TFleetTopic::Jobs;
    else if (tail == "cancel")
        name.Kind = TFleetTopic::Cancel;
    else if (tail == "events")
        name.Kind = TFleetTopic::Events;
    else if (tail == "results")
        name.Kind = TFleetTopic::Results;
    else
        return name;
    // Ids are filled in once the tail is known, so an Unknown result carries none.
    name.Shop = shop;
    name.Register = std::string(levels[3]);
    return name;
}

} // namespace vartoki
