/*
 * Pins down which stream URLs and host names the radio policy accepts and the one normal form it
 * gives them. Each table row pairs an input with either its normal text or "! " and the refusal,
 * so both outcomes go through the same comparison. The URL rows run through three entry points
 * that must agree, while the host rows call validateHost alone. Since many inputs break more than
 * one rule, the rows also fix which fault is reported first. Two further tests hold the length
 * limit and that normalising a normal URL changes nothing.
 */
#include "Catalog/RadioURL.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace catalog;

namespace {

template <typename T>
std::string showResult(const std::expected<T, CanonicalError>& result)
{
    if (!result)
        return "! " + result.error().description();
    // Chosen at compile time, because text() exists on URLParts but not on a plain string, and
    // this template serves both kinds of result.
    if constexpr (std::is_same_v<T, core::URLParts>)
        return result->text();
    else
        return *result;
}

} // namespace

TEST(RadioURLPolicy, ValidatesAndNormalisesStreamURLs)
{
    struct Row {
        std::string text;
        // The normal form has scheme and host in lower case, no final dot on the host, no
        // fragment, no leading zeros in the port (08000 becomes 8000) and "/" for an empty path.
        // Letter case and percent escapes in path and query stay as written, and so does a bare
        // "?" at the end.
        std::string expected;
    };
    // A default port is dropped just for its own scheme: 443 goes from https but stays on http,
    // and 80 the other way round. Besides 80 and 443 a port must be from 1024 to 65535; 1023 is
    // "not allowed", while 65536 is no port at all and makes the URL malformed. Playlist endings
    // are matched in any letter case, on the last path segment with a trailing slash ignored:
    // /list.PLS/ is refused, but /a.pls/live and ?file=a.pls pass. The ending .m3u8 is accepted.
    const Row rows[] = {
        {"  https://stream.example.net/live \n", "https://stream.example.net/live"},
        {"https://stream.example.net/li ve", "! malformed URL"},
        {"https://stream.example.net/li\tve", "! malformed URL"},
        {"https://stream.example.net\\live", "! malformed URL"},
        {"https://stream.example.net/\x01", "! malformed URL"},
        {"https://stream.example.net/\xc2\xa0x", "! malformed URL"},
        {"", "! malformed URL"},
        {"stream.example.net/live", "! malformed URL"},
        {"//stream.example.net/live", "! malformed URL"},
        {"HTTPS://stream.example.net/live", "https://stream.example.net/live"},
        {"Http://stream.example.net/live", "http://stream.example.net/live"},
        {"ftp://stream.example.net/live", "! unsupported scheme 'ftp'"},
        {"FTP://stream.example.net/live", "! unsupported scheme 'ftp'"},
        {"ftp://user@stream.example.net/live", "! unsupported scheme 'ftp'"},
        {"https://user@stream.example.net/live", "! URL contains userinfo"},
        {"https://:secret@stream.example.net/live", "! URL contains userinfo"},
        {"https://@stream.example.net/live", "! URL contains userinfo"},
        {"https://a@b@stream.example.net/live", "! malformed URL"},        // "@" may not stand in a host
        {"http:/x//a@stream.example.net/live", "! URL contains userinfo"}, // the raw authority is looked at too
        {"https://stream.example.net:8000/live", "https://stream.example.net:8000/live"},
        {"https://stream.example.net:80/live", "https://stream.example.net:80/live"},
        {"https://stream.example.net:443/live", "https://stream.example.net/live"},
        {"http://stream.example.net:80/live", "http://stream.example.net/live"},
        {"http://stream.example.net:443/live", "http://stream.example.net:443/live"},
        {"http://stream.example.net:65535/", "http://stream.example.net:65535/"},
        {"http://stream.example.net:1024/", "http://stream.example.net:1024/"},
        {"http://stream.example.net:08000/", "http://stream.example.net:8000/"},
        {"http://stream.example.net:/", "http://stream.example.net/"},
        {"https://stream.example.net:22/live", "! port 22 not allowed"},
        {"https://stream.example.net:1023/live", "! port 1023 not allowed"},
        {"https://stream.example.net:0/live", "! port 0 not allowed"},
        {"https://stream.example.net:65536/live", "! malformed URL"},
        {"https://stream.example.net:8x/live", "! malformed URL"},
        {"https://stream.example.net/list.PLS", "! playlist file, not a direct stream"},
        {"https://stream.example.net/list.PLS/", "! playlist file, not a direct stream"},
        {"https://stream.example.net/a.m3u", "! playlist file, not a direct stream"},
        {"https://stream.example.net/a.xspf", "! playlist file, not a direct stream"},
        {"https://stream.example.net/a.qtl", "! playlist file, not a direct stream"},
        {"https://stream.example.net/live.m3u8", "https://stream.example.net/live.m3u8"},
        {"https://stream.example.net/pls", "https://stream.example.net/pls"},
        {"https://stream.example.net/a.pls/live", "https://stream.example.net/a.pls/live"},
        {"https://stream.example.net/listen?file=a.pls", "https://stream.example.net/listen?file=a.pls"},
        {"https://stream.example.net", "https://stream.example.net/"},
        {"https://stream.example.net?x", "https://stream.example.net/?x"},
        {"https://stream.example.net/live?", "https://stream.example.net/live?"},
        {"https://stream.example.net/live#frag", "https://stream.example.net/live"},
        {"https://stream.example.net/Live%20Now?A=B&c", "https://stream.example.net/Live%20Now?A=B&c"},
        {"https://STREAM.Example.NET./live", "https://stream.example.net/live"},
        {"https://stream.example.net:8000", "https://stream.example.net:8000/"},
        {"https://LOCALHOST./live", "! forbidden host 'localhost'"},
        {"https://localhost:8000/live", "! forbidden host 'localhost'"},
        {"https://printer.local/live", "! forbidden host 'printer.local'"},
        {"https://nas.home.arpa/live", "! forbidden host 'nas.home.arpa'"},
        {"https://lan/live", "! single-label host"},
        {"https://[::1]/live", "! IP-literal host"},
        {"https://127.0.0.1/live", "! IP-literal host"},
        {"https://stream.example.net:/", "https://stream.example.net/"},
        {"https://", "! malformed URL"},
        {"https:live", "! malformed URL"},
        {"https://stream.example.net/a b", "! malformed URL"},
        {"https://stream.example.net/%zz", "! malformed URL"},
        {"https://stream.example.net/[x]", "! malformed URL"},
        {"https://str%61am.example.net/live", "! invalid host name"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(showResult(RadioURLPolicy::validate(row.text)), row.expected) << row.text;
        // The normal text alone, and taken from a string of its own, are the same answer.
        EXPECT_EQ(showResult(RadioURLPolicy::normalText(row.text)), row.expected) << row.text;
        // takeNormalText is given a string it may change, so it gets a copy and the row keeps its
        // text for the failure message.
        std::string owned(row.text);
        EXPECT_EQ(showResult(RadioURLPolicy::takeNormalText(owned)), row.expected) << row.text;
    }
}

TEST(RadioURLPolicy, LengthLimit)
{
    std::string base = "https://stream.example.net/";
    // The base has 27 bytes, so 2021 letters bring the URL to exactly 2048, the longest accepted.
    // The next line adds one more and is refused.
    std::string exact = base + std::string(2048 - base.size(), 'a');
    EXPECT_EQ(showResult(RadioURLPolicy::validate(exact)), exact);
    EXPECT_EQ(showResult(RadioURLPolicy::validate(exact + "a")), "! malformed URL");
}

TEST(RadioURLPolicy, ValidatesHosts)
{
    // A label may have 63 characters. The pair of 63 and 64 tests both sides of that limit.
    const std::string label63(63, 'a');
    const std::string label64(64, 'a');
    std::string long253;
    // Each round adds 64 bytes, a label and its dot. The loop stops at 192, since 192 + 64 = 256
    // would pass 253.
    while (long253.size() + 64 <= 253)
        long253 += label63 + ".";
    // The rest is 253 - 192 - 4 = 57 letters and then ".net", which gives exactly 253, the longest
    // host accepted.
    long253 += std::string(253 - long253.size() - 4, 'b') + ".net";
    // Guards the arithmetic above. With another length, the rows that use long253 would no longer
    // test the limit.
    ASSERT_EQ(long253.size(), 253u);

    // Each letter takes two bytes in UTF-8, so this is 200 characters in 400 bytes. With
    // ".localhost" it has 210 characters, under the limit of 253, though its bytes are far over
    // it.
    std::string umlauts;
    for (int i = 0; i < 200; ++i)
        umlauts += "\xc3\xa4";

    struct Row {
        // The order of the rules shows in the error. Reserved names come before the single-label
        // rule, so "localhost" is forbidden and not single-label. Both come before the check of
        // the letters, which is why the umlaut name alone is reported as single-label and with
        // ".net" as invalid.
        std::string host;
        // Reserved endings match whole labels from the right: "a.localhost" and "nas.home.arpa"
        // are refused, while "notlocal.net" and "local.net" pass. "lan" alone counts as a single
        // label, but "printer.lan" is forbidden.
        std::string expected;
    };
    const Row rows[] = {
        // lengths count characters, so 400 bytes of 200 letters pass the length rule
        {umlauts + ".localhost", "! forbidden host '" + umlauts + ".localhost'"},
        {umlauts + ".net", "! invalid host name"},
        {umlauts, "! single-label host"},
        {umlauts + umlauts + ".net", "! invalid host name"},
        {"Stream.Example.NET", "stream.example.net"},
        {"stream.example.net.", "stream.example.net"},
        {"radio-1.xn--p1ai", "radio-1.xn--p1ai"},
        {"a.io", "a.io"},
        {"localhost", "! forbidden host 'localhost'"},
        {"LocalHost.", "! forbidden host 'localhost'"},
        {"a.localhost", "! forbidden host 'a.localhost'"},
        {"printer.local", "! forbidden host 'printer.local'"},
        {"x.internal", "! forbidden host 'x.internal'"},
        {"box.localdomain", "! forbidden host 'box.localdomain'"},
        {"home.arpa", "! forbidden host 'home.arpa'"},
        {"nas.home.arpa", "! forbidden host 'nas.home.arpa'"},
        {"1.0.0.127.in-addr.arpa", "! forbidden host '1.0.0.127.in-addr.arpa'"},
        {"printer.lan", "! forbidden host 'printer.lan'"},
        {"radio.test", "! forbidden host 'radio.test'"},
        {"radio.invalid", "! forbidden host 'radio.invalid'"},
        {"radio.example", "! forbidden host 'radio.example'"},
        {"abc.onion", "! forbidden host 'abc.onion'"},
        {"wiki.intranet", "! forbidden host 'wiki.intranet'"},
        {"mail.corp", "! forbidden host 'mail.corp'"},
        {"media.home", "! forbidden host 'media.home'"},
        {"lan", "! single-label host"},
        {"radio", "! single-label host"},
        {"notlocal.net", "notlocal.net"},
        {"local.net", "local.net"},
        {"under_score.net", "! invalid host name"},
        {label64 + ".net", "! invalid host name"},
        {label63 + ".net", label63 + ".net"},
        {"a..net", "! invalid host name"},
        {".a.net", "! invalid host name"},
        {"-a.net", "! invalid host name"},
        {"a-.net", "! invalid host name"},
        {"a.net..", "! invalid host name"},
        {"str%61am.net", "! invalid host name"},
        {long253, long253},
        {long253 + "x", "! invalid host name"},
        {"", "! invalid host name"},
        {".", "! invalid host name"},
        {"10.0.0.1", "! IP-literal host"},
        {"[::1]", "! IP-literal host"},
        {"::1", "! IP-literal host"},
        {"host:80", "! IP-literal host"},
        {"1.2.3.999", "! IP-literal host"},
        {"radio.123", "! IP-literal host"},
        {"radio.x", "! IP-literal host"},
        {"radio.xn--", "! invalid host name"},
        {"radio.xn--a", "radio.xn--a"},
        {"radio.n3t", "! IP-literal host"},
        {"radio." + std::string(63, 'z'), "radio." + std::string(63, 'z')},
    };
    for (const Row& row : rows)
        EXPECT_EQ(showResult(RadioURLPolicy::validateHost(row.host)), row.expected) << row.host;
}

TEST(RadioURLPolicy, NormalisedURLIsAFixedPoint)
{
    // The three URLs cover the parts that normalising changes or must leave alone: a default port
    // with a fragment, a missing path, and an escaped slash with an empty query.
    for (const char* text :
         {"HTTP://A.Example.net:443/x.mp3?q#f", "https://a.example.net", "http://a.example.net:8000/a%2Fb?"}) {
        auto first = RadioURLPolicy::validate(text);
        ASSERT_TRUE(first) << text;
        // Feeds the result back in. If the second pass changed something, two texts for the same
        // stream could compare as different.
        auto second = RadioURLPolicy::validate(first->text());
        ASSERT_TRUE(second);
        EXPECT_EQ(first->text(), second->text());
    }
}
