#include "Catalog/Catalog.hpp"

#include <algorithm>
#include <utility>

namespace catalog {

FeedCatalog::FeedCatalog(std::vector<Genre> genres, std::vector<StreamRef> streams)
    : genres_(std::move(genres))
    , streams_(std::move(streams))
{
    std::stable_sort(genres_.begin(), genres_.end(), [](const Genre& a, const Genre& b) {
        if (a.order != b.order)
            return a.order < b.order;
        return a.name < b.name;
    });
    byID_.reserve(streams_.size());
    for (std::size_t i = 0; i < streams_.size(); ++i)
        byID_.try_emplace(streams_[i].id(), i);
    genreByID_.reserve(genres_.size());
    for (std::size_t i = 0; i < genres_.size(); ++i)
        genreByID_.try_emplace(genres_[i].id, i);
    for (std::size_t i = 0; i < streams_.size(); ++i) {
        for (const GenreID& genre : streams_[i].genres()) {
            auto& members = byGenre_[genre];
            // A stream that lists a genre twice is still one of its streams.
            if (members.empty() || members.back() != i)
                members.push_back(i);
        }
    }
}

const StreamRef* FeedCatalog::stream(const StreamID& id) const
{
    auto it = byID_.find(id);
    return it == byID_.end() ? nullptr : &streams_[it->second];
}

const Genre* FeedCatalog::genre(const GenreID& id) const
{
    auto it = genreByID_.find(id);
    return it == genreByID_.end() ? nullptr : &genres_[it->second];
}

std::span<const std::size_t> FeedCatalog::streamIndices(const GenreID& genre) const
{
    auto it = byGenre_.find(genre);
    if (it == byGenre_.end())
        return {};
    return it->second;
}

std::vector<const StreamRef*> FeedCatalog::streams(const GenreID& genre) const
{
    const auto indices = streamIndices(genre);
    std::vector<const StreamRef*> found;
    found.reserve(indices.size());
    for (const std::size_t i : indices)
        found.push_back(&streams_[i]);
    return found;
}

} // namespace catalog
