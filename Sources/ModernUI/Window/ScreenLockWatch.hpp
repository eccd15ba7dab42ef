// Follows org.freedesktop.ScreenSaver's Active flag on a bus: one asynchronous GetActive when
// made, then every ActiveChanged. Nothing here waits for the bus; until an answer comes, and
// without a bus or a screen saver, the screen counts as not locked.
// Thread: main thread only.
#pragma once

#include <QDBusConnection>
#include <QObject>

namespace modernui {

class ScreenLockWatch final : public QObject {
    Q_OBJECT
public:
    explicit ScreenLockWatch(QDBusConnection bus, QObject* parent = nullptr);

    bool isLocked() const { return locked_; }
    // Whether an answer (reply or signal) has come in.
    bool hasAnswer() const { return answered_; }

    // The session bus's watch, made at first use.
    static ScreenLockWatch& session();

private Q_SLOTS:
    void activeChanged(bool active);

private:
    QDBusConnection bus_;
    bool locked_ = false;
    bool answered_ = false;
};

} // namespace modernui
