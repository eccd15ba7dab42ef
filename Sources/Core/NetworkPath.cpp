/*
 * Watches the system's network path through rtnetlink and turns it into a stream of statuses. A
 * monitor thread waits for kernel change events, but uses them only as a wake-up: each time it
 * reads the links, addresses and default routes afresh into a snapshot, reduces that to a status
 * and sends it if it differs from the last. Statuses can also be compared, and converted to and
 * from JSON. ManualNetworkPath offers the same kind of stream, fed by send() instead of the
 * kernel.
 */
#include "Core/NetworkPath.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <thread>

#include <arpa/inet.h>
// Before the kernel headers, which then leave out what libc already defines.
#include <net/if.h>
#include <linux/if_arp.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace core {

// MARK: - Status and change

std::string NetworkPathDecodingError::description() const
{
    return "network path: \"" + key + "\" is missing or of the wrong type";
}

namespace {

std::string joined(const std::vector<std::string>& items)
{
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += ',';
        out += items[i];
    }
    return out;
}

} // namespace

std::string NetworkPathStatus::signature() const
{
    return std::string(isSatisfied ? "true" : "false") + "|" + joined(interfaces) + "|" + joined(gateways);
}

nlohmann::json NetworkPathStatus::toJson() const
{
    return nlohmann::json{{"isSatisfied", isSatisfied},
                          {"interfaces", interfaces},
                          {"gateways", gateways},
                          {"isExpensive", isExpensive},
                          {"isConstrained", isConstrained}};
}

// Strict: all five keys must be present with the right type, and the error names the first one
// that fails in the order tested here. Unknown keys are ignored.
std::expected<NetworkPathStatus, NetworkPathDecodingError> NetworkPathStatus::fromJson(const nlohmann::json& json)
{
    auto boolean = [&](const char* key) -> std::optional<bool> {
        // The object and contains() tests must come first, since reading a missing key of a const
        // JSON value is undefined.
        if (!json.is_object() || !json.contains(key) || !json[key].is_boolean())
            return std::nullopt;
        return json[key].get<bool>();
    };
    auto strings = [&](const char* key) -> std::optional<std::vector<std::string>> {
        if (!json.is_object() || !json.contains(key) || !json[key].is_array())
            return std::nullopt;
        std::vector<std::string> out;
        for (const auto& item : json[key]) {
            // One item that is not a string rejects the whole list; an empty list is accepted.
            if (!item.is_string())
                return std::nullopt;
            out.push_back(item.get<std::string>());
        }
        return out;
    };
    NetworkPathStatus status;
    auto satisfied = boolean("isSatisfied");
    if (!satisfied)
        return std::unexpected(NetworkPathDecodingError{"isSatisfied"});
    auto interfaces = strings("interfaces");
    if (!interfaces)
        return std::unexpected(NetworkPathDecodingError{"interfaces"});
    auto gateways = strings("gateways");
    if (!gateways)
        return std::unexpected(NetworkPathDecodingError{"gateways"});
    auto expensive = boolean("isExpensive");
    if (!expensive)
        return std::unexpected(NetworkPathDecodingError{"isExpensive"});
    auto constrained = boolean("isConstrained");
    if (!constrained)
        return std::unexpected(NetworkPathDecodingError{"isConstrained"});
    return NetworkPathStatus{*satisfied, std::move(*interfaces), std::move(*gateways), *expensive, *constrained};
}

