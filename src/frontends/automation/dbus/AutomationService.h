#pragma once
// The service on the session bus: the shared object at the fixed path, the
// objects that hosts create for themselves, and the program's lifetime.
//
// The shared object serves every caller with one job context, one job at a
// time. CreateObject gives a host an object of its own below the fixed path;
// it lives until the host releases it or leaves the bus (a running job is then
// stopped). After a start by the bus the program ends once no job runs, no
// host's object is alive and the idle time has passed.

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QString>
#include <QTimer>
#include <map>
#include <set>
#include <string>

#include "frontends/automation/JobWindow.h"
#include "frontends/automation/ServiceOptions.h"

namespace vartoki {

class TAutomationObject;

class TAutomationService final : public QObject {
    Q_OBJECT
  public:
    TAutomationService(QDBusConnection bus, const TServiceOptions& options);
    ~TAutomationService() override;

    // Puts the objects and the bus name on the bus; false with a message.
    bool Start(QString& error);

    QDBusConnection& Bus() { return bus; }
    const std::string& Port() const { return options.Port; }
    bool ShuttingDown() const { return shuttingDown; }
    // Marks activity: the idle time starts again.
    void Touch();
    // An object's job has ended and its reply is sent.
    void JobEnded(TAutomationObject* object);
    // A job runs, or its reply is still to be sent, on any object.
    bool AnyBusy() const;
    // Each object shows its jobs in a window of this factory; none: no windows.
    void SetWindowFactory(TJobWindowFactory factory) { windowFactory = std::move(factory); }
    const TJobWindowFactory& WindowFactory() const { return windowFactory; }

    // Bus methods of the shared object; failures throw TBusError.
    QDBusObjectPath CreateObject(const QString& caller);
    void ReleaseObject(const QDBusObjectPath& object, const QString& caller);

  public slots:
    // Stops every job and ends the program once they have ended.
    void Shutdown();

  private:
    void OwnerGone(const QString& name);
    void Retire(TAutomationObject* object);
    void IdleTimeout();
    void QuitIfDone();

    QDBusConnection bus;
    TServiceOptions options;
    TAutomationObject* shared = nullptr;
    std::map<QString, TAutomationObject*> own; // by path
    std::set<TAutomationObject*> retiring;     // off the bus, their jobs still ending
    QDBusServiceWatcher watcher;
    QTimer idleTimer;
    quint64 nextNumber = 1;
    bool shuttingDown = false;
    TJobWindowFactory windowFactory;
};

} // namespace vartoki
