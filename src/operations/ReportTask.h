#pragma once
// /XJ: makes the register start one of its reports. One command, sent as a
// single block; the outcome is learnt afterwards from the register's status.

#include <cstdint>

#include <vartoki/operations/Task.h>

namespace vartoki {

class TReportTask final : public TTask {
  public:
    using TTask::TTask;

    // Requires /J; builds the verbatim, "/30-" or "/32-" command (/G and /N for "/30-").
    bool Init(std::int32_t address, TParam& params) override;
    void NextBlock(bool& last, TShortStr& block) override;

    // /M, cut to its low byte.
    std::uint8_t mode = 0;

  private:
    bool BuildCommand(TParam& params);
};

} // namespace vartoki