std::string_view toString(NetworkPathChange change)
{
    switch (change) {
    case NetworkPathChange::initial:
        return "initial";
    case NetworkPathChange::lost:
        return "lost";
    case NetworkPathChange::restored:
        return "restored";
    case NetworkPathChange::changed:
        return "changed";
    case NetworkPathChange::unchanged:
        return "unchanged";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn about a forgotten one.
    return "unchanged";
}

std::optional<NetworkPathChange> networkPathChangeFromString(std::string_view text)
{
    // Searches with toString(), so the words are spelled in one place. A new enumerator must be
    // added to this list too, or its word will not be recognised. The match is exact, including
    // case.
    for (auto change : {NetworkPathChange::initial, NetworkPathChange::lost, NetworkPathChange::restored,
                        NetworkPathChange::changed, NetworkPathChange::unchanged}) {
        if (toString(change) == text)
            return change;
    }
    return std::nullopt;
}

// Satisfaction is compared before the details: two unsatisfied statuses count as unchanged even if
// their interfaces differ, and the signatures matter only when both are satisfied.
NetworkPathChange between(const std::optional<NetworkPathStatus>& previous, const NetworkPathStatus& current)
{
    if (!previous)
        return NetworkPathChange::initial;
    if (!previous->isSatisfied)
        return current.isSatisfied ? NetworkPathChange::restored : NetworkPathChange::unchanged;
    if (!current.isSatisfied)
        return NetworkPathChange::lost;
    return previous->signature() == current.signature() ? NetworkPathChange::unchanged : NetworkPathChange::changed;
}

// MARK: - Snapshot to status

NetworkPathStatus SystemNetworkPathMonitor::status(const NetworkSnapshot& snapshot)
{
    NetworkPathStatus status;
    std::set<std::string> seen;
    // Points into the snapshot, which outlives this map and is not modified here.
    std::map<std::int32_t, const NetworkSnapshot::Interface*> usable;
    for (const auto& interface : snapshot.interfaces) {
        if (!interface.isUp || !interface.hasAddress)
            continue;
        usable.emplace(interface.index, &interface);
        std::string entry = interface.name + "/" + interface.type;
        // Interfaces keep the order of the snapshot, and a repeated name and type is listed once.
        if (seen.insert(entry).second)
            status.interfaces.push_back(std::move(entry));
    }
    // A default route counts only if its interface is up and has an address. One such route
    // satisfies the path, and one over a cellular interface is enough to mark it expensive.
    for (const auto& route : snapshot.defaultRoutes) {
        auto it = usable.find(route.interfaceIndex);
        if (it == usable.end())
            continue;
        status.isSatisfied = true;
        if (it->second->type == "cellular")
            status.isExpensive = true;
        // A route may have no gateway, as on a point-to-point link; it still satisfies the path
        // but adds nothing to the list.
        if (!route.gateway.empty())
            status.gateways.push_back(route.gateway);
    }
    return status;
}

// MARK: - rtnetlink

namespace {

// Owns one descriptor and closes it on destruction; -1 means none. It can be moved into a new
// object but not assigned, so an open descriptor is never overwritten.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1)
        : fd_(fd)
    {
    }
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // Leaves -1 behind, so the moved-from object closes nothing.
    FileDescriptor(FileDescriptor&& other) noexcept
        : fd_(std::exchange(other.fd_, -1))
    {
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor& operator=(FileDescriptor&&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

// Reads a whole dump of one request; false on an error, an interrupted dump or a time-out.
bool dump(int fd, std::uint16_t type, std::uint8_t family, std::uint32_t sequence,
          const std::function<void(const nlmsghdr*)>& onMessage)
{
    // One layout for the three kinds of request: the header is followed by the body that fits the
    // type, and the rest stays zero.
    struct {
        nlmsghdr header;
        union {
            ifinfomsg link;
            ifaddrmsg address;
            rtmsg route;
        } body;
    } request{};
    // Any type other than link or address is treated as a route request.
    std::size_t bodySize = type == RTM_GETLINK   ? sizeof(ifinfomsg)
                           : type == RTM_GETADDR ? sizeof(ifaddrmsg)
                                                 : sizeof(rtmsg);
    request.header.nlmsg_len = NLMSG_LENGTH(bodySize);
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = sequence;
    if (type == RTM_GETLINK)
        request.body.link.ifi_family = family;
    else if (type == RTM_GETADDR)
        request.body.address.ifa_family = family;
    else
        request.body.route.rtm_family = family;

    // The port id stays zero, which addresses the message to the kernel.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
        return false;

    // On the heap, made on first use: a 64 KiB thread-local would be zeroed in every thread's
    // static TLS block at its start, resident in each of the player's threads.
    struct alignas(nlmsghdr) Buffer {
        std::array<char, 65536> bytes;
    };
    // Each recv overwrites this buffer, so a header passed to onMessage is valid only during that
    // call, and the callback must not start another dump on the same thread.
    static thread_local std::unique_ptr<Buffer> made;
    if (!made)
        made = std::make_unique_for_overwrite<Buffer>();
    auto& buffer = made->bytes;
    bool interrupted = false;
    // The answer spans several datagrams, each with one or more messages, and is complete only at
    // NLMSG_DONE.
    for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // The remaining length is signed because NLMSG_NEXT subtracts the aligned message size,
        // which can take it below zero at the end.
        if (n == 0)
            return false;
        int left = static_cast<int>(n);
        for (auto* header = reinterpret_cast<const nlmsghdr*>(buffer.data()); NLMSG_OK(header, left);
             header = NLMSG_NEXT(header, left)) {
            // Skips answers to another request on the same socket; readOnce() gives every dump its
            // own sequence number.
            if (header->nlmsg_seq != sequence)
                continue;
            // The tables changed while they were being read, so the result may be inconsistent.
            // Reading goes on to the end, and only then is the dump reported as failed.
            if (header->nlmsg_flags & NLM_F_DUMP_INTR)
                interrupted = true;
            if (header->nlmsg_type == NLMSG_DONE)
                return !interrupted;
            if (header->nlmsg_type == NLMSG_ERROR)
                return false;
            onMessage(header);
        }
    }
}

// Used in two ways: without groups and blocking for dumps, or with multicast groups and
// non-blocking for change events, where poll() does the waiting.
FileDescriptor openRouteSocket(std::uint32_t groups, bool nonBlocking)
{
    int flags = SOCK_RAW | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0);
    FileDescriptor fd(::socket(AF_NETLINK, flags, NETLINK_ROUTE));
    if (!fd.valid())
        return fd;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = groups;
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
        return FileDescriptor();
    if (!nonBlocking) {
        // A dump that never ends must not hold the monitor thread for ever.
        timeval timeout{2, 0};
        ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    return fd;
}

std::string sysfsDevType(const std::string& name)
{
    std::ifstream uevent("/sys/class/net/" + name + "/uevent");
    std::string line;
    while (std::getline(uevent, line)) {
        // The prefix is 8 characters long, so "DEVTYPE=wlan" yields "wlan". A file that cannot be
        // opened gives no lines and thus an empty result.
        if (line.rfind("DEVTYPE=", 0) == 0)
            return line.substr(8);
    }
    return {};
}

// Sysfs is asked before the hardware type, because wifi devices commonly report themselves as
// ARPHRD_ETHER and would otherwise be called "ethernet".
std::string typeWord(unsigned short hardware, unsigned flags, const std::string& name)
{
    if ((flags & IFF_LOOPBACK) || hardware == ARPHRD_LOOPBACK)
        return "loopback";
    // Kernel interface names hold no "/" and are never "." or "..", but sysfs is read by path.
    if (!name.empty() && name.find('/') == std::string::npos && name != "." && name != "..") {
        const std::string devType = sysfsDevType(name);
        if (devType == "wlan")
            return "wifi";
        if (devType == "wwan")
            return "cellular";
        struct stat info { };
        // Catches wifi devices that have a "wireless" directory but no DEVTYPE of "wlan".
        if (::stat(("/sys/class/net/" + name + "/wireless").c_str(), &info) == 0)
            return "wifi";
    }
    if (hardware == ARPHRD_ETHER)
        return "ethernet";
    return "other";
}

std::string addressText(int family, const void* bytes)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (!::inet_ntop(family, bytes, text, sizeof text))
        return {};
    return text;
}

// Tests for fe80::/10: the first byte and the top two bits of the second. A second byte of 0xbf
// still matches (0xbf & 0xc0 is 0x80), while 0xc0 does not.
bool isLinkLocal6(const unsigned char* bytes)
{
    return bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80;
}

// Reads links, then addresses, then routes, over one socket. The links come first because
// addresses are matched to them by index and gateways may need their names. If one dump fails the
// whole snapshot is given up, so callers never see a partial one.
std::optional<NetworkSnapshot> readOnce()
{
    FileDescriptor fd = openRouteSocket(0, false);
    if (!fd.valid())
        return std::nullopt;
    NetworkSnapshot snapshot;
    std::uint32_t sequence = 1;

    bool ok = dump(fd.get(), RTM_GETLINK, AF_UNSPEC, sequence++, [&](const nlmsghdr* header) {
        // The length is checked before the cast, so the fixed part of the message is known to be
        // there.
        if (header->nlmsg_type != RTM_NEWLINK || header->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg)))
            return;
        const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(header));
        std::string name;
        int length = static_cast<int>(IFLA_PAYLOAD(header));
        for (auto* attribute = IFLA_RTA(info); RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
            // The copy stops at the terminating zero or at the end of the attribute, whichever
            // comes first.
            if (attribute->rta_type == IFLA_IFNAME)
                name.assign(static_cast<const char*>(RTA_DATA(attribute)),
                            strnlen(static_cast<const char*>(RTA_DATA(attribute)), RTA_PAYLOAD(attribute)));
        }
        NetworkSnapshot::Interface interface;
        interface.index = info->ifi_index;
        interface.name = name;
        interface.type = typeWord(info->ifi_type, info->ifi_flags, name);
        // Being switched on is not enough: the interface must also be running or have its lower
        // layer up, so a port without a cable does not count.
        interface.isUp =
            (info->ifi_flags & IFF_UP)
            && (info->ifi_flags & (static_cast<unsigned>(IFF_RUNNING) | static_cast<unsigned>(IFF_LOWER_UP)));
        snapshot.interfaces.push_back(std::move(interface));
    });
    if (!ok)
        return std::nullopt;

    ok = dump(fd.get(), RTM_GETADDR, AF_UNSPEC, sequence++, [&](const nlmsghdr* header) {
        if (header->nlmsg_type != RTM_NEWADDR || header->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg)))
            return;
        const auto* info = static_cast<const ifaddrmsg*>(NLMSG_DATA(header));
        // The header field has room for only 8 flag bits; a 32-bit IFA_FLAGS attribute, if
        // present, replaces it. The flags are therefore tested after the loop.
        std::uint32_t flags = info->ifa_flags;
        int length = static_cast<int>(IFA_PAYLOAD(header));
        for (auto* attribute = IFA_RTA(info); RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
            if (attribute->rta_type == IFA_FLAGS && RTA_PAYLOAD(attribute) >= sizeof(std::uint32_t))
                std::memcpy(&flags, RTA_DATA(attribute), sizeof flags);
        }
        // An IPv6 address still under duplicate detection, or rejected by it, cannot be used yet
        // and does not count.
        if (info->ifa_family == AF_INET6 && (flags & (IFA_F_TENTATIVE | IFA_F_DADFAILED)))
            return;
        if (info->ifa_family != AF_INET && info->ifa_family != AF_INET6)
            return;
        // An address whose index matches no listed link is ignored.
        for (auto& interface : snapshot.interfaces) {
            if (interface.index == static_cast<std::int32_t>(info->ifa_index))
                interface.hasAddress = true;
        }
    });
    if (!ok)
        return std::nullopt;

    auto nameOf = [&](std::int32_t index) -> std::string {
        for (const auto& interface : snapshot.interfaces) {
            if (interface.index == index)
                return interface.name;
        }
        return {};
    };
    // Returns an empty string for an unexpected family or a payload too short to hold an address.
    auto gatewayText = [&](int family, const rtattr* attribute, std::int32_t index) -> std::string {
        const auto size = RTA_PAYLOAD(attribute);
        if (family == AF_INET && size >= 4)
            return addressText(AF_INET, RTA_DATA(attribute));
        if (family == AF_INET6 && size >= 16) {
            const auto* bytes = static_cast<const unsigned char*>(RTA_DATA(attribute));
            std::string text = addressText(AF_INET6, bytes);
            // The same link-local address can exist on several links, so the interface name is
            // added as the zone, as in "fe80::1%wlan0".
            if (isLinkLocal6(bytes) && !nameOf(index).empty())
                text += "%" + nameOf(index);
            return text;
        }
        return {};
    };

    // The two families are dumped one after the other, so IPv4 default routes come before IPv6
    // ones in the snapshot.
    for (int family : {AF_INET, AF_INET6}) {
        ok = dump(fd.get(), RTM_GETROUTE, static_cast<std::uint8_t>(family), sequence++, [&](const nlmsghdr* header) {
            if (header->nlmsg_type != RTM_NEWROUTE || header->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
                return;
            const auto* info = static_cast<const rtmsg*>(NLMSG_DATA(header));
            // A destination prefix of length 0 is what makes a route the default one. The unicast
            // test drops entries such as unreachable or blackhole routes, which carry no traffic.
            if (info->rtm_family != family || info->rtm_dst_len != 0 || info->rtm_type != RTN_UNICAST)
                return;
            // The header holds only 8 bits of the table number; the RTA_TABLE attribute carries
            // the full 32 bits and takes precedence.
            std::uint32_t table = info->rtm_table;
            std::int32_t outInterface = 0;
            // Only the attribute is remembered in the loop. Its text may need the interface index,
            // and RTA_OIF can come after RTA_GATEWAY.
            const rtattr* gateway = nullptr;
            const rtattr* multipath = nullptr;
            int length = static_cast<int>(RTM_PAYLOAD(header));
            for (auto* attribute = RTM_RTA(info); RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
                switch (attribute->rta_type) {
                case RTA_TABLE:
                    if (RTA_PAYLOAD(attribute) >= sizeof(std::uint32_t))
                        std::memcpy(&table, RTA_DATA(attribute), sizeof table);
                    break;
                case RTA_OIF:
                    if (RTA_PAYLOAD(attribute) >= sizeof(std::int32_t))
                        std::memcpy(&outInterface, RTA_DATA(attribute), sizeof outInterface);
                    break;
                case RTA_GATEWAY:
                    gateway = attribute;
                    break;
                case RTA_MULTIPATH:
                    multipath = attribute;
                    break;
                default:
                    break;
                }
            }
            // Default routes in other tables, which policy routing may use, are not considered.
            if (table != RT_TABLE_MAIN)
                return;
            // A multipath route lists several next hops, each with its own interface and gateway;
            // every hop becomes a default route of its own.
            if (multipath) {
                int left = static_cast<int>(RTA_PAYLOAD(multipath));
                auto* hop = static_cast<const rtnexthop*>(RTA_DATA(multipath));
                // A hop must be at least as long as its header, which keeps the loop moving
                // forward, and must fit in what is left of the attribute.
                while (left >= static_cast<int>(sizeof(rtnexthop)) && hop->rtnh_len >= sizeof(rtnexthop)
                       && hop->rtnh_len <= left) {
                    NetworkSnapshot::DefaultRoute route{hop->rtnh_ifindex, {}};
                    // What follows the hop's 8-byte header: a hop of 16 bytes leaves 8, room for
                    // one IPv4 gateway attribute (4 bytes of header, 4 of address).
                    int attributesLeft = hop->rtnh_len - static_cast<int>(RTNH_LENGTH(0));
                    for (auto* attribute = RTNH_DATA(hop); RTA_OK(attribute, attributesLeft);
                         attribute = RTA_NEXT(attribute, attributesLeft)) {
                        if (attribute->rta_type == RTA_GATEWAY)
                            route.gateway = gatewayText(family, attribute, route.interfaceIndex);
                    }
                    snapshot.defaultRoutes.push_back(std::move(route));
                    // Hops are aligned to 4 bytes, so the count must drop by the padded length,
                    // the same distance that RTNH_NEXT moves.
                    left -= RTNH_ALIGN(hop->rtnh_len);
                    hop = RTNH_NEXT(hop);
                }
                return;
            }
            NetworkSnapshot::DefaultRoute route{outInterface, {}};
            if (gateway)
                route.gateway = gatewayText(family, gateway, outInterface);
            snapshot.defaultRoutes.push_back(std::move(route));
        });
        if (!ok)
            return std::nullopt;
    }
    return snapshot;
}

} // namespace

