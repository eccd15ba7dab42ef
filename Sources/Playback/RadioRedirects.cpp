/*
 * Follows a station's redirects hop by hop, asking the fetcher for each target and passing that
 * target through the host check before it is requested or returned. walk() loops over several hops
 * and treats a failed fetch as an early end, while next() takes a single hop and reports the
 * failure. The starting URL is not checked by either, so that check belongs to the caller, who can
 * use check(). The hosts and fetch references are used after suspension and must outlive the task.
 */
#include "Playback/RadioRedirects.hpp"

#include <algorithm>
#include <cmath>

#include "Catalog/RadioHostCheck.hpp"
#include "Core/Monotonic.hpp"
#include "Core/URLSplitter.hpp"

namespace playback::RadioRedirects {

std::string WalkError::description() const
{
    if (kind == Kind::tooManyRedirects)
        return "too many redirects";
    return (refusal ? refusal->description() : std::string("refused")) + ": " + target;
}

bool Failure::isRefusedHost() const
{
    if (const auto* canonical = std::get_if<catalog::CanonicalError>(&error))
        return canonical->kind() == catalog::CanonicalError::Kind::nonPublicAddress;
    // Too many redirects, a failed fetch and the other canonical error kinds all give false.
    if (const auto* walk = std::get_if<WalkError>(&error))
        return walk->kind == WalkError::Kind::rejectedHop;
    return false;
}

std::string Failure::description() const
{
    // The explicit std::string gives the visitor one return type, since some description() methods
    // return a reference and others a value.
    return std::visit([](const auto& e) { return std::string(e.description()); }, error);
}

QCoro::Task<std::expected<void, WalkError>> check(std::string url, catalog::HostResolving& hosts)
{
    auto checking = catalog::RadioHostCheck::check(url, hosts);
    const auto checked = co_await std::move(checking);
    if (!checked)
        co_return std::unexpected(WalkError::rejectedHop(url, checked.error()));
    co_return std::expected<void, WalkError>{};
}

namespace {

double elapsedMs(std::uint64_t start)
{
    const std::uint64_t now = core::monotonicNanos();
    // The comparison keeps the unsigned subtraction from wrapping; 12,600,000 ns comes out as 13
    // ms.
    return now > start ? std::round(double(now - start) / 1e6) : 0.0;
}

} // namespace

QCoro::Task<std::expected<Walk, WalkError>> walk(std::string url, catalog::HostResolving& hosts,
                                                 RedirectFetching& fetch, std::int64_t hops)
{
    const std::uint64_t start = core::monotonicNanos();
    const std::int64_t limit = std::min(hops, maxHops);
    std::string current = std::move(url);
    std::int64_t followed = 0;
    // With zero or negative hops nothing is fetched, and the walk is incomplete because the URL
    // was never probed.
    if (hops <= 0)
        co_return Walk{current, 0, false, elapsedMs(start)};
    while (true) {
        auto fetching = fetch.redirectTarget(current);
        const auto target = co_await std::move(fetching);
        // The hops already made are kept: if the third fetch fails, the result is the second
        // target with hops 2.
        if (!target)
            co_return Walk{current, followed, false, elapsedMs(start)};
        // The fetch succeeded but holds no target, which is the only way a walk becomes complete.
        if (!*target)
            co_return Walk{current, followed, true, elapsedMs(start)};
        auto checking = check(**target, hosts);
        const auto checked = co_await std::move(checking);
        if (!checked)
            co_return std::unexpected(checked.error());
        // Moved on only after the check has passed, so a returned URL is either the starting one
        // or a checked target.
        current = **target;
        ++followed;
        // Tested before another fetch, so with a limit of 1 a single redirect gives hops 1 and
        // complete false, the new URL not having been probed.
        if (followed >= limit)
            co_return Walk{current, followed, false, elapsedMs(start)};
    }
}

QCoro::Task<std::expected<std::optional<std::string>, Failure>>
next(std::string url, std::int64_t hops, catalog::HostResolving& hosts, RedirectFetching& fetch)
{
    // Decided before any request: 4 hops allow one more, while 5 fail even if the URL would not
    // have redirected.
    if (hops >= maxHops)
        co_return std::unexpected(Failure{WalkError::tooManyRedirects()});
    auto fetching = fetch.redirectTarget(url);
    const auto target = co_await std::move(fetching);
    if (!target)
        co_return std::unexpected(Failure{target.error()});
    if (!*target)
        co_return std::optional<std::string>{};
    auto checking = check(**target, hosts);
    const auto checked = co_await std::move(checking);
    if (!checked)
        co_return std::unexpected(Failure{checked.error()});
    co_return *target;
}

} // namespace playback::RadioRedirects
