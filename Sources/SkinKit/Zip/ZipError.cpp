/*
 * Turns a ZipError into its short name, its readable message and a verdict on whether it refuses
 * the whole archive. All three methods depend only on the case; description() also fills in text
 * and number, whose meaning varies with it.
 */
#include "SkinKit/Zip/ZipError.hpp"

#include <fmt/format.h>

namespace skinkit {

std::string_view ZipError::kind() const
{
    switch (which) {
    case Case::corrupt:
        return "corrupt";
    case Case::tooManyEntries:
        return "tooManyEntries";
    case Case::archiveTooLarge:
        return "archiveTooLarge";
    case Case::entryTooLarge:
        return "entryTooLarge";
    case Case::totalTooLarge:
        return "totalTooLarge";
    case Case::unsupportedMethod:
        return "unsupportedMethod";
    case Case::encrypted:
        return "encrypted";
    case Case::sizeMismatch:
        return "sizeMismatch";
    case Case::notAZip:
        return "notAZip";
    case Case::notASkin:
        return "notASkin";
    case Case::zip64:
        return "zip64";
    }
    // Reached only for a value outside the enum. The switch has no default, so compilers that warn
    // about unhandled cases can point out a newly added one.
    return "corrupt";
}

std::string ZipError::description() const
{
    switch (which) {
    case Case::corrupt:
        return "corrupt archive: " + text;
    case Case::tooManyEntries:
        return fmt::format("too many entries ({})", number);
    case Case::archiveTooLarge:
        return fmt::format("archive too large ({} bytes)", number);
    case Case::entryTooLarge:
        return fmt::format("entry {} too large ({} bytes)", text, number);
    case Case::totalTooLarge:
        return fmt::format("entries too large in total ({} bytes)", number);
    case Case::unsupportedMethod:
        return fmt::format("entry {} uses unsupported method {}", text, number);
    case Case::encrypted:
        return fmt::format("entry {} is encrypted", text);
    case Case::sizeMismatch:
        return fmt::format("entry {} does not inflate to its declared size", text);
    case Case::notAZip:
        return "not a zip archive";
    case Case::notASkin:
        return "no skin files (bitmaps, viscolor.txt, pledit.txt or region.txt) in the archive";
    case Case::zip64:
        return "zip64 archives are not supported";
    }
    return {};
}

// entryTooLarge counts as refusing the archive, in line with the batch contents(), which fails as
// a whole on it.
bool ZipError::rejectsArchive() const
{
    switch (which) {
    case Case::corrupt:
    case Case::unsupportedMethod:
    case Case::encrypted:
    case Case::sizeMismatch:
        return false;
    // A case added to the enum lands here and refuses the archive unless it is listed above.
    default:
        return true;
    }
}

} // namespace skinkit
