// The desktop's settings as the desktop portal publishes them (org.freedesktop.portal.Settings on
// the session bus): values are read asynchronously with Read (a variant inside a variant) and
// followed through SettingChanged. Without a bus or a portal nothing is ever known and callers use
// their fallbacks. Reduce Motion and the automatic appearance read it.
//
// Thread: main thread only (its replies and signals arrive on the main thread's event loop).
#pragma once

#include "Core/Log.hpp"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariant>

#include <map>
#include <optional>
#include <utility>

namespace modernui {

class PortalSettings final : public QObject {
    Q_OBJECT
public:
    // On the session bus, made on first use.
    static PortalSettings& shared();

    // Follows the portal on `bus` instead (tests use a private bus): known values are dropped,
    // every watched key is read again, and `changed` is emitted for each dropped one.
    void useBus(const QDBusConnection& bus);

    // Starts reading the key (once; later calls do nothing) and following its changes.
    void watch(const QString& nameSpace, const QString& key);
    // The last value read or announced, none while unknown.
    std::optional<QVariant> value(const QString& nameSpace, const QString& key) const;

    static constexpr const char* service = "org.freedesktop.portal.Desktop";
    static constexpr const char* path = "/org/freedesktop/portal/desktop";
    static constexpr const char* interface = "org.freedesktop.portal.Settings";

Q_SIGNALS:
    void changed(const QString& nameSpace, const QString& key);

private Q_SLOTS:
    void onSettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    explicit PortalSettings(const QDBusConnection& bus);
    void follow();
    void unfollow();
    void read(const QString& nameSpace, const QString& key);
    void store(const QString& nameSpace, const QString& key, std::optional<QVariant> value);

    const core::Logger log_ = core::Log::logger("modernui");
    QDBusConnection bus_;
    unsigned generation_ = 0; // replies from a bus left behind are dropped
    std::map<std::pair<QString, QString>, std::optional<QVariant>> values_;
};

} // namespace modernui
