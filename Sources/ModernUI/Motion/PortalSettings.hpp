// The desktop's settings as the desktop portal publishes them (org.freedesktop.portal.Settings on
// the session bus): values are read asynchronously with Read (a variant inside a variant) and
// followed through SettingChanged. Without a bus or a portal nothing is ever known and callers use
// their fallbacks. Reduce Motion and the automatic appearance read it.
//
// The shared reader asks for every followed setting (followedSettings) at its first use: all
// first reads sent together make one round with one deadline, firstReadTimeout() after the round
// began, which a read that joins the round later shares. A first read that gets no answer by then
// is sent again with a long time-out, so a portal that is slow to start still answers, as a
// change. settle() waits once for the first reads still out, so that a window's first frame
// follows the desktop; a silent portal holds the thread no longer than the one deadline.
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

#include <array>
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
    struct Setting {
        const char* nameSpace;
        const char* key;
    };
    // The automatic appearance's and Reduce Motion's settings.
    static constexpr Setting colorScheme{"org.freedesktop.appearance", "color-scheme"};
    static constexpr Setting enableAnimations{"org.gnome.desktop.interface", "enable-animations"};
    static constexpr std::array<Setting, 2> followedSettings{colorScheme, enableAnimations};

    // On the session bus, made on first use, reading every followed setting.
    static PortalSettings& shared();

    // Follows the portal on `bus` instead (tests use a private bus): known values are dropped,
    // every watched key is read again, and `changed` is emitted for each dropped one.
    void useBus(const QDBusConnection& bus);

    // Starts reading the key (once; later calls do nothing) and following its changes.
    void watch(const QString& nameSpace, const QString& key);
    // The last value read or announced, none while unknown.
    std::optional<QVariant> value(const QString& nameSpace, const QString& key) const;

    // Blocks until every first read still out has its answer or has timed out (at most until the
    // deadline of their round; at once without a bus). Answers are stored, and announced, before
    // it returns.
    void settle();
    // How many times settle() has had first reads to wait for, each one wait under one deadline.
    int settleWaits() const { return settleWaits_; }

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
    // When the first reads of the current round give up; none before the first one.
    std::optional<std::chrono::steady_clock::time_point> roundDeadline_;
    int settleWaits_ = 0;
    std::map<std::pair<QString, QString>, std::optional<QVariant>> values_;
    std::vector<std::shared_ptr<Read>> reading_; // reads without their answer yet
};

} // namespace modernui
