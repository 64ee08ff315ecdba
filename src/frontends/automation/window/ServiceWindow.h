#pragma once
// The progress window of one automation object, for a service that runs on
// a display: TFormCSH opened (not modally) for each job of the object, fed
// by the job's display and stopping the object's job with its stop button.
// The windows of jobs that run at once are tiled on the screen, so every
// job's lines and stop button stay in sight.

#include <functional>
#include <string>
#include <vector>

#include <QPoint>
#include <QRect>
#include <QSize>

#include "frontends/automation/JobWindow.h"
#include "frontends/window/FormCSH.h"

namespace vartoki {

// What the service's windows share.
struct TServiceWindowOptions {
    // True while any job of the service runs; closing a window during its
    // job then asks whether to stop it.
    std::function<bool()> ClientsHoldJobs;
    std::string Port;   // the service's --port, which replaces /P; empty for none
    int KeepOpenMs = 0; // a finished job's window stays this long with its outcome
};

class TServiceWindow final : public IJobWindow {
  public:
    TServiceWindow(TKSVDisplay& jobDisplay, const TJobContext& job, TServiceWindowOptions options);
    ~TServiceWindow() override;

    TKSVDisplay& Sink() override { return form.Sink(); }
    void Open(const std::string& title, const std::string& params, TStart start) override;
    void Close(std::int32_t code, const std::string& message) override;

    TFormCSH& Form() { return form; }

    // A factory for the service.
    static TJobWindowFactory Factory(TServiceWindowOptions options);
    static TJobWindowFactory Factory(std::function<bool()> clientsHoldJobs);

    // The place of a window of size in area: the first cell of a grid of such
    // windows (left to right, top to bottom, centred across) whose top-left
    // corner no other window takes; when every cell is taken, the cell after
    // as many others as there are, around again.
    static QPoint TilePlace(const QRect& area, const QSize& size, const std::vector<QPoint>& taken);

  private:
    void PlaceBesideOthers();

    TFormCSH form;
    TServiceWindowOptions options;
    TStart start;
    TFormCSH::TJobDone done;
};

} // namespace vartoki
