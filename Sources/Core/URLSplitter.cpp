/*
 * Splits a URI reference by checking each byte once, then cutting pieces off in a fixed order:
 * fragment, query, scheme, authority, with the path as what remains. Because the byte pass comes
 * first, the later component checks need to look for misplaced delimiters alone. The splitting
 * works on views into the caller's text, and the owning form is a copy made after everything has
 * passed. Putting a reference back together runs through one pair of templates, a size count and a
 * writer, shared by the owning and the viewing form. Nothing is kept between calls.
 */
#include "Core/URLSplitter.hpp"

#include <arpa/inet.h>

#include <array>
#include <charconv>
#include <utility>

namespace core {

namespace {

// These tests compare ASCII ranges directly: std::isalpha and its kin depend on the C locale and
// are undefined for negative char values.
constexpr bool isAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
constexpr bool isHex(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr bool isUnreserved(char c)
{
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
constexpr bool isSubDelim(char c)
{
    switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
        return true;
    default:
        return false;
    }
}
constexpr bool isGenDelim(char c)
{
    switch (c) {
    case ':':
    case '/':
    case '?':
    case '#':
    case '[':
    case ']':
    case '@':
        return true;
    default:
        return false;
    }
}

// Expects a character that passed isHex; others yield a meaningless number. 'b' gives 98 - 97 + 10
// = 11.
int hexValue(char c)
{
    if (isDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

// A set of bytes as a table, made at compile time.
struct ByteSet {
    bool has[256] = {};
    // Where char is signed, bytes from 0x80 up are negative, so without the cast they would index
    // before the table.
    constexpr bool contains(char c) const { return has[static_cast<unsigned char>(c)]; }
};

constexpr ByteSet byteSet(std::string_view chars)
{
    ByteSet set;
    for (const char c : chars)
        set.has[static_cast<unsigned char>(c)] = true;
    return set;
}

constexpr ByteSet uriBytes = [] {
    ByteSet set;
    // The counter is an int because an unsigned char would wrap at 255 and the loop would not end.
    // "%" stays out of the set, so checkBytes has to deal with it before the lookup.
    for (int c = 0; c < 256; ++c) {
        const char ch = static_cast<char>(c);
        set.has[c] = isUnreserved(ch) || isSubDelim(ch) || isGenDelim(ch);
    }
    return set;
}();

// Every byte outside gen-delims, sub-delims, unreserved and "%" is refused up front, and every
// "%" must start an escape, so the component checks below only look at delimiters.
std::optional<URLSplitError> checkBytes(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // Both digits must lie inside the text: "%4" has size 2 and fails at 0 + 2 >= 2, while
            // "%41" has size 3 and goes on to the digit tests.
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))
                return URLSplitError::invalidPercentEscape;
            // Together with the loop's own step this moves three bytes on, past the whole escape.
            i += 2;
            continue;
        }
        if (!uriBytes.contains(c))
            return URLSplitError::invalidCharacter;
    }
    return std::nullopt;
}

// After the byte check, a component is valid when it holds none of the delimiters it may not hold.
bool holdsNone(std::string_view text, const ByteSet& forbidden)
{
    for (const char c : text)
        if (forbidden.contains(c))
            return false;
    return true;
}

// Each set lists the delimiters that end or break its component. Userinfo may hold ":" but a host
// may not, since there it starts the port. A second "#" is refused in a fragment, while "/" and
// "?" may stand in both query and fragment. The query set needs no "#", as the fragment is already
// cut off by then.
constexpr ByteSet notInUserinfo = byteSet("/?#[]@");
constexpr ByteSet notInHost = byteSet(":/?#[]@");
constexpr ByteSet notInFragment = byteSet("#[]");
constexpr ByteSet notInQuery = byteSet("[]");
constexpr ByteSet notInPath = byteSet("?#[]");

// The limit of three characters keeps the sum at 999 or less, so it cannot overflow. "0" and "255"
// pass; "00", "01" and "256" do not.
bool isDecOctet(std::string_view s)
{
    if (s.empty() || s.size() > 3)
        return false;
    for (char c : s)
        if (!isDigit(c))
            return false;
    if (s.size() > 1 && s[0] == '0')
        return false;
    int value = 0;
    for (char c : s)
        value = value * 10 + (c - '0');
    return value <= 255;
}

bool isIPvFuture(std::string_view s)
{
    // "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" )
    if (s.size() < 4 || (s[0] != 'v' && s[0] != 'V'))
        return false;
    // The shortest accepted form is four characters, such as "v1.a". If i is still 1 after the
    // loop, no hex digit followed the "v".
    std::size_t i = 1;
    while (i < s.size() && isHex(s[i]))
        ++i;
    if (i == 1 || i >= s.size() || s[i] != '.')
        return false;
    ++i;
    if (i >= s.size())
        return false;
    for (; i < s.size(); ++i)
        if (!isUnreserved(s[i]) && !isSubDelim(s[i]) && s[i] != ':')
            return false;
    return true;
}

bool isIPv6Address(std::string_view s)
{
    // The system's conversion reads exactly the RFC 4291 text forms that RFC 3986's IPv6address
    // describes (no zone index, no brackets).
    if (s.empty() || s.size() > 45)
        return false;
    // Keeps out a NUL byte, which would make inet_pton stop early and judge only the front of the
    // text.
    for (char c : s)
        if (!isHex(c) && c != ':' && c != '.')
            return false;
    // inet_pton needs a terminated string and a view has none. The longest form, six groups of
    // four digits plus a full dotted quad, is 6 * 5 + 15 = 45 characters, so the zeroed 46th byte
    // remains as terminator.
    std::array<char, 46> buffer{};
    std::copy(s.begin(), s.end(), buffer.begin());
    unsigned char out[16];
    return inet_pton(AF_INET6, buffer.data(), out) == 1;
}

// Expects text that passed checkBytes and was cut before any "/", "?" or "#". Fields are written
// as they are found, so after an error parts may be half filled and must be dropped, as splitViews
// does.
std::expected<void, URLSplitError> splitAuthority(std::string_view authority, URLPartViews& parts)
{
    std::string_view hostAndPort = authority;
    // The first "@" ends the userinfo. In "a@b@c" the host becomes "b@c", which is refused for its
    // "@" instead of being guessed at.
    if (auto at = authority.find('@'); at != std::string_view::npos) {
        std::string_view userinfo = authority.substr(0, at);
        if (!holdsNone(userinfo, notInUserinfo))
            return std::unexpected(URLSplitError::invalidUserinfo);
        parts.userinfo = userinfo;
        hostAndPort = authority.substr(at + 1);
    }

    std::string_view host;
    std::string_view rest;
    if (!hostAndPort.empty() && hostAndPort.front() == '[') {
        // A literal is handled apart because its own colons would be taken for the port's.
        // "[::1]:80" has its "]" at 4, giving the literal "::1", the host "[::1]" and the rest
        // ":80".
        auto close = hostAndPort.find(']');
        if (close == std::string_view::npos)
            return std::unexpected(URLSplitError::invalidHost);
        std::string_view literal = hostAndPort.substr(1, close - 1);
        if (!isIPv6Address(literal) && !isIPvFuture(literal))
            return std::unexpected(URLSplitError::invalidHost);
        host = hostAndPort.substr(0, close + 1);
        rest = hostAndPort.substr(close + 1);
        if (!rest.empty() && rest.front() != ':')
            return std::unexpected(URLSplitError::invalidHost);
        parts.hostKind = URLHostKind::ipLiteral;
    } else {
        // Without brackets the first colon starts the port, so a bare "::1" has an empty host and
        // the port text ":1", and fails as invalidPort.
        auto colon = hostAndPort.find(':');
        host = hostAndPort.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : hostAndPort.substr(colon);
        if (!holdsNone(host, notInHost))
            return std::unexpected(URLSplitError::invalidHost);
        parts.hostKind = URLSplitter::isIPv4Address(host) ? URLHostKind::ipv4 : URLHostKind::regName;
    }
    parts.host = host;

    if (!rest.empty()) {
        std::string_view port = rest.substr(1);
        // "host:" is accepted and leaves the port unset, so it reads the same as "host".
        if (port.size() > 0) {
            std::uint32_t value = 0;
            for (char c : port) {
                if (!isDigit(c))
                    return std::unexpected(URLSplitError::invalidPort);
                value = value * 10 + static_cast<std::uint32_t>(c - '0');
                // Tested after each digit, so value peaks at 65535 * 10 + 9 and cannot wrap
                // however long the text is. Leading zeros pass: "00080" gives 80.
                if (value > 65535)
                    return std::unexpected(URLSplitError::invalidPort);
            }
            parts.port = static_cast<std::uint16_t>(value);
        }
    }
    return {};
}

} // namespace

