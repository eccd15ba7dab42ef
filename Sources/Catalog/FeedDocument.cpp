/*
 * Turns dropped items and whole-document faults into one-line texts for display. The texts are
 * built from stored values on each call, so nothing here can fail a decode.
 */
#include "Catalog/FeedDocument.hpp"

#include "Core/Numbers.hpp"

namespace catalog {

std::string_view toString(DroppedItem::Section section)
{
    return section == DroppedItem::Section::genre ? "genre" : "stream";
}

std::string DroppedItem::description() const
{
    std::string text(toString(section));
    text += "[" + core::Numbers::format(index) + "]";
    if (id)
        text += " '" + *id + "'";
    return text + ": " + reason;
}

std::string FeedError::description() const
{
    switch (kind_) {
    case Kind::unsupportedSchema:
        return "unsupported schema " + core::Numbers::format(schema_) + " (this build reads "
               + core::Numbers::format(FeedDocument::supportedSchema) + ")";
    case Kind::missingField:
        return "missing field '" + field_ + "'";
    case Kind::invalidField:
        return "invalid field '" + field_ + "'";
    case Kind::invalidJSON:
        return "not valid JSON";
    }
    // Reached only when kind_ holds none of the four enumerators; the switch has no default, so a
    // compiler can warn when a new kind lacks its text.
    return "not valid JSON";
}

} // namespace catalog
