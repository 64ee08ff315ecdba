/*
 * Puts the job objects on the bus, creates and releases them for hosts, and decides when the
 * program ends. A call enters at handleMessage and goes through Dispatch to the root, to
 * introspection or to the object at its path. Events of the job manager come the other way, from
 * its thread through TBridge into this thread's loop. The map of objects and the timers belong to
 * this thread; the bridge's queue is locked because both threads use it. A released object leaves
 * the bus at once but stays in the map until its job has ended, and the ways to end the program
 * all ask AnyBusy first.
 */
#include "frontends/automation/dbus/AutomationService.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QMetaObject>
#include <QStringList>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <malloc.h>
#include <mutex>
#include <unistd.h>
#include <vector>

#include "frontends/automation/BusNames.h"
#include "frontends/automation/dbus/AutomationObject.h"
#include "frontends/automation/dbus/BusError.h"
#include "frontends/automation/dbus/BusInterfaces.h"
#include <vartoki/base/TraceFile.h>
#include <vartoki/jobcontrol/RunDriver.h>
#include <vartoki/jobstate/JobContext.h>

namespace vartoki {

namespace {

// The clients of one user hold at most this many times --max-objects together.
constexpr std::size_t ObjectsPerUserFactor = 4;
constexpr int TrimDelayMs = 500;

inline constexpr const char* ObjectManagerInterface = "org.freedesktop.DBus.ObjectManager";

// Described on the root only. Nothing ties this text to the code, so a change in HandleRoot or in
// the signals sent has to be made here as well.
inline constexpr const char* ObjectManagerXml = "  <interface name=\"org.freedesktop.DBus.ObjectManager\">\n"
                                                "    <method name=\"GetManagedObjects\">\n"
                                                "      <arg name=\"objects\" type=\"a{oa{sa{sv}}}\" "
                                                "direction=\"out\"/>\n"
                                                "    </method>\n"
                                                "    <signal name=\"InterfacesAdded\">\n"
                                                "      <arg name=\"object\" type=\"o\"/>\n"
                                                "      <arg name=\"interfaces\" type=\"a{sa{sv}}\"/>\n"
                                                "    </signal>\n"
                                                "    <signal name=\"InterfacesRemoved\">\n"
                                                "      <arg name=\"object\" type=\"o\"/>\n"
                                                "      <arg name=\"interfaces\" type=\"as\"/>\n"
                                                "    </signal>\n"
                                                "  </interface>\n";

// On the root: what --register and --unregister ask of a service the bus
// started from the file they replace.
inline constexpr const char* ServiceXml = "  <interface name=\"org.vartoki.Vartoki1.Service\">\n"
                                          "    <method name=\"EndWhenIdle\">\n"
                                          "      <arg name=\"busy\" type=\"u\" direction=\"out\"/>\n"
                                          "    </method>\n"
                                          "  </interface>\n";

// Added by introspect to every description, that of the root included.
inline constexpr const char* StandardXml =
    "  <interface name=\"org.freedesktop.DBus.Properties\">\n"
    "    <method name=\"Get\">\n"
    "      <arg name=\"interface_name\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"property_name\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"value\" type=\"v\" direction=\"out\"/>\n"
    "    </method>\n"
    "    <method name=\"GetAll\">\n"
    "      <arg name=\"interface_name\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"values\" type=\"a{sv}\" direction=\"out\"/>\n"
    "    </method>\n"
    "    <method name=\"Set\">\n"
    "      <arg name=\"interface_name\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"property_name\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"value\" type=\"v\" direction=\"in\"/>\n"
    "    </method>\n"
    "    <signal name=\"PropertiesChanged\">\n"
    "      <arg name=\"interface_name\" type=\"s\"/>\n"
    "      <arg name=\"changed_properties\" type=\"a{sv}\"/>\n"
    "      <arg name=\"invalidated_properties\" type=\"as\"/>\n"
    "    </signal>\n"
    "  </interface>\n"
    "  <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
    "    <method name=\"Introspect\">\n"
    "      <arg name=\"xml_data\" type=\"s\" direction=\"out\"/>\n"
    "    </method>\n"
    "  </interface>\n"
    "  <interface name=\"org.freedesktop.DBus.Peer\">\n"
    "    <method name=\"Ping\"/>\n"
    "  </interface>\n";

// The <interface> element of one of the installed files.
QString InterfaceElement(const char* file)
{
    // Cuts from the first "  <interface" through its closing tag and line feed, so that several
    // pieces can be joined. A text that lacks either of the two gives an empty string.
    QString text = QString::fromUtf8(file);
    qsizetype begin = text.indexOf(QLatin1String("  <interface"));
    QLatin1String close("</interface>\n");
    qsizetype end = text.indexOf(close, begin);
    if (begin < 0 || end < 0) return {};
    return text.mid(begin, end + close.size() - begin);
}

// A typed empty map: it goes over the bus as a{sv}, for interfaces that have no properties.
QVariantMap Empty()
{
    return {};
}

} // namespace

// Has to run before the first History, InterfacesAdded or GetManagedObjects reply is sent, because
// QtDBus cannot write these types until they are registered.
void RegisterBusTypes()
{
    qDBusRegisterMetaType<QList<ushort>>();
    qDBusRegisterMetaType<TBusInterfaces>();
    qDBusRegisterMetaType<TBusManagedObjects>();
}

// The job manager's events, from its event thread into this thread's loop:
// queued in order, and one queued call takes all that came until it runs (a
// fast job shows thousands of lines between two of its turns).
class TAutomationService::TBridge final : public IJobObserver {
  public:
    explicit TBridge(TAutomationService& service) : service(service) {}

