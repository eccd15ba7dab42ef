/*
 * Describes what is to be resolved and converts it to and from JSON. The raw-value functions map
 * integers back to tiers and priorities and give nothing for unknown numbers. decode accepts only
 * a known source with a URL that splits; it does not compare the host with pageHosts. Equality and
 * the hash both cover source and URL, so requests can serve as keys in hashed containers.
 */
#include "Resolver/Resolution/ResolveRequest.hpp"

#include <array>

#include "Catalog/SiteHosts.hpp"
#include "Core/URLSplitter.hpp"

namespace resolver {

namespace hosts = catalog::SiteHosts;

std::optional<ResolveTier> resolveTierFromRawValue(std::int64_t raw)
{
    if (raw == 1)
        return ResolveTier::jsless;
    if (raw == 2)
        return ResolveTier::quickjs;
    return std::nullopt;
}

std::optional<ResolvePriority> resolvePriorityFromRawValue(std::int64_t raw)
{
    if (raw == 0)
        return ResolvePriority::background;
    if (raw == 1)
        return ResolvePriority::user;
    return std::nullopt;
}

// The arrays are static, so the returned span stays valid after the call and callers need not copy
// it. The indexes depend on the order of the lists in SiteHosts: reordering those lists changes
// which host comes first here.
std::span<const std::string_view> ResolveRequest::pageHosts(catalog::SourceKind source)
{
    // Web host first, as the sites link their pages.
    static constexpr std::array<std::string_view, 4> video = {hosts::youTubeHosts[1], hosts::youTubeHosts[0],
                                                              hosts::youTubeHosts[2], hosts::youTubeHosts[3]};
    static constexpr std::array<std::string_view, 3> audio = {hosts::soundCloudHosts[0], hosts::soundCloudHosts[1],
                                                              hosts::soundCloudHosts[2]};
    static constexpr std::array<std::string_view, 3> mix = {hosts::mixcloudHosts[1], hosts::mixcloudHosts[0],
                                                            hosts::mixcloudHosts[2]};
    switch (source) {
    case catalog::SourceKind::youtube:
    case catalog::SourceKind::youtubeLive:
        return video;
    case catalog::SourceKind::soundcloud:
        return audio;
    case catalog::SourceKind::mixcloud:
        return mix;
    case catalog::SourceKind::radio:
        return {};
    }
    // Follows a switch that names its cases without a default; a source it does not name gets no
    // hosts, just like radio.
    return {};
}

nlohmann::json ResolveRequest::encode() const
{
    return {{"source", std::string(catalog::toString(source))}, {"url", url}};
}

std::optional<ResolveRequest> ResolveRequest::decode(const nlohmann::json& json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto source = json.find("source");
    const auto url = json.find("url");
    if (source == json.end() || !source->is_string() || url == json.end() || !url->is_string())
        return std::nullopt;
    const auto kind = catalog::sourceKindFromString(source->get_ref<const std::string&>());
    const auto& text = url->get_ref<const std::string&>();
    // The empty text is refused explicitly, whatever the splitter makes of it.
    if (!kind || text.empty() || !core::URLSplitter::split(text))
        return std::nullopt;
    return ResolveRequest{*kind, text};
}

} // namespace resolver

std::size_t std::hash<resolver::ResolveRequest>::operator()(const resolver::ResolveRequest& request) const noexcept
{
    // The hash is built from the same two members that equality compares, so equal requests get
    // equal hashes. A member added to the struct may be left out here at the cost of more
    // collisions, but nothing outside equality may be added.
    std::size_t seed = std::hash<std::string_view>{}(catalog::toString(request.source));
    seed ^= std::hash<std::string>{}(request.url) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}
