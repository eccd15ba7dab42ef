// Strict RFC 3986 splitting of URI references into their components.
//
// core::URLSplitter::split(text) takes a URI reference (absolute or relative) and returns its
// components exactly as written, still percent-encoded, or an error. Nothing is repaired: a text
// with a character outside RFC 3986 (space, backslash, any non-ASCII byte, a control), a "%" not
// followed by two hex digits, a bad scheme, a bad host or a port above 65535 is refused. Use it
// wherever what is refused matters; QUrl stays fine for URLs we build ourselves.
//
//   auto parts = core::URLSplitter::split("https://User@Example.org:8000/a%20b?q=1#f");
//   parts->scheme == "https", parts->userinfo == "User", parts->host == "Example.org",
//   parts->port == 8000, parts->path == "/a%20b", parts->query == "q=1", parts->fragment == "f"
//
// Hosts keep their case and, for IP literals, their brackets ("[::1]"). The percent helpers below
// decode and encode component text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

enum class URLHostKind {
    regName,   // a registered name (may be empty, may hold percent escapes)
    ipv4,      // a dotted quad in RFC 3986's dec-octet form
    ipLiteral, // "[" IPv6address or IPvFuture "]"
};

// One item of a query split at "&" and then at the first "="; name and value percent-decoded.
// An item without "=" has no value; "a=" has an empty one.
struct URLQueryItem {
    std::string name;
    std::optional<std::string> value;
    bool operator==(const URLQueryItem&) const = default;
};

struct URLParts {
    std::optional<std::string> scheme;   // as written, without ":"
    std::optional<std::string> userinfo; // present when the authority held "@" (may be empty)
    std::optional<std::string> host;     // present exactly when there is an authority ("//")
    URLHostKind hostKind = URLHostKind::regName;
    std::optional<std::uint16_t> port;   // absent when not written or written empty ("host:")
    std::string path;                    // as written; starts with "/" or is empty when there is a host
    std::optional<std::string> query;    // without "?"; present but empty for a bare "?"
    std::optional<std::string> fragment; // without "#"

    bool hasAuthority() const { return host.has_value(); }

    // The userinfo split at its first ":" (still percent-encoded).
    std::optional<std::string> user() const;
    std::optional<std::string> password() const;

    // The query split into items (none without a query; one empty item for "?").
    std::vector<URLQueryItem> queryItems() const;

    // The reference put back together (RFC 3986 section 5.3). A port written with leading zeros
    // comes back without them and an empty port is left out; everything else is kept as written.
    std::string text() const;

    bool operator==(const URLParts&) const = default;
};

// The same components as views into the text that was split: for checks that only look at them,
// with no string made. Valid only while that text lives.
struct URLPartViews {
    std::optional<std::string_view> scheme;
    std::optional<std::string_view> userinfo;
    std::optional<std::string_view> host;
    URLHostKind hostKind = URLHostKind::regName;
    std::optional<std::uint16_t> port;
    std::string_view path;
    std::optional<std::string_view> query;
    std::optional<std::string_view> fragment;

    URLParts parts() const;
    // As URLParts::text(), in one allocation.
    std::string text() const;
    // text().size(), with nothing made.
    std::size_t textSize() const;
};

enum class URLSplitError {
    invalidCharacter,     // a byte that may not stand anywhere in a URI reference
    invalidPercentEscape, // "%" not followed by two hex digits
    invalidScheme,        // ":" in the first segment of a reference without a valid scheme
    invalidUserinfo,
    invalidHost,
    invalidPort, // not digits, or above 65535
    invalidPath, // a character not allowed in the path, or "//" with no authority
    invalidQuery,
    invalidFragment,
};

std::string_view description(URLSplitError error);

namespace URLSplitter {

std::expected<URLParts, URLSplitError> split(std::string_view text);
// split(text), as views into text.
std::expected<URLPartViews, URLSplitError> splitViews(std::string_view text);

// Decodes every "%XX"; fails when a "%" is not followed by two hex digits. The result holds raw
// bytes and need not be UTF-8.
std::optional<std::string> percentDecode(std::string_view text);

// Encodes every byte except the RFC 3986 unreserved characters and those in `keep`, as "%XX" with
// upper-case hex digits.
std::string percentEncode(std::string_view bytes, std::string_view keep = {});

// RFC 3986 scheme syntax: a letter, then letters, digits, "+", "-" or ".".
bool isValidScheme(std::string_view scheme);

// RFC 3986 IPv4address: four dec-octets without leading zeros.
bool isIPv4Address(std::string_view text);

} // namespace URLSplitter

} // namespace core
