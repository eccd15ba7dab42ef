/*
 * Turns pasted text into a PastedRef (source, canonical ref, optional start second) or a refusal,
 * and turns refs back into page URLs. parse() normalises and splits the text, then the lower-cased
 * host picks one of three sets of site rules; a host outside the known sites goes to the radio
 * policy. The site rules look at the shape of the path first and check the ref's pattern after
 * that. Start times are optional extras: one that can't be read is dropped and the link still
 * stands. No mutable state is shared, so the functions can be called in any order.
 */
#include "Catalog/Canonicaliser.hpp"
#include "Core/ASCII.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <initializer_list>
#include <vector>

#include "Catalog/LinkText.hpp"
#include "Catalog/Patterns.hpp"
#include "Catalog/RadioURL.hpp"
#include "Catalog/SiteHosts.hpp"
#include "Core/URLSplitter.hpp"

namespace catalog::Canonicaliser {

namespace {

// Second path segments of audio-site links that are site pages, not tracks.
constexpr std::array<std::string_view, 11> soundCloudReserved = {"sets",     "tracks",         "likes",     "reposts",
                                                                 "albums",   "popular-tracks", "followers", "following",
                                                                 "comments", "spotlight",      "toptracks"};

// First path segments of mix-site links that are site pages, not users.
constexpr std::array<std::string_view, 16> mixcloudReservedUsers = {
    "discover",   "upload", "live", "select",  "categories", "search", "settings", "dashboard",
    "developers", "about",  "pro",  "premium", "tag",        "player", "widget",   "oauth"};

// Second path segments of mix-site links that are user pages, not mixes.
constexpr std::array<std::string_view, 13> mixcloudReservedSlugs = {
    "uploads", "favorites", "listens",  "followers", "following", "playlists",   "stream",
    "posts",   "reposts",   "activity", "shows",     "hosts",     "followers-of"};

// The match is exact and case-sensitive, so callers lower-case the value first.
template <std::size_t N>
bool contains(const std::array<std::string_view, N>& set, std::string_view value)
{
    return std::find(set.begin(), set.end(), value) != set.end();
}

bool isDigits(std::string_view text)
{
    // all_of is true for an empty range, hence the separate test for empty text.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Digits only; nothing when they do not fit.
std::optional<std::int64_t> readDigits(std::string_view text)
{
    // from_chars would accept a leading '-', so the digit test has to come first.
    if (!isDigits(text))
        return std::nullopt;
    std::int64_t value = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits beyond the int64 range end here with result_out_of_range.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

// A whole base-10 integer with an optional sign that is zero or more ("-0" is zero).
std::optional<std::int64_t> readNonNegative(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        // Only one sign is removed: "+90" reads as 90, while "+-5" still holds a '-' and is
        // refused by readDigits.
        text.remove_prefix(1);
    }
    auto value = readDigits(text);
    if (!value || (negative && *value != 0))
        return std::nullopt;
    return value;
}

// Both limits are inclusive. A time past maxStartSeconds is dropped, not clamped, so playback is
// not given a position the link never named.
std::optional<std::int64_t> bounded(std::optional<std::int64_t> seconds)
{
    if (!seconds || *seconds < 0 || *seconds > maxStartSeconds)
        return std::nullopt;
    return seconds;
}

// Splits at '/' and drops empty pieces, so "/a//b/" gives "a" and "b" and a trailing slash makes
// no difference to the segment counts tested by the site rules. The results are views into the
// path, which must outlive them; nothing is percent-decoded.
std::vector<std::string_view> pathSegments(std::string_view path)
{
    std::vector<std::string_view> segments;
    while (!path.empty()) {
        auto slash = path.find('/');
        std::string_view piece = path.substr(0, slash);
        if (!piece.empty())
            segments.push_back(piece);
        // The last piece has no slash after it. Going on would compute npos + 1, which wraps to 0,
        // so nothing would be removed and the loop would never end.
        if (slash == std::string_view::npos)
            break;
        path.remove_prefix(slash + 1);
    }
    return segments;
}

// The scheme plays no part: 443 passes with http as well. An accepted port is not carried into the
// ref.
bool isSitePort(const std::optional<std::uint16_t>& port)
{
    return !port || *port == 80 || *port == 443;
}

std::expected<PastedRef, CanonicalError> videoRules(bool shortHost, const std::vector<std::string_view>& segments,
                                                    const std::vector<core::URLQueryItem>& items)
{
    std::optional<std::int64_t> start;
    // The first "t" or "start" item decides, even when it has no value or can't be read:
    // "t=abc&start=30" gives no start.
    for (const auto& item : items) {
        if (item.name == "t" || item.name == "start") {
            if (item.value)
                start = videoStartSeconds(*item.value);
            break;
        }
    }
    // Captures start by reference, so the query scan above has to run first. The two live helpers
    // below leave the start empty, whatever the query said.
    auto video = [&](std::string_view id) -> std::expected<PastedRef, CanonicalError> {
        if (!Patterns::isVideoID(id))
            return std::unexpected(CanonicalError::invalidRef(SourceKind::youtube, std::string(id)));
        return PastedRef{SourceKind::youtube, std::string(id), start};
    };
    auto handle = [](std::string_view segment) -> std::expected<PastedRef, CanonicalError> {
        if (!Patterns::isHandle(segment))
            return std::unexpected(CanonicalError::invalidRef(SourceKind::youtubeLive, std::string(segment)));
        return PastedRef{SourceKind::youtubeLive, std::string(segment), std::nullopt};
    };
    auto channel = [](std::string_view id) -> std::expected<PastedRef, CanonicalError> {
        if (!Patterns::isChannelID(id))
            return std::unexpected(CanonicalError::invalidRef(SourceKind::youtubeLive, std::string(id)));
        return PastedRef{SourceKind::youtubeLive, std::string(id), std::nullopt};
    };

    const std::size_t count = segments.size();
    // On the short host the ID is the whole path, so exactly one segment is accepted.
    if (shortHost) {
        if (count == 1)
            return video(segments[0]);
        return std::unexpected(CanonicalError::unrecognisedURL());
    }
    if (count == 1 && segments[0] == "watch") {
        // The first "v" item decides. Without a value the link is unrecognised; with a malformed
        // ID it is an invalidRef that carries the ID.
        for (const auto& item : items)
            if (item.name == "v")
                return item.value ? video(*item.value) : std::unexpected(CanonicalError::unrecognisedURL());
        return std::unexpected(CanonicalError::unrecognisedURL());
    }
    // The '@' stays in the ref; urlOfCanonical() later uses it to tell a handle from a channel ID.
    if (count == 1 && segments[0].starts_with('@'))
        return handle(segments[0]);
    // "/@name/live" gives the same ref as "/@name"; any other page under a handle is refused.
    if (count == 2 && segments[0].starts_with('@')) {
        if (segments[1] == "live")
            return handle(segments[0]);
        return std::unexpected(CanonicalError::unrecognisedURL());
    }
    // All four forms carry a video ID, so even "/live/ID" gives the source youtube and not
    // youtubeLive. The words are compared case-sensitively.
    if (count == 2
        && (segments[0] == "live" || segments[0] == "embed" || segments[0] == "shorts" || segments[0] == "v"))
        return video(segments[1]);
    if (count == 2 && segments[0] == "channel")
        return channel(segments[1]);
    if (count == 3 && segments[0] == "channel" && segments[2] == "live")
        return channel(segments[1]);
    return std::unexpected(CanonicalError::unrecognisedURL());
}

std::expected<PastedRef, CanonicalError> audioSiteRules(const std::vector<std::string_view>& segments,
                                                        const core::URLParts& parts)
{
    if (segments.size() != 2 || contains(soundCloudReserved, core::ASCII::lower(segments[1])))
        return std::unexpected(CanonicalError::unrecognisedURL());
    // Lower-casing both parts gives links that differ only in case the same ref.
    std::string joined = core::ASCII::lower(segments[0]) + "/" + core::ASCII::lower(segments[1]);
    auto ref = canonicalRef(joined, SourceKind::soundcloud);
    if (!ref)
        return std::unexpected(ref.error());
    std::optional<std::int64_t> start;
    // A fragment that can't be decoded only loses the start time. Decoding comes first, so
    // "t%3D1:30" reads like "t=1:30".
    if (parts.fragment)
        if (auto fragment = core::URLSplitter::percentDecode(*parts.fragment))
            start = audioSiteStartSeconds(*fragment);
    return PastedRef{SourceKind::soundcloud, std::move(*ref), start};
}

std::expected<PastedRef, CanonicalError> mixSiteRules(const std::vector<std::string_view>& segments)
{
    // Lower case is used only for the reserved-word tests; the ref below keeps the letter case of
    // the link.
    if (segments.size() != 2 || contains(mixcloudReservedUsers, core::ASCII::lower(segments[0]))
        || contains(mixcloudReservedSlugs, core::ASCII::lower(segments[1])))
        return std::unexpected(CanonicalError::unrecognisedURL());
    std::string joined = std::string(segments[0]) + "/" + std::string(segments[1]);
    auto ref = canonicalRef(joined, SourceKind::mixcloud);
    if (!ref)
        return std::unexpected(ref.error());
    return PastedRef{SourceKind::mixcloud, std::move(*ref), std::nullopt};
}

} // namespace

// Checks a ref against the pattern of its source. Site refs come back unchanged, so a caller must
// bring them into canonical form first, as audioSiteRules() does by lower-casing. Radio refs
// differ: the policy returns its own normalised text or its own error, straight from the switch.
std::expected<std::string, CanonicalError> canonicalRef(std::string_view ref, SourceKind source)
{
    bool valid = false;
    switch (source) {
    case SourceKind::youtube:
        valid = Patterns::isVideoID(ref);
        break;
    case SourceKind::youtubeLive:
        valid = Patterns::isHandle(ref) || Patterns::isChannelID(ref);
        break;
    case SourceKind::soundcloud:
        valid = Patterns::isSoundCloudRef(ref);
        break;
    case SourceKind::mixcloud:
        valid = Patterns::isMixcloudRef(ref);
        break;
    case SourceKind::radio: {
        return RadioURLPolicy::normalText(ref);
    }
    }
    if (!valid)
        return std::unexpected(CanonicalError::invalidRef(source, std::string(ref)));
    return std::string(ref);
}

std::optional<std::string> url(SourceKind source, std::string_view ref)
{
    // Validating first meets the precondition of urlOfCanonical(), and a radio ref is normalised
    // on the way.
    auto canonical = canonicalRef(ref, source);
    if (!canonical)
        return std::nullopt;
    return urlOfCanonical(source, *canonical);
}

// Does no checking: the ref must already have passed canonicalRef(), otherwise its text goes into
// the URL as it stands.
std::string urlOfCanonical(SourceKind source, std::string_view canonical)
{
    // One allocation for the whole URL: this runs for every stream of a feed.
    const auto join = [](std::initializer_list<std::string_view> pieces) {
        std::size_t size = 0;
        for (std::string_view piece : pieces)
            size += piece.size();
        std::string out;
        out.reserve(size);
        for (std::string_view piece : pieces)
            out += piece;
        return out;
    };
    const std::string_view c = canonical;
    switch (source) {
    case SourceKind::youtube:
        return join({SiteHosts::youTubePageBase, "/watch?v=", c});
    case SourceKind::youtubeLive:
        // A handle such as "@name" becomes "/@name/live"; anything else is taken as a channel ID
        // and gets the "/channel/" prefix.
        if (c.starts_with('@'))
            return join({SiteHosts::youTubePageBase, "/", c, "/live"});
        return join({SiteHosts::youTubePageBase, "/channel/", c, "/live"});
    case SourceKind::soundcloud:
        return join({SiteHosts::soundCloudPageBase, "/", c});
    case SourceKind::mixcloud:
        return join({SiteHosts::mixcloudPageBase, "/", c, "/"});
    case SourceKind::radio:
        return std::string(c);
    }
    return std::string(c);
}

std::expected<PastedRef, CanonicalError> parse(std::string_view input)
{
    std::string_view trimmed = LinkText::trim(input);
    if (LinkText::isUnusable(trimmed))
        return std::unexpected(CanonicalError::malformedURL());
    // A bare "example.com/x" gets a scheme, so that the splitter can tell its host from its path.
    std::string text =
        trimmed.find("://") == std::string_view::npos ? "https://" + std::string(trimmed) : std::string(trimmed);

    auto parts = core::URLSplitter::split(text);
    if (!parts || !parts->scheme)
        return std::unexpected(CanonicalError::malformedURL());
    std::string scheme = core::ASCII::lower(*parts->scheme);
    // The order of the checks decides which error is reported: a link with both a foreign scheme
    // and userinfo is refused for its scheme.
    if (scheme != "http" && scheme != "https")
        return std::unexpected(CanonicalError::unsupportedScheme(std::move(scheme)));
    if (parts->userinfo)
        return std::unexpected(CanonicalError::userinfo());
    if (!parts->host || parts->host->empty())
        return std::unexpected(CanonicalError::malformedURL());
    std::string host = core::ASCII::lower(*parts->host);
    // A fully qualified name may end in a dot; removing one lets "example.com." match the same
    // host lists as "example.com".
    if (host.ends_with('.'))
        host.pop_back();
    const auto segments = pathSegments(parts->path);

    const bool shortHost = host == SiteHosts::youTubeShortHost;
    if (shortHost || contains(SiteHosts::youTubeHosts, host)) {
        if (!isSitePort(parts->port))
            return std::unexpected(CanonicalError::invalidPort(*parts->port));
        return videoRules(shortHost, segments, parts->queryItems());
    }
    if (contains(SiteHosts::soundCloudHosts, host)) {
        if (!isSitePort(parts->port))
            return std::unexpected(CanonicalError::invalidPort(*parts->port));
        return audioSiteRules(segments, *parts);
    }
    if (contains(SiteHosts::mixcloudHosts, host)) {
        if (!isSitePort(parts->port))
            return std::unexpected(CanonicalError::invalidPort(*parts->port));
        return mixSiteRules(segments);
    }
    // Stops other subdomains of the known sites from being taken for radio hosts. For the domain
    // "example.com" (11 characters), "a.example.com" (13) has its dot at index 13 - 11 - 1 = 1 and
    // is refused, while "myexample.com" has a letter there and goes on. The size test keeps that
    // index from wrapping below zero.
    for (std::string_view domain : SiteHosts::siteDomains)
        if (host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.')
            return std::unexpected(CanonicalError::unrecognisedURL());

    // The policy gets the whole text, not the lower-cased host, and makes its own decision about
    // the port.
    auto radio = RadioURLPolicy::validate(text);
    if (!radio)
        return std::unexpected(radio.error());
    return PastedRef{SourceKind::radio, radio->text(), std::nullopt};
}

bool isValidRadioSlug(std::string_view text)
{
    return text.size() <= maxRadioSlugLength && Patterns::isHyphenatedWords(text);
}

// Reads a plain number of seconds or groups with units: "90" gives 90, and "1h2m3s" gives 3600 +
// 120 + 3 = 3723. A plain number too long for int64 falls through to the loop, which refuses it
// for its missing unit.
std::optional<std::int64_t> videoStartSeconds(std::string_view value)
{
    if (value.empty())
        return std::nullopt;
    if (auto whole = readNonNegative(value))
        return bounded(whole);

    // "(?:([0-9]+)h)?(?:([0-9]+)m)?(?:([0-9]+)s)?", matched by hand: digit runs each closed by a
    // unit, the units in this order, each at most once.
    static constexpr std::array<char, 3> units = {'h', 'm', 's'};
    // Seconds per unit, in the same order as units; the two arrays share one index.
    static constexpr std::array<std::int64_t, 3> scale = {3600, 60, 1};
    std::int64_t total = 0;
    std::size_t next = 0;
    std::size_t at = 0;
    while (at < value.size()) {
        std::size_t end = at;
        while (end < value.size() && value[end] >= '0' && value[end] <= '9')
            ++end;
        // Refuses a unit without digits before it ("h5m") and digits without a unit after them
        // ("1h30").
        if (end == at || end == value.size())
            return std::nullopt;
        // The search starts after the last unit used, so "1m2h" and "5m5m" find nothing. After 's'
        // the range is empty and any further group is refused.
        auto unit = std::find(units.begin() + static_cast<std::ptrdiff_t>(next), units.end(), value[end]);
        if (unit == units.end())
            return std::nullopt;
        std::size_t index = static_cast<std::size_t>(unit - units.begin());
        // A group too long to read as an integer counts as zero.
        std::int64_t amount = readDigits(value.substr(at, end - at)).value_or(0);
        std::int64_t part = 0;
        // Signed overflow is undefined behaviour, so both steps use the checked builtins, which
        // return true on overflow.
        if (__builtin_mul_overflow(amount, scale[index], &part) || __builtin_add_overflow(total, part, &total))
            return std::nullopt;
        next = index + 1;
        at = end + 1;
    }
    return bounded(total);
}

// Reads up to three parts split by colons, the last one being seconds: "t=1:02:03" gives 3723.
// Empty parts are skipped, so "t=1::30" equals "t=1:30", which is 90. The prefix must be a
// lower-case "t=" at the very start.
std::optional<std::int64_t> audioSiteStartSeconds(std::string_view fragment)
{
    if (!fragment.starts_with("t="))
        return std::nullopt;
    fragment.remove_prefix(2);
    std::vector<std::string_view> pieces;
    while (true) {
        auto colon = fragment.find(':');
        std::string_view piece = fragment.substr(0, colon);
        if (!piece.empty()) {
            // Tested before the push, so a fourth non-empty part refuses the whole time.
            if (pieces.size() == 3)
                return std::nullopt;
            pieces.push_back(piece);
        }
        if (colon == std::string_view::npos)
            break;
        fragment.remove_prefix(colon + 1);
    }
    // "t=" and "t=::" mean no start time, not a start at zero.
    if (pieces.empty())
        return std::nullopt;
    std::int64_t total = 0;
    for (std::string_view piece : pieces) {
        auto value = readNonNegative(piece);
        // Each part shifts the total up by a factor of 60 before it is added: 1, then 1 * 60 + 2 =
        // 62, then 62 * 60 + 3 = 3723. Parts aren't limited to 59, so "90:00" gives 5400.
        if (!value || __builtin_mul_overflow(total, std::int64_t{60}, &total)
            || __builtin_add_overflow(total, *value, &total))
            return std::nullopt;
    }
    return bounded(total);
}

} // namespace catalog::Canonicaliser
