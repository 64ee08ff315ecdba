#pragma once
// The progress window of one automation object, for a service that runs on
// a display: TFormCSH opened (not modally) for each job of the object, fed
// by the job's display and stopping the object's job with its stop button.

#include <functional>
#include <string>

#include "frontends/automation/JobWindow.h"
#include "frontends/window/FormCSH.h"

namespace vartoki {

class TServiceWindow final : public IJobWindow {
  public:
    // clientsHoldJobs: true while any job of the service runs; closing the
    // window during its job then asks whether to stop it.
    TServiceWindow(TKSVDisplay& jobDisplay, const TJobContext& job, std::function<bool()> clientsHoldJobs);
    ~TServiceWindow() override;

    TKSVDisplay& Sink() override { return form.Sink(); }
    void Open(const std::string& title, const std::string& params, TStart start) override;
    void Close(std::int32_t code, const std::string& message) override;

    TFormCSH& Form() { return form; }

    // A factory for the service: windows that ask clientsHoldJobs on close.
    static TJobWindowFactory Factory(std::function<bool()> clientsHoldJobs);

  private:
    void PlaceBesideOthers();

    TFormCSH form;
    TStart start;
    TFormCSH::TJobDone done;
};

} // namespace vartoki
