/*
 * Answers D-Bus settings reads from a map filled by the test, and runs that object on a separate
 * thread. Starting moves the object there and publishes it; the destructor undoes both in reverse.
 * Each step on the running thread blocks the caller until it is done.
 */
#include "FakePortal.hpp"

#include "Support/Bus/PrivateBus.hpp"

#include <QDBusError>
#include <QDBusMessage>

namespace testsupport {

bool FakePortal::publish(QDBusConnection bus)
{
    // The object is exported before the name is claimed, so whoever sees the name finds the
    // object.
    return bus.registerObject("/org/freedesktop/portal/desktop", this,
                              QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)
           && bus.registerService("org.freedesktop.portal.Desktop");
}

void FakePortal::set(const QString& nameSpace, const QString& key, const QVariant& value)
{
    values_[{nameSpace, key}] = value;
}

void FakePortal::change(const QString& nameSpace, const QString& key, const QVariant& value)
{
    set(nameSpace, key, value);
    Q_EMIT SettingChanged(nameSpace, key, QDBusVariant(value));
}

QDBusVariant FakePortal::Read(const QString& nameSpace, const QString& key)
{
    asked_.emplace_back(nameSpace, key);
    if (silent_) {
        // A delayed reply makes Qt drop the returned value, so the caller waits until its own
        // timeout.
        setDelayedReply(true); // and never sent
        return {};
    }
    auto found = values_.find({nameSpace, key});
    if (found == values_.end()) {
        sendErrorReply("org.freedesktop.portal.Error.NotFound", "Requested setting not found");
        return {};
    }
    return QDBusVariant(QVariant::fromValue(QDBusVariant(found->second)));
}

PortalThread::PortalThread(PrivateBus& bus)
    : connection_(bus.connect())
    , portal_(new FakePortal())
{
}

PortalThread::~PortalThread()
{
    // Without a running thread no event loop would take the blocking call below, and it would wait
    // forever.
    if (!thread_.isRunning()) {
        delete portal_;
        return;
    }
    // Everything that touches the exported object happens on its thread, its deletion too.
    QMetaObject::invokeMethod(
        portal_,
        [this] {
            connection_.unregisterService("org.freedesktop.portal.Desktop");
            connection_.unregisterObject("/org/freedesktop/portal/desktop");
            portal_->deleteLater();
        },
        Qt::BlockingQueuedConnection);
    // The deferred deletion is already posted, and Qt carries it out at the latest as the thread
    // finishes.
    thread_.quit();
    thread_.wait();
}

bool PortalThread::start()
{
    // Calls reach the object on its own thread; it is published there too, since exporting its
    // signals gives it a child.
    portal_->moveToThread(&thread_);
    thread_.start();
    bool published = false;
    QMetaObject::invokeMethod(
        portal_, [&] { published = portal_->publish(connection_); }, Qt::BlockingQueuedConnection);
    return published;
}

} // namespace testsupport
