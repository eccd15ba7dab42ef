/*
 * Chooses which streams each genre shows in the feed and rewrites the genre files to match.
 * rotationStage turns curated, followed and discovered streams into candidates, lets
 * Rotation::choose pick the lists, and stores the chosen ids in the shared RunWork.
 * genreFileRewrite then builds the published files from those ids, so it must run second: with
 * listedIDs still empty it would keep only the elements without an id.
 */
#include "Catalog/Curation/FeedRefresh_p.hpp"

#include "Catalog/Curation/CatalogLint.hpp"
#include "Catalog/Curation/Rotation.hpp"
#include "Core/Numbers.hpp"
#include "Core/UnicodeText.hpp"

#include <unordered_set>

namespace curation::FeedRefresh {

namespace {

bool hasRecord(const RunWork& work, const std::string& id)
{
    return work.state.health.contains(id);
}

// Reads one curated element for rotation. Its own "genres" strings come first, and the file's
// genre is only a fallback, so a stream in the jazz file that lists "blues" alone becomes a
// candidate for blues, not jazz.
Rotation::Candidate curatedCandidate(const RunWork& work, const OrderedJSON& element, std::string id,
                                     const std::string& genre)
{
    Rotation::Candidate candidate;
    candidate.id = std::move(id);
    if (const auto* genres = element["genres"]; genres && genres->elements())
        for (const auto& value : *genres->elements())
            if (const auto* text = value.stringValue())
                candidate.genres.push_back(*text);
    if (candidate.genres.empty())
        candidate.genres.push_back(genre);
    candidate.origin = Rotation::Origin::curated;
    const auto* source = element["source"];
    candidate.isRadio = source && source->stringValue() && *source->stringValue() == "radio";
    const auto* creator = element["creator"];
    // Lowercased so that spellings that differ only in case fall into one creator group.
    candidate.creator = creator && creator->stringValue() ? core::UnicodeText::lower(*creator->stringValue()) : "";
    candidate.groups = {"creator:" + candidate.creator};
    // The id was moved into the candidate above, so the record must be looked up by candidate.id.
    candidate.tier = hasRecord(work, candidate.id) ? 1 : 0;
    return candidate;
}

// Lists the candidates genre file by genre file: curated, then followed, then discovered ones.
// Files without an id string are skipped, and curated and followed streams about to be dropped are
// left out.
std::vector<Rotation::Candidate> rotationCandidates(const RunWork& work)
{
    std::vector<Rotation::Candidate> candidates;
    for (const auto& file : work.input.source.genres) {
        const auto* genre = genreFileGenre(file);
        if (!genre)
            continue;
        for (const auto& element : genreFileStreams(file)) {
            auto id = CatalogLint::streamID(element);
            if (id && !work.dropping.contains(*id))
                candidates.push_back(curatedCandidate(work, element, std::move(*id), *genre));
        }
        for (const auto& rule : work.follow.rules) {
            const auto follow = work.state.follows.find(rule.key());
            if (rule.genre.rawValue() != *genre || follow == work.state.follows.end())
                continue;
            for (const auto& item : follow->second.items) {
                if (work.dropping.contains(item.id))
                    continue;
                candidates.push_back(
                    Rotation::Candidate{item.id,
                                        {*genre},
                                        Rotation::Origin::follow,
                                        false,
                                        "",
                                        {"follow:" + rule.key(), "creator:" + core::UnicodeText::lower(item.creator)},
                                        hasRecord(work, item.id) ? 1 : 0});
            }
        }
        const auto discovered = work.state.discovery.find(*genre);
        if (discovered == work.state.discovery.end())
            continue;
        for (const auto& pick : discovered->second.picks) {
            // A pick is stale once more than freshFor seconds have passed since confirmedAt; that
            // puts it in tier 1, just as a health record does.
            const bool stale = static_cast<double>((work.input.now - pick.confirmedAt()).count())
                               > work.input.discoveryPolicy.freshFor;
            // A pick without an account uses its own id as the account group, so that such picks
            // do not all share one empty group.
            candidates.push_back(Rotation::Candidate{pick.id,
                                                     {*genre},
                                                     Rotation::Origin::discovered,
                                                     false,
                                                     "",
                                                     {"account:" + (pick.account.empty() ? pick.id : pick.account),
                                                      "creator:" + core::UnicodeText::lower(pick.creator)},
                                                     hasRecord(work, pick.id) || stale ? 1 : 0});
        }
    }
    return candidates;
}

FeedRefreshReport::Dropped droppedEntry(const RunWork& work, const std::string& id, const std::string& genre,
                                        bool curated)
{
    const auto record = work.state.health.find(id);
    if (record == work.state.health.end())
        // The earliest date a report can hold.
        return {id, genre, curated, "failing", std::chrono::sys_days{std::chrono::year{1} / 1 / 1}};
    return {id, genre, curated,
            record->second.reason + " (" + core::Numbers::format(record->second.failures) + " checks)",
            record->second.failingSince};
}

// Builds the published version of one genre file and, as a side effect, appends an entry to
// work.dropped for each stream it drops; a second call for the same file would report its drops
// twice. Streams come out as curated, followed, then discovered. One that is neither dropping nor
// listed is left out without an entry, as rotation merely passed it over.
CatalogSourceFile publishedFile(RunWork& work, const CatalogSourceFile& file)
{
    const auto* genre = genreFileGenre(file);
    if (file.json.kind() != OrderedJSON::Kind::object || !genre)
        return file;
    std::vector<OrderedJSON> kept;
    for (const auto& element : genreFileStreams(file)) {
        const auto id = CatalogLint::streamID(element);
        // Without an id an element can be neither matched to a drop nor chosen by rotation, so it
        // is kept as written.
        if (!id)
            kept.push_back(element);
        else if (work.dropping.contains(*id))
            work.dropped.push_back(droppedEntry(work, *id, *genre, true));
        else if (work.listedIDs.contains(*id))
            kept.push_back(element);
    }
    for (const auto& rule : work.follow.rules) {
        const auto follow = work.state.follows.find(rule.key());
        if (rule.genre.rawValue() != *genre || follow == work.state.follows.end())
            continue;
        for (const auto& item : follow->second.items) {
            if (work.dropping.contains(item.id))
                work.dropped.push_back(droppedEntry(work, item.id, *genre, false));
            else if (work.listedIDs.contains(item.id))
                kept.push_back(item.json());
        }
    }
    if (const auto discovered = work.state.discovery.find(*genre); discovered != work.state.discovery.end())
        for (const auto& pick : discovered->second.picks)
            if (work.listedIDs.contains(pick.id))
                kept.push_back(pick.json());
    auto json = file.json.removing("follow").removing("discover");
    // A "streams" member that is no list stays as written, so the build names the editors' mistake
    // instead of publishing the genre empty.
    const auto* streams = file.json["streams"];
    if (!streams || streams->elements())
        json = json.setting("streams", OrderedJSON::array(std::move(kept)));
    return CatalogSourceFile{file.name, std::move(json)};
}

} // namespace

const std::string* genreFileGenre(const CatalogSourceFile& file)
{
    const auto* id = file.json["id"];
    return id ? id->stringValue() : nullptr;
}

// The reference leads into the file's JSON, or to a shared empty vector when there is no list, so
// use it only while the file lives.
const std::vector<OrderedJSON>& genreFileStreams(const CatalogSourceFile& file)
{
    static const std::vector<OrderedJSON> none;
    const auto* streams = file.json["streams"];
    const auto* elements = streams ? streams->elements() : nullptr;
    return elements ? *elements : none;
}

void rotationStage(RunWork& work)
{
    std::vector<std::string> genres;
    for (const auto& file : work.input.source.genres)
        if (const auto* genre = genreFileGenre(file))
            genres.push_back(*genre);
    const auto candidates = rotationCandidates(work);
    // A copy, taken before the new rotation state replaces the old one; otherwise the fresh counts
    // below would be measured against the state this run has just made.
    const auto shownBefore = work.state.rotation.shown;
    const std::unordered_set<std::string> forced(work.canaries.begin(), work.canaries.end());
    auto choice =
        Rotation::choose(genres, candidates, forced, work.state.rotation, work.input.rotation, work.input.now);
    work.state.rotation = std::move(choice.state);
    // One set serves all genres, so a stream chosen for one genre is kept in whichever file holds
    // it. A curated stream of the jazz file chosen only for "blues" is thus still published,
    // through the jazz file.
    for (const auto& [genre, ids] : choice.lists)
        work.listedIDs.insert(ids.begin(), ids.end());
    for (const auto& genre : genres) {
        const auto list = choice.lists.find(genre);
        const std::vector<std::string> none;
        const auto& ids = list != choice.lists.end() ? list->second : none;
        // Counts each candidate that names the genre, so a stream with two genres adds to both
        // pools.
        const auto pool = std::count_if(candidates.begin(), candidates.end(), [&](const Rotation::Candidate& c) {
            return std::find(c.genres.begin(), c.genres.end(), genre) != c.genres.end();
        });
        // With a list of a, b, c and only a shown before, fresh is 2.
        const auto fresh =
            std::count_if(ids.begin(), ids.end(), [&](const std::string& id) { return !shownBefore.contains(id); });
        work.listed.push_back(FeedRefreshReport::Listed{genre, static_cast<std::int64_t>(ids.size()),
                                                        static_cast<std::int64_t>(pool),
                                                        static_cast<std::int64_t>(fresh)});
    }
}

void genreFileRewrite(RunWork& work)
{
    for (const auto& file : work.input.source.genres)
        work.publishedGenres.push_back(publishedFile(work, file));
}

} // namespace curation::FeedRefresh
