/*
 * Builds the feed address from the host fixed at build time and derives the matching signature
 * address from a feed address.
 */
#include "Feeds/FeedEndpoint.hpp"

#include "Core/URLSplitter.hpp"

#ifndef VARDLE_FEED_HOST
#error "VARDLE_FEED_HOST must be set by the build"
#endif

namespace feeds::FeedEndpoint {

const std::string& production()
{
    // Built once, on the first call, so the returned reference stays valid between calls.
    static const std::string url = std::string("https://") + VARDLE_FEED_HOST + "/feed.json";
    return url;
}

std::string resolve(const core::Environment&)
{
    return production();
}

bool isSwitchedOff(const core::Environment&)
{
    return false;
}

std::optional<std::string> signatureURL(std::string_view feedURL)
{
    auto parts = core::URLSplitter::split(feedURL);
    if (!parts || parts->path.empty() || parts->path.ends_with('/'))
        return std::nullopt;
    // Edits the parsed path, not the text: "/feed.json?v=2" becomes "/feed.json.sig".
    parts->path += ".sig";
    parts->query.reset();
    parts->fragment.reset();
    std::string text = parts->text();
    if (!core::URLSplitter::split(text))
        return std::nullopt;
    return text;
}

} // namespace feeds::FeedEndpoint
