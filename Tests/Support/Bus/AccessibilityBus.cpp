/*
 * Starts at-spi-bus-launcher on a private session bus, asks it for the address of the
 * accessibility bus and opens a named connection there, through which the rest of the code reads
 * and drives the tree that another process publishes. Construction ends either with that
 * connection or with a skipReason_, so ok() has to be checked first. A test then gives
 * environment() to its application, takes the root from waitForApplication(), walks down with
 * children(), descendants() or find(), and reads or changes the objects found. Failed calls come
 * back as empty values, zero, false or nullopt, not as exceptions.
 */
#include "Support/Bus/AccessibilityBus.hpp"

#include "Support/StopProcess.hpp"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <system_error>

namespace testsupport {

namespace {

const QString accessibilityLauncher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
const QString accessibilityRootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString accessibilityAccessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString accessibilityValue = QStringLiteral("org.a11y.atspi.Value");
const QString accessibilityAction = QStringLiteral("org.a11y.atspi.Action");
const QString accessibilityProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString accessibilityDBus = QStringLiteral("org.freedesktop.DBus");
// Limits a single call. The waiting loops compare their own limits between calls, so an
// unresponsive peer can stretch them beyond the time asked for.
constexpr int accessibilityCallMs = 10000;

// Looks the connection up by name in Qt's process-wide table. If the name is unknown there, the
// call returns an error message, which callers treat like any unanswered call.
QDBusMessage accessibilityCall(const QString& connection, const QString& service, const QString& path,
                               const QString& interface, const QString& member, const QList<QVariant>& arguments = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, member);
    message.setArguments(arguments);
    return QDBusConnection(connection).call(message, QDBus::Block, accessibilityCallMs);
}

// Guards the arguments()[0] that follows it in callers. It does not check the argument's type, and
// a successful reply without arguments counts as unanswered, which is why setValue() looks at the
// reply type instead.
bool accessibilityAnswered(const QDBusMessage& reply)
{
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
}

} // namespace

AccessibilityBus::AccessibilityBus(PrivateBus& session, const QString& display, const std::filesystem::path& runtime)
    : sessionAddress_(session.address())
    , runtime_(runtime)
{
    if (!session.ok()) {
        skipReason_ = session.skipReason();
        return;
    }
    if (!QFileInfo(accessibilityLauncher).isExecutable()) {
        skipReason_ = accessibilityLauncher + QStringLiteral(" is not installed (at-spi2-core)");
        return;
    }
    // The error_code overloads keep a failure here from throwing out of the constructor. owner_all
    // is mode 0700, the access that XDG_RUNTIME_DIR is expected to have.
    std::error_code made;
    std::filesystem::create_directories(runtime_, made);
    std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all, made);
    QProcessEnvironment env = session.environment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime_.string()));
    launcher_.setProcessEnvironment(env);
    // Merged channels put the launcher's error output into the readAll() that builds the skip
    // reason below.
    launcher_.setProcessChannelMode(QProcess::MergedChannels);
    launcher_.setStandardInputFile(QProcess::nullDevice());
    launcher_.start(accessibilityLauncher, {QStringLiteral("--launch-immediately"), QStringLiteral("--a11y=1")});
    if (!launcher_.waitForStarted(30000)) {
        skipReason_ = QStringLiteral("at-spi-bus-launcher does not start: ") + launcher_.errorString();
        return;
    }
    // Asked before the launcher holds its name, the session bus would start another launcher.
    QDBusConnection bus = session.connect();
    QElapsedTimer timer;
    timer.start();
    while (address_.isEmpty() && timer.elapsed() < 30000 && launcher_.state() == QProcess::Running) {
        // The bus daemon answers NameHasOwner itself and activates nothing, so GetAddress goes out
        // only after the launcher has its name. A failed or empty answer leaves address_ empty,
        // and the next turn tries again.
        const QDBusMessage owned = bus.call(QDBusMessage::createMethodCall(accessibilityDBus, "/org/freedesktop/DBus",
                                                                           accessibilityDBus, "NameHasOwner")
                                                << QStringLiteral("org.a11y.Bus"),
                                            QDBus::Block, accessibilityCallMs);
        if (accessibilityAnswered(owned) && owned.arguments()[0].toBool()) {
            const QDBusMessage reply =
                bus.call(QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"),
                         QDBus::Block, accessibilityCallMs);
            if (accessibilityAnswered(reply))
                address_ = reply.arguments()[0].toString();
        }
        if (address_.isEmpty())
            QThread::msleep(50);
    }
    if (address_.isEmpty()) {
        skipReason_ =
            QStringLiteral("the accessibility bus gave no address: ") + QString::fromUtf8(launcher_.readAll());
        return;
    }
    // The address makes the name differ between buses, since Qt would return the existing
    // connection for a name already in use. It is stored before connecting so that the destructor
    // also removes a connection that failed.
    connectionName_ = QStringLiteral("accessibility-reader-") + address_;
    // The returned handle may be dropped: Qt keeps the connection under its name until
    // disconnectFromBus().
    if (!QDBusConnection::connectToBus(address_, connectionName_).isConnected())
        skipReason_ = QStringLiteral("cannot connect to the accessibility bus at ") + address_;
}

