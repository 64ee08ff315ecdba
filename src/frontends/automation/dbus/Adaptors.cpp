/*
 * Forwards calls arriving at the bus adaptors to their TAutomationObject or, for creating and
 * releasing objects, to the TAutomationService. Each slot passes its work as a lambda to Guarded,
 * which returns the result for Qt to send or, on an exception, sends an error reply itself. The
 * adaptors keep no job state of their own.
 */
#include "frontends/automation/dbus/Adaptors.h"

#include <exception>

#include "frontends/automation/BusNames.h"
#include "frontends/automation/dbus/AutomationObject.h"
#include "frontends/automation/dbus/AutomationService.h"
#include "frontends/automation/dbus/BusError.h"

namespace vartoki {

namespace {

// Runs a method's body; an exception is answered as a D-Bus error instead of the result.
template <typename TResult, typename TBody>
TResult Guarded(TAutomationService& service, const QDBusMessage& call, TBody body)
{
    QString name;
    QString text;
    try {
        return body();
    } catch (const TBusError& e) {
        // This case brings a D-Bus error name of its own; the two below answer ErrorFailed.
        name = QString::fromLatin1(e.Name.c_str());
        text = QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        name = QString::fromLatin1(ErrorFailed);
        text = QString::fromUtf8(e.what());
    } catch (...) {
        name = QString::fromLatin1(ErrorFailed);
        text = QStringLiteral("unknown exception");
    }
    // Without the delayed mark Qt would also send the returned TResult() as a normal reply, and
    // the call would be answered twice.
    call.setDelayedReply(true);
    service.Bus().send(call.createErrorReply(name, text));
    return TResult();
}

} // namespace

TKSVIntfAdaptor::TKSVIntfAdaptor(TAutomationObject* object, TAutomationService& service)
    : QDBusAbstractAdaptor(object), object(*object), service(service)
{
}

int TKSVIntfAdaptor::Execute(const QString& title, const QString& params, const QDBusMessage& call)
{
    return Guarded<int>(service, call, [&] {
        object.Execute(title, params, call);
        return 0; // the delayed reply carries the code
    });
}

QString TKSVIntfAdaptor::GetErrorMessage(const QDBusMessage& call)
{
    return Guarded<QString>(service, call, [&] { return object.GetErrorMessage(); });
}

int TKSVIntfAdaptor::GetLogInt(int n, const QString& name, const QDBusMessage& call)
{
    return Guarded<int>(service, call, [&] { return object.GetLogInt(n, name); });
}

QString TKSVIntfAdaptor::GetLogStr(int n, const QString& name, const QDBusMessage& call)
{
    return Guarded<QString>(service, call, [&] { return object.GetLogStr(n, name); });
}

int TKSVIntfAdaptor::SetCallback(const QDBusObjectPath&, int, const QDBusMessage& call)
{
    // Neither the callback path nor the mode is looked at.
    return Guarded<int>(service, call, [&] { return object.SetCallback(); });
}

TJobAdaptor::TJobAdaptor(TAutomationObject* object, TAutomationService& service)
    : QDBusAbstractAdaptor(object), object(*object), service(service)
{
    // Qt then sends a signal of the parent object over the bus when this class declares one with
    // the same name and arguments.
    setAutoRelaySignals(true);
}

void TJobAdaptor::Stop(const QDBusMessage& call)
{
    Guarded<int>(service, call, [&] {
        object.Stop();
        return 0;
    });
}

TObjectsAdaptor::TObjectsAdaptor(TAutomationObject* object, TAutomationService& service)
    : QDBusAbstractAdaptor(object), service(service)
{
}

QDBusObjectPath TObjectsAdaptor::CreateObject(const QDBusMessage& call)
{
    // For a received call, service() is the sender's unique bus name, so the service learns which
    // connection asks.
    return Guarded<QDBusObjectPath>(service, call, [&] { return service.CreateObject(call.service()); });
}

void TObjectsAdaptor::ReleaseObject(const QDBusObjectPath& object, const QDBusMessage& call)
{
    Guarded<int>(service, call, [&] {
        // The sender goes along with the path, so the service can tell who asks for the release.
        service.ReleaseObject(object, call.service());
        return 0;
    });
}

} // namespace vartoki