std::string_view description(URLSplitError error)
{
    switch (error) {
    case URLSplitError::invalidCharacter:
        return "invalid character";
    case URLSplitError::invalidPercentEscape:
        return "invalid percent escape";
    case URLSplitError::invalidScheme:
        return "invalid scheme";
    case URLSplitError::invalidUserinfo:
        return "invalid userinfo";
    case URLSplitError::invalidHost:
        return "invalid host";
    case URLSplitError::invalidPort:
        return "invalid port";
    case URLSplitError::invalidPath:
        return "invalid path";
    case URLSplitError::invalidQuery:
        return "invalid query";
    case URLSplitError::invalidFragment:
        return "invalid fragment";
    }
    // Reached only for a value outside the enumerators; a new enumerator needs its own case above
    // or it ends up here.
    return "invalid URL";
}

std::optional<std::string> URLParts::user() const
{
    if (!userinfo)
        return std::nullopt;
    // Without a colon find gives npos and substr takes the whole userinfo. "u:p:q" has user "u"
    // and password "p:q".
    return userinfo->substr(0, userinfo->find(':'));
}

std::optional<std::string> URLParts::password() const
{
    if (!userinfo)
        return std::nullopt;
    auto colon = userinfo->find(':');
    // "u" has no password, while "u:" has an empty one.
    if (colon == std::string::npos)
        return std::nullopt;
    return userinfo->substr(colon + 1);
}

