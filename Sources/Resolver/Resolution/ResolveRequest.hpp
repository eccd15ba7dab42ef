// What one engine run resolves, at which tier and with which priority.
//
// ResolveTier: 1 runs the engine with JavaScript runtimes off, 2 lets it use QuickJS.
// ResolvePriority: a `user` request may take the engine from a `background` run.
// ResolveRequest JSON: {"source":"youtube-live","url":"https://…"}.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Catalog/SourceKind.hpp"

namespace resolver {

enum class ResolveTier {
    jsless = 1,
    quickjs = 2,
};

inline constexpr ResolveTier allResolveTiers[] = {ResolveTier::jsless, ResolveTier::quickjs};

inline int rawValue(ResolveTier tier)
{
    return static_cast<int>(tier);
}
std::optional<ResolveTier> resolveTierFromRawValue(std::int64_t raw);

enum class ResolvePriority {
    background = 0,
    user = 1,
};

inline int rawValue(ResolvePriority priority)
{
    return static_cast<int>(priority);
}
std::optional<ResolvePriority> resolvePriorityFromRawValue(std::int64_t raw);

struct ResolveRequest {
    catalog::SourceKind source = catalog::SourceKind::youtube;
    std::string url; // the stream's page URL

    // The exact lower-case hosts accepted for a source's page URLs (none for radio).
    static std::span<const std::string_view> pageHosts(catalog::SourceKind source);

    nlohmann::json encode() const;
    // Nothing on a missing key, an unknown source or a URL that does not parse.
    static std::optional<ResolveRequest> decode(const nlohmann::json& json);

    bool operator==(const ResolveRequest&) const = default;
};

} // namespace resolver

template <>
struct std::hash<resolver::ResolveRequest> {
    std::size_t operator()(const resolver::ResolveRequest& request) const noexcept;
};
