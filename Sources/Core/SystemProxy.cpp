/*
 * Finds the HTTP proxy to use, from a settings record or from the usual proxy environment
 * variables. settings() translates the variables into the same keys that resolve() reads, so both
 * sources go through one set of checks, and current() chains the two. resolve() ends with a proxy
 * URL built by proxyURL(), a plain direct connection, or a direct one that carries the reason why
 * a configured proxy was not used.
 */
#include "Core/SystemProxy.hpp"
#include "Core/ASCII.hpp"

#include "Core/Numbers.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include <arpa/inet.h>

#include "Core/Graphemes.hpp"

namespace core {

std::string ProxyResolution::description() const
{
    if (url)
        return std::string(toString(origin)) + " proxy " + *url;
    if (unsupported)
        return "direct (" + *unsupported + ")";
    return "direct";
}

std::string_view toString(ProxyResolution::Origin origin)
{
    switch (origin) {
    case ProxyResolution::Origin::none:
        return "none";
    case ProxyResolution::Origin::system:
        return "system";
    case ProxyResolution::Origin::override:
        return "override";
    }
    return "none";
}

std::optional<ProxyResolution::Origin> proxyOriginFromString(std::string_view text)
{
    if (text == "none")
        return ProxyResolution::Origin::none;
    if (text == "system")
        return ProxyResolution::Origin::system;
    if (text == "override")
        return ProxyResolution::Origin::override;
    return std::nullopt;
}

namespace {

// Optional "+" or "-", then digits only.

// A setting read as an integer: numbers (fractions cut off, booleans as 0 or 1) and decimal texts.
std::optional<std::int64_t> number(const nlohmann::json* value)
{
    if (!value)
        return std::nullopt;
    if (value->is_boolean())
        return value->get<bool>() ? 1 : 0;
    // Tested before the signed case, because the JSON library counts unsigned values as integers
    // too; those above the int64 maximum would turn negative in the cast.
    if (value->is_number_unsigned()) {
        const auto v = value->get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    if (value->is_number_float()) {
        const double v = std::trunc(value->get<double>());
        // Casting a double outside the int64 range is undefined, so the bounds stay just inside
        // 2^63, about 9.22e18. A value of 8080.9 has become 8080 by now.
        if (!std::isfinite(v) || v < -9.2e18 || v > 9.2e18)
            return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    if (value->is_string())
        return Numbers::parseSignedInteger(value->get_ref<const std::string&>());
    return std::nullopt;
}

const nlohmann::json* find(const ProxySettings& settings, const std::string& key)
{
    auto it = settings.find(key);
    return it == settings.end() ? nullptr : &it->second;
}

// A refusal has no URL and origin none, so it acts as a direct connection; only the reason sets it
// apart.
ProxyResolution refusal(std::string reason)
{
    return ProxyResolution{std::nullopt, ProxyResolution::Origin::none, std::move(reason)};
}

// A missing or unreadable value counts as off; true, 1 and the text "1" count as on.
bool switchedOn(const ProxySettings& settings, const std::string& key)
{
    const auto value = number(find(settings, key));
    return value && *value != 0;
}

} // namespace

namespace SystemProxy {

std::optional<std::string> proxyURL(std::string_view rawHost, std::int64_t port)
{
    std::string_view host = ASCII::trimSpacesAndTabs(rawHost);
    if (port < 1 || port > 65535 || host.empty() || Graphemes::count(host) > 253)
        return std::nullopt;
    // A colon can only belong to an IPv6 literal here, since the port comes separately. "proxy:80"
    // therefore passes the character check but fails inet_pton.
    const bool colon = host.find(':') != std::string_view::npos;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    // An empty host would give a URL that names no proxy.
    if (host.empty())
        return std::nullopt;
    for (char c : host) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'
                             || c == '-' || c == '_' || (colon && c == ':');
        if (!allowed)
            return std::nullopt;
    }
    // Appended piece by piece: GCC 12 at -O3 warns (-Wrestrict) on the chained temporaries.
    std::string text = "http://";
    if (colon)
        text += '[';
    text += host;
    if (colon)
        text += ']';
    text += ':';
    text += std::to_string(port);
    // Names of these characters always make a valid URL host; an IPv6 literal must be one.
    if (colon) {
        in6_addr address{};
        if (::inet_pton(AF_INET6, std::string(host).c_str(), &address) != 1)
            return std::nullopt;
    }
    return text;
}

// Tries the HTTPS entry, then the HTTP one. An entry that is off or has no host is skipped, but
// the first one with a host decides: if its port or name is bad, the answer is a refusal and the
// HTTP entry is not tried.
ProxyResolution resolve(const ProxySettings& settings)
{
    struct Entry {
        const char* enable;
        const char* host;
        const char* port;
    };
    static const Entry entries[] = {{"HTTPSEnable", "HTTPSProxy", "HTTPSPort"},
                                    {"HTTPEnable", "HTTPProxy", "HTTPPort"}};
    for (const Entry& entry : entries) {
        if (!switchedOn(settings, entry.enable))
            continue;
        const nlohmann::json* host = find(settings, entry.host);
        if (!host || !host->is_string() || host->get_ref<const std::string&>().empty())
            continue;
        const std::string& hostText = host->get_ref<const std::string&>();
        const auto port = number(find(settings, entry.port));
        if (!port || *port < 1 || *port > 65535)
            return refusal(std::string(entry.host) + " " + hostText + " has no valid port");
        auto url = proxyURL(hostText, *port);
        if (!url)
            return refusal(std::string(entry.host) + " " + hostText + " is not a host name");
        return ProxyResolution{std::move(url), ProxyResolution::Origin::system, std::nullopt};
    }
    // Reached only when neither entry named a host, so an automatic or SOCKS setting beside a
    // usable HTTP proxy does no harm.
    if (switchedOn(settings, "ProxyAutoConfigEnable") || switchedOn(settings, "ProxyAutoDiscoveryEnable"))
        return refusal("PAC/WPAD-only proxy configuration is unsupported");
    if (switchedOn(settings, "SOCKSEnable"))
        return refusal("SOCKS-only proxy configuration is unsupported");
    return ProxyResolution::direct();
}

namespace {

std::optional<std::string> variable(const Environment& environment, const std::string& lower, const std::string& upper)
{
    // The lower-case name wins, but a blank value counts as unset and lets the upper-case one
    // through.
    for (const auto* name : {&lower, &upper}) {
        auto it = environment.find(*name);
        if (it != environment.end() && !ASCII::trimSpacesAndTabs(it->second).empty())
            return std::string(ASCII::trimSpacesAndTabs(it->second));
    }
    return std::nullopt;
}

struct ProxyAddress {
    std::string scheme;
    std::string host;
    std::optional<std::string> port;
};

// "[scheme://][user[:password]@]host[:port][/…]". Everything up to the last "@" is the user
// part and is dropped, so a password never reaches the host or a text built from it.
ProxyAddress parseProxyVariable(std::string_view value)
{
    ProxyAddress address;
    std::string_view rest = value;
    if (auto sep = rest.find("://"); sep != std::string_view::npos) {
        std::string_view scheme = rest.substr(0, sep);
        bool plain = !scheme.empty();
        for (char c : scheme)
            plain = plain
                    && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+'
                        || c == '-' || c == '.');
        // If the text before "://" has other characters, it is no scheme and stays in the rest, to
        // be handled as part of the address.
        if (plain) {
            for (char c : scheme)
                address.scheme.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
            rest = rest.substr(sep + 3);
        }
    }
    if (auto at = rest.rfind('@'); at != std::string_view::npos)
        rest = rest.substr(at + 1);
    if (auto end = rest.find_first_of("/?#"); end != std::string_view::npos)
        rest = rest.substr(0, end);
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        // An unclosed bracket leaves no port, so resolve() refuses the entry.
        if (close == std::string_view::npos) {
            address.host = std::string(rest);
            return address;
        }
        address.host = std::string(rest.substr(0, close + 1));
        std::string_view after = rest.substr(close + 1);
        if (!after.empty() && after.front() == ':' && after.size() > 1)
            address.port = std::string(after.substr(1));
        return address;
    }
    const auto colon = rest.find(':');
    // Exactly one colon separates a port. "fe80::1" has more and stays whole, and "proxy:" gives a
    // host without a port.
    if (colon != std::string_view::npos && rest.find(':', colon + 1) == std::string_view::npos) {
        address.host = std::string(rest.substr(0, colon));
        if (colon + 1 < rest.size())
            address.port = std::string(rest.substr(colon + 1));
    } else {
        // No port, or an IPv6 address without brackets.
        address.host = std::string(rest);
    }
    return address;
}

bool isSOCKS(const std::string& scheme)
{
    // A prefix test, so that socks4, socks5 and socks5h match as well.
    return scheme.rfind("socks", 0) == 0;
}

bool isHTTP(const std::string& scheme)
{
    return scheme.empty() || scheme == "http" || scheme == "https";
}

} // namespace

ProxySettings settings(const Environment& environment)
{
    ProxySettings record;
    // Only a lone "*" turns proxies off; a list of host names has no effect on the record.
    if (auto exceptions = variable(environment, "no_proxy", "NO_PROXY"); exceptions && *exceptions == "*")
        return record;
    const auto all = variable(environment, "all_proxy", "ALL_PROXY");
    struct Entry {
        const char* lower;
        const char* upper;
        const char* enable;
        const char* host;
        const char* port;
    };
    static const Entry entries[] = {
        {"https_proxy", "HTTPS_PROXY", "HTTPSEnable", "HTTPSProxy", "HTTPSPort"},
        {"http_proxy", "HTTP_PROXY", "HTTPEnable", "HTTPProxy", "HTTPPort"},
    };
    for (const Entry& entry : entries) {
        auto value = variable(environment, entry.lower, entry.upper);
        // The general variable fills in for each specific one that is unset, so it can supply both
        // entries.
        if (!value)
            value = all;
        if (!value)
            continue;
        ProxyAddress address = parseProxyVariable(*value);
        if (isSOCKS(address.scheme)) {
            // Noted so that resolve() can name SOCKS as the reason, though only if the other
            // variable gives no HTTP proxy.
            record["SOCKSEnable"] = 1;
            continue;
        }
        // Other schemes name nothing this program can speak to.
        if (!isHTTP(address.scheme))
            continue;
        record[entry.enable] = 1;
        record[entry.host] = address.host;
        if (address.port)
            record[entry.port] = *address.port;
    }
    return record;
}

ProxyResolution current(const Environment& environment)
{
    return resolve(settings(environment));
}

} // namespace SystemProxy
} // namespace core
