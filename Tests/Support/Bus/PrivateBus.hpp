// A session bus of the test's own (a dbus-daemon child), so nothing reaches the user's bus, plus a
// recorder of the player's signals and a way to run desktop tools against that bus.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <vector>

namespace testsupport {

class PrivateBus {
public:
    // Starts the daemon; ok() is false (with skipReason()) when dbus-daemon is absent or fails.
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool ok() const { return !address_.isEmpty(); }
    const QString& skipReason() const { return skipReason_; }
    const QString& address() const { return address_; }

    // A new connection of this process to the bus, under a name unique to this bus.
    QDBusConnection connect();

    // The process environment with only this bus as the session bus.
    QProcessEnvironment environment() const;

    struct Result {
        bool finished = false;
        int exitCode = -1;
        QString out;
        QString err;
    };
    // Runs a tool against the bus while this thread's event loop keeps serving the bus.
    Result run(const QString& program, const QStringList& arguments, int timeoutMs = 30000);

    // Starts a long-running tool (dbus-monitor); the caller ends it with stop().
    std::unique_ptr<QProcess> start(const QString& program, const QStringList& arguments);
    static QString stop(QProcess& process);

    // Whether a program is on PATH.
    static bool has(const QString& program);

private:
    QProcess daemon_;
    QString address_;
    QString skipReason_;
    QStringList names_;
};

// Records PropertiesChanged and Seeked of the player object as seen from another connection.
class BusSignalRecorder : public QObject {
    Q_OBJECT
public:
    BusSignalRecorder(QDBusConnection watcher, QDBusConnection sender);

    // Sends a marker signal on the sender's connection and waits for it, so that every signal the
    // sender sent before has arrived.
    bool sync(int timeoutMs = 5000);

    struct Changed {
        QString interface;
        QVariantMap properties;
    };
    std::vector<Changed> changed;
    std::vector<qlonglong> seeked;

public Q_SLOTS:
    void onPropertiesChanged(const QString& interface, const QVariantMap& properties, const QStringList& invalidated);
    void onSeeked(qlonglong position);
    void onMarker();

private:
    QDBusConnection watcher_;
    QDBusConnection sender_;
    int markers_ = 0;
};

// Runs the event loop for a while, or until the condition holds.
template <typename Condition>
bool pumpUntil(Condition condition, int timeoutMs);
void pump(int milliseconds);

} // namespace testsupport

#include <QCoreApplication>
#include <QElapsedTimer>

template <typename Condition>
bool testsupport::pumpUntil(Condition condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}
