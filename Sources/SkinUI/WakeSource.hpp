// Where the window manager hears that the machine woke from sleep. The default listens for
// logind's PrepareForSleep(false) on the system bus and offers nothing without one; tests
// inject their own. Main thread only.
//
//   auto subscription = source->subscribe([this] { scheduleClamp(wakeSettleDelay); });
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include <QDBusConnection>
#include <QObject>

namespace skinui {

// Ends the subscription when destroyed; an empty one ends nothing.
class WakeSubscription {
public:
    WakeSubscription() = default;
    explicit WakeSubscription(std::function<void()> end);
    ~WakeSubscription();
    WakeSubscription(WakeSubscription&& other) noexcept;
    WakeSubscription& operator=(WakeSubscription&& other) noexcept;
    WakeSubscription(const WakeSubscription&) = delete;
    WakeSubscription& operator=(const WakeSubscription&) = delete;

    void reset();
    bool isActive() const { return static_cast<bool>(end_); }

private:
    std::function<void()> end_;
};

class WakeSource {
public:
    virtual ~WakeSource() = default;
    // `onWake` runs on the main thread after every wake until the subscription is dropped.
    virtual WakeSubscription subscribe(std::function<void()> onWake) = 0;
};

// logind's Manager.PrepareForSleep(false) on the given bus (the system bus by default).
class LogindWakeSource final : public QObject, public WakeSource {
    Q_OBJECT

public:
    explicit LogindWakeSource(QDBusConnection bus = QDBusConnection::systemBus());

    WakeSubscription subscribe(std::function<void()> onWake) override;
    // Whether the bus is there and the signal was connected.
    bool isListening() const { return listening_; }

private Q_SLOTS:
    void prepareForSleep(bool starting);

private:
    QDBusConnection bus_;
    bool listening_ = false;
    std::uint64_t nextId_ = 0;
    std::map<std::uint64_t, std::function<void()>> handlers_;
};

} // namespace skinui
