/*
 * Passes logind's wake signal on to subscribers. subscribe stores a handler under a fresh id and
 * returns a handle whose end erases it; the signal's slot runs the handlers stored when it fires.
 * Handle and source may be destroyed in either order.
 */
#include "SkinUI/WakeSource.hpp"

#include <QPointer>
#include <QString>

#include <utility>
#include <vector>

namespace skinui {

WakeSubscription::WakeSubscription(std::function<void()> end)
    : end_(std::move(end))
{
}

WakeSubscription::~WakeSubscription()
{
    reset();
}

WakeSubscription::WakeSubscription(WakeSubscription&& other) noexcept
    : end_(std::exchange(other.end_, {}))
{
}

WakeSubscription& WakeSubscription::operator=(WakeSubscription&& other) noexcept
{
    if (this != &other) {
        // The subscription held so far has to end first; overwriting end_ alone would leave its
        // handler registered.
        reset();
        end_ = std::exchange(other.end_, {});
    }
    return *this;
}

void WakeSubscription::reset()
{
    // end_ is emptied before the call, so a second reset, even one made from inside end, finds
    // nothing to run.
    if (auto end = std::exchange(end_, {}))
        end();
}

LogindWakeSource::LogindWakeSource(QDBusConnection bus)
    : bus_(std::move(bus))
{
    if (!bus_.isConnected())
        return;
    listening_ = bus_.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                              QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                              SLOT(prepareForSleep(bool)));
}

WakeSubscription LogindWakeSource::subscribe(std::function<void()> onWake)
{
    if (!listening_ || !onWake)
        return {};
    const std::uint64_t id = nextId_++;
    handlers_.emplace(id, std::move(onWake));
    // The QPointer becomes null once the source is destroyed, so a handle that outlives it does
    // nothing.
    return WakeSubscription([self = QPointer<LogindWakeSource>(this), id] {
        if (self)
            self->handlers_.erase(id);
    });
}

void LogindWakeSource::prepareForSleep(bool starting)
{
    // logind sends true before sleep and false after waking.
    if (starting)
        return;
    // A handler may end its own subscription.
    std::vector<std::function<void()>> due;
    // Erasing a map entry during the walk would invalidate the iterator in use, so the handlers
    // run from copies.
    for (const auto& [id, handler] : handlers_)
        due.push_back(handler);
    for (const auto& handler : due)
        handler();
}

} // namespace skinui
