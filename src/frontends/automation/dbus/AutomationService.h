#pragma once
// The service on the session bus: every path below /org/vartoki/Vartoki1 is
// served here (a virtual object), so that each call is checked before it is
// answered. The root is an org.freedesktop.DBus.ObjectManager; the shared
// object at the fixed path serves every caller; CreateObject gives a host an
// object of its own below it, which lives until the host releases it or
// leaves the bus (a running job is then stopped). The jobs are the job
// manager's; its events reach this thread through queued calls. After a
// start by the bus the program ends once no job runs, no host's object is
// alive and the idle time has passed, or at once when --register asks
// (org.vartoki.Vartoki1.Service.EndWhenIdle on the root).

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVirtualObject>
#include <QMap>
#include <QString>
#include <QTimer>
#include <QVariantMap>
#include <atomic>
#include <map>
#include <memory>

#include "frontends/automation/JobWindow.h"
#include "frontends/automation/ServiceOptions.h"
#include "frontends/common/ConfinedFileCalls.h"
#include <vartoki/frontends/jobs/JobManager.h>

namespace vartoki {

class TAutomationObject;

// a{sa{sv}} and a{oa{sa{sv}}} of the object manager.
using TBusInterfaces = QMap<QString, QVariantMap>;
using TBusManagedObjects = QMap<QDBusObjectPath, TBusInterfaces>;
// Registers the types above with QtDBus; once, before the service starts.
void RegisterBusTypes();

class TAutomationService final : public QDBusVirtualObject {
    Q_OBJECT
  public:
    TAutomationService(QDBusConnection bus, const TServiceOptions& options);
    ~TAutomationService() override;

    // Puts the objects and the bus name on the bus; false with a message.
    bool Start(QString& error);

    QDBusConnection& Bus() { return bus; }
    TJobManager& Jobs() { return *jobs; }
    bool ShuttingDown() const { return shuttingDown; }
    // Marks activity: the idle time starts again.
    void Touch();
    // A job runs, or its reply is still to be sent, on any object.
    bool AnyBusy() const;
    // Each object shows its jobs in a window of this factory; none: no windows.
    void SetWindowFactory(TJobWindowFactory factory) { windowFactory = std::move(factory); }
    const TJobWindowFactory& WindowFactory() const { return windowFactory; }

    // org.vartoki.Vartoki1.Objects on the shared object.
    void HandleObjects(const QDBusMessage& call);

    // QDBusVirtualObject: every call below the root, on this thread.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    QString introspect(const QString& path) const override;

  public slots:
    // Stops every job and ends the program once they have ended.
    void Shutdown();

  private:
    class TBridge;

    void Dispatch(const QDBusMessage& call);
    void HandleRoot(const QDBusMessage& call);
    TAutomationObject* ObjectAt(const QString& path);
    QString PathOf(TJobId id) const;
    TBusInterfaces InterfacesOf(TAutomationObject& object) const;
    void OwnerGone(const QString& name);
    void Retire(TJobId id, bool tellOwner);
    void Erase(std::map<TJobId, std::unique_ptr<TAutomationObject>>::iterator at);
    void JobFinished(TJobId id, const TJobOutcome& outcome);
    void IdleTimeout();
    void QuitIfDone();
    void EndWhenIdle(const QDBusMessage& call);
    void EndIfIdle();

    QDBusConnection bus;
    TServiceOptions options;
    // The jobs' files, kept in the working directory the program entered.
    TConfinedFileCalls files{"."};
    // Jobs traced so far (--trace): the number of the next trace file.
    std::atomic<std::uint64_t> traceCount{0};
    std::unique_ptr<TJobManager> jobs;
    std::unique_ptr<TBridge> bridge;
    std::map<TJobId, std::unique_ptr<TAutomationObject>> objects; // by id, released ones until idle
    QDBusServiceWatcher watcher;
    QTimer idleTimer;
    bool shuttingDown = false;
    bool endWhenIdle = false; // its service file was replaced: it ends once nothing holds it
    bool trimPending = false; // the heap is to give back what objects held
    TJobWindowFactory windowFactory;
};

} // namespace vartoki

Q_DECLARE_METATYPE(vartoki::TBusInterfaces)
Q_DECLARE_METATYPE(vartoki::TBusManagedObjects)
