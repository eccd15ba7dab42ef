/*
 * Lists the popover's entries as one sequence of copies and finds the current one in that same
 * order.
 */
#include "ModernUI/Model/GenreChoices.hpp"

namespace modernui {

std::vector<GenreChoices::Item> GenreChoices::all() const
{
    std::vector<Item> items;
    // The 2 stands for Favourites and Surprise: 12 genres and 5 recent streams reserve 19.
    items.reserve(genres.size() + 2 + recent.size());
    items.insert(items.end(), genres.begin(), genres.end());
    items.push_back(favourites);
    items.push_back(surprise);
    items.insert(items.end(), recent.begin(), recent.end());
    return items;
}

// With a genre and a recent stream both marked, the genre is returned.
std::optional<GenreChoices::Item> GenreChoices::current() const
{
    // The same order as all(), without building it.
    for (const Item& item : genres)
        if (item.isCurrent)
            return item;
    if (favourites.isCurrent)
        return favourites;
    if (surprise.isCurrent)
        return surprise;
    for (const Item& item : recent)
        if (item.isCurrent)
            return item;
    return std::nullopt;
}

} // namespace modernui
