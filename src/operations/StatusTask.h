#pragma once
// The status query: asks the register for its status word and turns it into the
// job's result (a non-zero word is the register's own error code).

#include <vartoki/operations/Task.h>

namespace vartoki {

class TStatusTask final : public TTask {
  public:
    using TTask::TTask;

    // "/99-01/" after a remote report (/J, model 7, no error so far), else "/99-00/".
    void NextBlock(bool& last, TShortStr& block) override;
    // Reads the four hex digits of the answer into the error state.
    bool TakeBlock(TByteBuffer& rx) override;

    // The request text for the job's current state.
    TShortStr RequestText() const;
};

} // namespace vartoki
