#include "Catalog/Catalog.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <memory>
#include <utility>

namespace catalog {

// Every empty catalogue shares one.
FeedCatalog::FeedCatalog()
{
    static const std::shared_ptr<const Data> empty = std::make_shared<const Data>();
    data_ = empty;
}

FeedCatalog::FeedCatalog(std::vector<Genre> genres, std::vector<StreamRef> streams)
{
    auto data = std::make_shared<Data>();
    data->genres = std::move(genres);
    data->streams = std::move(streams);
    std::stable_sort(data->genres.begin(), data->genres.end(), [](const Genre& a, const Genre& b) {
        if (a.order != b.order)
            return a.order < b.order;
        return a.name < b.name;
    });
    const auto& sorted = data->genres;
    const auto& kept = data->streams;
    // Positions are 32-bit in the maps; a catalogue of four billion streams is not a feed.
    const auto position = [](std::size_t i) { return static_cast<std::uint32_t>(i); };

    data->byID = PositionIndex(kept.size());
    const auto streamID = [&kept](std::uint32_t i) -> std::string_view { return kept[i].id().rawValue(); };
    for (std::size_t i = 0; i < kept.size(); ++i)
        data->byID.insert(position(i), streamID);

    data->genreByID = PositionIndex(sorted.size());
    const auto genreID = [&sorted](std::uint32_t i) -> std::string_view { return sorted[i].id.rawValue(); };
    for (std::size_t i = 0; i < sorted.size(); ++i)
        data->genreByID.insert(position(i), genreID);

    // Two passes over the streams' genre lists: count each genre's streams, then place them, so
    // every genre's positions sit in one shared block instead of a list of their own.
    auto& listed = data->listed;
    const auto listedID = [&listed](std::uint32_t g) -> std::string_view { return listed[g]; };
    data->byGenre = PositionIndex(sorted.size());
    std::vector<std::uint32_t> slots; // the genre slot of each entry of each stream, in order
    std::vector<std::size_t> counts;
    for (const StreamRef& stream : kept) {
        for (const GenreID& genre : stream.genres()) {
            const std::string_view id = genre.rawValue();
            std::uint32_t g = data->byGenre.find(id, listedID);
            if (g == PositionIndex::none) {
                g = position(listed.size());
                listed.push_back(id);
                counts.push_back(0);
                data->byGenre.insert(g, listedID);
            }
            slots.push_back(g);
            ++counts[g];
        }
    }
    auto& start = data->memberStart;
    start.resize(listed.size() + 1);
    for (std::size_t g = 0; g < listed.size(); ++g)
        start[g + 1] = start[g] + counts[g];
    auto& members = data->members;
    members.resize(start.back());
    std::vector<std::size_t> fill(start.begin(), start.end() - 1);
    std::size_t entry = 0;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        for (std::size_t k = 0; k < kept[i].genres().size(); ++k) {
            const std::uint32_t g = slots[entry++];
            // A stream that lists a genre twice is still one of its streams.
            if (fill[g] == start[g] || members[fill[g] - 1] != i)
                members[fill[g]++] = i;
        }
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
    data_ = std::move(data);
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
    const auto g = data_->byGenre.find(genre.rawValue(), [&listed](std::uint32_t p) { return listed[p]; });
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
