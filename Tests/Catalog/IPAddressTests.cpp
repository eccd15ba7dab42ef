/*
 * Checks address parsing, printing, equality and the split between public and non-public ranges.
 * Text and raw bytes are two ways to the same value, and the tests compare them with each other
 * and with the numeric constructors. The range tests then go from text through fromString to
 * isPublic, with rows chosen on both sides of block edges, so a bound that is off by one shows up.
 */
#include "Catalog/IPAddress.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <unordered_set>

using catalog::IPAddress;

TEST(IPAddress, ReadsAndWritesText)
{
    struct Row {
        const char* text;
        const char* description;
    };
    // The second column is the normal form: lower case, no leading zeros, the longest zero run
    // shortened. In 2001:db8:0:1:0:0:0:0 the run of four becomes :: and the single zero stays. An
    // IPv4-mapped address keeps its dotted tail, while the 64:ff9b:: one prints in hex.
    const Row rows[] = {
        {"192.0.2.1", "192.0.2.1"},
        {"0.0.0.0", "0.0.0.0"},
        {"255.255.255.255", "255.255.255.255"},
        {"::", "::"},
        {"::1", "::1"},
        {"2001:DB8:0:0:0:0:0:1", "2001:db8::1"},
        {"2001:db8:0:1:0:0:0:0", "2001:db8:0:1::"},
        {"fe80::1", "fe80::1"},
        {"::ffff:10.0.0.1", "::ffff:10.0.0.1"},
        {"64:ff9b::a00:1", "64:ff9b::a00:1"},
    };
    for (const Row& row : rows) {
        auto address = IPAddress::fromString(row.text);
        ASSERT_TRUE(address) << row.text;
        EXPECT_EQ(address->description(), row.description);
        // Printing must lose nothing: the description parses back to an equal address.
        EXPECT_EQ(IPAddress::fromString(address->description()), address);
    }
    // Near misses that looser parsers may take: a leading zero, a hex part, surrounding spaces,
    // URL brackets, a zone suffix, a ninth group and a host name.
    for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "256.0.0.1", "01.2.3.4", "1.2.3.4 ", " 1.2.3.4", "[::1]",
                            "fe80::1%eth0", "1:2:3:4:5:6:7:8:9", "::g", "localhost", "1.2.3.0x4"})
        EXPECT_FALSE(IPAddress::fromString(bad)) << bad;
    // The explicit length of 8 keeps the NUL after the seven visible characters. A parser that
    // stopped at the NUL would accept this text.
    EXPECT_FALSE(IPAddress::fromString(std::string("1.2.3.4\0", 8)));
}

TEST(IPAddress, BytesAndValues)
{
    const std::array<std::uint8_t, 4> four = {192, 0, 2, 1};
    // The first byte is the most significant: 192, 0, 2, 1 becomes 0xC0000201.
    EXPECT_EQ(IPAddress::fromBytes(four), IPAddress::v4(0xC0000201));
    std::array<std::uint8_t, 16> sixteen{};
    // Bytes 0 to 7 form the high half and 8 to 15 the low half, so the last byte alone gives a low
    // half of 1.
    sixteen[0] = 0x20, sixteen[1] = 0x01, sixteen[2] = 0x0d, sixteen[3] = 0xb8, sixteen[15] = 1;
    IPAddress v6 = IPAddress::fromBytes(sixteen);
    EXPECT_EQ(v6.kind(), IPAddress::Kind::v6);
    EXPECT_EQ(v6.v6High(), 0x20010db800000000ULL);
    EXPECT_EQ(v6.v6Low(), 1u);
    EXPECT_EQ(v6, *IPAddress::fromString("2001:db8::1"));
    // Same numeric value in the two families is not the same address.
    EXPECT_NE(IPAddress::v4(1), IPAddress::v6(0, 1));
    std::unordered_set<IPAddress> set{IPAddress::v4(1), IPAddress::v6(0, 1), IPAddress::v4(1)};
    EXPECT_EQ(set.size(), 2u);
}

