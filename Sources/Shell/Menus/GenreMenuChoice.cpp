/*
 * Converts a picker choice to the tag text stored in an action's data and reads it back.
 * fromAction takes the text out of the action and leaves the parsing to fromTag, which has to
 * mirror tag(). Each kind of choice has its own spelling, and a genre is its bare id.
 */
#include "Shell/Menus/GenreMenuChoice.hpp"

#include <QAction>
#include <QString>
#include <QVariant>

namespace shell {

namespace {
constexpr std::string_view surpriseTag = "surprise";
constexpr std::string_view favouritesTag = "favourites";
constexpr std::string_view streamPrefix = "stream:";
} // namespace

std::optional<GenreMenuChoice> GenreMenuChoice::fromTag(std::string_view tag)
{
    // The fixed words come before the genre test, so "surprise" is not read as a genre id.
    if (tag == surpriseTag)
        return surprise();
    if (tag == favouritesTag)
        return favourites();
    // A prefixed text whose remainder is no valid stream id falls through to the genre test.
    if (tag.starts_with(streamPrefix)) {
        if (auto id = catalog::StreamID::fromRawValue(tag.substr(streamPrefix.size())))
            return stream(std::move(*id));
    }
    if (auto id = catalog::GenreID::fromRawValue(tag))
        return genre(std::move(*id));
    return std::nullopt;
}

std::optional<GenreMenuChoice> GenreMenuChoice::fromAction(const QAction* action)
{
    if (action == nullptr)
        return std::nullopt;
    const QVariant data = action->data();
    // The type must match exactly: a number in the data is not converted to text.
    if (data.typeId() != QMetaType::QString)
        return std::nullopt;
    return fromTag(data.toString().toStdString());
}

std::string GenreMenuChoice::tag() const
{
    struct Visitor {
        std::string operator()(const Genre& genre) const { return genre.id.rawValue(); }
        std::string operator()(const Stream& stream) const { return std::string(streamPrefix) + stream.id.rawValue(); }
        std::string operator()(const Surprise&) const { return std::string(surpriseTag); }
        std::string operator()(const Favourites&) const { return std::string(favouritesTag); }
    };
    return std::visit(Visitor{}, value);
}

std::optional<catalog::GenreID> GenreMenuChoice::genreID() const
{
    if (const auto* genre = std::get_if<Genre>(&value))
        return genre->id;
    return std::nullopt;
}

} // namespace shell