    void JobStarted(TJobObject& object, const std::string& caption) override
    {
        // The id is captured, not the object: by the time the call runs the object may have been
        // erased, and Find then gives null and the event is dropped.
        Post([this, id = object.Id(), text = QString::fromStdString(caption)] {
            if (TAutomationObject* o = Find(id)) o->Started(text);
        });
    }
    void JobShown(TJobObject& object, const TShownEvent& event) override
    {
        // The event is copied, as the reference need not outlive this call.
        Post([this, id = object.Id(), event] {
            if (TAutomationObject* o = Find(id)) o->Shown(event);
        });
    }
    void JobFinished(TJobObject& object, const TJobOutcome& outcome) override
    {
        // Goes to the service and not straight to the object, because an end also matters for the
        // idle time and a shutdown, even when the object is gone.
        Post([this, id = object.Id(), outcome] { service.JobFinished(id, outcome); });
    }

  private:
    // The first call into an empty queue sends for Deliver, the later ones just join it: 3000
    // lines shown before the loop gets its turn cost one event, not 3000.
    void Post(std::function<void()> call)
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            queued.push_back(std::move(call));
            if (posted) return;
            posted = true;
        }
        // Queued even if the caller is on the service's own thread, so a job event does not run in
        // the middle of another call.
        QMetaObject::invokeMethod(
            &service, [this] { Deliver(); }, Qt::QueuedConnection);
    }
    void Deliver()
    {
        // The calls are taken out under the lock but run without it: one that led to a new Post
        // would otherwise block on the mutex its own thread holds.
        std::vector<std::function<void()>> now;
        {
            std::lock_guard<std::mutex> guard(lock);
            now.swap(queued);
            // Cleared together with the swap, so an event that comes right after it sends for a
            // new Deliver and is not stranded.
            posted = false;
        }
        for (auto& call : now)
            call();
    }
    TAutomationObject* Find(TJobId id)
    {
        // Finds released objects too; they need their events until the job has ended.
        auto found = service.objects.find(id);
        return found == service.objects.end() ? nullptr : found->second.get();
    }

    TAutomationService& service;
    std::mutex lock; // queued, posted
    std::vector<std::function<void()>> queued;
    bool posted = false; // a call to Deliver is on its way
};

