/*
 * Turns one account's listing into picked feed streams and skip reasons. select walks the uploads
 * in consideration order, derives a stream id from each ref, and passes uploads with a new id to
 * judgeUpload, which answers with a skip reason or a rendered title and creator. Text goes through
 * render: placeholders are filled first, then emoji, spacing and edge punctuation are tidied, then
 * the feed's own cleaning runs. All working state is local to one select call, so the results
 * follow from the arguments, including the time passed in as now.
 */
#include "Catalog/Curation/FollowSelector.hpp"

#include "Catalog/Canonicaliser.hpp"
#include "Catalog/Curation/Regex.hpp"
#include "Catalog/FeedDecoder.hpp"
#include "Catalog/Identifiers.hpp"
#include "Core/Numbers.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <numeric>
#include <unordered_map>

namespace curation::FollowSelector {

namespace {

bool isPlaceholderStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isPlaceholderChar(char c)
{
    return isPlaceholderStart(c) || (c >= '0' && c <= '9');
}

// Works in one pass and never rescans inserted values, so an upload called "{account}" keeps those
// characters as text. Braces that don't enclose a letter followed by letters or digits are copied
// as they stand, such as "{1}" or an unclosed "{name".
std::string fillPlaceholders(std::string_view templateText, const std::map<std::string, std::string>& values)
{
    std::string out;
    std::size_t i = 0;
    while (i < templateText.size()) {
        if (templateText[i] == '{' && i + 1 < templateText.size() && isPlaceholderStart(templateText[i + 1])) {
            std::size_t end = i + 2;
            while (end < templateText.size() && isPlaceholderChar(templateText[end]))
                ++end;
            if (end < templateText.size() && templateText[end] == '}') {
                // An unknown name adds nothing, yet its braces are still consumed.
                const auto it = values.find(std::string(templateText.substr(i + 1, end - i - 1)));
                if (it != values.end())
                    out += it->second;
                i = end + 1;
                continue;
            }
        }
        out += templateText[i];
        ++i;
    }
    return out;
}

std::vector<UChar32> followScalars(std::string_view text)
{
    std::vector<UChar32> scalars;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int64_t>(text.size());
    for (int64_t i = 0; i < length;) {
        UChar32 c = 0;
        // U8_NEXT takes int32 offsets; walk in chunks so long texts never overflow them.
        int32_t offset = 0;
        // The window restarts at every scalar, so its limit of 2^30 bytes never cuts a sequence in
        // two.
        const auto rest = static_cast<int32_t>(std::min<int64_t>(length - i, 1 << 30));
        U8_NEXT(bytes + i, offset, rest, c);
        // Malformed UTF-8 becomes U+FFFD, so later steps see only valid scalars.
        scalars.push_back(c < 0 ? 0xFFFD : c);
        i += offset;
    }
    return scalars;
}

bool isDroppedEmoji(UChar32 c)
{
    if (u_hasBinaryProperty(c, UCHAR_EMOJI_PRESENTATION))
        return true;
    // Digits, "#", "*" and "©" also carry the Emoji property; the lower bound keeps them in
    // titles.
    if (c >= 0x2190 && u_hasBinaryProperty(c, UCHAR_EMOJI))
        return true;
    // Joiners, variation selectors, keycap marks and tag characters would stay behind as invisible
    // remnants once their emoji is gone. A keycap "1" is reduced to the plain digit.
    return c == 0x200D || c == 0xFE0F || c == 0x20E3 || (c >= 0xE0020 && c <= 0xE007F);
}

bool isTrimmedPunctuation(UChar32 c)
{
    switch (c) {
    case ' ':
    case '-':
    case '|':
    case 0x2013:
    case 0x2014:
    case ':':
    case 0x00B7:
    case ',':
        return true;
    default:
        return false;
    }
}

void appendScalar(std::string& out, UChar32 c)
{
    char buffer[4];
    int32_t length = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(buffer), length, 4, c, error);
    // A value that can't be encoded, such as a surrogate, is left out; four bytes hold the longest
    // UTF-8 form.
    if (!error)
        out.append(buffer, static_cast<std::size_t>(length));
}

// Emoji dropped, white space collapsed, the trim set removed from both ends.
std::string tidyScalars(const std::vector<UChar32>& scalars)
{
    std::vector<UChar32> words;
    bool pendingSpace = false;
    for (const UChar32 c : scalars) {
        if (isDroppedEmoji(c))
            continue;
        if (u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) {
            // A space is only noted here and written before the next kept scalar, so leading and
            // trailing white space vanish. A dropped emoji between two spaces leaves one space,
            // not two.
            pendingSpace = !words.empty();
            continue;
        }
        if (pendingSpace)
            words.push_back(' ');
        pendingSpace = false;
        words.push_back(c);
    }
    // If everything is trimmable, begin equals end and the result is empty. "- Live |" becomes
    // "Live".
    auto begin = std::ranges::find_if_not(words, isTrimmedPunctuation);
    auto end = words.end();
    while (end != begin && isTrimmedPunctuation(*(end - 1)))
        --end;
    std::string out;
    for (auto it = begin; it != end; ++it)
        appendScalar(out, *it);
    return out;
}

// The order of consideration: newest first when every upload is dated, else listing order.
std::vector<std::size_t> followConsiderationOrder(const std::vector<FollowUpload>& uploads)
{
    std::vector<std::size_t> order(uploads.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // One undated upload switches the whole list to listing order, since dated and undated entries
    // can't be compared consistently.
    const bool allDated = std::ranges::all_of(uploads, [](const FollowUpload& u) { return u.publishedAt.has_value(); });
    if (allDated) {
        // Stability keeps uploads with equal times in listing order, so repeated runs pick the
        // same ones.
        std::ranges::stable_sort(
            order, [&](std::size_t a, std::size_t b) { return *uploads[a].publishedAt > *uploads[b].publishedAt; });
    }
    return order;
}

std::optional<Regex> followPattern(const std::optional<std::string>& text)
{
    return text ? Regex::compile(*text) : std::nullopt;
}

bool usesOnlyListedValues(const std::string& templateText)
{
    // A template without placeholders passes too, since fixed text needs no captured group.
    return std::ranges::all_of(FollowRule::placeholders(templateText),
                               [](const std::string& name) { return name == "name" || name == "account"; });
}

struct FollowWording {
    std::string titleTemplate;
    std::string creatorTemplate;
};

FollowWording followTemplates(const FollowRule& rule, bool parseMatched, bool hasTitle, bool hasCreator)
{
    // With no parse match there are no captured groups, so a template such as "{title} at
    // {account}" would render with a hole. It's replaced by the plain listed value, while one
    // using only name and account is kept.
    if (rule.parse && !parseMatched) {
        return {rule.title && usesOnlyListedValues(*rule.title) ? *rule.title : "{name}",
                rule.creator && usesOnlyListedValues(*rule.creator) ? *rule.creator : "{account}"};
    }
    // The rule's own template wins, then a captured group, then the listed value.
    return {rule.title ? *rule.title
            : hasTitle ? "{title}"
                       : "{name}",
            rule.creator ? *rule.creator
            : hasCreator ? "{creator}"
                         : "{account}"};
}

// Computed wide: dates from a listing may be anything.
bool isOlderThan(std::chrono::sys_seconds publishedAt, std::chrono::sys_seconds now, int maxAgeDays)
{
    const __int128 age = static_cast<__int128>(now.time_since_epoch().count()) - publishedAt.time_since_epoch().count();
    // The comparison is strict: with a limit of 30 days, an age of exactly 2592000 seconds still
    // passes. A future date gives a negative age and passes as well.
    return age > static_cast<__int128>(maxAgeDays) * 86400;
}

struct FollowPatterns {
    std::optional<Regex> match;
    std::optional<Regex> exclude;
    std::optional<Regex> parse;
    std::vector<std::string> groupNames;
};

// Steps after the id checks; a skip reason, or the stream without its id fields.
struct FollowOutcome {
    std::optional<std::string> reason;
    std::string title;
    std::string creator;
};

// The first failing check supplies the reported reason, so the order of the checks is visible in
// the skip list.
FollowOutcome judgeUpload(const FollowRule& rule, const FollowPatterns& patterns, const FollowUpload& upload,
                          const std::string& id, const std::unordered_set<std::string>& taken,
                          std::chrono::sys_seconds now)
{
    if (patterns.match && !patterns.match->firstMatch(upload.name))
        return {"name does not match", {}, {}};
    if (patterns.exclude && patterns.exclude->firstMatch(upload.name))
        return {"name matches exclude", {}, {}};
    if (taken.contains(id))
        return {"already in the catalog", {}, {}};
    if (upload.refusal)
        return {*upload.refusal, {}, {}};
    if (!upload.durationSec)
        return {"no duration", {}, {}};
    // Widened before multiplying so that a large minute count can't overflow int.
    const std::int64_t minSeconds = static_cast<std::int64_t>(rule.minMinutes) * 60;
    // With a minimum of 50 the limit is 3000 seconds; an upload of 2999 is refused and reported as
    // 49 minutes, because the division truncates.
    if (*upload.durationSec < minSeconds) {
        return {core::Numbers::format(*upload.durationSec / 60) + " min (under "
                    + core::Numbers::format(rule.minMinutes) + ")",
                {},
                {}};
    }
    // An undated upload is not held to the age limit.
    if (rule.maxAgeDays && upload.publishedAt && isOlderThan(*upload.publishedAt, now, *rule.maxAgeDays))
        return {"older than " + core::Numbers::format(*rule.maxAgeDays) + " days", {}, {}};

    std::map<std::string, std::string> values{{"name", upload.name}, {"account", upload.account}};
    std::unordered_set<std::string> matchedGroups;
    bool parseMatched = false;
    if (patterns.parse) {
        if (auto found = patterns.parse->firstMatch(upload.name)) {
            parseMatched = true;
            for (const auto& group : patterns.groupNames) {
                // A group without a range is not recorded as matched, so followTemplates falls
                // back to the listed value. A group named "name" or "account" that did match
                // replaces the listed value.
                if (auto range = found->group(group)) {
                    values[group] = upload.name.substr(range->begin, range->end - range->begin);
                    matchedGroups.insert(group);
                }
            }
        }
    }
    const auto wording =
        followTemplates(rule, parseMatched, matchedGroups.contains("title"), matchedGroups.contains("creator"));
    auto title = render(wording.titleTemplate, values);
    auto creator = title ? render(wording.creatorTemplate, values) : std::nullopt;
    if (!title || !creator)
        return {"empty title or creator", {}, {}};
    return {std::nullopt, std::move(*title), std::move(*creator)};
}

} // namespace

std::optional<std::string> render(std::string_view templateText, const std::map<std::string, std::string>& values)
{
    // Filling comes before tidying so that separators beside an empty value are trimmed:
    // "{creator} - {title}" without a creator gives just the title.
    const auto filled = fillPlaceholders(templateText, values);
    return catalog::FeedDecoder::cleanText(tidyScalars(followScalars(filled)));
}

Selection select(const FollowRule& rule, const std::vector<FollowUpload>& uploads,
                 const std::unordered_set<std::string>& taken, const std::vector<FollowedStream>& previous,
                 bool keepWording, std::chrono::sys_seconds now)
{
    FollowPatterns patterns{followPattern(rule.match), followPattern(rule.exclude), followPattern(rule.parse), {}};
    if (rule.parse)
        patterns.groupNames = FollowRule::namedGroups(*rule.parse);

    // Holds pointers into previous, which must stay unchanged during the call. For duplicate ids
    // the first entry counts.
    std::unordered_map<std::string, const FollowedStream*> previousByID;
    for (const auto& stream : previous)
        previousByID.emplace(stream.id, &stream);

    const auto kind = curation::kind(rule.source);
    // A negative keep would turn into a huge unsigned number; clamped to zero, it picks nothing.
    const auto keep = static_cast<std::size_t>(std::max(rule.keep, 0));
    Selection selection;
    std::unordered_set<std::string> seen;
    for (const std::size_t index : followConsiderationOrder(uploads)) {
        // Uploads after the last pick are not examined, so they don't appear among the skipped
        // either.
        if (selection.picked.size() >= keep)
            break;
        const auto& upload = uploads[index];
        const auto canonical = catalog::Canonicaliser::canonicalRef(upload.ref, kind);
        const auto streamID = canonical ? catalog::StreamID::make(kind, *canonical) : std::nullopt;
        if (!streamID) {
            selection.skipped.push_back({upload.ref, "ref is not canonical"});
            continue;
        }
        const std::string& id = streamID->rawValue();
        // Ids are recorded before judging, so a repeated upload is passed over silently even when
        // its first listing was refused.
        if (!seen.insert(id).second)
            continue;
        auto outcome = judgeUpload(rule, patterns, upload, id, taken, now);
        if (outcome.reason) {
            selection.skipped.push_back({upload.ref, std::move(*outcome.reason)});
            continue;
        }
        const auto earlier = previousByID.find(id);
        const FollowedStream* before = earlier == previousByID.end() ? nullptr : earlier->second;
        // Runs after judging, so an upload whose newly rendered title is empty is skipped even if
        // it had stored wording.
        if (keepWording && before) {
            outcome.title = before->title;
            outcome.creator = before->creator;
        }
        // The weight comes from the current rule, so an edited weight also reaches streams picked
        // earlier; firstSeen is carried over whether or not the wording is kept.
        selection.picked.push_back(FollowedStream{id, kind, *canonical, std::move(outcome.title),
                                                  std::move(outcome.creator), upload.durationSec, rule.weight,
                                                  upload.publishedAt, before ? before->firstSeen : now});
    }
    return selection;
}

} // namespace curation::FollowSelector
