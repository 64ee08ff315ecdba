#pragma once
// /XM: mail to the register. The ER-A457P takes none, so the task refuses in
// Init and no exchange starts.

#include <cstdint>

#include <vartoki/operations/Task.h>

namespace vartoki {

class TMailTask final : public TTask {
  public:
    using TTask::TTask;

    // Records 0x1301 and returns false, reading no parameter.
    bool Init(std::int32_t address, TParam& params) override;
    // Never reached with this register: records 0x1301 and gives the empty block
    // that ends an exchange as failed.
    void NextBlock(bool& last, TShortStr& block) override;
};

} // namespace vartoki
