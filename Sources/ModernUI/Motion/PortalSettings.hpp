// The desktop's settings as the desktop portal publishes them (org.freedesktop.portal.Settings on
// the session bus): values are read asynchronously with Read (a variant inside a variant) and
// followed through SettingChanged. Without a bus or a portal nothing is ever known and callers use
// their fallbacks. Reduce Motion and the automatic appearance read it.
//
// A first read gives up after firstReadTimeout() and is then sent again with a long time-out, so a
// portal that is slow to start still answers, as a change. settle() waits for the first reads
// still out, so that a window's first frame follows the desktop.
//
// Thread: main thread only (its replies and signals arrive on the main thread's event loop).
#pragma once

#include "Core/Log.hpp"

#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariant>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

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

    // Blocks until every first read still out has its answer or has timed out (at most about
    // firstReadTimeout() after it was sent; at once without a bus). Answers are stored, and
    // announced, before it returns.
    void settle();

    // How long a first read waits for the portal. Tests on a busy machine lengthen it.
    std::chrono::milliseconds firstReadTimeout() const { return firstReadTimeout_; }
    void setFirstReadTimeout(std::chrono::milliseconds timeout) { firstReadTimeout_ = timeout; }
    static constexpr std::chrono::milliseconds defaultFirstReadTimeout{150};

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
    struct Read;
    void read(const QString& nameSpace, const QString& key, bool late = false);
    void finish(Read& read);
    void store(const QString& nameSpace, const QString& key, std::optional<QVariant> value);

    const core::Logger log_ = core::Log::logger("modernui");
    QDBusConnection bus_;
    unsigned generation_ = 0; // replies from a bus left behind are dropped
    std::chrono::milliseconds firstReadTimeout_ = defaultFirstReadTimeout;
    std::map<std::pair<QString, QString>, std::optional<QVariant>> values_;
    std::vector<std::shared_ptr<Read>> reading_; // reads without their answer yet
};

} // namespace modernui
