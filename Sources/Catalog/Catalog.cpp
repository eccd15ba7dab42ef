#include "Catalog/Catalog.hpp"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace catalog {

// Every empty catalogue shares one.
FeedCatalog::FeedCatalog()
{
    static const std::shared_ptr<const Data> empty = std::make_shared<const Data>();
    data_ = empty;
}

namespace {

// Positions are 32-bit in the maps; a catalogue of four billion streams is not a feed.
std::uint32_t position(std::size_t i)
{
    return static_cast<std::uint32_t>(i);
}

} // namespace

FeedCatalog::FeedCatalog(std::vector<Genre> genres, std::vector<StreamRef> streams)
{
    Builder builder(std::move(genres));
    builder.reserve(streams.size());
    for (StreamRef& stream : streams)
        builder.add(std::move(stream));
    *this = std::move(builder).build();
}

FeedCatalog::Builder::Builder(std::vector<Genre> genres)
    : data_(std::make_shared<Data>())
    , slotOfGiven_(genres.size(), PositionIndex::none)
{
    data_->genres = std::move(genres);
    std::stable_sort(data_->genres.begin(), data_->genres.end(), [](const Genre& a, const Genre& b) {
        if (a.order != b.order)
            return a.order < b.order;
        return a.name < b.name;
    });
    const auto& sorted = data_->genres;
    data_->genreByID = PositionIndex(sorted.size());
    const auto genreID = [&sorted](std::uint32_t i) -> std::string_view { return sorted[i].id.rawValue(); };
    for (std::size_t i = 0; i < sorted.size(); ++i)
        data_->genreByID.insert(position(i), genreID);
    data_->byGenre = PositionIndex(sorted.size());
}

// Only the list: the id lookup grows with what is kept, since a lookup table made for a guess
// larger than the streams spreads its probes over more memory than the cache holds.
void FeedCatalog::Builder::reserve(std::size_t streams)
{
    data_->streams.reserve(streams);
}

void FeedCatalog::Builder::add(StreamRef stream)
{
    insert(std::move(stream), true, {});
}

std::optional<StreamRef> FeedCatalog::Builder::addIfNew(StreamRef&& stream,
                                                        std::span<const std::uint32_t> genrePositions)
{
    assert(genrePositions.size() == stream.genres().size());
    if (insert(std::move(stream), false, genrePositions))
        return std::nullopt;
    StreamRef repeated = std::move(data_->streams.back());
    data_->streams.pop_back();
    return repeated;
}

void FeedCatalog::Builder::expect(std::string_view id) const
{
    data_->byID.prefetch(PositionIndex::hashOf(id));
}

// The slot of a genre in listed, made when no stream listed it before.
std::uint32_t FeedCatalog::Builder::slotOf(const GenreID& genre)
{
    auto& listed = data_->listed;
    const auto listedID = [&listed](std::uint32_t g) -> std::string_view { return listed[g].rawValue(); };
    std::uint32_t g = data_->byGenre.find(genre.rawValue(), listedID);
    if (g == PositionIndex::none) {
        g = position(listed.size());
        listed.push_back(genre);
        counts_.push_back(0);
        data_->byGenre.insert(g, listedID);
    }
    return g;
}

// Kept first, then looked up by its position: the maps hold positions, not copies of ids. A
// repeated stream that is not kept stays last in streams, indexed by no genre, for the caller.
bool FeedCatalog::Builder::insert(StreamRef&& stream, bool keepRepeated, std::span<const std::uint32_t> genrePositions)
{
    Data& data = *data_;
    const auto& kept = data.streams;
    data.streams.push_back(std::move(stream));
    const std::uint32_t i = position(kept.size() - 1);
    const auto streamID = [&kept](std::uint32_t p) -> std::string_view { return kept[p].id().rawValue(); };
    if (!data.byID.insert(i, streamID) && !keepRepeated)
        return false;
    // The genres' slots now, counted; placed in one shared block when the catalogue is built. A
    // genre given by its position is looked up by its text only the first time.
    const auto& genres = kept.back().genres();
    for (std::size_t k = 0; k < genres.size(); ++k) {
        std::uint32_t g;
        if (genrePositions.empty()) {
            g = slotOf(genres[k]);
        } else {
            std::uint32_t& known = slotOfGiven_[genrePositions[k]];
            if (known == PositionIndex::none)
                known = slotOf(genres[k]);
            g = known;
        }
        assert(data.listed[g] == genres[k]);
        entries_.push_back({g, i});
        ++counts_[g];
    }
    return true;
}

FeedCatalog FeedCatalog::Builder::build() &&
{
    Data& data = *data_;
    const auto& listed = data.listed;
    auto& start = data.memberStart;
    start.assign(listed.size() + 1, 0);
    for (std::size_t g = 0; g < listed.size(); ++g)
        start[g + 1] = start[g] + counts_[g];
    auto& members = data.members;
    members.resize(start.back());
    std::vector<std::size_t> fill(start.begin(), start.end() - 1);
    for (const auto [g, i] : entries_) {
        // A stream that lists a genre twice is still one of its streams.
        if (fill[g] == start[g] || members[fill[g] - 1] != i)
            members[fill[g]++] = i;
    }
    // A genre listed twice by one stream leaves a gap; the packed block closes it.
    std::size_t out = 0;
    for (std::size_t g = 0; g < listed.size(); ++g) {
        const std::size_t from = start[g];
        const std::size_t to = fill[g];
        start[g] = out;
        for (std::size_t m = from; m < to; ++m)
            members[out++] = members[m];
    }
    start[listed.size()] = out;
    members.resize(out);
    return FeedCatalog(std::move(data_));
}

const StreamRef* FeedCatalog::stream(const StreamID& id) const
{
    const auto& kept = data_->streams;
    const auto i = data_->byID.find(id.rawValue(),
                                    [&kept](std::uint32_t p) -> std::string_view { return kept[p].id().rawValue(); });
    return i == PositionIndex::none ? nullptr : &kept[i];
}

const Genre* FeedCatalog::genre(const GenreID& id) const
{
    const auto& sorted = data_->genres;
    const auto i = data_->genreByID.find(
        id.rawValue(), [&sorted](std::uint32_t p) -> std::string_view { return sorted[p].id.rawValue(); });
    return i == PositionIndex::none ? nullptr : &sorted[i];
}

std::span<const std::size_t> FeedCatalog::streamIndices(const GenreID& genre) const
{
    const auto& listed = data_->listed;
    const auto g = data_->byGenre.find(genre.rawValue(),
                                       [&listed](std::uint32_t p) -> std::string_view { return listed[p].rawValue(); });
    if (g == PositionIndex::none)
        return {};
    const auto& start = data_->memberStart;
    return std::span<const std::size_t>(data_->members).subspan(start[g], start[g + 1] - start[g]);
}

std::vector<const StreamRef*> FeedCatalog::streams(const GenreID& genre) const
{
    const auto indices = streamIndices(genre);
    std::vector<const StreamRef*> found;
    found.reserve(indices.size());
    for (const std::size_t i : indices)
        found.push_back(&data_->streams[i]);
    return found;
}

} // namespace catalog