TEST(IPAddress, PublicIPv4Ranges)
{
    struct Row {
        const char* text;
        bool isPublic;
    };
    const Row rows[] = {
        {"0.255.255.255", false},   {"1.0.0.0", true},          {"9.255.255.255", true},   {"10.0.0.0", false},
        {"10.255.255.255", false},  {"11.0.0.0", true},         {"100.63.255.255", true},  {"100.64.0.0", false},
        {"100.127.255.255", false}, {"100.128.0.0", true},      {"126.255.255.255", true}, {"127.0.0.1", false},
        {"128.0.0.0", true},        {"169.253.255.255", true},  {"169.254.0.1", false},    {"169.255.0.0", true},
        {"172.15.255.255", true},   {"172.16.0.0", false},      {"172.31.255.255", false}, {"172.32.0.0", true},
        {"192.0.0.1", false},       {"192.0.1.0", true},        {"192.0.2.255", false},    {"192.0.3.0", true},
        {"192.88.98.255", true},    {"192.88.99.1", false},     {"192.88.100.0", true},    {"192.167.255.255", true},
        {"192.168.0.0", false},     {"192.168.255.255", false}, {"192.169.0.0", true},     {"198.17.255.255", true},
        {"198.18.0.0", false},      {"198.19.255.255", false},  {"198.20.0.0", true},      {"198.51.99.255", true},
        {"198.51.100.7", false},    {"198.51.101.0", true},     {"203.0.112.255", true},   {"203.0.113.9", false},
        {"203.0.114.0", true},      {"223.255.255.255", true},  {"224.0.0.1", false},      {"239.255.255.255", false},
        {"240.0.0.0", false},       {"255.255.255.255", false}, {"8.8.8.8", true},         {"93.184.216.34", true},
    };
    for (const Row& row : rows)
        EXPECT_EQ(IPAddress::fromString(row.text)->isPublic(), row.isPublic) << row.text;
}

TEST(IPAddress, PublicIPv6Ranges)
{
    struct Row {
        const char* text;
        bool isPublic;
    };
    const Row rows[] = {
        // NAT64
        {"64:ff9b::a00:1", false},
        {"64:ff9b::808:808", true},
        {"64:ff9b::1:808:808", false}, // bytes 9 to 12 must be zero
        {"64:ff9b:1::808:808", false}, // 64:ff9b:1::/48 is outside 2000::/3
        // ::/64: only IPv4-mapped public addresses
        {"::", false},
        {"::1", false},
        {"::ffff:10.0.0.1", false},
        {"::ffff:8.8.8.8", true},
        {"::ffff:127.0.0.1", false},
        {"::8.8.8.8", false},
        {"::fffe:808:808", false},
        {"::1:ffff:808:808", false},
        // 6to4
        {"2002:a00:1::1", false},
        {"2002:808:808::1", true},
        {"2002:c000:201::", false},
        // global unicast and its exceptions
        {"2001:4860:4860::8888", true},
        {"2606:4700::1111", true},
        {"3ffe::1", true},
        {"3fff::1", false},
        {"3fff:fff:ffff::", false},
        {"3fff:1000::1", true},
        {"2001:db8::1", false},
        {"2001::1", false},
        {"2001:0:ffff::", false},
        {"2001:1::1", true},
        {"1fff:ffff::", false},
        {"4000::1", false},
        {"fc00::1", false},
        {"fd12:3456::1", false},
        {"fe80::1", false},
        {"ff02::1", false},
        {"100::1", false},
    };
    for (const Row& row : rows) {
        auto address = IPAddress::fromString(row.text);
        // Stops before the dereference below if a row's text does not parse.
        ASSERT_TRUE(address) << row.text;
        EXPECT_EQ(address->isPublic(), row.isPublic) << row.text;
    }
}
