/*
 * Pins down how a URL is split, put back together and percent-coded. Many checks go through
 * show(), which flattens the outcome of split() into one line, so that a table row can state
 * either the components or the error as a string. Splitting keeps escapes and letter case as
 * written and repairs nothing; escapes are undone only by queryItems() and percentDecode().
 * Writing a URL back gives the same text, except that the port is rewritten from its number.
 */
#include "Core/URLSplitter.hpp"

#include <gtest/gtest.h>

#include <string>

using core::URLHostKind;
using core::URLParts;
using core::URLSplitError;
namespace S = core::URLSplitter;

namespace {

// "scheme|userinfo|host|port|path|query|fragment" with "-" for absent parts, or "! <error>".
std::string show(std::string_view text)
{
    auto parts = S::split(text);
    if (!parts)
        return "! " + std::string(core::description(parts.error()));
    auto opt = [](const std::optional<std::string>& value) { return value ? *value : std::string("-"); };
    return opt(parts->scheme) + "|" + opt(parts->userinfo) + "|" + opt(parts->host) + "|"
           + (parts->port ? std::to_string(*parts->port) : "-") + "|" + parts->path + "|" + opt(parts->query) + "|"
           + opt(parts->fragment);
}

} // namespace

TEST(URLSplitter, SplitsComponentsAsWritten)
{
    struct Row {
        const char* text;
        const char* expected;
    };
    // The refusals show which error wins. A space, a backslash or a non-ASCII byte is an invalid
    // character wherever it stands, while brackets are legal in a URL and so are blamed on the
    // part that holds them: userinfo, path or query. Port 65536 is one more than 16 bits hold, and
    // the twenty-digit port exceeds even 64 bits, so it must be refused and not wrap round to a
    // small number.
    const Row rows[] = {
        {"https://User:Pw@Example.org:8000/a%20b/c?q=1&r#frag", "https|User:Pw|Example.org|8000|/a%20b/c|q=1&r|frag"},
        {"http://example.org", "http|-|example.org|-||-|-"},
        {"http://example.org:/x", "http|-|example.org|-|/x|-|-"},
        {"http://example.org:0080", "http|-|example.org|80||-|-"},
        {"http://@example.org/", "http||example.org|-|/|-|-"},
        {"http://[::1]:8080/x", "http|-|[::1]|8080|/x|-|-"},
        {"http://[v1.fe:80]/", "http|-|[v1.fe:80]|-|/|-|-"},
        {"http://[2001:db8::1.2.3.4]/", "http|-|[2001:db8::1.2.3.4]|-|/|-|-"},
        {"file:///etc/hosts", "file|-||-|/etc/hosts|-|-"},
        {"mailto:someone@example.org", "mailto|-|-|-|someone@example.org|-|-"},
        {"urn:isbn:0451450523", "urn|-|-|-|isbn:0451450523|-|-"},
        {"//example.org/x", "-|-|example.org|-|/x|-|-"},
        {"a/b:c", "-|-|-|-|a/b:c|-|-"},
        {"", "-|-|-|-||-|-"},
        {"?", "-|-|-|-|||-"},
        {"#", "-|-|-|-||-|"},
        {"x://h/p?q?r/s#f?/", "x|-|h|-|/p|q?r/s|f?/"},
        {"HTTP://h/!$&'()*+,;=:@", "HTTP|-|h|-|/!$&'()*+,;=:@|-|-"},
        {"http://h.example/~a-b_c.d", "http|-|h.example|-|/~a-b_c.d|-|-"},
        {"http://a!$&'()*+,;=b/", "http|-|a!$&'()*+,;=b|-|/|-|-"},
        {"http://%41b/", "http|-|%41b|-|/|-|-"},
        // refusals: nothing is repaired
        {"http://exa mple.org/", "! invalid character"},
        {"http://example.org/a b", "! invalid character"},
        {"http://example.org/a\\b", "! invalid character"},
        {"http://example.org/\xc3\xa4", "! invalid character"},
        {"http://example.org/\x7f", "! invalid character"},
        {"http://example.org/\"", "! invalid character"},
        {"http://example.org/<>", "! invalid character"},
        {"http://example.org/{}|^`", "! invalid character"},
        {"http://example.org/%", "! invalid percent escape"},
        {"http://example.org/%4", "! invalid percent escape"},
        {"http://example.org/%zz", "! invalid percent escape"},
        {"1http://example.org/", "! invalid scheme"},
        {":x", "! invalid scheme"},
        {"ht_tp://example.org/", "! invalid scheme"},
        {"http://a@b@example.org/", "! invalid host"},
        {"http://[::1/", "! invalid host"},
        {"http://[::1]x/", "! invalid host"},
        {"http://[fe80::1%25eth0]/", "! invalid host"},
        {"http://[1.2.3.4]/", "! invalid host"},
        {"http://[v1.]/", "! invalid host"},
        {"http://a]b/", "! invalid host"},
        {"http://[::1]:80:80/", "! invalid port"},
        {"http://example.org:80:80/", "! invalid port"},
        {"http://example.org:65536/", "! invalid port"},
        {"http://example.org:99999999999999999999/", "! invalid port"},
        {"http://example.org:8a/", "! invalid port"},
        {"http://example.org:-1/", "! invalid port"},
        {"http://[a]@example.org/", "! invalid userinfo"},
        {"http://example.org/[x]", "! invalid path"},
        {"http://example.org/?[x]", "! invalid query"},
        {"http://example.org/#a#b", "! invalid fragment"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(show(row.text), row.expected) << row.text;
}

TEST(URLSplitter, HostKinds)
{
    struct Row {
        const char* text;
        URLHostKind kind;
    };
    // A dotted number that is not strictly IPv4 is no error but a registered name: 256 is too
    // large for an octet, 01 has a leading zero, and three or five parts are the wrong count.
    const Row rows[] = {
        {"http://1.2.3.4/", URLHostKind::ipv4},      {"http://255.255.255.255/", URLHostKind::ipv4},
        {"http://256.1.1.1/", URLHostKind::regName}, {"http://01.2.3.4/", URLHostKind::regName},
        {"http://1.2.3/", URLHostKind::regName},     {"http://1.2.3.4.5/", URLHostKind::regName},
        {"http://[::]/", URLHostKind::ipLiteral},    {"http://example.org/", URLHostKind::regName},
    };
    // The result is read without a check, so a row added here must be a URL that splits.
    for (const Row& row : rows)
        EXPECT_EQ(S::split(row.text)->hostKind, row.kind) << row.text;
}

TEST(URLSplitter, UserinfoQueryItemsAndRecomposition)
{
    // Names and values of query items are decoded (%74 becomes "t"), while the password keeps its
    // %3A. "b" has no value, "c=" has an empty one, and the repeated "a" is kept in its place.
    auto parts = *S::split("https://me:s%3Acret@h/p?a=1&b&c=&%74=x%20y&=z&a=2#f");
    EXPECT_EQ(parts.user(), "me");
    EXPECT_EQ(parts.password(), "s%3Acret");
    EXPECT_EQ(S::split("http://me@h/")->password(), std::nullopt);
    EXPECT_EQ(S::split("http://h/")->user(), std::nullopt);
    EXPECT_EQ(parts.queryItems(),
              (std::vector<core::URLQueryItem>{
                  {"a", "1"}, {"b", std::nullopt}, {"c", ""}, {"t", "x y"}, {"", "z"}, {"a", "2"}}));
    EXPECT_TRUE(S::split("http://h/")->queryItems().empty());
    // A query that is present but empty still yields one item with an empty name, whereas no query
    // at all yields none.
    EXPECT_EQ(S::split("http://h/?")->queryItems(), (std::vector<core::URLQueryItem>{{"", std::nullopt}}));

    for (const char* text : {"https://me:pw@h:8000/p?q#f", "mailto:a@b", "//h", "x:/a/b", "http://[::1]/?", "a?b#"})
        EXPECT_EQ(S::split(text)->text(), text);
    // The port is stored as a number, so 0080 comes back as 80; an empty port disappears together
    // with its colon.
    EXPECT_EQ(S::split("http://h:0080")->text(), "http://h:80");
    EXPECT_EQ(S::split("http://h:/x")->text(), "http://h/x");
}

TEST(URLSplitter, PercentHelpers)
{
    EXPECT_EQ(S::percentDecode("a%20b%2f%2F"), "a b//");
    EXPECT_EQ(S::percentDecode("%00"), std::string(1, '\0'));
    // Three broken escapes: no digits at all, a first digit that is not hex, and an end after one
    // digit. The whole decode fails instead of passing the percent sign through.
    EXPECT_EQ(S::percentDecode("%"), std::nullopt);
    EXPECT_EQ(S::percentDecode("%g0"), std::nullopt);
    EXPECT_EQ(S::percentDecode("ab%2"), std::nullopt);
    // Encoding works byte by byte with upper-case digits, so the two bytes of "ä" give two
    // escapes. The slash is escaped unless the second argument lists it as a character to keep.
    EXPECT_EQ(S::percentEncode("a b/c\xc3\xa4~"), "a%20b%2Fc%C3%A4~");
    EXPECT_EQ(S::percentEncode("a b/c", "/"), "a%20b/c");
    // The length 3 is needed because the literal starts with a NUL, at which a plain C string
    // would end.
    EXPECT_EQ(S::percentDecode(S::percentEncode(std::string("\0\xff%", 3))), std::string("\0\xff%", 3));
    EXPECT_TRUE(S::isValidScheme("svn+ssh"));
    EXPECT_FALSE(S::isValidScheme("+ssh"));
    EXPECT_FALSE(S::isValidScheme(""));
}
