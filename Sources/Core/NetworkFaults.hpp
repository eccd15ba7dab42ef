// Network fault injection: an offline window laid over a real network-path observer.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "Core/NetworkPath.hpp"
#include "Core/Sleeper.hpp"
#include "Core/TimeSource.hpp"

namespace core {

struct NetworkFaults {
    // Seconds the path is reported lost; none: no fault.
    std::optional<double> offlineFor;
    // Seconds from the start of observation to the opening of the window.
    double offlineAfter = 20;

    static NetworkFaults none() { return {std::nullopt, 20}; }
    bool isActive() const { return offlineFor.has_value(); }

    // No environment variable turns a fault on: always none().
    static NetworkFaults from(const Environment& environment);
    // "net:offline", "net:offline=<seconds>", "net:offline=<seconds>@<after>" among other
    // comma-separated items; the last matching item wins field by field. Never fails.
    static NetworkFaults parse(std::string_view list);

    // `base` itself without a fault, else an OfflineWindowPath over it. `sleeper` times the
    // window (a TimerSleeper when none is given).
    std::shared_ptr<NetworkPathObserving> observer(std::shared_ptr<NetworkPathObserving> base,
                                                   std::shared_ptr<Sleeper> sleeper = nullptr) const;

    bool operator==(const NetworkFaults&) const = default;
};

// Relays the base observer's statuses, except that `after` seconds into each stream it reports
// `offline` and holds back the base for `duration` seconds, then reports the last status it held
// back (or a placeholder). Streams keep the newest 8 statuses. Both timers and the relay run as
// tasks on the event loop of the thread that called updates().
class OfflineWindowPath final : public NetworkPathObserving {
public:
    OfflineWindowPath(std::shared_ptr<NetworkPathObserving> base, double after, double duration,
                      std::shared_ptr<Sleeper> sleeper = nullptr);

    AsyncStream<NetworkPathStatus> updates() override;

    // Reported while the window is open.
    static NetworkPathStatus offline() { return NetworkPathStatus{false, {}, {}, false, false}; }
    // Reported when the window closes before the base has delivered anything.
    static NetworkPathStatus restoredPlaceholder()
    {
        return NetworkPathStatus{true, {"fault/restored"}, {}, false, false};
    }

private:
    std::shared_ptr<NetworkPathObserving> base_;
    double after_;
    double duration_;
    std::shared_ptr<Sleeper> sleeper_;
};

} // namespace core
