#pragma once
// A register's health from its recent finished jobs: unreachable (its last job
// could not reach it: 1000, 1001, 1002), failing (its last jobs all failed),
// degraded (a recent job failed, ended 2300 or 2301, or needed the paper-out
// warning to go through; or its recent jobs needed DegradedRepeats repetitions
// on the line), ok otherwise; with the reason in words.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vartoki {

struct TGatewayJob;

// How many of a register's newest finished jobs its health looks at.
constexpr std::size_t HealthJobs = 10;
// How many failed jobs in a row make a register failing (fewer when it has had fewer jobs).
constexpr std::size_t FailingJobs = 3;
// Repetitions on the line, over the jobs looked at, that make a register degraded.
constexpr std::uint64_t DegradedRepeats = 3;

struct TRegisterHealth {
    std::string Health; // ok, degraded, failing or unreachable
    std::string Reason;
};

// recent: the register's finished jobs, newest first (at most HealthJobs are read). Jobs a
// person or the gateway's stop ended, and jobs a restart cut off, say nothing of the register.
TRegisterHealth HealthOf(const std::vector<const TGatewayJob*>& recent);

} // namespace vartoki
