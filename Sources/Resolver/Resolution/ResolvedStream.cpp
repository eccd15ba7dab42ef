/*
 * Builds a ResolvedStream from the engine's JSON and stores it in a JSON form of its own. parse
 * picks one format, takes the media URL and transport details from it and the descriptive metadata
 * from the root, then derives the expiry and the tracklist. It is lenient: apart from the media
 * URL, a member of the wrong type counts as absent. encode and decode form a separate pair with
 * their own key names, and decode is strict, refusing the whole document for one badly typed
 * member. The remaining functions answer questions about a URL or a finished stream.
 */
#include "Resolver/Resolution/ResolvedStream.hpp"

#include <algorithm>
#include <cmath>

#include "Core/Json.hpp"
#include "Core/Numbers.hpp"
#include "Core/URLSplitter.hpp"
#include "Resolver/Resolution/Tracklist.hpp"

namespace resolver {

std::string_view toString(ResolvedStreamError error)
{
    switch (error) {
    case ResolvedStreamError::notJSON:
        return "notJSON";
    case ResolvedStreamError::noMediaURL:
        return "noMediaURL";
    }
    return "notJSON";
}

namespace {

using Json = nlohmann::json;

// Returns a pointer into the given object, so the result must not outlive it. A non-object and a
// missing key both give nullptr, whereas a key holding JSON null gives a valid pointer to that
// null; callers test for it themselves.
const Json* member(const Json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> string(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

// A JSON number (booleans are not numbers here) or a string that is wholly a number.
std::optional<double> number(const Json* value)
{
    if (!value)
        return std::nullopt;
    if (value->is_number()) {
        const double d = value->get<double>();
        // Infinity and NaN are dropped here, so later arithmetic and comparisons on JSON numbers
        // need not handle them.
        return std::isfinite(d) ? std::optional(d) : std::nullopt;
    }
    if (value->is_string())
        return core::Numbers::parseDouble(value->get_ref<const std::string&>());
    return std::nullopt;
}

bool isURL(std::string_view text)
{
    return !text.empty() && core::URLSplitter::split(text).has_value();
}

// A URL that does not split is treated as absent rather than failing the parse, since only the
// media URL is essential.
std::optional<std::string> urlMember(const Json& object, const char* key)
{
    auto text = string(object, key);
    if (text && !isURL(*text))
        return std::nullopt;
    return text;
}

std::optional<std::int64_t> chunkSize(const Json& format)
{
    const Json* options = member(format, "downloader_options");
    if (!options || !options->is_object())
        return std::nullopt;
    const auto value = number(member(*options, "http_chunk_size"));
    if (!value)
        return std::nullopt;
    // The fraction is cut before the range test, so 1024.9 gives 1024. Casting a double outside
    // the int64 range is undefined behaviour, which is why the test precedes the cast; its negated
    // form would also refuse NaN.
    const double truncated = std::trunc(*value);
    // 2^63 itself does not fit.
    if (!(truncated >= -9223372036854775808.0 && truncated < 9223372036854775808.0))
        return std::nullopt;
    return static_cast<std::int64_t>(truncated);
}

// Returns a reference into root or to a static empty object, so root must outlive the result. It
// does not check the URL itself: where no usable format exists, it returns something without a
// valid "url" and parse reports noMediaURL.
const Json& chosenFormat(const Json& root)
{
    static const Json emptyObject = Json::object();
    // Presence alone decides. A root whose "url" is null is still chosen, and "requested_formats"
    // is then not consulted.
    if (root.contains("url"))
        return root;
    const Json* formats = member(root, "requested_formats");
    if (formats && formats->is_array()
        && std::all_of(formats->begin(), formats->end(), [](const Json& f) { return f.is_object(); })) {
        // all_of is true for an empty array, so the empty list arrives here; calling front() on it
        // below would be undefined.
        if (formats->empty())
            return emptyObject;
        // Takes the first entry that names an audio codec. With codecs "none" then "opus", the
        // second entry is chosen. An entry without a string "acodec" is passed over too, and if no
        // entry qualifies the first one is used.
        for (const auto& format : *formats) {
            const auto acodec = string(format, "acodec");
            if (!format.empty() && acodec && *acodec != "none")
                return format;
        }
        return formats->front();
    }
    return root;
}

// Falls back to the raw path when the percent escapes cannot be decoded.
std::string decodedPath(const core::URLParts& parts)
{
    return core::URLSplitter::percentDecode(parts.path).value_or(parts.path);
}

} // namespace

std::expected<ResolvedStream, ResolvedStreamError>
ResolvedStream::parse(std::string_view json, catalog::SourceKind source, int tier, core::Date now)
{
    auto document = core::Json::parse(json);
    if (!document || !document->is_object())
        return std::unexpected(ResolvedStreamError::notJSON);
    const Json& root = *document;
    // Refers into document or to the static empty object, so document has to stay alive and
    // unchanged until the parse ends.
    const Json& format = chosenFormat(root);

    ResolvedStream stream;
    auto url = string(format, "url");
    if (!url || !isURL(*url))
        return std::unexpected(ResolvedStreamError::noMediaURL);
    stream.url = std::move(*url);

    if (const Json* headers = member(format, "http_headers"); headers && headers->is_object()) {
        for (const auto& [name, value] : headers->items()) {
            if (!value.is_string())
                continue;
            // Header names keep their spelling, and the map distinguishes case. If both
            // "User-Agent" and "user-agent" are present, both are stored, and userAgent takes the
            // latter because the JSON object is visited in key order.
            stream.httpHeaders[name] = value.get<std::string>();
            std::string lower = name;
            // Lowers ASCII letters only, independent of the locale: 'A' is 65 and 'a' is 97, hence
            // the 32.
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
            if (lower == "user-agent")
                stream.userAgent = value.get<std::string>();
        }
    }

    stream.protocol = string(format, "protocol");
    stream.formatID = string(format, "format_id");
    stream.ext = string(format, "ext");
    stream.acodec = string(format, "acodec");
    stream.abr = number(member(format, "abr"));
    stream.httpChunkSize = chunkSize(format);
    stream.availableAt = number(member(format, "available_at"));
    // The format's own start time takes precedence; the root's is used only when the format has no
    // usable number.
    if (!stream.availableAt)
        stream.availableAt = number(member(root, "available_at"));

    // Metadata is read from the root even when the format came from "requested_formats", as it
    // describes the whole item.
    stream.duration = number(member(root, "duration"));
    stream.liveStatus = string(root, "live_status");
    stream.title = string(root, "title");
    for (const char* key : {"uploader", "channel", "uploader_id"}) {
        // The assignment inside the condition is intended: the first key holding a string ends the
        // search, even if that string is empty. When none does, uploader ends up absent.
        if ((stream.uploader = string(root, key)))
            break;
    }
    stream.webpageURL = urlMember(root, "webpage_url");
    stream.thumbnail = urlMember(root, "thumbnail");
    stream.id = string(root, "id");

    // Reads stream.url because the local url was moved from above.
    stream.expiresAt = expiry(stream.url);
    stream.resolvedAt = core::secondsSince1970(now);
    stream.source = source;
    stream.tier = tier;
    // Must come after duration is set, because the tracklist parser receives it.
    stream.tracks = Tracklist::parse(root, stream.duration);
    return stream;
}

// Collects candidate texts, query values first and then the path segment after a marker, and
// returns the first that is a plausible time. For a path "/v/expire/1700000000/x" the segments are
// "v", "expire", "1700000000" and "x", so the result is 1700000000. Names are matched
// case-sensitively.
std::optional<double> ResolvedStream::expiry(std::string_view url)
{
    const auto parts = core::URLSplitter::split(url);
    if (!parts)
        return std::nullopt;
    std::vector<std::string> candidates;
    for (const auto& item : parts->queryItems()) {
        if ((item.name == "expire" || item.name == "expires") && item.value)
            candidates.push_back(*item.value);
    }
    std::vector<std::string> segments;
    std::string_view path = parts->path;
    while (!path.empty()) {
        const auto slash = path.find('/');
        // The path is split before it is decoded, so an escaped slash (%2F) stays inside its
        // segment. Empty segments are skipped, which lets the value follow its marker even across
        // a double slash.
        const auto segment = path.substr(0, slash);
        if (!segment.empty())
            segments.push_back(core::URLSplitter::percentDecode(segment).value_or(std::string(segment)));
        // Without this exit the loop would never end: npos + 1 wraps to 0, and remove_prefix(0)
        // leaves the path as it is.
        if (slash == std::string_view::npos)
            break;
        path.remove_prefix(slash + 1);
    }
    const auto marker = std::find_if(segments.begin(), segments.end(),
                                     [](const std::string& s) { return s == "expire" || s == "expires"; });
    // A marker in the last segment has no value after it. Only the first marker in the path is
    // considered.
    if (marker != segments.end() && marker + 1 != segments.end())
        candidates.push_back(*(marker + 1));
    for (const auto& candidate : candidates) {
        const auto value = core::Numbers::parseDouble(candidate);
        // Both bounds are exclusive. They keep out small numbers such as a lifetime of 3600 and
        // times in milliseconds such as 1700000000000; a rejected candidate does not stop the
        // search.
        if (value && *value > 1'000'000'000.0 && *value < 100'000'000'000.0)
            return value;
    }
    return std::nullopt;
}

// Only the host is lowered, so the suffixes must be given in lower case. An empty suffix list
// refuses every URL.
bool ResolvedStream::isAllowedMediaHost(std::string_view url, const std::vector<std::string>& suffixes)
{
    const auto parts = core::URLSplitter::split(url);
    if (!parts || parts->scheme != "https" || !parts->host || parts->host->empty() || parts->userinfo)
        return false;
    std::string host = *parts->host;
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    for (const auto& suffix : suffixes) {
        if (host == suffix)
            return true;
        // The character before the suffix must be a dot, so that matches end at a label boundary.
        // For suffix "b.c", host "a.b.c" has '.' at index 5 - 3 - 1 = 1 and passes, while "ab.c"
        // has 'a' at index 0 and fails. The size test comes first to keep the index from wrapping
        // below zero.
        if (host.size() > suffix.size() && host.ends_with(suffix) && host[host.size() - suffix.size() - 1] == '.')
            return true;
    }
    return false;
}

bool ResolvedStream::isHLS() const
{
    // The prefix test also covers longer protocol names such as "m3u8_native".
    if (protocol.value_or("").starts_with("m3u8"))
        return true;
    const auto parts = core::URLSplitter::split(url);
    // Only the decoded path is examined, so ".m3u8" inside a query does not count, while
    // "/a%2Em3u8" does.
    return parts && decodedPath(*parts).ends_with(".m3u8");
}

double ResolvedStream::wait(core::Date now) const
{
    // A missing start time counts as 0, long past, and gives no wait. With availableAt 1010 and
    // now 1000 the result is 10.
    return std::max(0.0, availableAt.value_or(0) - core::secondsSince1970(now));
}

nlohmann::json ResolvedStream::encode() const
{
    Json json = {
        {"source", std::string(catalog::toString(source))},
        {"tier", tier},
        {"url", url},
        {"httpHeaders", httpHeaders},
        {"resolvedAt", resolvedAt},
    };
    // Absent optionals leave their key out instead of writing null; decode accepts either form.
    const auto put = [&](const char* key, const auto& value) {
        if (value)
            json[key] = *value;
    };
    put("userAgent", userAgent);
    put("protocol", protocol);
    put("formatID", formatID);
    put("ext", ext);
    put("acodec", acodec);
    put("abr", abr);
    put("httpChunkSize", httpChunkSize);
    put("availableAt", availableAt);
    put("expiresAt", expiresAt);
    put("duration", duration);
    put("liveStatus", liveStatus);
    put("title", title);
    put("uploader", uploader);
    put("webpageURL", webpageURL);
    put("thumbnail", thumbnail);
    put("id", id);
    // An empty tracklist is written as [] and an absent one is omitted, so the two remain distinct
    // after decoding.
    if (tracks) {
        Json list = Json::array();
        for (const auto& track : *tracks)
            list.push_back(track.encode());
        json["tracks"] = std::move(list);
    }
    return json;
}

std::optional<ResolvedStream> ResolvedStream::decode(const nlohmann::json& json)
{
    if (!json.is_object())
        return std::nullopt;
    ResolvedStream stream;
    bool ok = true;
    // text and real treat a missing key or null as absent. A wrong type only clears ok, which is
    // checked once after all members are read, so new members read through them need no check of
    // their own.
    const auto text = [&](const char* key, std::optional<std::string>& out) {
        const Json* value = member(json, key);
        if (!value || value->is_null())
            return;
        if (value->is_string())
            out = value->get<std::string>();
        else
            ok = false;
    };
    // Unlike number() above, this refuses numeric strings, because encode writes these members as
    // JSON numbers.
    const auto real = [&](const char* key, std::optional<double>& out) {
        const Json* value = member(json, key);
        if (!value || value->is_null())
            return;
        if (value->is_number() && std::isfinite(value->get<double>()))
            out = value->get<double>();
        else
            ok = false;
    };

    const auto source = string(json, "source");
    const auto parsedSource = source ? catalog::sourceKindFromString(*source) : std::nullopt;
    const Json* tier = member(json, "tier");
    const auto url = string(json, "url");
    const Json* headers = member(json, "httpHeaders");
    const Json* resolvedAt = member(json, "resolvedAt");
    if (!parsedSource || !tier || !(tier->is_number_integer()) || !url || !headers || !headers->is_object()
        || !resolvedAt || !resolvedAt->is_number() || !std::isfinite(resolvedAt->get<double>()))
        return std::nullopt;
    // Tested before the narrowing to int, with unsigned values compared as uint64 so that a huge
    // one cannot pass as a negative int64.
    if (tier->is_number_unsigned() ? tier->get<std::uint64_t>() > INT32_MAX
                                   : (tier->get<std::int64_t>() < INT32_MIN || tier->get<std::int64_t>() > INT32_MAX))
        return std::nullopt;
    stream.source = *parsedSource;
    stream.tier = static_cast<int>(tier->get<std::int64_t>());
    stream.url = *url;
    for (const auto& [name, value] : headers->items()) {
        if (!value.is_string())
            return std::nullopt;
        stream.httpHeaders[name] = value.get<std::string>();
    }
    stream.resolvedAt = resolvedAt->get<double>();

    text("userAgent", stream.userAgent);
    text("protocol", stream.protocol);
    text("formatID", stream.formatID);
    text("ext", stream.ext);
    text("acodec", stream.acodec);
    real("abr", stream.abr);
    if (const Json* chunk = member(json, "httpChunkSize"); chunk && !chunk->is_null()) {
        // Only integers are accepted, so 1024.0 is refused. Non-negative JSON integers are
        // normally held as unsigned, and one above INT64_MAX would wrap to a negative size.
        if (chunk->is_number_integer() && !(chunk->is_number_unsigned() && chunk->get<std::uint64_t>() > INT64_MAX))
            stream.httpChunkSize = chunk->get<std::int64_t>();
        else
            ok = false;
    }
    real("availableAt", stream.availableAt);
    real("expiresAt", stream.expiresAt);
    real("duration", stream.duration);
    text("liveStatus", stream.liveStatus);
    text("title", stream.title);
    text("uploader", stream.uploader);
    text("webpageURL", stream.webpageURL);
    text("thumbnail", stream.thumbnail);
    text("id", stream.id);
    if (const Json* tracks = member(json, "tracks"); tracks && !tracks->is_null()) {
        if (!tracks->is_array())
            return std::nullopt;
        std::vector<MixTrack> list;
        for (const auto& item : *tracks) {
            auto track = MixTrack::decode(item);
            // One bad track rejects the whole stream, so a shortened tracklist is never returned.
            if (!track)
                return std::nullopt;
            list.push_back(std::move(*track));
        }
        stream.tracks = std::move(list);
    }
    if (!ok)
        return std::nullopt;
    return stream;
}

} // namespace resolver
