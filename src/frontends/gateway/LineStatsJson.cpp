/*
 * Writing and reading walk the same LineStatFields table of names and member pointers, so a
 * counter added there is covered in both directions.
 */
#include "frontends/gateway/LineStatsJson.h"

namespace vartoki {

nlohmann::json LineStatsJson(const TLineStats& stats)
{
    nlohmann::json out = nlohmann::json::object();
    for (const TLineStatField& field : LineStatFields)
        out[field.Name] = stats.*field.Member;
    return out;
}

TLineStats LineStatsFromJson(const nlohmann::json& object)
{
    TLineStats stats;
    if (!object.is_object()) return stats;
    for (const TLineStatField& field : LineStatFields) {
        auto found = object.find(field.Name);
        // Negative and fractional numbers are passed over too, not converted.
        if (found != object.end() && found->is_number_unsigned())
            stats.*field.Member = found->get<std::uint64_t>();
    }
    return stats;
}

} // namespace vartoki
