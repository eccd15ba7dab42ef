/*
 * Parses, prints and classifies IP addresses. Text goes through inet_pton into network-order
 * bytes, and fromBytes packs these into one 32-bit or two 64-bit integers, so that range tests
 * become shifts and compares. isPublic() checks IPv4 against a table and reduces IPv6 forms that
 * embed an IPv4 address to that same check.
 */
#include "Catalog/IPAddress.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <string>

#include "Core/Numbers.hpp"

namespace catalog {

namespace {

// A base must have no bits set beyond its prefix, or the masked comparison in isPublicIPv4 can
// never match it.
struct Range {
    std::uint32_t base;
    int prefix;
};

constexpr std::uint32_t quad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d)
{
    return (a << 24) | (b << 16) | (c << 8) | d;
}

constexpr std::array<Range, 15> nonPublicIPv4 = {{
    {quad(0, 0, 0, 0), 8},       // this network
    {quad(10, 0, 0, 0), 8},      // private
    {quad(100, 64, 0, 0), 10},   // shared address space
    {quad(127, 0, 0, 0), 8},     // loopback
    {quad(169, 254, 0, 0), 16},  // link-local
    {quad(172, 16, 0, 0), 12},   // private
    {quad(192, 0, 0, 0), 24},    // protocol assignments
    {quad(192, 0, 2, 0), 24},    // documentation
    {quad(192, 88, 99, 0), 24},  // 6to4 relay anycast
    {quad(192, 168, 0, 0), 16},  // private
    {quad(198, 18, 0, 0), 15},   // benchmarking
    {quad(198, 51, 100, 0), 24}, // documentation
    {quad(203, 0, 113, 0), 24},  // documentation
    {quad(224, 0, 0, 0), 4},     // multicast
    {quad(240, 0, 0, 0), 4},     // reserved, limited broadcast
}};

// Reads exactly eight bytes, so the caller must supply that many; fromBytes calls it twice on a
// span of 16.
std::uint64_t readBigEndian(const std::uint8_t* bytes)
{
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

void writeBigEndian(std::uint64_t value, std::uint8_t* bytes)
{
    for (int i = 7; i >= 0; --i) {
        bytes[i] = static_cast<std::uint8_t>(value & 0xFF);
        value >>= 8;
    }
}

} // namespace

bool isPublicIPv4(std::uint32_t address)
{
    for (const Range& range : nonPublicIPv4) {
        std::uint32_t mask = ~std::uint32_t{0} << (32 - range.prefix);
        if ((address & mask) == range.base)
            return false;
    }
    return true;
}

std::optional<IPAddress> IPAddress::fromString(std::string_view text)
{
    // inet_pton wants a terminated string; anything this long is no address.
    if (text.size() > 45 || text.find('\0') != std::string_view::npos)
        return std::nullopt;
    // Zero-filled and one longer than the longest accepted text, so the copy stays terminated even
    // at 45 characters.
    std::array<char, 46> terminated{};
    std::copy(text.begin(), text.end(), terminated.begin());
    std::array<std::uint8_t, 16> bytes{};
    if (inet_pton(AF_INET, terminated.data(), bytes.data()) == 1)
        return fromBytes(std::span<const std::uint8_t>(bytes.data(), 4));
    if (inet_pton(AF_INET6, terminated.data(), bytes.data()) == 1)
        return fromBytes(bytes);
    return std::nullopt;
}

IPAddress IPAddress::fromBytes(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() == 4)
        return v4(quad(bytes[0], bytes[1], bytes[2], bytes[3]));
    if (bytes.size() == 16)
        return v6(readBigEndian(bytes.data()), readBigEndian(bytes.data() + 8));
    return v6(0, 0);
}

std::string IPAddress::description() const
{
    if (kind_ == Kind::v4) {
        auto octet = [this](int shift) {
            return core::Numbers::format(static_cast<std::uint64_t>((v4_ >> shift) & 0xFF));
        };
        return octet(24) + "." + octet(16) + "." + octet(8) + "." + octet(0);
    }
    std::array<std::uint8_t, 16> bytes;
    writeBigEndian(high_, bytes.data());
    writeBigEndian(low_, bytes.data() + 8);
    char buffer[INET6_ADDRSTRLEN];
    if (!inet_ntop(AF_INET6, bytes.data(), buffer, sizeof buffer))
        return "?";
    return buffer;
}

bool IPAddress::isPublic() const
{
    if (kind_ == Kind::v4)
        return isPublicIPv4(v4_);
    const auto embeddedLow = static_cast<std::uint32_t>(low_ & 0xFFFFFFFF);
    const auto middle = static_cast<std::uint32_t>(low_ >> 32);
    // This test and the next must come before the 2000::/3 test, which would refuse both forms
    // outright.
    if (high_ == 0x0064ff9b00000000ULL) // NAT64, 64:ff9b::/96
        return middle == 0 && isPublicIPv4(embeddedLow);
    // The unspecified address, which fromBytes gives for a wrong length, and loopback ::1 have a
    // middle of 0 and so are not public.
    if (high_ == 0) // ::/64: only IPv4-mapped addresses can be public
        return middle == 0x0000ffff && isPublicIPv4(embeddedLow);
    // For 2002:a00:1:: the shift by 16 leaves 0x20020a000001, and the cast drops 0x2002 to give
    // 0x0a000001, or 10.0.0.1.
    if ((high_ >> 48) == 0x2002) // 6to4: the IPv4 address in bytes 3 to 6
        return isPublicIPv4(static_cast<std::uint32_t>(high_ >> 16));
    // The top three bits must be 001. This excludes unique local fc00::/7, link-local fe80::/10
    // and multicast ff00::/8 without a test for each.
    if ((high_ >> 61) != 0x1) // outside 2000::/3
        return false;
    if ((high_ >> 44) == 0x3fff0) // 3fff::/20
        return false;
    if ((high_ >> 32) == 0x20010db8 || (high_ >> 32) == 0x20010000) // 2001:db8::/32, 2001::/32
        return false;
    return true;
}

} // namespace catalog
