/*
 * Answers the bus calls to one job object and turns the events of its job into signals and
 * properties. A call enters at Handle, which checks the caller and the arguments; Execute and
 * Start go on through Run and StartJob, with the progress window in between when there is one. The
 * job's events come back through Started, Shown and Finished, and Finished also answers an Execute
 * that has waited since Run. Lines and marks pass through a small buffer that Tick empties once
 * per period. All this state is unlocked and relies on running on the service's thread.
 */
#include "frontends/automation/dbus/AutomationObject.h"

#include "frontends/common/ServiceLog.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QList>
#include <QStringList>
#include <cstdio>

#include "frontends/automation/BusNames.h"
#include "frontends/automation/dbus/AutomationService.h"
#include "frontends/automation/dbus/BusError.h"
#include <vartoki/jobstate/JobContext.h>

namespace vartoki {

namespace {

inline constexpr const char* PropertiesInterface = "org.freedesktop.DBus.Properties";
// Lines held beyond this go at once: the memory for a host stays bounded.
constexpr qsizetype MaxHeldBytes = 1024 * 1024;

// An empty interface matches any, so if two interfaces had a member of the same name, the order of
// the tests in Handle would decide.
bool Is(const QDBusMessage& call, const char* interface, const char* member)
{
    // A call without an interface names the member alone.
    return call.member() == QLatin1String(member) &&
           (call.interface().isEmpty() || call.interface() == QLatin1String(interface));
}

// A text argument as UTF-8, refused over its limit before it is converted.
std::string Text(const QString& value, std::size_t limit, const char* what)
{
    // A UTF-8 text has at least as many bytes as UTF-16 units.
    if (static_cast<std::size_t>(value.size()) > limit)
        throw TBusError(ErrorInvalidArgs, std::string("the ") + what + " is longer than " +
                                              std::to_string(limit) + " bytes, the most the service accepts");
    // The unit count was only a lower bound: three euro signs are 3 units but 9 bytes, so with a
    // limit of 8 they pass the first test and fail this one.
    QByteArray utf8 = value.toUtf8();
    if (static_cast<std::size_t>(utf8.size()) > limit)
        throw TBusError(ErrorInvalidArgs, std::string("the ") + what + " is " + std::to_string(utf8.size()) +
                                              " bytes long in UTF-8; the service accepts at most " +
                                              std::to_string(limit));
    // Built with its length, so a zero character inside the text does not cut it short.
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

} // namespace

// Lines without "=" or with nothing before it are skipped, and a repeated name keeps its last
// value. "A=5\r\nB=x=y\njunk" gives A as the integer 5 and B as the text "x=y", since only the
// first "=" separates.
QVariantMap ResultItems(const std::string& resultText)
{
    QVariantMap items;
    std::size_t at = 0;
    while (at < resultText.size()) {
        std::size_t end = resultText.find('\n', at);
        // A last line without a line feed still counts; at then moves past the end and the loop
        // stops.
        if (end == std::string::npos) end = resultText.size();
        std::string line = resultText.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::size_t equals = line.find('=');
        if (equals == std::string::npos || equals == 0) continue;
        QString name = QString::fromStdString(line.substr(0, equals));
        QString value = QString::fromStdString(line.substr(equals + 1));
        bool number = false;
        // An empty value or one beyond 32 bits, such as 3000000000, fails to parse and stays a
        // text. "007" parses and loses its zeros.
        int parsed = value.toInt(&number, 10);
        items.insert(name, number ? QVariant(parsed) : QVariant(value));
    }
    return items;
}

// Walks a table of names and member pointers, so a counter added to LineStatFields shows up on the
// bus without a change here.
QVariantMap LineStatsItems(const TLineStats& stats)
{
    QVariantMap items;
    for (const TLineStatField& field : LineStatFields)
        items.insert(QString::fromLatin1(field.Name), QVariant::fromValue(qulonglong(stats.*field.Member)));
    return items;
}

// owner reads this->job because the parameter of the same name has been moved from by then. This
// relies on job being declared before owner in the class, as members are initialized in that
// order.
TAutomationObject::TAutomationObject(TAutomationService& service, std::shared_ptr<TJobObject> job,
                                     QString path)
    : service(service), job(std::move(job)), path(std::move(path)),
      owner(QString::fromStdString(this->job->Owner()))
{
    // Single shot, because Tick decides after each period whether another one is needed.
    flushTimer.setSingleShot(true);
    flushTimer.setInterval(FlushMs);
    QObject::connect(&flushTimer, &QTimer::timeout, &flushTimer, [this] { Tick(); });
}

TAutomationObject::~TAutomationObject() = default;

// The caller is checked before anything else, and each branch checks the signature before it
// indexes args, which would run out of range on a short list. A refusal leaves as an exception
// that the service's handleMessage turns into the error reply, so a branch must not both reply and
// throw.
void TAutomationObject::Handle(const QDBusMessage& call)
{
    if (!job->MayUse(call.service().toStdString()))
        throw TBusError(ErrorAccessDenied,
                        "the object " + path.toStdString() +
                            " belongs to another host; only its creator may use it (create an "
                            "object of your own with CreateObject)");
    const QList<QVariant> args = call.arguments();
    if (Is(call, AutomationInterface, "Execute")) {
        NeedSignature(call, "ss");
        Run(call, true);
    } else if (Is(call, JobInterface, "Start")) {
        NeedSignature(call, "ss");
        Run(call, false);
    } else if (Is(call, AutomationInterface, "GetErrorMessage")) {
        NeedSignature(call, "");
        Reply(call, {QString::fromStdString(job->Result().GetErrorMessage())});
    } else if (Is(call, AutomationInterface, "GetLogInt")) {
        NeedSignature(call, "is");
        if (args[1].toString().size() > 255) throw TBusError(ErrorInvalidArgs, "the name is too long");
        Reply(call, {job->Result().GetLogInt(args[0].toInt(), args[1].toString().toStdString())});
    } else if (Is(call, AutomationInterface, "GetLogStr")) {
        NeedSignature(call, "is");
        Reply(call, {QString()});
    } else if (Is(call, AutomationInterface, "SetCallback")) {
        NeedSignature(call, "oi");
        Reply(call, {job->Result().SetCallback()});
    } else if (Is(call, JobInterface, "Stop")) {
        NeedSignature(call, "");
        Stop();
        // This confirms the request only; the end of the job is told later by Finished, through
        // the event loop.
        Reply(call);
    } else if (call.interface() == QLatin1String(PropertiesInterface)) {
        // Chosen by the interface alone, so a Get that names no interface ends as an unknown
        // method.
        HandleProperties(call);
    } else if (job->IsShared() && call.interface() == QLatin1String(ObjectsInterface)) {
        // Creating and releasing objects is offered on the shared object only; on a host's own
        // object the same call is an unknown method.
        service.HandleObjects(call);
    } else if (Is(call, "org.freedesktop.DBus.Peer", "Ping")) {
        NeedSignature(call, "");
        Reply(call);
    } else {
        throw TBusError("org.freedesktop.DBus.Error.UnknownMethod",
                        "no method " + call.member().toStdString() + " of the interface " +
                            call.interface().toStdString() + " on " + path.toStdString());
    }
}

// The refusals come before any change of state, so a refused call leaves the object as it was.
// Execute keeps the call for Finished to answer; Start is answered before this returns.
void TAutomationObject::Run(const QDBusMessage& call, bool waitForEnd)
{
    const TJobLimits& limits = service.Jobs().Limits();
    const QList<QVariant> args = call.arguments();
    // Sizes first: nothing of an oversized text is copied.
    std::string title = Text(args[0].toString(), limits.MaxTitleBytes, "title");
    std::string params = Text(args[1].toString(), limits.MaxParamsBytes, "parameter text");
    if (service.ShuttingDown()) throw TBusError(ErrorShuttingDown, "the service is ending; call again");
    // Busy also covers a reply still due and a window still opening. Otherwise a second Execute
    // could overwrite pendingCall and leave the first caller without an answer.
    if (Busy())
        throw TBusError(ErrorJobRunning,
                        "a job is running on this object; wait for its Finished signal (or its Execute to "
                        "return), or create an object of your own with CreateObject");
    service.Touch();
    // The window is made once and serves later jobs too, so its sink is added to the job only
    // once.
    if (!window && service.WindowFactory()) {
        window = service.WindowFactory()(job->JobDisplay(), job->Context());
        job->AddSink(window->Sink());
    }
    if (waitForEnd) {
        // Stored before the job is started, because a refusal in StartJob is answered through
        // these two.
        pendingCall = call;
        replyDue = true;
    }
    if (window) {
        // Set before Open: the window may call back from inside it, and StartJob clears the flag.
        // Set afterwards, it would keep the object busy with no job.
        startPending = true;
        // The title is captured by value since the callback may run after this method has
        // returned. The job gets the parameter text the window hands back, not params itself.
        window->Open(title, params, [this, title](const std::string& shown) { StartJob(title, shown); });
    } else {
        StartJob(title, params);
    }
    if (!waitForEnd) Reply(call);
}

void TAutomationObject::StartJob(const std::string& title, const std::string& params)
{
    // From here on the job's own state tells whether the object is busy.
    startPending = false;
    TJobStatus status = job->Start(title, params);
    if (!status.Ok()) {
        // Refused after all (the service began to end): the caller learns it at once.
        if (replyDue) {
            // Cleared with the one answer, so Finished cannot answer the same call again.
            replyDue = false;
            service.Bus().send(pendingCall.createErrorReply(QString::fromLatin1(ErrorShuttingDown),
                                                            QString::fromStdString(status.Message)));
        }
        if (window) window->Close(-1, status.Message);
        return;
    }
    // A Stop that came while the window was opening found no job to stop; it is carried out now.
    if (stopAtStart) {
        stopAtStart = false;
        job->Stop();
    }
}

// With startPending set the job does not exist as a running one yet, so the wish is remembered for
// StartJob; without that the job would start despite the stop.
void TAutomationObject::Stop()
{
    if (startPending) stopAtStart = true;
    job->Stop();
}

void TAutomationObject::Started(const QString& caption)
{
    Emit(JobInterface, "Started", {caption});
    Changed(
        {{QStringLiteral("Busy"), true}, {QStringLiteral("Title"), QString::fromStdString(job->Title())}});
}

// Clear and Title send the held lines first to keep the order on the screen. Marks do not: they
// wait for Tick or Finished and are not ordered against lines.
void TAutomationObject::Shown(const TShownEvent& event)
{
    switch (event.Kind) {
    case TShownEvent::TKind::Clear:
        FlushLines();
        Emit(JobInterface, "Cleared", {});
        break;
    case TShownEvent::TKind::Line: {
        QString line = QString::fromStdString(event.Text);
        // Both tests are needed: a line may go out directly only if no other went in this period
        // and none is waiting ahead of it.
        if (!lineGate && heldLines.isEmpty()) {
            Emit(JobInterface, "Line", {line});
            lineGate = true;
        } else {
            // Counted before the move below empties line. The 1 stands for the line feed that
            // joins it to the next; the sum is in UTF-16 units.
            heldBytes += line.size() + 1;
            heldLines.append(std::move(line));
            if (heldBytes > MaxHeldBytes) FlushLines();
        }
        break;
    }
    case TShownEvent::TKind::Title:
        FlushLines();
        Emit(JobInterface, "Title", {QString::fromStdString(event.Text)});
        break;
    case TShownEvent::TKind::History:
        heldMarks.append(QList<ushort>(event.Codes.begin(), event.Codes.end()));
        break;
    }
    // A running timer is left alone: starting it anew on each event would push the end of the
    // period away for as long as lines keep coming.
    if ((lineGate || !heldLines.isEmpty() || !heldMarks.isEmpty()) && !flushTimer.isActive())
        flushTimer.start();
}

void TAutomationObject::FlushLines()
{
    // With nothing held the gate stays as it is, so a Title or Clear alone does not delay the next
    // line.
    if (heldLines.isEmpty()) return;
    Emit(JobInterface, "Line", {heldLines.join(QLatin1Char('\n'))});
    heldLines.clear();
    heldBytes = 0;
    lineGate = true;
}

void TAutomationObject::FlushMarks()
{
    if (heldMarks.isEmpty()) return;
    // The list type is known to the bus only after RegisterBusTypes.
    Emit(JobInterface, "History", {QVariant::fromValue(heldMarks)});
    heldMarks.clear();
}

// Example: line A at 0 ms goes at once and closes the gate, B at 50 ms is held. At 200 ms B is
// sent, the gate stays closed and the timer runs again. At 400 ms nothing is held, so the gate
// opens and the timer rests; a line at 450 ms goes at once.
void TAutomationObject::Tick()
{
    // Lines sent at a period's end close the next period too; a quiet one opens it.
    const bool sent = !heldLines.isEmpty();
    FlushLines();
    lineGate = sent;
    FlushMarks();
    if (lineGate) flushTimer.start();
}

// The order is what a host sees: last lines and marks, then the reply to Execute, then the
// Finished signal, then the changed properties.
void TAutomationObject::Finished(const TJobOutcome& outcome)
{
    // The last lines and marks before the end; the next job's first line goes at once.
    FlushLines();
    FlushMarks();
    // FlushLines may just have closed the gate, so it is opened after it.
    lineGate = false;
    flushTimer.stop();
    if (window) window->Close(outcome.Code, outcome.Message);
    if (replyDue) {
        replyDue = false;
        // Sent however late: the bus keeps the call open for as long as the caller waits.
        service.Bus().send(pendingCall.createReply(QVariant(outcome.Code)));
        pendingCall = QDBusMessage();
    }
    // A code from 0 to FFFF is written as four hex digits, 10 as 000A; others are written in
    // decimal, -1 as -1. The longest, -2147483648, needs 12 bytes with its end.
    char hex[16];
    if (outcome.Code >= 0 && outcome.Code <= 0xFFFF)
        std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(outcome.Code));
    else
        std::snprintf(hex, sizeof hex, "%d", outcome.Code);
    const std::string code = hex;
    ServiceLog(outcome.Code == 0 ? TLogPriority::Info : TLogPriority::Warning,
               "job of " + path.toStdString() + " ended with " + code +
                   (outcome.Message.empty() ? "" : " " + outcome.Message),
               {"", path.section('/', -1).toStdString(), code, "", ""});
    QString message = QString::fromStdString(outcome.Message);
    QVariantMap items = ResultItems(outcome.ResultText);
    Emit(JobInterface, "Finished", {outcome.Code, message, items});
    // The same names and value types as in Properties, which a later Get reads; Title is missing
    // because Started has sent it already.
    Changed({{QStringLiteral("Busy"), false},
             {QStringLiteral("LastCode"), outcome.Code},
             {QStringLiteral("LastMessage"), message},
             {QStringLiteral("LastItems"), items},
             {QStringLiteral("LastLineStats"), LineStatsItems(outcome.LineStats)}});
}

QVariantMap TAutomationObject::Properties() const
{
    // One copy is taken, so the Last values below are read from a single state of the result.
    TKSVObj result = job->Result();
    return {{QStringLiteral("Version"), QString::fromLatin1(ProgramVersion)},
            {QStringLiteral("Busy"), Busy()},
            {QStringLiteral("Title"), QString::fromStdString(job->Title())},
            {QStringLiteral("LastCode"), result.LastCode},
            {QStringLiteral("LastMessage"), QString::fromStdString(result.LastMessage)},
            {QStringLiteral("LastItems"), ResultItems(result.LastLog)},
            {QStringLiteral("LastLineStats"), LineStatsItems(result.LastLineStats)}};
}

void TAutomationObject::HandleProperties(const QDBusMessage& call)
{
    const QList<QVariant> args = call.arguments();
    // Evaluated before the signature is checked, hence the test for an empty list.
    bool ours = !args.isEmpty() && args[0].toString() == QLatin1String(JobInterface);
    if (call.member() == QLatin1String("GetAll")) {
        NeedSignature(call, "s");
        // An interface without properties here gives an empty map, whereas Get for it is an error.
        Reply(call, {ours ? Properties() : QVariantMap()});
    } else if (call.member() == QLatin1String("Get")) {
        NeedSignature(call, "ss");
        QVariantMap all = Properties();
        auto found = all.constFind(args[1].toString());
        if (!ours || found == all.constEnd())
            throw TBusError("org.freedesktop.DBus.Error.UnknownProperty",
                            "no property " + args[1].toString().toStdString() + " of " +
                                args[0].toString().toStdString());
        // Get is declared to return a variant; without the QDBusVariant the value would go out
        // with its bare type.
        Reply(call, {QVariant::fromValue(QDBusVariant(*found))});
    } else if (call.member() == QLatin1String("Set")) {
        throw TBusError("org.freedesktop.DBus.Error.PropertyReadOnly",
                        "the properties of a job are read-only");
    } else {
        throw TBusError("org.freedesktop.DBus.Error.UnknownMethod",
                        "no method " + call.member().toStdString() + " of " + PropertiesInterface);
    }
}

void TAutomationObject::Reply(const QDBusMessage& call, const QVariantList& values)
{
    service.Bus().send(call.createReply(values));
}

void TAutomationObject::Emit(const char* interface, const char* name, const QVariantList& values)
{
    // A released object falls silent while its job runs out. Its waiting Execute is still
    // answered, as replies do not pass through here.
    if (!OnBus) return;
    // A host's own object speaks to its creator alone: its lines carry shop data.
    QDBusMessage signal =
        owner.isEmpty()
            ? QDBusMessage::createSignal(path, QString::fromLatin1(interface), QString::fromLatin1(name))
            : QDBusMessage::createTargetedSignal(owner, path, QString::fromLatin1(interface),
                                                 QString::fromLatin1(name));
    signal.setArguments(values);
    service.Bus().send(signal);
}

// The values travel in the signal, so the list of invalidated names stays empty.
void TAutomationObject::Changed(const QVariantMap& values)
{
    Emit(PropertiesInterface, "PropertiesChanged",
         {QString::fromLatin1(JobInterface), values, QStringList()});
}

} // namespace vartoki
