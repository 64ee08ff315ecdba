#pragma once
// The JSON the API shows of jobs and registers.

#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "frontends/gateway/GatewayJob.h"
#include "frontends/gateway/RegistersFile.h"

namespace vartoki {

// Unix time in milliseconds as "2026-12-18T23:59:00.123Z".
std::string IsoTime(std::int64_t unixMs);

// A job as GET /v1/jobs/ID shows it; queuePosition 0 for a job not in a queue.
nlohmann::json JobView(const TGatewayJob& job, std::size_t queuePosition);

// A register as GET /v1/registers/ID shows it; running and last may be null.
nlohmann::json RegisterView(const TRegisterConfig& config, const TGatewayJob* running, std::size_t queued,
                            const TGatewayJob* last);

} // namespace vartoki
