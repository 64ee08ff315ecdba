#pragma once
// One job object on the bus: the calls to it, on the service's thread, and
// what its job shows and how it ends, passed on as signals and properties.
// The job itself is the job manager's (a TJobObject); this holds what only
// the bus needs: the Execute call still to be answered, the progress window
// and the signals' destination.
//
// Access: on an object of a host's own every call of another connection is
// refused with org.freedesktop.DBus.Error.AccessDenied, and its signals go to
// its creator only (unicast); the shared object serves everyone and its
// signals are broadcast.
//
// Pace: a job may show thousands of lines and marks a second, more than a
// host reads. A Line goes at once when none went in the last FlushMs; the
// lines that follow within it go together in one Line at its end, in order,
// separated by "\n" (a display line holds no line feed). History carries
// the marks of the last FlushMs, at most once in each. Before a Title,
// Cleared or Finished the lines held go first, and before Finished the marks
// too, so a host always gets the last lines and marks, in order.

#include <QDBusMessage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <memory>

#include "frontends/automation/JobWindow.h"
#include <vartoki/frontends/jobs/JobObject.h>
#include <vartoki/link/LineStats.h>

namespace vartoki {

class TAutomationService;

class TAutomationObject final {
  public:
    TAutomationObject(TAutomationService& service, std::shared_ptr<TJobObject> job, QString path);
    ~TAutomationObject();
    TAutomationObject(const TAutomationObject&) = delete;
    TAutomationObject& operator=(const TAutomationObject&) = delete;

    const QString& Path() const { return path; }
    const QString& Owner() const { return owner; }
    TJobObject& Job() { return *job; }
    // A job runs, its window is to start it, or its reply is still to be sent.
    bool Busy() const { return replyDue || startPending || job->Busy(); }
    bool OnBus = true; // false once released: kept until its job has ended

    // Answers one call to the object (or refuses it).
    void Handle(const QDBusMessage& call);
    void Stop();

    // From the job manager, on the service's thread.
    void Started(const QString& caption);
    void Shown(const TShownEvent& event);
    void Finished(const TJobOutcome& outcome);

    // The properties of org.vartoki.Vartoki1.Job.
    QVariantMap Properties() const;

  private:
    void Run(const QDBusMessage& call, bool waitForEnd);
    void StartJob(const std::string& title, const std::string& params);
    void Reply(const QDBusMessage& call, const QVariantList& values = {});
    void Emit(const char* interface, const char* name, const QVariantList& values);
    void Changed(const QVariantMap& values);
    void HandleProperties(const QDBusMessage& call);
    // Sends the lines held (and with marks too the marks held) now.
    void FlushLines();
    void FlushMarks();
    void Tick();

    TAutomationService& service;
    std::shared_ptr<TJobObject> job;
    QString path;
    QString owner;
    QDBusMessage pendingCall; // an Execute to answer when its job ends
    bool replyDue = false;
    bool startPending = false;          // the window is to start the job
    bool stopAtStart = false;           // stopped before the window started the job
    std::unique_ptr<IJobWindow> window; // made for the first job
    QStringList heldLines;              // shown within FlushMs of the last Line
    qsizetype heldBytes = 0;
    QList<ushort> heldMarks;
    bool lineGate = false; // a Line went within the current FlushMs
    QTimer flushTimer;
};

// How often a host gets Line and History while a job shows more than that.
inline constexpr int FlushMs = 200;

// The result items of a run log (NAME=value lines) as a{sv}: integers where
// the value is a number that fits, else the text.
QVariantMap ResultItems(const std::string& resultText);
// The line's counters by name (repeats, naks_sent, ...), each a 64-bit unsigned number.
QVariantMap LineStatsItems(const TLineStats& stats);

} // namespace vartoki
