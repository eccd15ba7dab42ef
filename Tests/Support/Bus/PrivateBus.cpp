/*
 * Runs a dbus-daemon child as a session bus and reads its address from its output; connections and
 * child processes then reach the bus through that address. PrivateBus owns the daemon and the
 * connections it opened and ends both on destruction, so it should outlive their users.
 * BusSignalRecorder listens on one connection and sends marker signals on another to learn when
 * earlier signals have arrived. Its sync() and PrivateBus::run() wait by turning the event loop,
 * since slots and bus objects on this thread would otherwise stand still.
 */
#include "Support/Bus/PrivateBus.hpp"

#include <QDBusMessage>
#include <QEventLoop>
#include <QStandardPaths>
#include <QTimer>

namespace testsupport {

namespace {
const QString markerPath = QStringLiteral("/org/quillbox/test");
const QString markerInterface = QStringLiteral("org.quillbox.Test");
const QString playerPath = QStringLiteral("/org/mpris/MediaPlayer2");
} // namespace

bool PrivateBus::has(const QString& program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

PrivateBus::PrivateBus()
{
    if (!has(QStringLiteral("dbus-daemon"))) {
        skipReason_ = QStringLiteral("dbus-daemon is not installed");
        return;
    }
    daemon_.setProgram(QStringLiteral("dbus-daemon"));
    // --nofork keeps the daemon our direct child, so that state() and terminate() act on it, and
    // --print-address=1 writes the address to standard output.
    daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                          QStringLiteral("--print-address=1")});
    daemon_.start();
    if (!daemon_.waitForStarted(30000)) {
        skipReason_ = QStringLiteral("dbus-daemon does not start: ") + daemon_.errorString();
        return;
    }
    QByteArray line;
    QElapsedTimer timer;
    timer.start();
    // Long enough for a busy machine: a bus missing here skips the test.
    while (!line.contains('\n') && timer.elapsed() < 30000 && daemon_.state() == QProcess::Running) {
        // The address can arrive in pieces, so output is gathered up to the newline. This wait
        // also lets QProcess notice that the daemon exited, with no event loop running.
        daemon_.waitForReadyRead(100);
        line += daemon_.readAllStandardOutput();
    }
    address_ = QString::fromUtf8(line).trimmed();
    if (address_.isEmpty())
        skipReason_ = QStringLiteral("dbus-daemon printed no address");
}

PrivateBus::~PrivateBus()
{
    // Connections close before their daemon does. The daemon then has three seconds to end on its
    // own before it is killed.
    for (const QString& name : names_)
        QDBusConnection::disconnectFromBus(name);
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.terminate();
        if (!daemon_.waitForFinished(3000))
            daemon_.kill();
        daemon_.waitForFinished(1000);
    }
}

// names_ only grows, so the suffix does not repeat: the first connection ends in -0, the second in
// -1. A reused name would hand back the existing connection.
QDBusConnection PrivateBus::connect()
{
    // Names are process-wide, so each bus object counts from its own address.
    const QString name = QStringLiteral("private-bus-%1-%2").arg(address_).arg(names_.size());
    names_.push_back(name);
    return QDBusConnection::connectToBus(address_, name);
}

QProcessEnvironment PrivateBus::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
    env.remove(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"));
    return env;
}

// A tool that fails to start or exceeds the limit gives the default Result: not finished, exit
// code -1, no output. After a crash, finished is false too, but the output is kept.
PrivateBus::Result PrivateBus::run(const QString& program, const QStringList& arguments, int timeoutMs)
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(program, arguments);
    Result result;
    if (!process.waitForStarted(30000))
        return result;
    // The tool may call an object that this thread serves; waitForFinished() would block the
    // thread and leave that call unanswered.
    pumpUntil([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(1000);
        return result;
    }
    result.finished = process.exitStatus() == QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// Returns the process even if it did not start, so the caller has to check its state().
std::unique_ptr<QProcess> PrivateBus::start(const QString& program, const QStringList& arguments)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment());
    process->start(program, arguments);
    process->waitForStarted(30000);
    return process;
}

QString PrivateBus::stop(QProcess& process)
{
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(1000);
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

void pump(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

BusSignalRecorder::BusSignalRecorder(QDBusConnection watcher, QDBusConnection sender)
    : watcher_(std::move(watcher))
    , sender_(std::move(sender))
{
    // The empty service name accepts signals from any sender. The slot's parameter types must
    // match the signal's signature, or Qt does not deliver it.
    watcher_.connect(QString(), playerPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                     QStringLiteral("PropertiesChanged"), this,
                     SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
    watcher_.connect(QString(), playerPath, QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Seeked"),
                     this, SLOT(onSeeked(qlonglong)));
    watcher_.connect(QString(), markerPath, markerInterface, QStringLiteral("Mark"), this, SLOT(onMarker()));
}

// D-Bus keeps the order of messages from one connection to another, so the marker arrives after
// what sender_ sent earlier; signals from other connections are not covered. The target is set
// before sending: with two markers counted, it waits for the third.
bool BusSignalRecorder::sync(int timeoutMs)
{
    const int wanted = markers_ + 1;
    sender_.send(QDBusMessage::createSignal(markerPath, markerInterface, QStringLiteral("Mark")));
    return pumpUntil([&] { return markers_ >= wanted; }, timeoutMs);
}

void BusSignalRecorder::onPropertiesChanged(const QString& interface, const QVariantMap& properties, const QStringList&)
{
    changed.push_back({interface, properties});
}

void BusSignalRecorder::onSeeked(qlonglong position)
{
    seeked.push_back(position);
}

void BusSignalRecorder::onMarker()
{
    ++markers_;
}

} // namespace testsupport