// The manager is made first, then the observer, then the shared object. Nothing is reachable on
// the bus before Start.
TAutomationService::TAutomationService(QDBusConnection bus, const TServiceOptions& options)
    : bus(bus), options(options)
{
    TJobManagerOptions jobOptions;
    jobOptions.Port = options.Port;
    jobOptions.Limits.MaxObjectsPerClient = options.MaxObjects;
    // With the default of 64 one host may hold 64 objects and all connections of a user 256.
    jobOptions.Limits.MaxObjectsPerUser = options.MaxObjects * ObjectsPerUserFactor;
    // The runner keeps pointers to the members files and traceCount, so jobs must not outlive this
    // object; the destructor shuts the manager down for that reason.
    jobOptions.Runner = [calls = &files, trace = options.Trace,
                         count = &traceCount](TJobContext& job, std::string_view params, std::int32_t& code,
                                              std::string& message, std::string_view portName) {
        job.FileCalls = calls;
        // The trace file of the job, in the service's directory, numbered as the jobs come.
        std::unique_ptr<TTraceFile> file;
        if (trace) {
            // fetch_add gives the old value, so the first job writes vartoki-trace-1.txt. The
            // counter is atomic so that jobs running side by side get different numbers. A file
            // that cannot be opened costs the trace, not the job.
            const std::string path = "vartoki-trace-" + std::to_string(count->fetch_add(1) + 1) + ".txt";
            file = std::make_unique<TTraceFile>(path, job.Clock);
            if (file->IsOpen())
                job.Trace = file.get();
            else
                std::fprintf(stderr, "vartoki-automation: cannot write the trace file %s: %s\n", path.c_str(),
                             std::strerror(file->Error()));
        }
        RunJob(job, params, code, message, NoPortHandle, portName);
        // The file is closed when this function returns, while the job context may live on; it
        // must not keep the pointer.
        job.Trace = nullptr;
    };
    jobs = std::make_unique<TJobManager>(jobOptions);
    bridge = std::make_unique<TBridge>(*this);
    jobs->AddObserver(bridge.get());
    // The shared object is there from the beginning, and ReleaseObject refuses to remove it.
    objects.emplace(SharedJobId, std::make_unique<TAutomationObject>(*this, jobs->Shared(),
                                                                     QString::fromLatin1(SharedObjectPath)));

    watcher.setConnection(bus);
    // Only the leaving of a host matters; CreateObject adds the names to watch.
    watcher.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, this,
            [this](const QString& name) { OwnerGone(name); });
    idleTimer.setSingleShot(true);
    // Milliseconds: 300 seconds become 300000. Even the longest time accepted, 86400 seconds,
    // gives 86400000 and fits an int.
    idleTimer.setInterval(static_cast<int>(options.IdleExitSeconds * 1000));
    connect(&idleTimer, &QTimer::timeout, this, [this] { IdleTimeout(); });
}

TAutomationService::~TAutomationService()
{
    // No event may be posted here once this is gone; the jobs end first.
    jobs->RemoveObserver(bridge.get());
    jobs->Shutdown();
    // The objects share the manager's jobs, so they go before the manager itself.
    objects.clear();
    jobs.reset();
}

// The bus name is taken last: a host that sees the name, or whose call made the bus start this
// service, then finds the objects already answering.
bool TAutomationService::Start(QString& error)
{
    if (!files.Ready()) {
        error = QStringLiteral("cannot open the working directory for the jobs' files: %1")
                    .arg(QString::fromLocal8Bit(std::strerror(files.OpenError())));
        return false;
    }
    // SubPath sends every path below the root to handleMessage, so new objects need no
    // registration of their own.
    if (!bus.registerVirtualObject(QString::fromLatin1(RootPath), this, QDBusConnection::SubPath)) {
        error =
            QStringLiteral("cannot put the objects below %1 on the bus").arg(QString::fromLatin1(RootPath));
        return false;
    }
    // The bus's end (dbus-run-session over, logout) ends the program.
    bus.connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"),
                QStringLiteral("org.freedesktop.DBus.Local"), QStringLiteral("Disconnected"), this,
                SLOT(Shutdown()));
    if (!bus.registerService(QString::fromLatin1(BusName))) {
        // Asked to tell two failures apart: the name is held by another connection, or the bus
        // refused for a reason of its own.
        QString owner = bus.interface()->serviceOwner(QString::fromLatin1(BusName)).value();
        if (!owner.isEmpty())
            error = QStringLiteral("cannot own the bus name %1: the connection %2 holds it (another "
                                   "vartoki-automation runs on this bus)")
                        .arg(QString::fromLatin1(BusName), owner);
        else
            error = QStringLiteral("cannot own the bus name %1: %2")
                        .arg(QString::fromLatin1(BusName), bus.lastError().message());
        return false;
    }
    // A service started by hand has no idle end.
    if (options.Activated) idleTimer.start();
    return true;
}

