/*
 * Answers screen saver queries on a test bus, at once or late. publish() has to run first, because
 * it stores the connection that a late reply is sent on.
 */
#include "FakeScreenSaver.hpp"

#include <QDBusMessage>
#include <QTimer>

namespace testsupport {

bool FakeScreenSaver::publish(QDBusConnection bus)
{
    bus_ = bus;
    return bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver"))
           && bus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), this,
                                 QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
}

void FakeScreenSaver::setActive(bool active)
{
    active_ = active;
    Q_EMIT ActiveChanged(active);
}

bool FakeScreenSaver::GetActive()
{
    ++calls;
    if (replyDelay > 0) {
        setDelayedReply(true);
        // The reply is built while the call is still current and holds the flag as it is now, so a
        // setActive() during the delay does not alter it. The false returned below is not sent.
        const QDBusMessage reply = message().createReply(active_);
        QTimer::singleShot(replyDelay, this, [bus = bus_, reply] { bus.send(reply); });
        return false;
    }
    return active_;
}

} // namespace testsupport
