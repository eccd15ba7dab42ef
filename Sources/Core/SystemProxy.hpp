// SystemProxy: which HTTP proxy outside traffic goes through, decided over a settings record that
// on Linux is built from https_proxy, http_proxy, all_proxy and no_proxy (either case).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Core/TimeSource.hpp"

namespace core {

struct ProxyResolution {
    enum class Origin { none, system, override };

    // Always "http://" + host + ":" + port; none: direct connections. Never carries credentials.
    std::optional<std::string> url = {};
    Origin origin = Origin::none;
    // Why the configured proxy is not used.
    std::optional<std::string> unsupported = {};

    static ProxyResolution direct() { return {}; }

    // "system proxy http://proxyhost:3128", "direct", "direct (<reason>)".
    std::string description() const;

    bool operator==(const ProxyResolution&) const = default;
};

// "none", "system", "override".
std::string_view toString(ProxyResolution::Origin origin);
std::optional<ProxyResolution::Origin> proxyOriginFromString(std::string_view text);

// Keys ("HTTPSEnable", "HTTPSProxy", "HTTPSPort", "HTTPEnable", "HTTPProxy", "HTTPPort",
// "ProxyAutoConfigEnable", "ProxyAutoDiscoveryEnable", "SOCKSEnable") to values of any type.
using ProxySettings = std::map<std::string, nlohmann::json>;

namespace SystemProxy {

// The proxy settings of the environment, resolved.
ProxyResolution current(const Environment& environment);

// The settings record of the environment: https_proxy and http_proxy (all_proxy fills in for
// either), lower case first. The URL's user and password are dropped here and go no further.
// no_proxy "*" turns every proxy off; other no_proxy entries are per host and not read.
ProxySettings settings(const Environment& environment);

// Where every decision is made; pure.
ProxyResolution resolve(const ProxySettings& settings);

// "http://host:port" for a plain host name or IP address (IPv6 in brackets) and a port of 1 to
// 65535; none otherwise.
std::optional<std::string> proxyURL(std::string_view host, std::int64_t port);

// No proxy is ever chosen outside the system settings.
inline std::optional<ProxyResolution> override(const Environment&)
{
    return std::nullopt;
}

} // namespace SystemProxy
} // namespace core
