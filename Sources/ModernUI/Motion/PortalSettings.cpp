#include "ModernUI/Motion/PortalSettings.hpp"

#include "Core/Log.hpp"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <algorithm>
#include <chrono>
#include <climits>
#include <vector>

namespace modernui {

namespace {

// A read sent again after a first one timed out: a portal being started by the bus answers late.
constexpr int portalLateReadTimeoutMs = 10000;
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

bool portalReadTimedOut(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ErrorMessage)
        return false;
    const QDBusError::ErrorType type = QDBusError(reply).type();
    return type == QDBusError::NoReply || type == QDBusError::Timeout || type == QDBusError::TimedOut;
}

} // namespace

struct PortalSettings::Read {
    QString nameSpace;
    QString key;
    unsigned generation;
    bool late;
    QDBusPendingCall call;
    bool done = false;
};

PortalSettings& PortalSettings::shared()
{
    static PortalSettings* settings = [] {
        auto* made = new PortalSettings(QDBusConnection::sessionBus());
        // Asked together: whichever is wanted first, one wait covers them all.
        for (const Setting& setting : followedSettings)
            made->watch(QString::fromLatin1(setting.nameSpace), QString::fromLatin1(setting.key));
        return made;
    }();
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
    for (const auto& pending : reading_)
        pending->done = true;
    reading_.clear();
    std::vector<std::pair<QString, QString>> known;
    for (auto& [name, value] : values_) {
        if (value)
            known.push_back(name);
        value.reset();
    }
    follow();
    for (const auto& [nameSpace, key] : known)
        Q_EMIT changed(nameSpace, key);
    roundDeadline_.reset(); // the reads below are a round of their own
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

void PortalSettings::read(const QString& nameSpace, const QString& key, bool late)
{
    if (!bus_.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, "Read");
    call << nameSpace << key;
    int timeout = portalLateReadTimeoutMs;
    if (!late) {
        // A first read joins the round still running, else begins one.
        const auto now = std::chrono::steady_clock::now();
        if (!roundDeadline_ || *roundDeadline_ <= now)
            roundDeadline_ = now + firstReadTimeout_;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*roundDeadline_ - now);
        timeout = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 1, INT_MAX));
    }
    auto pending = std::make_shared<Read>(Read{nameSpace, key, generation_, late, bus_.asyncCall(call, timeout)});
    reading_.push_back(pending);
    auto* watcher = new QDBusPendingCallWatcher(pending->call, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, pending](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        finish(*pending);
    });
}

void PortalSettings::settle()
{
    // A copy: an answer may start a late read, which is not waited for.
    std::vector<std::shared_ptr<Read>> pending;
    for (const auto& read : reading_) {
        if (!read->done && !read->late)
            pending.push_back(read);
    }
    if (pending.empty())
        return;
    ++settleWaits_;
    for (const auto& first : pending) {
        // The calls' time-outs end at their round's deadline, so this is one wait however many
        // are out; the bus is served by Qt's D-Bus thread meanwhile.
        first->call.waitForFinished();
        finish(*first);
    }
}

void PortalSettings::finish(Read& pending)
{
    if (pending.done)
        return;
    pending.done = true;
    std::erase_if(reading_, [&](const std::shared_ptr<Read>& entry) { return entry.get() == &pending; });
    if (pending.generation != generation_)
        return;
    const QDBusMessage reply = pending.call.reply();
    if (!pending.late && portalReadTimedOut(reply)) {
        read(pending.nameSpace, pending.key, true);
        return;
    }
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return; // no portal, or it does not know the key: the caller's fallback holds
    store(pending.nameSpace, pending.key, unwrappedPortalValue(reply.arguments().front()));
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
