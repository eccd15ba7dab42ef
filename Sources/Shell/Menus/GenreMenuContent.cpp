/*
 * Makes the display texts of a genre menu from catalogue data and looks up the text shown for a
 * choice. Streams become rows with a title and source tag once, in streamRow; title then searches
 * the stored rows, so its answer depends on what the content holds at that moment.
 */
#include "Shell/Menus/GenreMenuContent.hpp"

#include <fmt/format.h>

#include "Playback/PlainDisplay.hpp"
#include "Playback/PlaybackModels.hpp"

namespace shell {

GenreMenuContent::StreamRow GenreMenuContent::streamRow(const catalog::StreamRef& ref)
{
    std::string title = ref.isRadio() ? playback::PlainDisplay::stationName(playback::StreamInfo::from(ref))
                                      : ref.creator() + " - " + ref.title();
    return StreamRow{ref.id(), std::move(title), std::string(catalog::tag(ref.source()))};
}

std::string GenreMenuContent::favouritesHelp(std::int64_t count)
{
    // Only 1 takes the singular, so 0 gives "0 favourites".
    return fmt::format("List your {} favourite{} in the playlist", count, count == 1 ? "" : "s");
}

std::optional<std::string> GenreMenuContent::title(const GenreMenuChoice& choice) const
{
    if (const auto* genre = std::get_if<GenreMenuChoice::Genre>(&choice.value)) {
        for (const auto& row : rows)
            if (row.genre() == genre->id)
                return row.title;
        return std::nullopt;
    }
    if (const auto* stream = std::get_if<GenreMenuChoice::Stream>(&choice.value)) {
        // The two spaces and brackets match the titles GenreMenuBuilder gives its recent items.
        for (const auto& row : recent)
            if (row.id == stream->id)
                return row.title + "  [" + row.tag + "]";
        return std::nullopt;
    }
    if (choice.isFavourites())
        return std::string(favouritesTitle);
    // Only the surprise choice is left here; its wording comes from the row.
    for (const auto& row : rows)
        if (row.isSurpriseMe())
            return row.title;
    return std::nullopt;
}

} // namespace shell