std::optional<NetworkSnapshot> SystemNetworkPathMonitor::readSnapshot()
{
    // A dump interrupted by a change is simply taken again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (auto snapshot = readOnce())
            return snapshot;
    }
    return std::nullopt;
}

namespace {

// Wakes the monitor thread to stop; closed by whichever side lets go last.
struct StopSignal {
    FileDescriptor fd{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    // The count written here is never read back, so the descriptor stays readable and every later
    // poll returns at once. A stop raised while the thread is busy is therefore not lost.
    void raise() const
    {
        const std::uint64_t one = 1;
        if (fd.valid())
            (void)!::write(fd.get(), &one, sizeof one);
    }
};

// Throws the events away unread, since publish() reads the full state again. It returns when the
// queue is empty or on another error.
void drain(int fd)
{
    alignas(nlmsghdr) char buffer[16384];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0)
            continue;
        // ENOBUFS: events were lost; the next dump catches up anyway.
        if (n < 0 && (errno == EINTR || errno == ENOBUFS))
            continue;
        return;
    }
}

// Body of the monitor thread. It publishes one status at once, then sleeps in poll() until an
// event or the stop signal arrives. It shares ownership of the signal, so the descriptor stays
// open while the thread uses it.
void runMonitor(AsyncStream<NetworkPathStatus>::Continuation continuation, std::shared_ptr<StopSignal> stop)
{
    pthread_setname_np(pthread_self(), "vardle.net.path");
    // Subscribed before the first dump, so no change between the two is missed.
    FileDescriptor events = openRouteSocket(
        RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE, true);
    std::optional<NetworkPathStatus> last;
    auto publish = [&] {
        const auto snapshot = SystemNetworkPathMonitor::readSnapshot();
        // An unreadable table is reported as no path at all.
        NetworkPathStatus status = snapshot ? SystemNetworkPathMonitor::status(*snapshot) : NetworkPathStatus{};
        // Many events, such as a change to an unrelated route, leave the status as it was; those
        // are not sent.
        if (last && *last == status)
            return;
        last = status;
        continuation.yield(std::move(status));
    };
    publish();
    // Without a stop descriptor nothing could wake the thread, and cancel() would wait for it for
    // ever. It ends after the first status instead.
    if (!stop->fd.valid())
        return;

    pollfd fds[2] = {{stop->fd.get(), POLLIN, 0}, {events.get(), POLLIN, 0}};
    // If the event socket could not be opened, the thread reports no changes and only waits to be
    // stopped.
    const nfds_t count = events.valid() ? 2 : 1;
    auto wait = [&](int timeoutMs) -> int {
        for (;;) {
            // Both are cleared because poll() does not touch the second entry when count is 1.
            fds[0].revents = fds[1].revents = 0;
            const int ready = ::poll(fds, count, timeoutMs);
            if (ready < 0 && errno == EINTR)
                continue;
            return ready;
        }
    };
    for (;;) {
        // Stop is looked at before events, so a steady flow of changes cannot delay the end of the
        // thread.
        if (wait(-1) < 0 || (fds[0].revents & POLLIN))
            return;
        // POLLERR matters too: a socket whose queue overflowed reports an error, and drain()
        // clears it by receiving.
        if (count < 2 || !(fds[1].revents & (POLLIN | POLLERR)))
            continue;
        drain(events.get());
        // Changes come in bursts (a link, its addresses, its routes): wait for a quiet spell.
        for (int round = 0; round < 10; ++round) {
            const int ready = wait(50);
            if (ready < 0 || (fds[0].revents & POLLIN))
                return;
            if (ready == 0)
                break;
            drain(events.get());
        }
        publish();
    }
}

