#pragma once
// What vartoki-fleet prints: the progress line, and the outcome of a job per
// register as a table, JSON or CSV.

#include <ostream>
#include <string>
#include <vector>

#include "frontends/fleet/office/FleetOffice.h"
#include "frontends/fleet/office/Ledger.h"

namespace vartoki {

enum class TOutputFormat { ofTable, ofJson, ofCsv };

// "12 of 800 done, 1 failed, 40 waiting for 10 offline shops"
std::string ProgressText(const TProgress& progress);

void WriteOutcomes(std::ostream& out, TOutputFormat format, const TLedgerJob& job,
                   const std::vector<TTargetRecord>& targets, const TProgress& progress);

} // namespace vartoki
