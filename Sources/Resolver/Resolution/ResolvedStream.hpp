// One successful resolution of a site stream: the media URL and what opening it needs, the
// stream's metadata, when the URL expires or the stream starts, and a mix's tracklist.
//
//   auto stream = ResolvedStream::parse(engineStdout, SourceKind::youtube, 1, timeSource.now());
//   if (!stream) ... stream.error() == ResolvedStreamError::notJSON / noMediaURL
//
// parse reads the engine's "-J" document: the chosen format is the root when it has "url", else
// the first audio entry of "requested_formats". Times are seconds since 1970.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Catalog/SourceKind.hpp"
#include "Core/TimeSource.hpp"
#include "Resolver/Resolution/MixTrack.hpp"

namespace resolver {

enum class ResolvedStreamError {
    notJSON,    // not a JSON document with an object at the top
    noMediaURL, // the chosen format has no usable "url"
};

std::string_view toString(ResolvedStreamError error);

struct ResolvedStream {
    catalog::SourceKind source = catalog::SourceKind::youtube;
    int tier = 1;
    std::string url;
    std::map<std::string, std::string> httpHeaders;
    std::optional<std::string> userAgent;
    std::optional<std::string> protocol;
    std::optional<std::string> formatID;
    std::optional<std::string> ext;
    std::optional<std::string> acodec;
    std::optional<double> abr;
    std::optional<std::int64_t> httpChunkSize;
    std::optional<double> availableAt;
    std::optional<double> expiresAt;
    double resolvedAt = 0;
    std::optional<double> duration;
    std::optional<std::string> liveStatus;
    std::optional<std::string> title;
    std::optional<std::string> uploader;
    std::optional<std::string> webpageURL;
    std::optional<std::string> thumbnail;
    std::optional<std::string> id;
    std::optional<std::vector<MixTrack>> tracks;

    static std::expected<ResolvedStream, ResolvedStreamError> parse(std::string_view json, catalog::SourceKind source,
                                                                    int tier, core::Date now);

    // The "expire"/"expires" time the URL carries in its query or path.
    static std::optional<double> expiry(std::string_view url);

    // An https URL without user information whose host is, or ends in "." and, one of the suffixes.
    static bool isAllowedMediaHost(std::string_view url, const std::vector<std::string>& suffixes);

    bool isHLS() const;
    bool isLive() const { return liveStatus == "is_live"; }
    // Seconds until availableAt; never negative.
    double wait(core::Date now) const;

    nlohmann::json encode() const;
    // Nothing when a required member is missing or any member has the wrong type.
    static std::optional<ResolvedStream> decode(const nlohmann::json& json);

    bool operator==(const ResolvedStream&) const = default;
};

} // namespace resolver
