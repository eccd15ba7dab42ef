/*
 * Turns the engine's JSON listing of an account into upload records. The reader checks the outer
 * shape, then settles each entry's ref and skips the entry if there is none; the other fields are
 * optional and stay empty when missing or of the wrong type. Uploads keep the order of the
 * listing, and live or upcoming ones are returned with a refusal rather than removed.
 */
#include "CatalogTool/FollowListingReader.hpp"

#include "Catalog/Canonicaliser.hpp"
#include "Catalog/Identifiers.hpp"
#include "Core/Json.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace catalogtool::FollowListingReader {

namespace {

std::optional<std::string> listingText(const nlohmann::json& entry, const char* key)
{
    const auto it = entry.find(key);
    if (it == entry.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

// Whole numbers only; fractions are cut, and values past the 64-bit range saturate.
std::optional<std::int64_t> listingNumber(const nlohmann::json& entry, const char* key)
{
    const auto it = entry.find(key);
    if (it == entry.end() || !it->is_number())
        return std::nullopt;
    // nlohmann's integer test covers signed and unsigned values, so the unsigned case is singled
    // out before its value is compared with the signed maximum. Negative numbers pass through
    // unchanged, and a caller that cannot use them has to test for them.
    if (it->is_number_integer())
        return it->is_number_unsigned() && it->get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max()
                   ? std::numeric_limits<std::int64_t>::max()
                   : it->get<std::int64_t>();
    const double value = it->get<double>();
    if (!std::isfinite(value))
        return std::nullopt;
    // This bound and the one below lie just inside the 64-bit range of about 9.223e18, so the
    // final cast cannot overflow. 1e19 saturates, and -3.7 becomes -3.
    if (value >= 9.2e18)
        return std::numeric_limits<std::int64_t>::max();
    if (value <= -9.2e18)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// Prefers "id" when it is valid for the source, then tries the links in order. A link that is
// missing, unreadable or from another service only moves the search on to the next key.
std::optional<std::string> listingRef(const nlohmann::json& entry, catalog::SourceKind source)
{
    if (auto id = listingText(entry, "id"); id && catalog::StreamID::make(source, *id))
        return id;
    for (const char* key : {"url", "webpage_url"}) {
        const auto url = listingText(entry, key);
        if (!url)
            continue;
        auto pasted = catalog::Canonicaliser::parse(*url);
        if (pasted && pasted->source == source)
            return pasted->ref;
    }
    return std::nullopt;
}

// "timestamp" (seconds since 1970), else "upload_date" (YYYYMMDD) at 00:00 UTC.
std::optional<std::chrono::sys_seconds> listingPublished(const nlohmann::json& entry)
{
    constexpr std::int64_t limit = 253'402'300'799; // 9999-12-31T23:59:59Z
    // The lower bound is needed because listingNumber lets negatives through. A value outside the
    // range falls back to "upload_date".
    if (auto seconds = listingNumber(entry, "timestamp"); seconds && *seconds >= 0 && *seconds <= limit)
        return std::chrono::sys_seconds{std::chrono::seconds{*seconds}};
    const auto date = listingText(entry, "upload_date");
    if (!date || date->size() != 8)
        return std::nullopt;
    int parts[3] = {0, 0, 0};
    const int widths[3] = {4, 2, 2};
    std::size_t at = 0;
    // Cuts the eight characters into year, month and day: "20240229" becomes 2024, 2 and 29. The
    // length test above keeps the index inside the text.
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < widths[i]; ++k) {
            const char c = (*date)[at++];
            if (c < '0' || c > '9')
                return std::nullopt;
            parts[i] = parts[i] * 10 + (c - '0');
        }
    }
    const std::chrono::year_month_day day{std::chrono::year{parts[0]}, std::chrono::month{unsigned(parts[1])},
                                          std::chrono::day{unsigned(parts[2])}};
    // Refuses dates the calendar lacks, such as "20230229".
    if (!day.ok())
        return std::nullopt;
    return std::chrono::sys_seconds{std::chrono::sys_days{day}};
}

// Live is tested before upcoming, so an entry with is_live true and the status "is_upcoming" is
// refused as "live". Any other status, or none, gives no refusal.
std::optional<std::string> listingRefusal(const nlohmann::json& entry)
{
    const auto status = listingText(entry, "live_status");
    const auto live = entry.find("is_live");
    if ((status && *status == "is_live") || (live != entry.end() && live->is_boolean() && live->get<bool>()))
        return std::string("live");
    if (status && *status == "is_upcoming")
        return std::string("upcoming");
    return std::nullopt;
}

} // namespace

curation::FollowListing read(std::string_view output, catalog::SourceKind source)
{
    auto parsed = core::Json::parse(output);
    if (!parsed || !parsed->is_object())
        return std::unexpected(curation::FollowListError{std::string(notJSON)});
    const auto entries = parsed->find("entries");
    // An empty array is a valid listing with no uploads; a missing or null "entries" is an error.
    if (entries == parsed->end() || !entries->is_array())
        return std::unexpected(curation::FollowListError{std::string(notJSON)});
    std::vector<curation::FollowUpload> uploads;
    for (const auto& entry : *entries) {
        if (!entry.is_object())
            continue;
        auto ref = listingRef(entry, source);
        if (!ref)
            continue;
        curation::FollowUpload upload;
        upload.ref = std::move(*ref);
        upload.name = listingText(entry, "title").value_or("");
        // "uploader" comes first and "channel" is the fallback. An empty "uploader" text still
        // counts as present.
        upload.account = listingText(entry, "uploader").value_or(listingText(entry, "channel").value_or(""));
        upload.durationSec = listingNumber(entry, "duration");
        upload.publishedAt = listingPublished(entry);
        upload.refusal = listingRefusal(entry);
        uploads.push_back(std::move(upload));
    }
    return uploads;
}

} // namespace catalogtool::FollowListingReader
