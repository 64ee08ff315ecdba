#pragma once
// The result of the last job of one automation object, kept until its next
// Execute ends, and the read-only methods that serve it. Texts are UTF-8.

#include <cstdint>
#include <string>
#include <string_view>

#include <vartoki/frontends/jobs/JobHandOff.h>

namespace vartoki {

class TKSVObj {
  public:
    // Takes the outcome of a job as the object's last result.
    void SetResult(const TJobOutcome& outcome);

    std::string GetErrorMessage() const { return LastMessage; }
    // A number of the last job's result items; 0 for any n but 1, a name with a
    // character outside A-Z and a-z, a name without "NAME=" in the items, or no
    // digits after it. An empty name reads the first item.
    std::int32_t GetLogInt(std::int32_t n, std::string_view name) const;
    std::string GetLogStr(std::int32_t, std::string_view) const { return {}; }
    std::int32_t SetCallback() const { return -1; }

    std::int32_t LastCode = 0;
    std::string LastMessage;
    std::string LastLog;
    TLineStats LastLineStats;
};

} // namespace vartoki
