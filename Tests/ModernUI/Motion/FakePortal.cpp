#include "FakePortal.hpp"

#include <QDBusError>
#include <QDBusMessage>

namespace testsupport {

bool FakePortal::publish(QDBusConnection bus)
{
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
    auto found = values_.find({nameSpace, key});
    if (found == values_.end()) {
        sendErrorReply("org.freedesktop.portal.Error.NotFound", "Requested setting not found");
        return {};
    }
    return QDBusVariant(QVariant::fromValue(QDBusVariant(found->second)));
}

} // namespace testsupport