// Leaves the accessibility bus before stopping the launcher that runs it. The two checks cover a
// constructor that returned early, with no connection or no running launcher.
AccessibilityBus::~AccessibilityBus()
{
    if (!connectionName_.isEmpty())
        QDBusConnection::disconnectFromBus(connectionName_);
    // The launcher ends the accessibility bus it started, and with it the registry.
    if (launcher_.state() != QProcess::NotRunning)
        stopProcess(launcher_);
}

// Works on its own copy of the caller's environment. DISPLAY is not set here, so `base` has to
// bring it. The runtime folder is the one the launcher got.
QProcessEnvironment AccessibilityBus::environment(QProcessEnvironment base) const
{
    base.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionAddress_);
    base.remove(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"));
    base.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime_.string()));
    base.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    return base;
}

// Matches bus connections to the process by pid, so a wrapper's pid does not find the program it
// spawned. At least one full pass is made, even with a limit of 0, and the limit is compared only
// after a pass and its pause.
std::optional<AccessibilityBus::Object> AccessibilityBus::waitForApplication(qint64 pid, int timeoutMs) const
{
    QElapsedTimer timer;
    timer.start();
    do {
        const QDBusMessage names = accessibilityCall(connectionName_, accessibilityDBus, "/org/freedesktop/DBus",
                                                     accessibilityDBus, "ListNames");
        const QStringList all = accessibilityAnswered(names) ? names.arguments()[0].toStringList() : QStringList();
        for (const QString& service : all) {
            // Unique names start with a colon, as in ":1.5". Well-known names are further names of
            // those same connections, so asking them too would repeat the work.
            if (!service.startsWith(QLatin1Char(':')))
                continue;
            const QDBusMessage owner = accessibilityCall(connectionName_, accessibilityDBus, "/org/freedesktop/DBus",
                                                         accessibilityDBus, "GetConnectionUnixProcessID", {service});
            // A connection can close between ListNames and this call; the error reply then just
            // rules it out.
            if (!accessibilityAnswered(owner) || owner.arguments()[0].toLongLong() != pid)
                continue;
            const Object root{service, accessibilityRootPath};
            // Published once its first window is.
            if (!children(root).empty())
                return root;
        }
        QThread::msleep(100);
    } while (timer.elapsed() < timeoutMs);
    return std::nullopt;
}

// Returns the direct children in the order the application lists them. An unanswered call gives
// the same empty list as an object without children.
std::vector<AccessibilityBus::Object> AccessibilityBus::children(const Object& object) const
{
    const QDBusMessage reply =
        accessibilityCall(connectionName_, object.service, object.path, accessibilityAccessible, "GetChildren");
    std::vector<Object> found;
    if (!accessibilityAnswered(reply))
        return found;
    // The reply is an array of (bus name, object path) structures, unpacked by hand. The argument
    // has to stay const: QDBusArgument's const beginStructure() reads, while the non-const one
    // writes.
    const auto argument = reply.arguments()[0].value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        QString service;
        QDBusObjectPath path;
        argument.beginStructure();
        argument >> service >> path;
        argument.endStructure();
        found.push_back({service, path.path()});
    }
    argument.endArray();
    return found;
}

// Walks in preorder with an explicit stack, one GetChildren call per object. Children are pushed
// in reverse so that the first is popped first: with A and B below the root and C and D below A,
// the result is A, C, D, B. The root itself is left out. Visited objects are not remembered, so
// the links must form a tree.
std::vector<AccessibilityBus::Object> AccessibilityBus::descendants(const Object& root) const
{
    std::vector<Object> all;
    std::vector<Object> pending = children(root);
    std::reverse(pending.begin(), pending.end());
    while (!pending.empty()) {
        const Object next = pending.back();
        pending.pop_back();
        all.push_back(next);
        std::vector<Object> below = children(next);
        pending.insert(pending.end(), below.rbegin(), below.rend());
    }
    return all;
}

// Collects the whole subtree before comparing, so an early match saves role and name calls but no
// GetChildren calls. The label must match exactly, including case. An empty label also matches an
// object whose name could not be read.
std::optional<AccessibilityBus::Object> AccessibilityBus::find(const Object& root, unsigned wanted,
                                                               const QString& label) const
{
    for (const Object& object : descendants(root)) {
        if ((wanted == anyRole || role(object) == wanted) && name(object) == label)
            return object;
    }
    return std::nullopt;
}

