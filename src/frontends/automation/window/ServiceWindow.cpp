/*
 * Each window wraps one TFormCSH and links it to its job through two callbacks. Open stores the
 * callback that begins the job and opens the form. The starter set in the constructor later
 * receives the form's own end callback, keeps it in done and runs the stored start. Close hands
 * the job's code and message to done. Both callbacks are cleared as they are taken, so each serves
 * one job.
 */
#include "frontends/automation/window/ServiceWindow.h"

#include <algorithm>

#include <QApplication>
#include <QScreen>

#include "frontends/common/LineInfo.h"

namespace vartoki {

namespace {

constexpr int TileGap = 8;       // pixels between tiled windows
constexpr int TitleBarRoom = 32; // a window manager's title bar, before the frame is known

} // namespace

TServiceWindow::TServiceWindow(TKSVDisplay& jobDisplay, const TJobContext& job,
                               TServiceWindowOptions settings)
    : options(std::move(settings))
{
    form.Sink().SetJob(&job);
    form.SetRunFlags(jobDisplay);
    form.SetClientsHoldReferences(options.ClientsHoldJobs);
    form.SetKeepOpenMs(options.KeepOpenMs);
    form.SetJobStarter([this](const std::string& params, TFormCSH::TJobDone jobDone) {
        // Stored before begin runs, so a Close made from within begin already finds it.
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
    std::optional<std::string> port;
    if (!options.Port.empty()) port = options.Port;
    form.SetLineInfo(TFormCSH::LineText(LineInfoOf(params, port)));
    PlaceBesideOthers();
    form.Open(title, params);
}

void TServiceWindow::Close(std::int32_t code, const std::string& message)
{
    TFormCSH::TJobDone end = std::move(done);
    done = nullptr;
    if (end) end(code, message);
}

// An area 1000 by 600 and a window 300 by 200 give cells of 308 by 208, so 3 columns, 2 rows and a
// left margin of 42.
QPoint TServiceWindow::TilePlace(const QRect& area, const QSize& size, const std::vector<QPoint>& taken)
{
    const int cellWidth = size.width() + TileGap;
    const int cellHeight = size.height() + TileGap;
    // The gap is added to the area because the last column needs none after it; at least one
    // column remains even for a window wider than the area.
    const int columns = std::max(1, (area.width() + TileGap) / cellWidth);
    const int rows = std::max(1, (area.height() + TileGap) / cellHeight);
    const int left = area.left() + std::max(0, (area.width() - columns * cellWidth + TileGap) / 2);
    auto cell = [&](int index) {
        index %= columns * rows;
        return QPoint(left + index % columns * cellWidth, area.top() + index / columns * cellHeight);
    };
    for (int index = 0; index < columns * rows; ++index)
        if (std::find(taken.begin(), taken.end(), cell(index)) == taken.end()) return cell(index);
    // With 6 cells and 7 other windows this gives index 1, as cell wraps the index.
    return cell(static_cast<int>(taken.size()));
}

void TServiceWindow::PlaceBesideOthers()
{
    std::vector<QPoint> taken;
    // Hidden forms and other widgets hold no cell.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget != &form && widget->isVisible() && dynamic_cast<TFormCSH*>(widget))
            taken.push_back(widget->frameGeometry().topLeft());
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    QSize size = form.frameGeometry().size();
    // Before the first show the frame is the bare window; leave room for the title bar.
    if (size.height() == form.height()) size.rheight() += TitleBarRoom;
    form.move(TilePlace(screen->availableGeometry(), size, taken));
}

TJobWindowFactory TServiceWindow::Factory(TServiceWindowOptions options)
{
    // The lambda keeps its own copy of the options, so it can make windows after the caller's are
    // gone.
    return [options](TKSVDisplay& jobDisplay, const TJobContext& job) -> std::unique_ptr<IJobWindow> {
        return std::make_unique<TServiceWindow>(jobDisplay, job, options);
    };
}

TJobWindowFactory TServiceWindow::Factory(std::function<bool()> clientsHoldJobs)
{
    TServiceWindowOptions options;
    options.ClientsHoldJobs = std::move(clientsHoldJobs);
    return Factory(std::move(options));
}

} // namespace vartoki