std::vector<URLQueryItem> URLParts::queryItems() const
{
    std::vector<URLQueryItem> items;
    if (!query)
        return items;
    std::string_view rest = *query;
    // Pieces are cut before they are decoded, so an escaped "%26" stays inside its value. The body
    // runs at least once, and "a=1&b&c=" gives a with "1", b with no value and c with an empty
    // one.
    while (true) {
        auto amp = rest.find('&');
        std::string_view piece = rest.substr(0, amp);
        URLQueryItem item;
        auto eq = piece.find('=');
        // A failed decode becomes an empty string. That can happen only for a query set by hand,
        // since splitViews has checked the escapes. A "+" stays a plus sign.
        item.name = URLSplitter::percentDecode(piece.substr(0, eq)).value_or(std::string());
        if (eq != std::string_view::npos)
            item.value = URLSplitter::percentDecode(piece.substr(eq + 1)).value_or(std::string());
        items.push_back(std::move(item));
        if (amp == std::string_view::npos)
            break;
        rest = rest.substr(amp + 1);
    }
    return items;
}

namespace {

// The two overloads let the templates below read std::string and std::string_view fields alike.
std::string_view viewOf(const std::string& text)
{
    return text;
}
std::string_view viewOf(std::string_view text)
{
    return text;
}

// The digits of a port, in buffer; their count.
std::size_t portDigits(std::uint16_t port, char (&buffer)[8])
{
    // A port has at most five digits, so the buffer cannot run out and the error result of
    // to_chars needs no check. No terminator is written.
    return static_cast<std::size_t>(std::to_chars(buffer, buffer + sizeof buffer, port).ptr - buffer);
}

template <typename Parts>
std::size_t joinedSize(const Parts& parts)
{
    std::size_t size = parts.path.size();
    if (parts.scheme)
        size += viewOf(*parts.scheme).size() + 1;
    if (parts.host) {
        size += 2 + viewOf(*parts.host).size();
        if (parts.userinfo)
            size += viewOf(*parts.userinfo).size() + 1;
        if (parts.port) {
            char digits[8];
            size += 1 + portDigits(*parts.port, digits);
        }
    }
    if (parts.query)
        size += 1 + viewOf(*parts.query).size();
    if (parts.fragment)
        size += 1 + viewOf(*parts.fragment).size();
    return size;
}

// RFC 3986 section 5.3, for owned parts and for views alike; sized first, so built in one allocation.
template <typename Parts>
std::string joined(const Parts& parts)
{
    std::string out;
    out.reserve(joinedSize(parts));
    if (parts.scheme) {
        out += viewOf(*parts.scheme);
        out += ':';
    }
    if (parts.host) {
        out += "//";
        if (parts.userinfo) {
            out += viewOf(*parts.userinfo);
            out += '@';
        }
        out += viewOf(*parts.host);
        if (parts.port) {
            char digits[8];
            out += ':';
            out.append(digits, portDigits(*parts.port, digits));
        }
    }
    out += viewOf(parts.path);
    if (parts.query) {
        out += '?';
        out += viewOf(*parts.query);
    }
    if (parts.fragment) {
        out += '#';
        out += viewOf(*parts.fragment);
    }
    return out;
}

// Keeps absent and empty apart, as the two are written back differently.
std::optional<std::string> owned(const std::optional<std::string_view>& view)
{
    return view ? std::optional<std::string>(std::in_place, *view) : std::nullopt;
}

} // namespace

std::string URLParts::text() const
{
    return joined(*this);
}