// Ties the thread to the stream's end. `stop` doubles as the marker for a running monitor: once
// cancel() has reset it, further calls do nothing.
struct MonitorBox {
    std::mutex mutex;
    std::shared_ptr<StopSignal> stop;
    std::thread thread;

    void cancel()
    {
        std::thread running;
        {
            std::lock_guard lock(mutex);
            if (!stop)
                return;
            stop->raise();
            stop.reset();
            // The thread is moved out so that the join below happens without holding the mutex.
            running = std::move(thread);
        }
        if (!running.joinable())
            return;
        // A thread cannot join itself. If the stream is ended from the monitor thread, it is
        // detached and finishes by itself once it sees the signal.
        if (running.get_id() == std::this_thread::get_id())
            running.detach();
        else
            running.join();
    }
};

} // namespace

// Every call starts a monitor thread of its own, at once and not at the first read; it runs until
// the stream ends. If the reader falls behind, only the newest 8 statuses are kept.
AsyncStream<NetworkPathStatus> SystemNetworkPathMonitor::updates()
{
    auto [stream, continuation] = AsyncStream<NetworkPathStatus>::make(BufferingPolicy::bufferingNewest(8));
    auto box = std::make_shared<MonitorBox>();
    box->stop = std::make_shared<StopSignal>();
    {
        std::lock_guard lock(box->mutex);
        box->thread = std::thread(runMonitor, continuation, box->stop);
    }
    continuation.setOnTermination([box] { box->cancel(); });
    // A structured binding is not moved implicitly on return, so the move is spelled out.
    return std::move(stream);
}

