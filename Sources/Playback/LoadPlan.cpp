/*
 * Builds the options for one load in layers. A base set is picked by the kind of stream, the
 * caller's values are written over it, and the cache options are appended last. Both builders
 * filter the proxy through mpvProxy() and keep no state between calls.
 */
#include "Playback/LoadPlan.hpp"

#include <algorithm>
#include <cctype>

#include "Core/URLSplitter.hpp"

namespace playback::LoadPlan {

namespace {

std::vector<mpv::LavfOption> reconnectSet()
{
    return {{"reconnect", "1"}, {"reconnect_streamed", "1"}, {"reconnect_delay_max", "10"}};
}

std::vector<mpv::MPVOption> cacheSet(bool live)
{
    // With donation off, the back buffer stays within its own limit instead of growing into unused
    // forward space.
    return {{"cache-secs", "30"}, {"demuxer-donate-buffer", "no"}, {"demuxer-max-back-bytes", live ? "1MiB" : "8MiB"}};
}

void appendCacheSet(mpv::LoadFileOptions& options, bool live)
{
    for (auto& option : cacheSet(live))
        options.extra.push_back(std::move(option));
}

} // namespace

std::optional<std::string> mpvProxy(const std::optional<std::string>& proxy)
{
    if (!proxy)
        return std::nullopt;
    auto parts = core::URLSplitter::split(*proxy);
    if (!parts || !parts->scheme || !parts->host || parts->host->empty())
        return std::nullopt;
    std::string scheme = *parts->scheme;
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    if (scheme != "http")
        return std::nullopt;
    return *proxy;
}

mpv::LoadFileOptions options(const resolver::ResolvedStream& stream, const std::optional<std::string>& title,
                             const std::optional<std::string>& proxy, std::optional<double> start)
{
    mpv::LoadFileOptions options;
    if (stream.isHLS()) {
        // No lavf options at all: the HLS demuxer opens its own segments.
    } else if (stream.httpChunkSize && *stream.httpChunkSize >= 1) {
        // Replaces the whole object, so it must come before the fields set below; a chunk size of
        // 0 gets the reconnect options instead.
        options = mpv::LoadFileOptions::progressive(*stream.httpChunkSize);
    } else {
        options.lavf = reconnectSet();
    }
    options.httpHeaders = stream.httpHeaders;
    options.userAgent = stream.userAgent;
    options.mediaTitle = title;
    options.start = start;
    options.httpProxy = mpvProxy(proxy);
    appendCacheSet(options, stream.isLive());
    return options;
}

mpv::LoadFileOptions radio(const std::optional<std::string>& title, const std::optional<std::string>& proxy)
{
    mpv::LoadFileOptions options = mpv::LoadFileOptions::radio();
    options.mediaTitle = title;
    options.httpProxy = mpvProxy(proxy);
    // A station counts as live, so its back buffer is 1MiB.
    appendCacheSet(options, true);
    return options;
}

std::string displayTitle(const catalog::StreamRef& ref)
{
    return ref.creator() + " - " + ref.title();
}

} // namespace playback::LoadPlan
