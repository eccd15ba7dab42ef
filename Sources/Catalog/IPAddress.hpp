// An IPv4 or IPv6 address, its text forms and whether it is a public unicast address.
//
//   IPAddress::fromString("192.0.2.1")  -> v4 0xC0000201      (dotted quad as inet_pton reads it)
//   IPAddress::fromString("::ffff:1.2.3.4") -> v6              (any standard IPv6 text form;
//                                                               no brackets, no zone index)
//   IPAddress::fromBytes(bytes)  -> v4 from 4 bytes, v6 from 16, network order
//   address.description()        -> "192.0.2.1", "2001:db8::1" (inet_ntop form)
//   address.isPublic()           -> false for private, shared, loopback, link-local, multicast,
//                                   reserved and documentation ranges, and for IPv4-mapped,
//                                   NAT64 and 6to4 forms of those
//
// Equal when kind and value are equal; hashable.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace catalog {

class IPAddress {
public:
    enum class Kind { v4, v6 };

    static IPAddress v4(std::uint32_t value) { return IPAddress(Kind::v4, value, 0, 0); }
    // The first eight bytes of the address as `high`, the last eight as `low`, most significant first.
    static IPAddress v6(std::uint64_t high, std::uint64_t low) { return IPAddress(Kind::v6, 0, high, low); }

    static std::optional<IPAddress> fromString(std::string_view text);
    // Only 4 or 16 bytes; any other length gives the unspecified IPv6 address.
    static IPAddress fromBytes(std::span<const std::uint8_t> bytes);

    Kind kind() const { return kind_; }
    std::uint32_t v4Value() const { return v4_; }
    std::uint64_t v6High() const { return high_; }
    std::uint64_t v6Low() const { return low_; }

    std::string description() const;
    bool isPublic() const;

    bool operator==(const IPAddress&) const = default;

private:
    IPAddress(Kind kind, std::uint32_t v4, std::uint64_t high, std::uint64_t low)
        : kind_(kind)
        , v4_(v4)
        , high_(high)
        , low_(low)
    {
    }

    Kind kind_;
    std::uint32_t v4_;
    std::uint64_t high_;
    std::uint64_t low_;
};

// True when the IPv4 address (first octet most significant) lies outside every non-public range.
bool isPublicIPv4(std::uint32_t address);

} // namespace catalog

template <>
struct std::hash<catalog::IPAddress> {
    std::size_t operator()(const catalog::IPAddress& address) const noexcept
    {
        std::size_t seed = static_cast<std::size_t>(address.kind());
        auto mix = [&seed](std::uint64_t value) {
            seed ^= std::hash<std::uint64_t>()(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        };
        if (address.kind() == catalog::IPAddress::Kind::v4) {
            mix(address.v4Value());
        } else {
            mix(address.v6High());
            mix(address.v6Low());
        }
        return seed;
    }
};
