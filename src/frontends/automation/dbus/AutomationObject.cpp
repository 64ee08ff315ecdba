#include "frontends/automation/dbus/AutomationObject.h"

#include <QDBusConnection>
#include <QVariant>

#include "base/Clock.h"
#include "frontends/automation/BusNames.h"
#include "frontends/automation/dbus/AutomationService.h"
#include "frontends/automation/dbus/BusError.h"
#include "link/SerialPort.h"
#include "sim/SimBackend.h"

namespace vartoki {

namespace {

constexpr int FlushIntervalMs = 200;
constexpr int CaptionTitleLength = 30;
inline constexpr const char* CaptionTail = " - VARTOKI - Linux";

} // namespace

TAutomationObject::TAutomationObject(TAutomationService& service, const QString& path, const QString& owner)
    : service(service), path(path), owner(owner), job(jobDisplay, TRealClock::Instance()), handOff(job)
{
    display.SetJob(&job);
    jobDisplay.Add(display);
    job.PortOpener = [this](const std::string& device, TPortError& error) {
        std::unique_ptr<ISerialBackend> backend = OpenSimBackend(device, job.Clock, error);
        if (!backend && error.Code == 0 && !IsSimDevice(device))
            backend = OpenDefaultBackend(device, job.Clock, error, job.Stop());
        return backend;
    };
    // Posted into the service's loop; Collect then takes the result on its thread.
    handOff.OnEnded = [this] {
        QMetaObject::invokeMethod(
            this, [this] { Collect(); }, Qt::QueuedConnection);
    };
    flushTimer.setInterval(FlushIntervalMs);
    connect(&flushTimer, &QTimer::timeout, this, [this] { Flush(); });
}

TAutomationObject::~TAutomationObject()
{
    // The worker must be gone before this object stops taking posted calls.
    handOff.Shutdown();
}

void TAutomationObject::Execute(const QString& title, const QString& params, const QDBusMessage& call)
{
    if (service.ShuttingDown()) throw TBusError(ErrorShuttingDown, "the service is ending; call again");
    if (Busy())
        throw TBusError(ErrorJobRunning,
                        "a job is running on this object; wait for its Execute to return, or create an "
                        "object of your own with CreateObject");
    QByteArray text = params.toUtf8();
    service.Touch();
    emit Started(title.left(CaptionTitleLength) + QString::fromUtf8(CaptionTail));
    call.setDelayedReply(true);
    pendingCall = call;
    replyDue = true;
    flushTimer.start();
    if (!window && service.WindowFactory()) {
        window = service.WindowFactory()(jobDisplay, job);
        jobDisplay.Add(window->Sink());
    }
    std::string jobParams(text.constData(), static_cast<std::size_t>(text.size()));
    if (!window) {
        StartJob(jobParams);
        return;
    }
    startPending = true;
    window->Open(title.toStdString(), jobParams,
                 [this](const std::string& shownParams) { StartJob(shownParams); });
}

void TAutomationObject::StartJob(const std::string& params)
{
    startPending = false;
    // The worker's end is collected through the loop, so the reply is armed before it in time.
    handOff.Start(params, service.Port());
    if (stopAtStart) {
        stopAtStart = false;
        handOff.Stop();
    }
    // No worker could be started: the preset result is ready at once.
    if (!handOff.Busy())
        QMetaObject::invokeMethod(
            this, [this] { Collect(); }, Qt::QueuedConnection);
}

void TAutomationObject::Stop()
{
    if (startPending) stopAtStart = true;
    handOff.Stop();
}

int TAutomationObject::GetLogInt(int n, const QString& name) const
{
    return result.GetLogInt(n, name.toStdString());
}

QString TAutomationObject::GetLogStr(int n, const QString& name) const
{
    return QString::fromStdString(result.GetLogStr(n, name.toStdString()));
}

void TAutomationObject::Collect()
{
    std::optional<TJobOutcome> outcome = handOff.Wait(MaxWaitMs);
    if (outcome) {
        Finish(*outcome);
    } else if (replyDue) {
        // Not ended yet: wait again after the loop has run.
        QMetaObject::invokeMethod(
            this, [this] { Collect(); }, Qt::QueuedConnection);
        return;
    }
    if (!Busy()) service.JobEnded(this);
}

void TAutomationObject::Finish(const TJobOutcome& outcome)
{
    flushTimer.stop();
    Flush();
    result.SetResult(outcome);
    if (window) window->Close(outcome.Code, outcome.Message);
    if (replyDue) {
        replyDue = false;
        // Sent however late: the bus keeps the call open for as long as the caller waits.
        service.Bus().send(pendingCall.createReply(QVariant(outcome.Code)));
        pendingCall = QDBusMessage();
    }
    emit Finished(outcome.Code, QString::fromStdString(outcome.Message));
}

void TAutomationObject::Flush()
{
    for (TShownEvent& event : display.Take()) {
        switch (event.Kind) {
        case TShownEvent::TKind::Clear:
            emit Cleared();
            break;
        case TShownEvent::TKind::Line:
            emit Line(QString::fromStdString(event.Text));
            break;
        case TShownEvent::TKind::Title:
            emit Title(QString::fromStdString(event.Text));
            break;
        case TShownEvent::TKind::History: {
            QList<ushort> marks(event.Codes.begin(), event.Codes.end());
            emit History(marks);
            break;
        }
        }
    }
}

} // namespace vartoki
