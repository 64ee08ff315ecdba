#include "frontends/automation/dbus/AutomationService.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>

#include "frontends/automation/BusNames.h"
#include "frontends/automation/dbus/Adaptors.h"
#include "frontends/automation/dbus/AutomationObject.h"
#include "frontends/automation/dbus/BusError.h"

namespace vartoki {

TAutomationService::TAutomationService(QDBusConnection bus, const TServiceOptions& options)
    : bus(bus), options(options)
{
    watcher.setConnection(bus);
    watcher.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, this,
            [this](const QString& name) { OwnerGone(name); });
    idleTimer.setSingleShot(true);
    idleTimer.setInterval(static_cast<int>(options.IdleExitSeconds * 1000));
    connect(&idleTimer, &QTimer::timeout, this, [this] { IdleTimeout(); });
}

TAutomationService::~TAutomationService()
{
    for (auto& [path, object] : own)
        delete object;
    for (TAutomationObject* object : retiring)
        delete object;
    delete shared;
}

bool TAutomationService::Start(QString& error)
{
    shared = new TAutomationObject(*this, QString::fromLatin1(SharedObjectPath), QString());
    new TKSVIntfAdaptor(shared, *this);
    new TJobAdaptor(shared, *this);
    new TObjectsAdaptor(shared, *this);
    if (!bus.registerObject(shared->Path(), shared)) {
        error = QStringLiteral("cannot put the object %1 on the bus").arg(shared->Path());
        return false;
    }
    // The bus's end (dbus-run-session over, logout) ends the program.
    bus.connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"),
                QStringLiteral("org.freedesktop.DBus.Local"), QStringLiteral("Disconnected"), this,
                SLOT(Shutdown()));
    if (!bus.registerService(QString::fromLatin1(BusName))) {
        error = QStringLiteral("cannot own the bus name %1: %2 (is another vartoki-automation running?)")
                    .arg(QString::fromLatin1(BusName), bus.lastError().message());
        return false;
    }
    if (options.Activated) idleTimer.start();
    return true;
}

void TAutomationService::Touch()
{
    if (options.Activated) idleTimer.start();
}

void TAutomationService::JobEnded(TAutomationObject* object)
{
    Touch();
    if (object->Retiring && !object->Busy() && retiring.erase(object) != 0) object->deleteLater();
    if (shuttingDown) QuitIfDone();
}

QDBusObjectPath TAutomationService::CreateObject(const QString& caller)
{
    if (shuttingDown) throw TBusError(ErrorShuttingDown, "the service is ending; call again");
    QString path = QStringLiteral("%1/%2").arg(QString::fromLatin1(SharedObjectPath)).arg(nextNumber++);
    auto* object = new TAutomationObject(*this, path, caller);
    new TKSVIntfAdaptor(object, *this);
    new TJobAdaptor(object, *this);
    if (!bus.registerObject(path, object)) {
        delete object;
        throw TBusError(ErrorFailed, "cannot put the object " + path.toStdString() + " on the bus");
    }
    own[path] = object;
    if (!caller.isEmpty()) watcher.addWatchedService(caller);
    Touch();
    // A host that left before the watch began.
    if (!caller.isEmpty() && !bus.interface()->isServiceRegistered(caller).value()) OwnerGone(caller);
    return QDBusObjectPath(path);
}

void TAutomationService::ReleaseObject(const QDBusObjectPath& object, const QString& caller)
{
    auto found = own.find(object.path());
    if (found == own.end())
        throw TBusError(ErrorNoObject, "no object " + object.path().toStdString() + " to release");
    if (found->second->Owner() != caller)
        throw TBusError(ErrorNoObject, "the object " + object.path().toStdString() +
                                           " belongs to another host; only its creator releases it");
    Retire(found->second);
}

void TAutomationService::OwnerGone(const QString& name)
{
    std::vector<TAutomationObject*> gone;
    for (auto& [path, object] : own)
        if (object->Owner() == name) gone.push_back(object);
    for (TAutomationObject* object : gone)
        Retire(object);
    watcher.removeWatchedService(name);
}

void TAutomationService::Retire(TAutomationObject* object)
{
    own.erase(object->Path());
    bus.unregisterObject(object->Path());
    object->Retiring = true;
    if (object->Busy()) {
        object->Stop(); // deleted once its job has ended
        retiring.insert(object);
    } else {
        object->deleteLater();
    }
    Touch();
}

bool TAutomationService::AnyBusy() const
{
    if (shared && shared->Busy()) return true;
    for (const auto& [path, object] : own)
        if (object->Busy()) return true;
    for (const TAutomationObject* object : retiring)
        if (object->Busy()) return true;
    return false;
}

void TAutomationService::IdleTimeout()
{
    if (AnyBusy() || !own.empty()) {
        idleTimer.start();
        return;
    }
    QCoreApplication::quit();
}

void TAutomationService::Shutdown()
{
    shuttingDown = true;
    if (shared) shared->Stop();
    for (auto& [path, object] : own)
        object->Stop();
    for (TAutomationObject* object : retiring)
        object->Stop();
    QuitIfDone();
}

void TAutomationService::QuitIfDone()
{
    if (!AnyBusy()) QCoreApplication::quit();
}

} // namespace vartoki
