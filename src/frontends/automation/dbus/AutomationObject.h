#pragma once
// One automation object on the bus: its own job context, worker and last
// result. Jobs of different objects run at the same time; an object runs one
// job at a time. Execute is answered with a delayed reply once the job ends,
// so the event loop never blocks; while the job runs its display is passed on
// as signals every 200 ms, and shown in the object's progress window when the
// service has a window factory (a display): the window, once up, starts the
// job, and hides when the job has ended.

#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

#include "frontends/jobs/FanOutDisplay.h"
#include "frontends/jobs/JobHandOff.h"
#include "frontends/automation/JobWindow.h"
#include "frontends/jobs/KSVObj.h"
#include "frontends/jobs/QueuedDisplay.h"
#include "jobstate/JobContext.h"

namespace vartoki {

class TAutomationService;

class TAutomationObject final : public QObject {
    Q_OBJECT
  public:
    // owner: the unique bus name of the host that created it; empty for the shared object.
    TAutomationObject(TAutomationService& service, const QString& path, const QString& owner);
    ~TAutomationObject() override;

    const QString& Path() const { return path; }
    const QString& Owner() const { return owner; }
    // A job runs or its reply is still to be sent.
    bool Busy() const { return replyDue || handOff.Busy(); }
    bool Retiring = false; // off the bus, deleted once idle

    // The methods, on the service's thread; failures throw TBusError.
    void Execute(const QString& title, const QString& params, const QDBusMessage& call);
    QString GetErrorMessage() const { return QString::fromStdString(result.GetErrorMessage()); }
    int GetLogInt(int n, const QString& name) const;
    QString GetLogStr(int n, const QString& name) const;
    int SetCallback() const { return result.SetCallback(); }
    void Stop();

  signals:
    void Started(const QString& caption);
    void Cleared();
    void Line(const QString& text);
    void Title(const QString& text);
    void History(const QList<ushort>& marks);
    void Finished(int code, const QString& message);

  private:
    void StartJob(const std::string& params);
    void Collect();
    void Finish(const TJobOutcome& outcome);
    void Flush();

    TAutomationService& service;
    QString path;
    QString owner;
    TQueuedDisplay display;
    TFanOutDisplay jobDisplay; // the bus signals' queue and the window
    TJobContext job;
    TKSVObj result;
    TJobHandOff handOff;
    QDBusMessage pendingCall;
    bool replyDue = false;
    bool startPending = false; // the window is to start the job
    bool stopAtStart = false;  // stopped before the window started the job
    QTimer flushTimer;
    std::unique_ptr<IJobWindow> window; // made for the first job
};

} // namespace vartoki
