#include "ModernUI/Motion/PortalSettings.hpp"

#include "Core/Log.hpp"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <vector>

namespace modernui {

namespace {

constexpr int portalReadTimeoutMs = 3000;
// clang-format off
const char* const portalSettingChangedSlot = SLOT(onSettingChanged(QString,QString,QDBusVariant));
// clang-format on

// Read answers a variant holding the value's variant; SettingChanged carries one level.
QVariant unwrappedPortalValue(QVariant value)
{
    for (int depth = 0; depth < 4 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

PortalSettings& PortalSettings::shared()
{
    static PortalSettings* settings = new PortalSettings(QDBusConnection::sessionBus());
    return *settings;
}

PortalSettings::PortalSettings(const QDBusConnection& bus)
    : bus_(bus)
{
    follow();
}

void PortalSettings::useBus(const QDBusConnection& bus)
{
    unfollow();
    bus_ = bus;
    ++generation_;
    std::vector<std::pair<QString, QString>> known;
    for (auto& [name, value] : values_) {
        if (value)
            known.push_back(name);
        value.reset();
    }
    follow();
    for (const auto& [nameSpace, key] : known)
        Q_EMIT changed(nameSpace, key);
    for (const auto& entry : values_)
        read(entry.first.first, entry.first.second);
}

void PortalSettings::watch(const QString& nameSpace, const QString& key)
{
    if (values_.contains({nameSpace, key}))
        return;
    values_.emplace(std::pair(nameSpace, key), std::nullopt);
    read(nameSpace, key);
}

std::optional<QVariant> PortalSettings::value(const QString& nameSpace, const QString& key) const
{
    auto found = values_.find({nameSpace, key});
    return found == values_.end() ? std::nullopt : found->second;
}

void PortalSettings::onSettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value)
{
    if (!values_.contains({nameSpace, key}))
        return;
    store(nameSpace, key, unwrappedPortalValue(value.variant()));
}

void PortalSettings::follow()
{
    // QtDBus matches the slot's arguments by their registered types: make QDBusVariant's known
    // before the first reply does.
    qRegisterMetaType<QDBusVariant>();
    if (bus_.isConnected() && !bus_.connect(service, path, interface, "SettingChanged", this, portalSettingChangedSlot))
        log_.notice("cannot follow the desktop portal's settings: "
                    + core::Log::pub(bus_.lastError().message().toStdString()));
}

void PortalSettings::unfollow()
{
    if (bus_.isConnected())
        bus_.disconnect(service, path, interface, "SettingChanged", this, portalSettingChangedSlot);
}

void PortalSettings::read(const QString& nameSpace, const QString& key)
{
    if (!bus_.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, "Read");
    call << nameSpace << key;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, portalReadTimeoutMs), this);
    const unsigned generation = generation_;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, generation, nameSpace, key](QDBusPendingCallWatcher*) {
                watcher->deleteLater();
                const QDBusMessage reply = watcher->reply();
                if (generation != generation_ || reply.type() != QDBusMessage::ReplyMessage
                    || reply.arguments().isEmpty())
                    return; // no portal, or it does not know the key: the caller's fallback holds
                store(nameSpace, key, unwrappedPortalValue(reply.arguments().front()));
            });
}

void PortalSettings::store(const QString& nameSpace, const QString& key, std::optional<QVariant> value)
{
    auto& slot = values_[{nameSpace, key}];
    if (slot == value)
        return;
    slot = std::move(value);
    Q_EMIT changed(nameSpace, key);
}

} // namespace modernui
