/*
 * Compares the stream ids of the feed just built with those of the feed before it and gathers the
 * rest of a run's results into one report. Two file-local helpers turn each feed into an ordered
 * set of ids and subtract one set from the other, in both directions. The caller hands over its
 * lists by value, so they are moved into the report, and nothing is kept afterwards.
 */
#include "Catalog/Curation/FeedRefresh.hpp"

#include "Core/Numbers.hpp"

#include <algorithm>
#include <set>

namespace curation::FeedRefresh {

namespace {

std::set<std::string> feedStreamIDs(const std::optional<catalog::FeedDocument>& doc)
{
    std::set<std::string> ids;
    if (doc)
        for (const auto& stream : doc->catalog.streams())
            ids.insert(stream.id().rawValue());
    return ids;
}

std::vector<std::string> idsMissingFrom(const std::set<std::string>& ids, const std::set<std::string>& other)
{
    std::vector<std::string> missing;
    // set_difference needs both ranges in the same order, which std::set gives; {a, b, c} against
    // {b} yields a, c.
    std::set_difference(ids.begin(), ids.end(), other.begin(), other.end(), std::back_inserter(missing));
    return missing;
}

} // namespace

FeedRefreshReport report(std::int64_t revision, std::optional<std::int64_t> previousRevision, bool publish,
                         const std::optional<catalog::FeedDocument>& doc,
                         const std::optional<catalog::FeedDocument>& previous,
                         std::vector<FeedRefreshReport::Dropped> dropped, const RefreshState& state,
                         std::vector<FeedRefreshReport::Follow> follows, std::vector<std::string> invalid,
                         std::int64_t checked, std::vector<std::string> warnings, std::vector<std::string> errors)
{
    const auto newIDs = feedStreamIDs(doc);
    const auto oldIDs = feedStreamIDs(previous);
    std::set<std::string> droppedIDs;
    for (const auto& entry : dropped)
        droppedIDs.insert(entry.id);

    FeedRefreshReport result;
    // A dropped stream may still have a health record, but it is reported under dropped alone, so
    // its id is skipped here.
    for (const auto& [id, record] : state.health)
        if (!droppedIDs.contains(id))
            result.failing.emplace(id, record.reason + " (" + core::Numbers::format(record.failures) + " checks)");
    result.streams = static_cast<std::int64_t>(newIDs.size());
    result.genres = doc ? static_cast<std::int64_t>(doc->catalog.genres().size()) : 0;
    // Without a previous feed both lists stay empty, instead of every stream counting as added.
    if (previous) {
        // std::set orders by bytes, which is code-point order for the ASCII stream ids.
        result.added = idsMissingFrom(newIDs, oldIDs);
        result.removed = idsMissingFrom(oldIDs, newIDs);
    }
    std::stable_sort(dropped.begin(), dropped.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    result.dropped = std::move(dropped);
    result.revision = revision;
    result.previousRevision = previousRevision;
    result.publish = publish;
    result.follows = std::move(follows);
    result.checked = checked;
    result.warnings = std::move(warnings);
    result.errors = std::move(errors);
    result.invalidFollows = std::move(invalid);
    return result;
}

} // namespace curation::FeedRefresh