std::string URLPartViews::text() const
{
    return joined(*this);
}

std::size_t URLPartViews::textSize() const
{
    return joinedSize(*this);
}

// Copies each component, so the result may outlive the text that was split.
URLParts URLPartViews::parts() const
{
    URLParts out;
    out.scheme = owned(scheme);
    out.userinfo = owned(userinfo);
    out.host = owned(host);
    out.hostKind = hostKind;
    out.port = port;
    out.path = std::string(path);
    out.query = owned(query);
    out.fragment = owned(fragment);
    return out;
}

namespace URLSplitter {

bool isValidScheme(std::string_view scheme)
{
    if (scheme.empty() || !isAlpha(scheme.front()))
        return false;
    for (char c : scheme)
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.')
            return false;
    return true;
}

bool isIPv4Address(std::string_view text)
{
    int octets = 0;
    while (true) {
        auto dot = text.find('.');
        if (!isDecOctet(text.substr(0, dot)))
            return false;
        ++octets;
        if (dot == std::string_view::npos)
            break;
        // A dot after the fourth octet is refused at once, which also bounds the loop. "1.2.3."
        // fails earlier, on its empty last octet.
        if (octets == 4)
            return false;
        text = text.substr(dot + 1);
    }
    return octets == 4;
}

std::expected<URLParts, URLSplitError> split(std::string_view text)
{
    auto views = splitViews(text);
    if (!views)
        return std::unexpected(views.error());
    return views->parts();
}

std::expected<URLPartViews, URLSplitError> splitViews(std::string_view text)
{
    // Must come first: the checks below would let a space or a broken escape through.
    if (auto error = checkBytes(text))
        return std::unexpected(*error);

    URLPartViews parts;
    std::string_view rest = text;
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        std::string_view fragment = rest.substr(hash + 1);
        if (!holdsNone(fragment, notInFragment))
            return std::unexpected(URLSplitError::invalidFragment);
        parts.fragment = fragment;
        rest = rest.substr(0, hash);
    }
    if (auto mark = rest.find('?'); mark != std::string_view::npos) {
        std::string_view query = rest.substr(mark + 1);
        if (!holdsNone(query, notInQuery))
            return std::unexpected(URLSplitError::invalidQuery);
        parts.query = query;
        rest = rest.substr(0, mark);
    }
    if (auto colon = rest.find(':'); colon != std::string_view::npos) {
        auto slash = rest.find('/');
        // A colon after a slash belongs to the path, so "a/b:c" is a relative path, while "1a:b"
        // is refused for its scheme.
        if (slash == std::string_view::npos || colon < slash) {
            // A ":" in the first segment only ever ends a scheme.
            std::string_view scheme = rest.substr(0, colon);
            if (!isValidScheme(scheme))
                return std::unexpected(URLSplitError::invalidScheme);
            parts.scheme = scheme;
            rest = rest.substr(colon + 1);
        }
    }
    if (rest.starts_with("//")) {
        std::string_view afterSlashes = rest.substr(2);
        // The path keeps its leading slash. "///x" gives an empty authority, so the host is
        // present but empty and the path is "/x".
        auto end = afterSlashes.find('/');
        if (auto ok = splitAuthority(afterSlashes.substr(0, end), parts); !ok)
            return std::unexpected(ok.error());
        rest = end == std::string_view::npos ? std::string_view() : afterSlashes.substr(end);
    }
    if (!holdsNone(rest, notInPath))
        return std::unexpected(URLSplitError::invalidPath);
    parts.path = rest;
    return parts;
}

std::optional<std::string> percentDecode(std::string_view text)
{
    std::string out;
    // Decoding cannot lengthen the text, so this is enough room.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))
            return std::nullopt;
        // "%2F" gives 2 * 16 + 15 = 47, a slash. The output is not scanned again, so "%2541"
        // becomes "%41".
        out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
        i += 2;
    }
    return out;
}

std::string percentEncode(std::string_view bytes, std::string_view keep)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        // NUL is escaped even if keep holds it. "%" is escaped unless kept, so text that is
        // already encoded gets encoded twice: "%20" becomes "%2520".
        if (isUnreserved(c) || (c != '\0' && keep.find(c) != std::string_view::npos)) {
            out += c;
            continue;
        }
        // Unsigned, so that the shift yields 0 to 15; a negative char would index outside digits.
        // Byte 0xE9 becomes "%E9".
        auto byte = static_cast<unsigned char>(c);
        out += '%';
        out += digits[byte >> 4];
        out += digits[byte & 0xF];
    }
    return out;
}

} // namespace URLSplitter

} // namespace core
