// The redirect chain of a radio station, followed one hop at a time with every new host put
// through the radio host check, so that a redirect cannot lead the player somewhere the check
// refuses (a private address, an unresolvable name...). No state is kept between calls.
//
//   auto walk = co_await RadioRedirects::walk(stationURL, hosts, fetcher, learnedHops);
//   // walk->url is where to load from; walk->complete when the last URL did not redirect
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include <qcoro/qcorotask.h>

#include "Catalog/CanonicalError.hpp"
#include "Catalog/HostResolving.hpp"
#include "Playback/RedirectFetching.hpp"

namespace playback::RadioRedirects {

// The most redirects one walk follows.
inline constexpr std::int64_t maxHops = 5;

struct Walk {
    std::string url;
    std::int64_t hops = 0;
    // The last URL answered without a redirect.
    bool complete = false;
    double ms = 0;

    bool operator==(const Walk&) const = default;
};

struct WalkError {
    enum class Kind { rejectedHop, tooManyRedirects };

    Kind kind = Kind::tooManyRedirects;
    std::string target;                             // rejectedHop: the refused redirect target
    std::optional<catalog::CanonicalError> refusal; // rejectedHop

    static WalkError rejectedHop(std::string target, catalog::CanonicalError refusal)
    {
        return {Kind::rejectedHop, std::move(target), std::move(refusal)};
    }
    static WalkError tooManyRedirects() { return {Kind::tooManyRedirects, {}, std::nullopt}; }

    // "<refusal>: <target>", "too many redirects".
    std::string description() const;

    bool operator==(const WalkError&) const = default;
};

// Whatever stops a station before it is loaded: the station's own host check, a walk or step
// error, or a hop that could not be fetched.
struct Failure {
    std::variant<catalog::CanonicalError, WalkError, RedirectFetchError> error;

    // A refused host (not public, or a rejected hop): the station is unavailable, not flaky.
    bool isRefusedHost() const;
    std::string description() const;

    bool operator==(const Failure&) const = default;
};

// The radio host check of one URL; a refusal becomes rejectedHop with the URL's text.
QCoro::Task<std::expected<void, WalkError>> check(std::string url, catalog::HostResolving& hosts);

// Follows at most min(hops, maxHops) redirects from `url`. A fetch failure ends the walk quietly
// (not complete); only a refused hop fails it.
QCoro::Task<std::expected<Walk, WalkError>> walk(std::string url, catalog::HostResolving& hosts,
                                                 RedirectFetching& fetch, std::int64_t hops);

// One more redirect after `hops` already followed: the checked target, or none.
QCoro::Task<std::expected<std::optional<std::string>, Failure>>
next(std::string url, std::int64_t hops, catalog::HostResolving& hosts, RedirectFetching& fetch);

} // namespace playback::RadioRedirects
