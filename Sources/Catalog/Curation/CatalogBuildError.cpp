/*
 * Renders the error as one line of text, testing for File first so that std::get can assume
 * MissingPin.
 */
#include "Catalog/Curation/CatalogBuildError.hpp"

namespace curation {

std::string CatalogBuildError::description() const
{
    if (const auto* file = std::get_if<File>(&value))
        return file->name + ": " + file->message;
    return "pins.json has no SHA-256 for yt-dlp " + std::get<MissingPin>(value).version
           + " (run catalog-tool build online to fetch it)";
}

} // namespace curation
