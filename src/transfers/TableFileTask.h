#pragma once
// What the table file tasks of both directions share on top of their base
// (TDownTask or TUpTask): the block object, the compiled selection, the end of
// their Init and their Done.

#include <cstdint>

#include <vartoki/formats/GroupSizes.h>
#include <vartoki/formats/RecordLayout.h>
#include <vartoki/jobstate/JobContext.h>
#include <vartoki/operations/Task.h>
#include <vartoki/transfers/RecordBlock.h>
#include <vartoki/transfers/TransferParams.h>

namespace vartoki {

template <class TBase> class TTableFileTask : public TBase {
  public:
    TTableFileTask(TJobContext& job, TLink& link) : TBase(job, link), Block(job.ModelVariant) {}

    // The base's Done (the data file is closed), then the block object is released.
    void Done() override
    {
        TBase::Done();
        Block.Release();
    }

    TRecordBlock Block;
    TGroupSizes GroupSizes{};
    TRecordLayout Layout;
    bool Numbered = false;
    std::uint8_t BlockDigits = 0;

  protected:
    // /A against the file's catalogue layout (0x1204, 0x1304).
    bool CompileTableSelection(const TParam& params)
    {
        return CompileSelection(this->job, params, this->fileNumber, Layout, BlockDigits, GroupSizes);
    }
    // The end of Init: records carry numbers when group A is left out; the task is ready.
    bool Ready()
    {
        Numbered = GroupSizes[0] == 0;
        this->state = tsReady;
        return true;
    }
};

} // namespace vartoki
