// One redirect hop over HTTP: a head-only probe of a station URL. Each call has its own network
// manager (no cookies, no cache, no automatic redirects) and goes through the system proxy.
//
//   RedirectFetcher fetcher(4.0);
//   auto target = co_await fetcher.redirectTarget("http://radio.example.net/stream");
#pragma once

#include <functional>

#include "Core/SystemProxy.hpp"
#include "Playback/RedirectFetching.hpp"

namespace playback {

class RedirectFetcher final : public RedirectFetching {
public:
    using ProxyLookup = std::function<core::ProxyResolution()>;

    // Without a lookup, the process environment's system proxy at each call.
    explicit RedirectFetcher(double timeoutSeconds, ProxyLookup proxy = {});

    QCoro::Task<std::expected<std::optional<std::string>, RedirectFetchError>> redirectTarget(std::string url) override;

private:
    double timeout_;
    ProxyLookup proxy_;
};

} // namespace playback
