// A desktop portal's Settings interface on a test bus: Read answers the values it holds (a
// variant inside a variant, as the portal does), change() announces SettingChanged. A silenced one
// takes every Read and never answers, as a hung portal does; either way it notes what was asked.
//
// FakePortal answers on the thread it lives on; PortalThread gives it a thread of its own, so that
// it answers while the test's main thread waits for it, as the real portal (another process) does.
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QThread>
#include <QVariant>

#include <map>
#include <utility>
#include <vector>

namespace testsupport {

class FakePortal final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // Registers the portal's name and object on `bus`; false when the bus refused.
    bool publish(QDBusConnection bus);

    void set(const QString& nameSpace, const QString& key, const QVariant& value);
    // set() and SettingChanged.
    void change(const QString& nameSpace, const QString& key, const QVariant& value);
    // From now on no Read is answered.
    void silence() { silent_ = true; }
    // The settings Read was asked for, in the order asked.
    const std::vector<std::pair<QString, QString>>& asked() const { return asked_; }

public Q_SLOTS:
    QDBusVariant Read(const QString& nameSpace, const QString& key);

Q_SIGNALS:
    void SettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    std::map<std::pair<QString, QString>, QVariant> values_;
    std::vector<std::pair<QString, QString>> asked_;
    bool silent_ = false;
};

class PrivateBus;

class PortalThread {
public:
    // The portal's values are set through portal() before start().
    explicit PortalThread(PrivateBus& bus);
    ~PortalThread();
    PortalThread(const PortalThread&) = delete;
    PortalThread& operator=(const PortalThread&) = delete;

    FakePortal& portal() { return *portal_; }
    // Moves the portal to its thread and publishes it on a connection of its own; false when the
    // bus refused.
    bool start();

private:
    QDBusConnection connection_;
    QThread thread_;
    FakePortal* portal_; // deleted on its thread
};

} // namespace testsupport
