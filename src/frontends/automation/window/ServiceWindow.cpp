#include "frontends/automation/window/ServiceWindow.h"

#include <QApplication>
#include <QScreen>

namespace vartoki {

namespace {

constexpr int CascadeStep = 24; // pixels between the windows of jobs that run at once

} // namespace

TServiceWindow::TServiceWindow(TKSVDisplay& jobDisplay, const TJobContext& job,
                               std::function<bool()> clientsHoldJobs)
{
    form.Sink().SetJob(&job);
    form.SetRunFlags(jobDisplay);
    form.SetClientsHoldReferences(std::move(clientsHoldJobs));
    form.SetJobStarter([this](const std::string& params, TFormCSH::TJobDone jobDone) {
        done = std::move(jobDone);
        TStart begin = std::move(start);
        start = nullptr;
        if (begin) begin(params);
    });
}

TServiceWindow::~TServiceWindow() = default;

void TServiceWindow::Open(const std::string& title, const std::string& params, TStart begin)
{
    start = std::move(begin);
    done = nullptr;
    PlaceBesideOthers();
    form.Open(title, params);
}

void TServiceWindow::Close(std::int32_t code, const std::string& message)
{
    TFormCSH::TJobDone end = std::move(done);
    done = nullptr;
    if (end) end(code, message);
}

void TServiceWindow::PlaceBesideOthers()
{
    int others = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget != &form && widget->isVisible() && dynamic_cast<TFormCSH*>(widget)) ++others;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect area = screen->availableGeometry();
    QPoint place = area.center() - form.rect().center() + QPoint(others, others) * CascadeStep;
    // Back to the centre rather than off the screen.
    if (!area.contains(QRect(place, form.size()))) place = area.center() - form.rect().center();
    form.move(place);
}

TJobWindowFactory TServiceWindow::Factory(std::function<bool()> clientsHoldJobs)
{
    return [clientsHoldJobs](TKSVDisplay& jobDisplay, const TJobContext& job) -> std::unique_ptr<IJobWindow> {
        return std::make_unique<TServiceWindow>(jobDisplay, job, clientsHoldJobs);
    };
}

} // namespace vartoki
