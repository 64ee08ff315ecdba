#pragma once
// The sizes the fleet's programs take and send.

#include <cstddef>

namespace vartoki {

// A job message, its files inline or by blob.
constexpr std::size_t FleetMaxJob = 16u << 20;
// Events, status, cancel and resend messages.
constexpr std::size_t FleetMaxSmall = 64u << 10;
// A result: its record and its files inline (FleetResultFiles) with room for the rest.
constexpr std::size_t FleetResultFiles = 4u << 20;
constexpr std::size_t FleetMaxResult = 8u << 20;
// A blob: the largest file a job may refer to.
constexpr std::size_t FleetMaxBlob = 16u << 20;
// The largest packet the client accepts from the broker (the broker keeps back larger ones).
constexpr std::size_t FleetMaxPacket = FleetMaxJob + (64u << 10);
// Files of one job, job ids of one resend.
constexpr std::size_t FleetMaxFiles = 64;
constexpr std::size_t FleetMaxResend = 256;

} // namespace vartoki
