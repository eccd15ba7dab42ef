// Network path snapshots, their changes, and observers: the system one over rtnetlink (links,
// addresses, routes) and a manual one for tests.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Core/AsyncStream.hpp"

namespace core {

struct NetworkPathDecodingError {
    // The member that is missing or of the wrong type.
    std::string key;

    // "network path: \"isConstrained\" is missing or not a boolean".
    std::string description() const;

    bool operator==(const NetworkPathDecodingError&) const = default;
};

struct NetworkPathStatus {
    bool isSatisfied = false;
    // "name/type" with type "wifi", "cellular", "ethernet", "loopback", "other" or "unknown".
    std::vector<std::string> interfaces = {};
    // Default gateways as address text, in route order.
    std::vector<std::string> gateways = {};
    bool isExpensive = false;
    bool isConstrained = false;

    // "true|lo/loopback,eth0/ethernet|192.0.2.1"; expense and constraint are left out.
    std::string signature() const;

    // All five members, always.
    nlohmann::json toJson() const;
    // All five members required with their types; other members are ignored.
    static std::expected<NetworkPathStatus, NetworkPathDecodingError> fromJson(const nlohmann::json& json);

    bool operator==(const NetworkPathStatus&) const = default;
};

enum class NetworkPathChange { initial, lost, restored, changed, unchanged };

std::string_view toString(NetworkPathChange change);
std::optional<NetworkPathChange> networkPathChangeFromString(std::string_view text);
inline void to_json(nlohmann::json& json, NetworkPathChange change)
{
    json = std::string(toString(change));
}

// The change from `previous` (none before the first status) to `current`.
NetworkPathChange between(const std::optional<NetworkPathStatus>& previous, const NetworkPathStatus& current);

class NetworkPathObserving {
public:
    virtual ~NetworkPathObserving() = default;
    // A new, independent stream; it ends only when its consumer stops.
    virtual AsyncStream<NetworkPathStatus> updates() = 0;
};

// What rtnetlink reports, reduced to what a status is made of.
struct NetworkSnapshot {
    struct Interface {
        std::int32_t index = 0;
        std::string name;
        // A type word, as in NetworkPathStatus::interfaces.
        std::string type;
        // Administratively up with its carrier (or, like loopback, without one to lose).
        bool isUp = false;
        // At least one IPv4 address, or an IPv6 address that passed duplicate detection.
        bool hasAddress = false;
    };
    struct DefaultRoute {
        std::int32_t interfaceIndex = 0;
        // Empty for a route straight out of the interface.
        std::string gateway;
    };

    // In the kernel's link order.
    std::vector<Interface> interfaces;
    // Default unicast routes of the main table, IPv4 first; each next hop of a multipath route.
    std::vector<DefaultRoute> defaultRoutes;

    bool operator==(const NetworkSnapshot&) const = default;
};

// Each stream runs its own monitor thread with its own netlink sockets, in the network namespace
// of the thread that called updates(). A stream keeps the newest 8 undelivered statuses; its
// first status comes as soon as the first dump is read, and later ones whenever the links,
// addresses or routes change the status. Stopping the consumer stops and joins the thread.
class SystemNetworkPathMonitor final : public NetworkPathObserving {
public:
    SystemNetworkPathMonitor() = default;

    AsyncStream<NetworkPathStatus> updates() override;

    // Usable interfaces (up and addressed) in link order without duplicates; satisfied when a
    // default route leaves through one of them; the gateways of those routes; expensive when
    // such a route leaves through a cellular interface. Nothing is constrained on Linux.
    static NetworkPathStatus status(const NetworkSnapshot& snapshot);

    // Dumps links, addresses and routes over a fresh NETLINK_ROUTE socket; none when the socket
    // cannot be opened or a dump fails.
    static std::optional<NetworkSnapshot> readSnapshot();
};

// Statuses set by hand; every new stream starts with the current one, if any.
class ManualNetworkPath final : public NetworkPathObserving, public std::enable_shared_from_this<ManualNetworkPath> {
public:
    static std::shared_ptr<ManualNetworkPath> make(std::optional<NetworkPathStatus> initial = std::nullopt);

    AsyncStream<NetworkPathStatus> updates() override;
    // Makes `status` current and delivers it to every open stream; any thread.
    void send(NetworkPathStatus status);

    // Open streams (for tests).
    std::size_t listenerCount() const;

    // Use make(): a stream's termination hook finds the path through a weak reference.
    explicit ManualNetworkPath(std::optional<NetworkPathStatus> initial);

private:
    mutable std::mutex mutex_;
    std::optional<NetworkPathStatus> current_;
    std::uint64_t nextID_ = 0;
    std::map<std::uint64_t, AsyncStream<NetworkPathStatus>::Continuation> listeners_;
};

} // namespace core
