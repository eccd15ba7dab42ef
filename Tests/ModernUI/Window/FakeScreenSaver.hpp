// A screen saver's org.freedesktop.ScreenSaver interface on a test bus: GetActive answers the
// flag it holds (after an optional delay), setActive() changes it and announces ActiveChanged.
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>

namespace testsupport {

class FakeScreenSaver final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    // Registers the name and object on `bus`; false when the bus refused.
    bool publish(QDBusConnection bus);
    void setActive(bool active);
    // GetActive answers this many milliseconds late.
    int replyDelay = 0;
    int calls = 0;

public Q_SLOTS:
    bool GetActive();

Q_SIGNALS:
    void ActiveChanged(bool active);

private:
    QDBusConnection bus_{QStringLiteral("fake-screensaver-unset")};
    bool active_ = false;
};

} // namespace testsupport