// Properties.Get wraps its result in a D-Bus variant, which is unwrapped here so that callers can
// convert the plain value. nullopt means no answer, as opposed to an empty value.
std::optional<QVariant> AccessibilityBus::property(const Object& object, const QString& interface,
                                                   const QString& name) const
{
    const QDBusMessage reply = accessibilityCall(connectionName_, object.service, object.path, accessibilityProperties,
                                                 "Get", {interface, name});
    if (!accessibilityAnswered(reply))
        return std::nullopt;
    return reply.arguments()[0].value<QDBusVariant>().variant();
}

// An unnamed object and a failed call both give an empty string.
QString AccessibilityBus::name(const Object& object) const
{
    return property(object, accessibilityAccessible, "Name").value_or(QVariant()).toString();
}

QString AccessibilityBus::description(const Object& object) const
{
    return property(object, accessibilityAccessible, "Description").value_or(QVariant()).toString();
}

// The 0 of a failed call equals none of the role constants in this class, so find() does not take
// it for one of them.
unsigned AccessibilityBus::role(const Object& object) const
{
    const QDBusMessage reply =
        accessibilityCall(connectionName_, object.service, object.path, accessibilityAccessible, "GetRole");
    return accessibilityAnswered(reply) ? reply.arguments()[0].toUInt() : 0;
}

QStringList AccessibilityBus::interfaces(const Object& object) const
{
    const QDBusMessage reply =
        accessibilityCall(connectionName_, object.service, object.path, accessibilityAccessible, "GetInterfaces");
    return accessibilityAnswered(reply) ? reply.arguments()[0].toStringList() : QStringList();
}

// The string map arrives still marshalled, and Qt's own map operator unpacks it.
QMap<QString, QString> AccessibilityBus::attributes(const Object& object) const
{
    const QDBusMessage reply =
        accessibilityCall(connectionName_, object.service, object.path, accessibilityAccessible, "GetAttributes");
    QMap<QString, QString> set;
    if (accessibilityAnswered(reply))
        reply.arguments()[0].value<QDBusArgument>() >> set;
    return set;
}

// The conversion flag keeps a real 0 apart from a missing property or one that is not numeric;
// both of those give nullopt.
std::optional<double> AccessibilityBus::valueProperty(const Object& object, const QString& name) const
{
    const auto value = property(object, accessibilityValue, name);
    bool isNumber = false;
    const double number = value ? value->toDouble(&isNumber) : 0;
    return isNumber ? std::optional<double>(number) : std::nullopt;
}

std::optional<double> AccessibilityBus::value(const Object& object) const
{
    return valueProperty(object, "CurrentValue");
}

// An empty Text that was answered stays an empty string; nullopt is for a failed call.
std::optional<QString> AccessibilityBus::valueText(const Object& object) const
{
    const auto text = property(object, accessibilityValue, "Text");
    return text ? std::optional<QString>(text->toString()) : std::nullopt;
}

// Set expects a variant as its third argument, so the double is wrapped in QDBusVariant; bare, it
// would change the call's signature. True says the call was answered without an error, not which
// value the object now has, which value() can tell.
bool AccessibilityBus::setValue(const Object& object, double value) const
{
    const QDBusMessage reply = accessibilityCall(
        connectionName_, object.service, object.path, accessibilityProperties, "Set",
        {accessibilityValue, QStringLiteral("CurrentValue"), QVariant::fromValue(QDBusVariant(value))});
    return reply.type() == QDBusMessage::ReplyMessage;
}

// A name that cannot be read still takes its place as an empty string, because positions in this
// list are the indexes that doAction() sends.
QStringList AccessibilityBus::actions(const Object& object) const
{
    QStringList names;
    const int count = property(object, accessibilityAction, "NActions").value_or(QVariant(0)).toInt();
    for (int i = 0; i < count; ++i) {
        const QDBusMessage reply =
            accessibilityCall(connectionName_, object.service, object.path, accessibilityAction, "GetName", {i});
        names << (accessibilityAnswered(reply) ? reply.arguments()[0].toString() : QString());
    }
    return names;
}

// Reads the names afresh and uses the first match. False covers an unknown name, a failed call and
// an action the application declined.
bool AccessibilityBus::doAction(const Object& object, const QString& action) const
{
    // The cast keeps the argument a 32-bit integer on the bus; indexOf() returns a wider type in
    // Qt 6.
    const int index = static_cast<int>(actions(object).indexOf(action));
    if (index < 0)
        return false;
    const QDBusMessage reply =
        accessibilityCall(connectionName_, object.service, object.path, accessibilityAction, "DoAction", {index});
    return accessibilityAnswered(reply) && reply.arguments()[0].toBool();
}

} // namespace testsupport
