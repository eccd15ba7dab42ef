/*
 * Renders a report as a Markdown summary by appending to one string from top to bottom. markdown()
 * writes the heading, lint errors, totals and changes itself, then passes the string to helpers
 * for the daily lists and for discovery, which includes the search and judge lines. Sections with
 * nothing to show leave out their heading too. Blocks end with a blank line, so that the text
 * after them starts a new Markdown block; a new section has to keep to this.
 */
#include "Catalog/Curation/FeedRefreshReport.hpp"

#include "Catalog/Curation/TextOrder.hpp"
#include "Core/Numbers.hpp"

#include <algorithm>
#include <limits>

namespace curation {

namespace {

// A decoded report can hold any numbers; sums stop at the 64-bit bounds instead of overflowing.
std::int64_t markdownSum(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    // An addition can overflow only when both numbers have the same sign, so the sign of b tells
    // which bound was passed: max + 1 gives max, and min + (-1) gives min.
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::int64_t markdownCount(std::size_t size)
{
    // Clamps before the cast, so a size above the signed range cannot turn negative.
    return static_cast<std::int64_t>(std::min<std::size_t>(size, std::numeric_limits<std::int64_t>::max()));
}

// The whole numbers of the summary are all written through here, so a change of format reaches
// them together.
std::string markdownNumber(std::int64_t value)
{
    return core::Numbers::format(value);
}

std::string quotedList(const std::vector<std::string>& ids)
{
    std::string text;
    for (const auto& id : ids) {
        // The text serves as its own test for the first item: each id adds two backticks, so even
        // an empty id leaves it non-empty.
        if (!text.empty())
            text += ", ";
        text += "`" + id + "`";
    }
    return text;
}

void appendItems(std::string& text, const std::vector<std::string>& items)
{
    for (const auto& item : items)
        text += "- " + item + "\n";
    // The blank line ends the Markdown list. Callers test for an empty list first, or this line
    // would be all that is written.
    text += "\n";
}

// Names the genres whose pool is less than twice their streams, or that list fewer streams than
// the fullest genre. With 20 streams in each genre, a pool of 39 is named and one of 40 is not; if
// another genre lists 25, those with 20 are named whatever their pool.
void appendSmallPools(std::string& text, const std::vector<FeedRefreshReport::Listed>& lists)
{
    std::int64_t largestStreams = std::numeric_limits<std::int64_t>::min();
    for (const auto& entry : lists)
        largestStreams = std::max(largestStreams, entry.streams);
    // Points into lists, which must not change while these pointers are in use.
    std::vector<const FeedRefreshReport::Listed*> small;
    for (const auto& entry : lists)
        if (entry.pool < markdownSum(entry.streams, entry.streams) || entry.streams < largestStreams)
            small.push_back(&entry);
    if (small.empty())
        return;
    std::stable_sort(small.begin(), small.end(), [](const auto* a, const auto* b) {
        if (a->pool != b->pool)
            return a->pool < b->pool;
        return TextOrder::compare(a->genre, b->genre) < 0;
    });
    text += "Small pools (they repeat soonest): ";
    for (std::size_t i = 0; i < small.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += small[i]->genre + " " + markdownNumber(small[i]->streams) + " of " + markdownNumber(small[i]->pool);
    }
    text += ".\n\n";
}

void appendListsSection(std::string& text, const std::vector<FeedRefreshReport::Listed>& lists)
{
    // Also guards the starting values below: without an entry, the smallest and largest pool would
    // be printed as the 64-bit bounds.
    if (lists.empty())
        return;
    std::int64_t streams = 0;
    std::int64_t fresh = 0;
    std::int64_t smallestPool = std::numeric_limits<std::int64_t>::max();
    std::int64_t largestPool = std::numeric_limits<std::int64_t>::min();
    for (const auto& entry : lists) {
        streams = markdownSum(streams, entry.streams);
        fresh = markdownSum(fresh, entry.fresh);
        smallestPool = std::min(smallestPool, entry.pool);
        largestPool = std::max(largestPool, entry.pool);
    }
    text += "### Today's lists\n\n";
    text += markdownNumber(streams) + " streams in " + markdownNumber(markdownCount(lists.size())) + " genres, "
            + markdownNumber(fresh) + " never listed before; each genre draws from " + markdownNumber(smallestPool)
            + " to " + markdownNumber(largestPool) + " streams.\n\n";
    appendSmallPools(text, lists);
}

void appendSearchLine(std::string& text, const FeedRefreshReport::Search& search)
{
    text += "Searched " + markdownNumber(search.searches) + " times: " + markdownNumber(search.results) + " results";
    std::int64_t skipped = 0;
    // The map is ordered by reason, so its entries are copied to a vector that can be sorted by
    // count.
    std::vector<std::pair<std::string, std::int64_t>> reasons;
    for (const auto& [reason, count] : search.skipped) {
        skipped = markdownSum(skipped, count);
        reasons.emplace_back(reason, count);
    }
    if (skipped >= 1) {
        std::stable_sort(reasons.begin(), reasons.end(), [](const auto& a, const auto& b) {
            if (a.second != b.second)
                return a.second > b.second;
            return TextOrder::compare(a.first, b.first) < 0;
        });
        text += ", " + markdownNumber(skipped) + " not worth judging (";
        // Names at most five reasons, largest count first, while the total covers all of them, so
        // the named counts can add up to less. Two reasons with 4 and 9 give a total of 13, then
        // the 9 before the 4.
        for (std::size_t i = 0; i < reasons.size() && i < 5; ++i) {
            if (i > 0)
                text += ", ";
            text += markdownNumber(reasons[i].second) + " " + reasons[i].first;
        }
        text += ")";
    }
    text += ".\n\n";
    if (!search.failed.empty()) {
        text += "Failed searches:\n\n";
        appendItems(text, search.failed);
    }
}

void appendJudgeLine(std::string& text, const FeedRefreshReport::Judge& judge)
{
    // Cache reads and writes are added to the input, so 100, 900 and 50 are shown as one figure of
    // 1050.
    const auto input = markdownSum(markdownSum(judge.usage.input, judge.usage.cacheRead), judge.usage.cacheWrite);
    text += "Judge " + judge.model + ": " + markdownNumber(judge.sent) + " sent, " + markdownNumber(judge.verdicts)
            + " judged, " + markdownNumber(judge.approved) + " approved; " + markdownNumber(judge.usage.requests)
            + " requests, " + markdownNumber(input) + " input and " + markdownNumber(judge.usage.output)
            + " output tokens";
    // Never printf: the process locale may write a decimal comma.
    if (judge.cost)
        text += ", about $" + core::Numbers::fixed(*judge.cost, 2);
    text += ".\n\n";
    if (!judge.failed.empty()) {
        text += "Judge errors:\n\n";
        appendItems(text, judge.failed);
    }
}

// Writes one line per genre that gained or lost streams, in the form "- jazz: + `a`, `b`; − `c`
// (reason)". The semicolon appears only when both halves do.
void appendGenreChanges(std::string& text, const std::vector<FeedRefreshReport::Discovered>& discovery)
{
    bool any = false;
    for (const auto& entry : discovery) {
        if (entry.added.empty() && entry.removed.empty())
            continue;
        any = true;
        text += "- " + entry.genre + ": ";
        if (!entry.added.empty())
            text += "+ " + quotedList(entry.added);
        if (!entry.added.empty() && !entry.removed.empty())
            text += "; ";
        if (!entry.removed.empty()) {
            // Copied because a std::map keeps its own key order, while the ids are to appear in
            // the order of TextOrder.
            std::vector<std::pair<std::string, std::string>> removed(entry.removed.begin(), entry.removed.end());
            std::stable_sort(removed.begin(), removed.end(),
                             [](const auto& a, const auto& b) { return TextOrder::compare(a.first, b.first) < 0; });
            text += "\u2212 ";
            for (std::size_t i = 0; i < removed.size(); ++i) {
                if (i > 0)
                    text += ", ";
                text += "`" + removed[i].first + "` (" + removed[i].second + ")";
            }
        }
        text += "\n";
    }
    if (any)
        text += "\n";
}

void appendDiscoverySection(std::string& text, const FeedRefreshReport& report)
{
    // A search or judge record alone is enough to open the section; the totals over an empty
    // discovery list are then zero.
    if (report.discovery.empty() && !report.search && !report.judge)
        return;
    std::int64_t picks = 0;
    std::int64_t added = 0;
    std::int64_t removed = 0;
    std::int64_t pool = 0;
    for (const auto& entry : report.discovery) {
        picks = markdownSum(picks, entry.picks);
        added = markdownSum(added, markdownCount(entry.added.size()));
        removed = markdownSum(removed, markdownCount(entry.removed.size()));
        pool = markdownSum(pool, entry.pool);
    }
    text += "### Discovery\n\n";
    text += markdownNumber(picks) + " discovered streams in " + markdownNumber(markdownCount(report.discovery.size()))
            + " genres (" + markdownNumber(added) + " new, " + markdownNumber(removed) + " left); "
            + markdownNumber(pool) + " more approved in reserve.\n\n";
    if (report.search)
        appendSearchLine(text, *report.search);
    if (report.judge)
        appendJudgeLine(text, *report.judge);
    appendGenreChanges(text, report.discovery);
}

} // namespace

std::string FeedRefreshReport::markdown() const
{
    std::string text;
    if (publish)
        text += "## Feed r" + markdownNumber(revision) + ": " + markdownNumber(streams) + " streams in "
                + markdownNumber(genres) + " genres\n\n";
    else
        text += "## Feed unchanged (r" + markdownNumber(revision) + ")\n\n";
    if (!errors.empty()) {
        text += "**Not published: " + markdownNumber(markdownCount(errors.size())) + " lint error(s).**\n\n";
        appendItems(text, errors);
    }
    // An en dash takes the place of the revision when there is no previous one. The "left out"
    // figure counts all dropped streams, though the section further down lists just the curated
    // ones.
    text += markdownNumber(markdownCount(added.size())) + " added, " + markdownNumber(markdownCount(removed.size()))
            + " removed since r" + (previousRevision ? markdownNumber(*previousRevision) : std::string("\u2013")) + "; "
            + markdownNumber(checked) + " streams health-checked, " + markdownNumber(markdownCount(failing.size()))
            + " failing, " + markdownNumber(markdownCount(dropped.size())) + " left out.\n\n";
    if (unknown > 0)
        text += markdownNumber(unknown) + " health check(s) ended unknown and changed nothing.\n\n";
    if (!added.empty())
        text += "**Added:** " + quotedList(added) + "\n\n";
    if (!removed.empty())
        text += "**Removed:** " + quotedList(removed) + "\n\n";

    // The heading is written at the first curated entry, so a run without one leaves no empty
    // section. The flag then also tells whether the closing blank line is due; the follows below
    // work the same way.
    bool anyCurated = false;
    for (const auto& entry : dropped) {
        if (!entry.curated)
            continue;
        if (!anyCurated)
            text += "### Hand-picked streams left out (remove them from their genre files)\n\n";
        anyCurated = true;
        text += "- `" + entry.id + "` in `genres/" + entry.genre + ".json`: " + entry.reason + "\n";
    }
    if (anyCurated)
        text += "\n";

    bool anyUnlisted = false;
    for (const auto& follow : follows) {
        // The presence of error marks a follow as not listed, whatever its text, so an empty
        // message still gets a line.
        if (!follow.error)
            continue;
        if (!anyUnlisted)
            text += "### Follows that could not be listed (their previous picks stay)\n\n";
        anyUnlisted = true;
        text += "- " + follow.key + ": " + *follow.error + "\n";
    }
    if (anyUnlisted)
        text += "\n";

    appendListsSection(text, lists);
    // Takes the whole report because the section draws on discovery, search and judge together.
    appendDiscoverySection(text, *this);
    if (!warnings.empty()) {
        text += "### Warnings\n\n";
        appendItems(text, warnings);
    }
    return text;
}

} // namespace curation
