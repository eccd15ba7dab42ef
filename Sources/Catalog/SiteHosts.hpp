// Host names of the stream sites. Links are compared against these in lower case; the page bases
// are where a canonical ref's page lives.
#pragma once

#include <array>
#include <string_view>

namespace catalog::SiteHosts {

// The video site: main, www, mobile and music hosts, its short-link host and its page base.
inline constexpr std::string_view youTubeDomain = "youtube.com";
inline constexpr std::array<std::string_view, 4> youTubeHosts = {"youtube.com", "www.youtube.com", "m.youtube.com",
                                                                 "music.youtube.com"};
inline constexpr std::string_view youTubeShortHost = "youtu.be";
inline constexpr std::string_view youTubePageBase = "https://www.youtube.com";

// The audio site: main, www and mobile hosts; pages live on the main domain.
inline constexpr std::string_view soundCloudDomain = "soundcloud.com";
inline constexpr std::array<std::string_view, 3> soundCloudHosts = {"soundcloud.com", "www.soundcloud.com",
                                                                    "m.soundcloud.com"};
inline constexpr std::string_view soundCloudPageBase = "https://soundcloud.com";

// The mix site: main, www and mobile hosts; pages live on the www host.
inline constexpr std::string_view mixcloudDomain = "mixcloud.com";
inline constexpr std::array<std::string_view, 3> mixcloudHosts = {"mixcloud.com", "www.mixcloud.com", "m.mixcloud.com"};
inline constexpr std::string_view mixcloudPageBase = "https://www.mixcloud.com";

// Main domains whose other subdomains are site pages we do not recognise, never radio stations.
inline constexpr std::array<std::string_view, 3> siteDomains = {youTubeDomain, soundCloudDomain, mixcloudDomain};

} // namespace catalog::SiteHosts