// Restarts the countdown from its full length. EndIfIdle waits for the next turn of the loop
// because callers are still in the middle of their work: Run calls this before the job is marked
// as pending, and a check made at once could find the service idle and end it.
void TAutomationService::Touch()
{
    if (options.Activated) idleTimer.start();
    if (endWhenIdle) QTimer::singleShot(0, this, [this] { EndIfIdle(); });
}

bool TAutomationService::handleMessage(const QDBusMessage& message, const QDBusConnection&)
{
    // False tells QtDBus that the message was not handled here.
    if (message.type() != QDBusMessage::MethodCallMessage) return false;
    // Every method runs inside an exception guard: an exception becomes a
    // D-Bus error with its message; a job's failure is a result, never an error.
    QString name;
    QString text;
    try {
        Dispatch(message);
        return true;
    } catch (const TBusError& e) {
        name = QString::fromLatin1(e.Name.c_str());
        text = QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        name = QString::fromLatin1(ErrorFailed);
        text = QString::fromUtf8(e.what());
    } catch (...) {
        name = QString::fromLatin1(ErrorFailed);
        text = QStringLiteral("unknown exception");
    }
    // Each exception caught above ends here, so a failed call gets an answer and its caller does
    // not wait for the timeout.
    bus.send(message.createErrorReply(name, text));
    return true;
}

// Introspection comes before the object's own check of the caller, which is why it works on
// objects of other hosts. The other calls go to the root or to Handle, where that check is made.
void TAutomationService::Dispatch(const QDBusMessage& call)
{
    if (call.member() == QLatin1String("Introspect") &&
        call.interface() == QLatin1String("org.freedesktop.DBus.Introspectable")) {
        NeedSignature(call, "");
        // What the object is, never what it holds: open to every caller.
        if (call.path() != QLatin1String(RootPath) && !ObjectAt(call.path()))
            throw TBusError("org.freedesktop.DBus.Error.UnknownObject",
                            "no object " + call.path().toStdString());
        // introspect gives the inner elements only, so the document head and the node element are
        // put around them here.
        QString xml = QStringLiteral("<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection "
                                     "1.0//EN\"\n \"http://www.freedesktop.org/standards/dbus/1.0/"
                                     "introspect.dtd\">\n<node>\n") +
                      introspect(call.path()) + QStringLiteral("</node>\n");
        bus.send(call.createReply(xml));
        return;
    }
    if (call.path() == QLatin1String(RootPath)) {
        HandleRoot(call);
        return;
    }
    TAutomationObject* object = ObjectAt(call.path());
    if (!object)
        throw TBusError("org.freedesktop.DBus.Error.UnknownObject",
                        "no object " + call.path().toStdString() +
                            " on the bus (released, or its creator has left the bus)");
    object->Handle(call);
}

