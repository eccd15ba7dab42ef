// The per-file libmpv options that go with a load: reconnects and request size, network cache,
// headers, user agent, proxy, media title and start. Pure functions.
#pragma once

#include <optional>
#include <string>

#include "Catalog/StreamRef.hpp"
#include "MPV/LoadFileOptions.hpp"
#include "Resolver/Resolution/ResolvedStream.hpp"

namespace playback::LoadPlan {

// For a stream the resolver turned into a media URL.
mpv::LoadFileOptions options(const resolver::ResolvedStream& stream, const std::optional<std::string>& title,
                             const std::optional<std::string>& proxy, std::optional<double> start);

// For an internet radio station.
mpv::LoadFileOptions radio(const std::optional<std::string>& title, const std::optional<std::string>& proxy);

// "<creator> - <title>".
std::string displayTitle(const catalog::StreamRef& ref);

// libmpv takes only an HTTP proxy; anything else (HTTPS, SOCKS, no host) sets none.
std::optional<std::string> mpvProxy(const std::optional<std::string>& proxy);

} // namespace playback::LoadPlan
