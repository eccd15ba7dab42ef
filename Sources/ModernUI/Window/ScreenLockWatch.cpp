/*
 * Keeps a cached lock flag that can be read at any time without a bus call. The constructor
 * subscribes to changes and then asks for the current state; the reply and the signal both write
 * the same two fields, and the signal wins whichever order they arrive in.
 */
#include "ModernUI/Window/ScreenLockWatch.hpp"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QString>

#include <utility>

namespace modernui {

namespace {

const QString screenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString screenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString screenSaverInterface = QStringLiteral("org.freedesktop.ScreenSaver");

} // namespace

ScreenLockWatch::ScreenLockWatch(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , bus_(std::move(bus))
{
    // Without a connection the watch stays in its initial state: not locked, no answer.
    if (!bus_.isConnected())
        return;
    // Subscribed before asking, so a change that happens while the question is under way is not
    // missed.
    bus_.connect(screenSaverService, screenSaverPath, screenSaverInterface, QStringLiteral("ActiveChanged"), this,
                 SLOT(activeChanged(bool)));
    const QDBusMessage call = QDBusMessage::createMethodCall(screenSaverService, screenSaverPath, screenSaverInterface,
                                                             QStringLiteral("GetActive"));
    // The watcher is a child of this object, so a reply still pending when the watch is destroyed
    // never reaches the lambda.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        const QDBusPendingReply<bool> reply = *done;
        // A signal that came first is newer than this answer.
        if (!reply.isError() && !answered_) {
            locked_ = reply.value();
            answered_ = true;
        }
        done->deleteLater();
    });
}

ScreenLockWatch& ScreenLockWatch::session()
{
    // Parented to the application so that it goes before the bus does.
    static QPointer<ScreenLockWatch> watch;
    // The pointer clears itself when the application deletes the watch, so a later call does not
    // return a dangling one.
    if (!watch)
        watch = new ScreenLockWatch(QDBusConnection::sessionBus(), QCoreApplication::instance());
    return *watch;
}

void ScreenLockWatch::activeChanged(bool active)
{
    locked_ = active;
    answered_ = true;
}

} // namespace modernui