void TAutomationService::HandleRoot(const QDBusMessage& call)
{
    if (call.member() == QLatin1String("GetManagedObjects") &&
        (call.interface().isEmpty() || call.interface() == QLatin1String(ObjectManagerInterface))) {
        NeedSignature(call, "");
        // The objects the caller may use: the shared one and its own.
        TBusManagedObjects managed;
        for (const auto& job : jobs->Objects(call.service().toStdString())) {
            auto found = objects.find(job->Id());
            // An object released but still waiting for its job is left out: a call to its path
            // would be answered with UnknownObject.
            if (found == objects.end() || !found->second->OnBus) continue;
            managed.insert(QDBusObjectPath(found->second->Path()), InterfacesOf(*found->second));
        }
        bus.send(call.createReply(QVariant::fromValue(managed)));
        return;
    }
    if (call.member() == QLatin1String("EndWhenIdle") &&
        call.interface() == QLatin1String(ServiceInterface)) {
        NeedSignature(call, "");
        EndWhenIdle(call);
        return;
    }
    if (call.member() == QLatin1String("Ping")) {
        NeedSignature(call, "");
        bus.send(call.createReply());
        return;
    }
    if (call.member() == QLatin1String("GetAll") &&
        call.interface() == QLatin1String("org.freedesktop.DBus.Properties")) {
        NeedSignature(call, "s");
        // The root has no properties, so the answer is an empty map whatever interface is asked
        // for.
        bus.send(call.createReply(QVariant::fromValue(Empty())));
        return;
    }
    throw TBusError("org.freedesktop.DBus.Error.UnknownMethod",
                    "no method " + call.member().toStdString() + " on " + RootPath);
}

// The same interfaces have to appear in introspect, and those of a host's own object in the
// InterfacesRemoved signal that Retire sends.
TBusInterfaces TAutomationService::InterfacesOf(TAutomationObject& object) const
{
    TBusInterfaces interfaces;
    interfaces.insert(QString::fromLatin1(AutomationInterface), Empty());
    interfaces.insert(QString::fromLatin1(JobInterface), object.Properties());
    if (object.Job().IsShared()) interfaces.insert(QString::fromLatin1(ObjectsInterface), Empty());
    return interfaces;
}

// The root names the shared object alone. Objects of hosts are not listed below it; a host learns
// its path from CreateObject or GetManagedObjects.
QString TAutomationService::introspect(const QString& path) const
{
    if (path == QLatin1String(RootPath))
        return QString::fromLatin1(ObjectManagerXml) + ServiceXml + StandardXml +
               QStringLiteral("  <node name=\"KSVIntf\"/>\n");
    QString xml = InterfaceElement(IKSVIntfXml) + InterfaceElement(JobXml);
    if (path == QLatin1String(SharedObjectPath)) xml += InterfaceElement(ObjectsXml);
    return xml + StandardXml;
}

// Null for a malformed path, an unknown number and an object that is off the bus; callers treat
// these alike.
TAutomationObject* TAutomationService::ObjectAt(const QString& path)
{
    QString shared = QString::fromLatin1(SharedObjectPath);
    TJobId id = SharedJobId;
    if (path != shared) {
        if (!path.startsWith(shared + QLatin1Char('/'))) return nullptr;
        bool number = false;
        id = path.mid(shared.size() + 1).toULongLong(&number, 10);
        // The number is turned back into a path and compared, so an object has one spelling only:
        // "/007" parses as 7, but PathOf(7) ends in "/7" and the call is refused. The shared
        // object cannot be reached by its number either.
        if (!number || id == SharedJobId || PathOf(id) != path) return nullptr;
    }
    auto found = objects.find(id);
    if (found == objects.end() || !found->second->OnBus) return nullptr;
    return found->second.get();
}

QString TAutomationService::PathOf(TJobId id) const
{
    if (id == SharedJobId) return QString::fromLatin1(SharedObjectPath);
    return QStringLiteral("%1/%2").arg(QString::fromLatin1(SharedObjectPath)).arg(id);
}

