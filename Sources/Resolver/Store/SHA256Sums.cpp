/*
 * Reads a checksum list line by line into a map from file name to digest, which digest() then
 * searches. Each line is cut by hand at its first white space after the digest, decoding one
 * character at a time so that the offsets fall on character boundaries.
 */
#include "Resolver/Store/SHA256Sums.hpp"
#include "Core/ASCII.hpp"

#include "Core/FileDigest.hpp"
#include "Resolver/Store/EngineText.hpp"

namespace resolver {

SHA256Sums SHA256Sums::parse(std::string_view text)
{
    SHA256Sums sums;
    for (const auto line : EngineText::lines(text)) {
        // The first field runs from the first non-space character to the next white space; the
        // second is everything after that one white-space character.
        std::size_t offset = 0;
        std::size_t fieldStart = line.size();
        while (offset < line.size()) {
            const auto here = offset;
            if (!EngineText::isWhiteSpace(EngineText::next(line, offset))) {
                fieldStart = here;
                break;
            }
        }
        // Blank line.
        if (fieldStart == line.size())
            continue;
        offset = fieldStart;
        std::size_t fieldEnd = line.size();
        std::size_t restStart = line.size();
        while (offset < line.size()) {
            const auto here = offset;
            if (EngineText::isWhiteSpace(EngineText::next(line, offset))) {
                fieldEnd = here;
                restStart = offset;
                break;
            }
        }
        // Either no white space follows the first field or nothing follows the white space, so
        // there is no name.
        if (restStart == line.size())
            continue;

        // Only ASCII letters can lower-case into hexadecimal digits.
        std::string digest = core::ASCII::lower(line.substr(fieldStart, fieldEnd - fieldStart));
        // Trimming comes before the "*" test: with two separators the second is still at the front
        // here and would hide the marker.
        auto name = EngineText::trimHorizontal(line.substr(restStart));
        if (name.starts_with('*'))
            name.remove_prefix(1);
        // A name listed twice keeps its last valid digest.
        if (core::FileDigest::isSHA256Hex(digest))
            sums.entries[std::string(name)] = std::move(digest);
    }
    return sums;
}

std::optional<std::string> SHA256Sums::digest(const std::string& name) const
{
    const auto it = entries.find(name);
    if (it == entries.end())
        return std::nullopt;
    return it->second;
}

} // namespace resolver
