/*
 * Turns a stream's description into a link to share and a line of text naming it. The offset is
 * added only for sources with a known form, and the plain link stands whenever that cannot be
 * done.
 */
#include "Shell/App/CopyLink.hpp"

#include <cmath>

#include <QString>
#include <QUrl>
#include <fmt/format.h>

#include "Playback/PlainDisplay.hpp"

namespace shell::CopyLink {

std::string soundCloudTime(std::int64_t seconds)
{
    const std::int64_t s = std::max<std::int64_t>(0, seconds);
    return fmt::format("{}:{:02}", s / 60, s % 60);
}

namespace {

bool parses(const std::string& text)
{
    // A relative address can be valid to QUrl, so a scheme is asked for as well.
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    return url.isValid() && !url.scheme().isEmpty();
}

} // namespace

std::optional<Link> link(const playback::StreamInfo& stream, std::optional<double> position)
{
    if (!stream.link)
        return std::nullopt;
    std::string url = *stream.link;
    // Positions under one second would truncate to zero. At 75.9 a YouTube link gains "&t=75s" and
    // a SoundCloud link "#t=1:15".
    if (position && std::isfinite(*position) && *position >= 1 && !stream.isLive) {
        // Far beyond any stream's length, but kept inside the integer range.
        const auto seconds = static_cast<std::int64_t>(std::min(*position, 9.0e15));
        std::string extended;
        if (stream.source == catalog::SourceKind::youtube)
            extended = fmt::format("{}&t={}s", url, seconds);
        else if (stream.source == catalog::SourceKind::soundcloud)
            extended = url + "#t=" + soundCloudTime(seconds);
        if (!extended.empty() && parses(extended))
            url = std::move(extended);
    }
    const std::string name = stream.source == catalog::SourceKind::radio ? playback::PlainDisplay::stationName(stream)
                                                                         : stream.creator + " - " + stream.title;
    return Link{url, name + " " + url};
}

} // namespace shell::CopyLink
