/*
 * Turns the JSON text of a search reply into discovery candidates, with one reader for the
 * engine's listing and one for Mixcloud, both built on the same field helpers. A reader fails as a
 * whole only when the text does not parse or its result array is missing; an empty array is a
 * success with no candidates. Within the array the ref is settled first, because an entry without
 * one is skipped before anything else is read. After that, a missing or wrongly typed field just
 * leaves its part of the candidate empty.
 */
#include "CatalogTool/DiscoverySearchReader.hpp"

#include "Catalog/Canonicaliser.hpp"
#include "Catalog/Curation/Blocklist.hpp"
#include "Core/Iso8601.hpp"
#include "Core/Json.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>

namespace catalogtool::DiscoverySearchReader {

namespace {

// A value of another JSON type, null included, counts as absent. The type test also keeps get from
// throwing, as it would on a number.
std::optional<std::string> searchText(const nlohmann::json& entry, const char* key)
{
    const auto it = entry.find(key);
    if (it == entry.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

// Whole numbers; fractions are cut, values past the 64-bit range saturate, negatives are dropped.
std::optional<std::int64_t> searchCount(const nlohmann::json& entry, const char* key)
{
    const auto it = entry.find(key);
    if (it == entry.end() || !it->is_number())
        return std::nullopt;
    // Must come before the integer test, which nlohmann also answers with true for unsigned
    // values. Read as signed, a count above the 64-bit signed maximum would turn negative; here it
    // becomes the maximum. The parser stores 5 as unsigned and -5 as signed, so negatives reach
    // the next branch.
    if (it->is_number_unsigned())
        return it->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : std::int64_t(it->get<std::uint64_t>());
    if (it->is_number_integer()) {
        const auto value = it->get<std::int64_t>();
        return value < 0 ? std::nullopt : std::optional<std::int64_t>(value);
    }
    const double value = it->get<double>();
    // The sign is tested before the fraction is cut, so -0.5 gives nothing rather than 0.
    if (!std::isfinite(value) || value < 0)
        return std::nullopt;
    // Just under 2^63 (about 9.223e18), so the cast below stays in range; casting a larger double
    // is undefined behaviour. 1e19 gives the maximum, 212.7 gives 212.
    if (value >= 9.2e18)
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(value);
}

constexpr std::int64_t latestSecond = 253'402'300'799; // 9999-12-31T23:59:59Z

// Takes "timestamp" when it lies between 1970 and the end of year 9999, else "upload_date" as
// midnight UTC. An out-of-range timestamp, a saturated one included, does not end the search: the
// date text is still tried.
std::optional<std::chrono::sys_seconds> searchPublished(const nlohmann::json& entry)
{
    if (auto seconds = searchCount(entry, "timestamp"); seconds && *seconds <= latestSecond)
        return std::chrono::sys_seconds{std::chrono::seconds{*seconds}};
    const auto date = searchText(entry, "upload_date");
    if (!date || date->size() != 8)
        return std::nullopt;
    // Keeps std::stoi from throwing on letters and from accepting the leading sign or space it
    // would otherwise allow, as in "+123". With the length fixed at eight, the three substrings
    // below are always complete.
    for (const char c : *date)
        if (c < '0' || c > '9')
            return std::nullopt;
    const int year = std::stoi(date->substr(0, 4));
    const unsigned month = unsigned(std::stoi(date->substr(4, 2)));
    const unsigned day = unsigned(std::stoi(date->substr(6, 2)));
    const std::chrono::year_month_day ymd{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
    // Digits alone can still name no real day: "20230230" is refused here, while "20240229" gives
    // 2024-02-29 at 00:00.
    if (!ymd.ok())
        return std::nullopt;
    return std::chrono::sys_seconds{std::chrono::sys_days{ymd}};
}

// The link itself decides which service it belongs to, so the source is compared afterwards;
// otherwise a link to another service could give a ref that is wrong for this one.
std::optional<std::string> pastedRef(const std::optional<std::string>& url, catalog::SourceKind source)
{
    if (!url)
        return std::nullopt;
    auto pasted = catalog::Canonicaliser::parse(*url);
    if (!pasted || pasted->source != source)
        return std::nullopt;
    return pasted->ref;
}

// An "id" counts only if it makes a valid stream id for this source. If it does not, the links are
// tried, "url" before "webpage_url", and the first that gives a ref of the source wins.
std::optional<std::string> engineRef(const nlohmann::json& entry, catalog::SourceKind source)
{
    if (auto id = searchText(entry, "id"); id && catalog::StreamID::make(source, *id))
        return id;
    for (const char* key : {"url", "webpage_url"})
        if (auto ref = pastedRef(searchText(entry, key), source))
            return ref;
    return std::nullopt;
}

// Only a JSON true counts; the text "true", the number 1 and null are all false.
bool searchFlag(const nlohmann::json& entry, const char* key)
{
    const auto it = entry.find(key);
    return it != entry.end() && it->is_boolean() && it->get<bool>();
}

// Builds the key with Blocklist::accountKey, so it has the blocklist's own form. A YouTube ref
// names only the video, so the channel id must come from the entry; for SoundCloud the ref is
// enough, as "alice/set-1" gives the key of "alice". An empty result means the account is unknown.
std::string engineAccount(const nlohmann::json& entry, catalog::SourceKind source, const std::string& ref)
{
    if (source == catalog::SourceKind::youtube) {
        const auto channel = searchText(entry, "channel_id");
        return channel && !channel->empty()
                   ? curation::Blocklist::accountKey(curation::FollowRule::Source::youtube, *channel)
                   : std::string();
    }
    // A SoundCloud ref is "<permalink>/<track>".
    const auto slash = ref.find('/');
    return slash == std::string::npos
               ? std::string()
               : curation::Blocklist::accountKey(curation::FollowRule::Source::soundcloud, ref.substr(0, slash));
}

// The values are positional and follow the member order of DiscoveryCandidate. A member added or
// moved there needs the same change here.
curation::DiscoveryCandidate blankCandidate(catalog::SourceKind source, const catalog::GenreID& genre,
                                            const std::string& query)
{
    return {source, {}, {}, {}, {}, false, {}, {}, {}, {}, {}, genre, query};
}

} // namespace

Candidates engine(std::string_view output, catalog::SourceKind source, const catalog::GenreID& genre,
                  const std::string& query)
{
    auto parsed = core::Json::parse(output);
    if (!parsed || !parsed->is_object())
        return std::unexpected(std::string(notListing));
    const auto entries = parsed->find("entries");
    if (entries == parsed->end() || !entries->is_array())
        return std::unexpected(std::string(notListing));
    std::vector<curation::DiscoveryCandidate> found;
    for (const auto& entry : *entries) {
        if (!entry.is_object())
            continue;
        auto ref = engineRef(entry, source);
        if (!ref)
            continue;
        auto candidate = blankCandidate(source, genre, query);
        // Has to run before the next line, which moves the ref away.
        candidate.account = engineAccount(entry, source, *ref);
        candidate.ref = std::move(*ref);
        candidate.title = searchText(entry, "title").value_or("");
        // "channel" wins whenever it is text, even empty text; "uploader" is used only when it is
        // absent or of another type.
        candidate.uploader = searchText(entry, "channel").value_or(searchText(entry, "uploader").value_or(""));
        candidate.verified = searchFlag(entry, "channel_is_verified");
        candidate.durationSec = searchCount(entry, "duration");
        candidate.plays = searchCount(entry, "view_count");
        candidate.publishedAt = searchPublished(entry);
        candidate.description = searchText(entry, "description");
        const auto status = searchText(entry, "live_status");
        // Running and announced broadcasts both get the refusal "live". The candidate is still
        // returned, so the caller sees the reason instead of a gap in the results.
        if (searchFlag(entry, "is_live") || (status && (*status == "is_live" || *status == "is_upcoming")))
            candidate.refusal = "live";
        found.push_back(std::move(candidate));
    }
    return found;
}

Candidates mixcloud(std::string_view reply, const catalog::GenreID& genre, const std::string& query)
{
    auto parsed = core::Json::parse(reply);
    if (!parsed || !parsed->is_object())
        return std::unexpected(std::string(notMixcloud));
    const auto data = parsed->find("data");
    if (data == parsed->end() || !data->is_array())
        return std::unexpected(std::string(notMixcloud));
    std::vector<curation::DiscoveryCandidate> found;
    for (const auto& entry : *data) {
        if (!entry.is_object())
            continue;
        // The link is the only source of a Mixcloud ref here; no id field is tried.
        auto ref = pastedRef(searchText(entry, "url"), catalog::SourceKind::mixcloud);
        if (!ref)
            continue;
        auto candidate = blankCandidate(catalog::SourceKind::mixcloud, genre, query);
        candidate.ref = std::move(*ref);
        candidate.title = searchText(entry, "name").value_or("");
        if (const auto user = entry.find("user"); user != entry.end() && user->is_object()) {
            candidate.uploader = searchText(*user, "name").value_or("");
            // The key needs the username, not the display name stored as uploader. Without a
            // username the account stays empty and the candidate is kept.
            if (auto name = searchText(*user, "username"); name && !name->empty())
                candidate.account = curation::Blocklist::accountKey(curation::FollowRule::Source::mixcloud, *name);
        }
        candidate.durationSec = searchCount(entry, "audio_length");
        candidate.plays = searchCount(entry, "play_count");
        // A time that does not parse leaves publishedAt unset; the entry is not dropped for it.
        if (auto created = searchText(entry, "created_time"))
            if (auto seconds = core::Iso8601::parseSeconds(*created))
                candidate.publishedAt = *seconds;
        candidate.description = searchText(entry, "description");
        found.push_back(std::move(candidate));
    }
    return found;
}

} // namespace catalogtool::DiscoverySearchReader