// MARK: - Manual path

ManualNetworkPath::ManualNetworkPath(std::optional<NetworkPathStatus> initial)
    : current_(std::move(initial))
{
}

// Instances should be made here: updates() relies on weak_from_this(), which is empty for an
// object not held by a shared_ptr, and its ended streams would then stay in the list.
std::shared_ptr<ManualNetworkPath> ManualNetworkPath::make(std::optional<NetworkPathStatus> initial)
{
    return std::make_shared<ManualNetworkPath>(std::move(initial));
}

AsyncStream<NetworkPathStatus> ManualNetworkPath::updates()
{
    auto [stream, continuation] = AsyncStream<NetworkPathStatus>::make(BufferingPolicy::unbounded());
    std::uint64_t id = 0;
    std::optional<NetworkPathStatus> current;
    {
        // Registering and reading the current status under one lock means that a concurrent send()
        // is either already in `current` or reaches the new listener.
        std::lock_guard lock(mutex_);
        id = nextID_++;
        listeners_.emplace(id, continuation);
        current = current_;
    }
    if (current)
        continuation.yield(std::move(*current));
    // The weak reference keeps an open stream from holding the path alive; if the path is already
    // gone there is nothing to remove.
    continuation.setOnTermination([weak = weak_from_this(), id] {
        if (auto self = weak.lock()) {
            std::lock_guard lock(self->mutex_);
            self->listeners_.erase(id);
        }
    });
    return std::move(stream);
}

// Stores the status for streams opened later and sends it to the open ones. Unlike the system
// monitor it does not filter repeats.
void ManualNetworkPath::send(NetworkPathStatus status)
{
    std::vector<AsyncStream<NetworkPathStatus>::Continuation> targets;
    {
        std::lock_guard lock(mutex_);
        current_ = status;
        for (const auto& [id, continuation] : listeners_)
            targets.push_back(continuation);
    }
    // Yields from a copy, outside the lock, because the termination handler takes the same mutex
    // and could otherwise deadlock.
    for (const auto& continuation : targets)
        continuation.yield(status);
}

std::size_t ManualNetworkPath::listenerCount() const
{
    std::lock_guard lock(mutex_);
    return listeners_.size();
}

} // namespace core