// Reached through Handle of the shared object. Both methods act for the connection that sent the
// call, so a host cannot create or release in another's name.
void TAutomationService::HandleObjects(const QDBusMessage& call)
{
    QString caller = call.service();
    if (call.member() == QLatin1String("CreateObject")) {
        NeedSignature(call, "");
        if (shuttingDown) throw TBusError(ErrorShuttingDown, "the service is ending; call again");
        // The bus names the user of the connection: its connections share one limit.
        QDBusReply<uint> uid = bus.interface()->serviceUid(caller);
        // A failed lookup does not refuse the call; Create is then given an empty user.
        std::string user = uid.isValid() ? std::to_string(uid.value()) : std::string();
        std::shared_ptr<TJobObject> job;
        TJobStatus status = jobs->Create(caller.toStdString(), job, user);
        if (status.Error == TJobError::LimitsExceeded)
            throw TBusError(ErrorLimitsExceeded,
                            status.Message + " (ReleaseObject; the service's --max-objects)");
        if (!status.Ok()) throw TBusError(ErrorFailed, status.Message);
        QString path = PathOf(job->Id());
        auto object = std::make_unique<TAutomationObject>(*this, job, path);
        // Taken before the move, after which the local pointer is null; the object itself stays
        // where it is on the heap.
        TAutomationObject& made = *object;
        objects.emplace(job->Id(), std::move(object));
        watcher.addWatchedService(caller);
        Touch();
        // The reply goes before InterfacesAdded, so the host already knows the path when the
        // signal names it.
        bus.send(call.createReply(QVariant::fromValue(QDBusObjectPath(path))));
        QDBusMessage added = QDBusMessage::createTargetedSignal(caller, QString::fromLatin1(RootPath),
                                                                QString::fromLatin1(ObjectManagerInterface),
                                                                QStringLiteral("InterfacesAdded"));
        added.setArguments(
            {QVariant::fromValue(QDBusObjectPath(path)), QVariant::fromValue(InterfacesOf(made))});
        bus.send(added);
        // A host that left before the watch began.
        if (!bus.interface()->isServiceRegistered(caller).value()) OwnerGone(caller);
        return;
    }
    if (call.member() == QLatin1String("ReleaseObject")) {
        // An object path, as the interface declares.
        if (call.signature() != QLatin1String("o"))
            throw TBusError(ErrorInvalidArgs, "ReleaseObject takes the object's path (o), not \"" +
                                                  call.signature().toStdString() + "\"");
        QString path = call.arguments().value(0).value<QDBusObjectPath>().path();
        TAutomationObject* object = ObjectAt(path);
        // An object already released is no longer found by ObjectAt, so a second release of it
        // gets this error as well.
        if (!object || object->Job().IsShared())
            throw TBusError(ErrorNoObject, "no object " + path.toStdString() + " to release");
        if (object->Owner() != caller)
            throw TBusError(ErrorAccessDenied, "the object " + path.toStdString() +
                                                   " belongs to another host; only its creator releases it");
        // Sends InterfacesRemoved, which therefore reaches the host before the reply.
        Retire(object->Job().Id(), true);
        bus.send(call.createReply());
        return;
    }
    throw TBusError("org.freedesktop.DBus.Error.UnknownMethod",
                    "no method " + call.member().toStdString() + " of " + ObjectsInterface);
}

// Each object of the host that left is retired without a signal, as nobody is there to receive it.
// Its running jobs are stopped.
void TAutomationService::OwnerGone(const QString& name)
{
    for (TJobId id : jobs->ReleaseOwner(name.toStdString()))
        Retire(id, false);
    watcher.removeWatchedService(name);
}

// Takes an object off the bus and stops its job. An id no longer in the map is ignored.
void TAutomationService::Retire(TJobId id, bool tellOwner)
{
    auto found = objects.find(id);
    if (found == objects.end()) return;
    TAutomationObject& object = *found->second;
    if (object.OnBus && tellOwner) {
        QDBusMessage removed = QDBusMessage::createTargetedSignal(
            object.Owner(), QString::fromLatin1(RootPath), QString::fromLatin1(ObjectManagerInterface),
            QStringLiteral("InterfacesRemoved"));
        removed.setArguments(
            {QVariant::fromValue(QDBusObjectPath(object.Path())),
             QStringList{QString::fromLatin1(AutomationInterface), QString::fromLatin1(JobInterface)}});
        bus.send(removed);
    }
    // Set after the farewell signal and before the stop, so that nothing the ending job shows is
    // sent any more.
    object.OnBus = false;
    jobs->Release(id, object.Owner().toStdString());
    object.Stop();
    // Kept until its job has ended (its Execute is still answered).
    if (!object.Busy()) Erase(found);
    // The object and its iterator may be gone by now; nothing from here on may use them.
    Touch();
}

