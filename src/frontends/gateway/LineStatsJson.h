#pragma once
// A job's line counters as the gateway's job record and view carry them:
// "line_stats": {"repeats": 0, "naks_sent": 0, ...}, one number a counter.

#include <nlohmann/json.hpp>

#include <vartoki/link/LineStats.h>

namespace vartoki {

nlohmann::json LineStatsJson(const TLineStats& stats);
// Counters missing (records of earlier versions) or not numbers stay 0.
TLineStats LineStatsFromJson(const nlohmann::json& object);

} // namespace vartoki
