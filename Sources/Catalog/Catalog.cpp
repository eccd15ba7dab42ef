#include "Catalog/Catalog.hpp"

#include <algorithm>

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
}

const StreamRef* FeedCatalog::stream(const StreamID& id) const
{
    auto it = byID_.find(id);
    return it == byID_.end() ? nullptr : &streams_[it->second];
}

const Genre* FeedCatalog::genre(const GenreID& id) const
{
    auto it = std::find_if(genres_.begin(), genres_.end(), [&](const Genre& g) { return g.id == id; });
    return it == genres_.end() ? nullptr : &*it;
}

std::vector<const StreamRef*> FeedCatalog::streams(const GenreID& genre) const
{
    std::vector<const StreamRef*> found;
    for (const auto& s : streams_)
        if (std::find(s.genres().begin(), s.genres().end(), genre) != s.genres().end())
            found.push_back(&s);
    return found;
}

} // namespace catalog