void TAutomationService::Erase(std::map<TJobId, std::unique_ptr<TAutomationObject>>::iterator at)
{
    // at is invalid after this, so callers must not touch it again.
    objects.erase(at);
    // The heap gives the pages of objects that went back to the system, once
    // a burst of them is over, rather than holding the peak for good.
    if (!trimPending) {
        // One trim serves a whole burst: fifty objects erased within the delay lead to a single
        // call, timed from the first of them.
        trimPending = true;
        QTimer::singleShot(TrimDelayMs, this, [this] {
            trimPending = false;
            ::malloc_trim(0);
        });
    }
}

void TAutomationService::JobFinished(TJobId id, const TJobOutcome& outcome)
{
    auto found = objects.find(id);
    if (found != objects.end()) {
        // Has to come before the test below: it sends the reply to Execute, and until then the
        // object counts as busy and would stay in the map.
        found->second->Finished(outcome);
        if (!found->second->OnBus && !found->second->Busy()) Erase(found);
    }
    // Done for an unknown object too, so the idle time is counted from the end of the last job.
    Touch();
    if (shuttingDown) QuitIfDone();
}

// The manager knows the running jobs only; an object is also busy while its window is to start a
// job or its reply is due.
bool TAutomationService::AnyBusy() const
{
    if (jobs->AnyBusy()) return true;
    for (const auto& [id, object] : objects)
        if (object->Busy()) return true;
    return false;
}

// An object held by a host keeps the service alive even without a job. The timer fires once, so it
// is started again for another full period, and the end may come up to one period after the last
// object has gone.
void TAutomationService::IdleTimeout()
{
    if (AnyBusy() || jobs->Owned() != 0) {
        idleTimer.start();
        return;
    }
    QCoreApplication::quit();
}

// The bus started this service from a service file that --register or
// --unregister has just replaced: it ends as soon as nothing holds it, so
// that the next call starts the service the new file names. The answer is
// how many jobs and hosts' objects it waits for (0: it ends now).
void TAutomationService::EndWhenIdle(const QDBusMessage& call)
{
    QDBusReply<uint> uid = bus.interface()->serviceUid(call.service());
    // A user the bus cannot name is refused like a foreign one.
    if (!uid.isValid() || uid.value() != ::getuid())
        throw TBusError(ErrorAccessDenied, "only the service's own user may end it");
    if (!options.Activated)
        throw TBusError(ErrorFailed, "this vartoki-automation was started by hand, not by the bus: it keeps "
                                     "running with its own options until it is stopped");
    // Stays set: if something still holds the service now, Touch checks again after each later
    // change.
    endWhenIdle = true;
    // A host's object with a running job counts twice, once as an object and once as a job: two
    // objects, one of them busy, give 3.
    std::size_t busy = jobs->Owned();
    for (const auto& [id, object] : objects)
        if (object->Busy()) ++busy;
    // A job that no object in the map reports as busy still counts, so that 0 keeps its meaning.
    if (busy == 0 && jobs->AnyBusy()) busy = 1;
    // Sent before EndIfIdle, which may give up the name and ask the program to quit.
    bus.send(call.createReply(QVariant::fromValue(static_cast<uint>(busy))));
    EndIfIdle();
}

void TAutomationService::EndIfIdle()
{
    if (!endWhenIdle || AnyBusy() || jobs->Owned() != 0) return;
    // The name goes now, so that the next call already starts the new service.
    bus.unregisterService(QString::fromLatin1(BusName));
    // Deferred by one turn, so the call being handled returns first.
    QTimer::singleShot(0, this, [] { QCoreApplication::quit(); });
}

// Also runs when the bus connection is lost. The flag is set first: Run and CreateObject refuse
// from then on, and each job that ends leads to QuitIfDone.
void TAutomationService::Shutdown()
{
    shuttingDown = true;
    jobs->BeginShutdown();
    // Released objects are stopped too. The map does not change during the loop, because the ends
    // of the jobs arrive through the bridge in a later turn.
    for (auto& [id, object] : objects)
        object->Stop();
    QuitIfDone();
}

// Waits for running jobs and due replies, but unlike the idle end not for objects that hosts still
// hold.
void TAutomationService::QuitIfDone()
{
    if (!AnyBusy()) QCoreApplication::quit();
}

} // namespace vartoki
