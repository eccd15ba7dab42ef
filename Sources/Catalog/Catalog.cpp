#include "Catalog/Catalog.hpp"

#include <algorithm>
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
    data->byID.reserve(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i)
        data->byID.try_emplace(kept[i].id(), i);
    data->genreByID.reserve(sorted.size());
    for (std::size_t i = 0; i < sorted.size(); ++i)
        data->genreByID.try_emplace(sorted[i].id, i);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        for (const GenreID& genre : kept[i].genres()) {
            auto& members = data->byGenre[genre];
            // A stream that lists a genre twice is still one of its streams.
            if (members.empty() || members.back() != i)
                members.push_back(i);
        }
    }
    data_ = std::move(data);
}

const StreamRef* FeedCatalog::stream(const StreamID& id) const
{
    auto it = data_->byID.find(id);
    return it == data_->byID.end() ? nullptr : &data_->streams[it->second];
}

const Genre* FeedCatalog::genre(const GenreID& id) const
{
    auto it = data_->genreByID.find(id);
    return it == data_->genreByID.end() ? nullptr : &data_->genres[it->second];
}

std::span<const std::size_t> FeedCatalog::streamIndices(const GenreID& genre) const
{
    auto it = data_->byGenre.find(genre);
    if (it == data_->byGenre.end())
        return {};
    return it->second;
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
