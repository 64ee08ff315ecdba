/*
 * Declares three Qt adaptors for a TAutomationObject: one for running a job and reading its
 * results, one for stopping and watching it, one for making and releasing objects. Qt reads the
 * interface name and introspection from the Q_CLASSINFO strings and calls the public slots by
 * name, so strings, slots and signals have to be changed together. The trailing QDBusMessage of a
 * slot is filled in by Qt and is no argument on the bus; it identifies the caller and lets a slot
 * answer late or with an error.
 */
#pragma once
// The interfaces of the objects on the bus. Every method runs inside an
// exception guard: an exception becomes a D-Bus error with its message (a
// TBusError with its own name); a job's failure is a result, never an error.

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QList>
#include <QString>

namespace vartoki {

class TAutomationObject;
class TAutomationService;

// The automation interface; its introspection stands for the type library VARTOKI.
class TKSVIntfAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.vartoki.Vartoki1.IKSVIntf")
    Q_CLASSINFO("D-Bus Introspection",
                "  <interface name=\"org.vartoki.Vartoki1.IKSVIntf\">\n"
                "    <annotation name=\"org.vartoki.Vartoki1.Library\" value=\"VARTOKI\"/>\n"
                "    <annotation name=\"org.vartoki.Vartoki1.HelpString\" value=\"VARTOKI Library\"/>\n"
                "    <method name=\"Execute\">\n"
                "      <arg name=\"title\" type=\"s\" direction=\"in\"/>\n"
                "      <arg name=\"params\" type=\"s\" direction=\"in\"/>\n"
                "      <arg name=\"Value\" type=\"i\" direction=\"out\"/>\n"
                "    </method>\n"
                "    <method name=\"GetErrorMessage\">\n"
                "      <arg name=\"Value\" type=\"s\" direction=\"out\"/>\n"
                "    </method>\n"
                "    <method name=\"GetLogInt\">\n"
                "      <arg name=\"n\" type=\"i\" direction=\"in\"/>\n"
                "      <arg name=\"name\" type=\"s\" direction=\"in\"/>\n"
                "      <arg name=\"Value\" type=\"i\" direction=\"out\"/>\n"
                "    </method>\n"
                "    <method name=\"GetLogStr\">\n"
                "      <arg name=\"n\" type=\"i\" direction=\"in\"/>\n"
                "      <arg name=\"name\" type=\"s\" direction=\"in\"/>\n"
                "      <arg name=\"Value\" type=\"s\" direction=\"out\"/>\n"
                "    </method>\n"
                "    <method name=\"SetCallback\">\n"
                "      <arg name=\"callback\" type=\"o\" direction=\"in\"/>\n"
                "      <arg name=\"mode\" type=\"i\" direction=\"in\"/>\n"
                "      <arg name=\"Value\" type=\"i\" direction=\"out\"/>\n"
                "    </method>\n"
                "  </interface>\n")
  public:
    // object becomes the Qt parent, which deletes the adaptor with it; it is dereferenced at once
    // and must not be null.
    TKSVIntfAdaptor(TAutomationObject* object, TAutomationService& service);

  public slots:
    // The returned 0 is a placeholder: the job's code reaches the caller in a delayed reply, so
    // the call stays open until then.
    int Execute(const QString& title, const QString& params, const QDBusMessage& call);
    QString GetErrorMessage(const QDBusMessage& call);
    int GetLogInt(int n, const QString& name, const QDBusMessage& call);
    QString GetLogStr(int n, const QString& name, const QDBusMessage& call);
    // The parameters follow the introspection; the implementation ignores both callback and mode.
    int SetCallback(const QDBusObjectPath& callback, int mode, const QDBusMessage& call);

  private:
    TAutomationObject& object;
    // Not owned; supplies the bus connection for error replies and has to outlive the adaptor.
    TAutomationService& service;
};

// For hosts without a screen: the stop button and the display as signals.
class TJobAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.vartoki.Vartoki1.Job")
    Q_CLASSINFO("D-Bus Introspection", "  <interface name=\"org.vartoki.Vartoki1.Job\">\n"
                                       "    <method name=\"Stop\"/>\n"
                                       "    <signal name=\"Started\">\n"
                                       "      <arg name=\"caption\" type=\"s\"/>\n"
                                       "    </signal>\n"
                                       "    <signal name=\"Cleared\"/>\n"
                                       "    <signal name=\"Line\">\n"
                                       "      <arg name=\"text\" type=\"s\"/>\n"
                                       "    </signal>\n"
                                       "    <signal name=\"Title\">\n"
                                       "      <arg name=\"text\" type=\"s\"/>\n"
                                       "    </signal>\n"
                                       "    <signal name=\"History\">\n"
                                       "      <arg name=\"marks\" type=\"aq\"/>\n"
                                       "    </signal>\n"
                                       "    <signal name=\"Finished\">\n"
                                       "      <arg name=\"code\" type=\"i\"/>\n"
                                       "      <arg name=\"message\" type=\"s\"/>\n"
                                       "    </signal>\n"
                                       "  </interface>\n")
  public:
    // Takes its parent as the adaptor above does and also switches on the relay of the parent's
    // signals, which matches them to the ones below by name and argument types.
    TJobAdaptor(TAutomationObject* object, TAutomationService& service);

  public slots:
    // Only passes the request to the object; the empty reply does not say whether the job has
    // ended.
    void Stop(const QDBusMessage& call);

  signals:
    // Argument names and types repeat the introspection above; a changed signal has to be changed
    // in both places.
    void Started(const QString& caption);
    void Cleared();
    void Line(const QString& text);
    void Title(const QString& text);
    // QList<ushort> travels as aq, an array of unsigned 16-bit numbers.
    void History(const QList<ushort>& marks);
    void Finished(int code, const QString& message);

  private:
    TAutomationObject& object;
    TAutomationService& service;
};

// On the shared object: objects of a host's own.
class TObjectsAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.vartoki.Vartoki1.Objects")
    Q_CLASSINFO("D-Bus Introspection", "  <interface name=\"org.vartoki.Vartoki1.Objects\">\n"
                                       "    <method name=\"CreateObject\">\n"
                                       "      <arg name=\"Value\" type=\"o\" direction=\"out\"/>\n"
                                       "    </method>\n"
                                       "    <method name=\"ReleaseObject\">\n"
                                       "      <arg name=\"object\" type=\"o\" direction=\"in\"/>\n"
                                       "    </method>\n"
                                       "  </interface>\n")
  public:
    // object is the Qt parent only and is not kept: the two slots work on the service.
    TObjectsAdaptor(TAutomationObject* object, TAutomationService& service);

  public slots:
    // Passes the caller's bus name to the service; on an exception the caller gets the error, and
    // the empty path returned then is not sent.
    QDBusObjectPath CreateObject(const QDBusMessage& call);
    void ReleaseObject(const QDBusObjectPath& object, const QDBusMessage& call);

  private:
    // Carries out both slots and sends their error replies; not owned.
    TAutomationService& service;
};

} // namespace vartoki
