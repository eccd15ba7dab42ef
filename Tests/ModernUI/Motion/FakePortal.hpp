// A desktop portal's Settings interface on a test bus: Read answers the values it holds (a
// variant inside a variant, as the portal does), change() announces SettingChanged.
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariant>

#include <map>
#include <utility>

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

public Q_SLOTS:
    QDBusVariant Read(const QString& nameSpace, const QString& key);

Q_SIGNALS:
    void SettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    std::map<std::pair<QString, QString>, QVariant> values_;
};

} // namespace testsupport
