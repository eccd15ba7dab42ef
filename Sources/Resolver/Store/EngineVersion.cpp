/*
 * Parses dotted numeric release versions, orders them and hashes them. A parsed version keeps both
 * its original text and its numeric parts: ordering uses the parts alone, while the hash mixes in
 * both.
 */
#include "Resolver/Store/EngineVersion.hpp"

#include <algorithm>
#include <charconv>
#include <functional>

namespace resolver {

std::optional<EngineVersion> EngineVersion::parse(std::string_view text)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // Empty pieces are kept, so "2024.01.02." gives a fourth, empty piece and is rejected below.
    while (true) {
        const auto dot = text.find('.', start);
        pieces.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    if (pieces.size() != 3 && pieces.size() != 4)
        return std::nullopt;
    // Widths 4, 2 and 2 are required, so "2024.1.2" fails; an optional fourth piece may have 1 to
    // 18 digits.
    if (pieces[0].size() != 4 || pieces[1].size() != 2 || pieces[2].size() != 2)
        return std::nullopt;

    EngineVersion version{std::string(text), {}};
    for (const auto piece : pieces) {
        // Under 19 digits always fits a signed 64-bit number.
        if (piece.empty() || piece.size() >= 19)
            return std::nullopt;
        if (!std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        std::int64_t value = 0;
        // The result needs no check: the piece is known to be digits only and to fit. Leading
        // zeros vanish, "01" giving 1.
        std::from_chars(piece.data(), piece.data() + piece.size(), value);
        version.parts.push_back(value);
    }
    return version;
}

std::partial_ordering operator<=>(const EngineVersion& a, const EngineVersion& b)
{
    const auto length = std::max(a.parts.size(), b.parts.size());
    for (std::size_t i = 0; i < length; ++i) {
        // A missing part counts as zero, so 2024.01.02 and 2024.01.02.0 are equivalent, and both
        // precede 2024.01.02.1.
        const std::int64_t x = i < a.parts.size() ? a.parts[i] : 0;
        const std::int64_t y = i < b.parts.size() ? b.parts[i] : 0;
        if (x != y)
            return x < y ? std::partial_ordering::less : std::partial_ordering::greater;
    }
    return std::partial_ordering::equivalent;
}

std::size_t EngineVersionHash::operator()(const EngineVersion& version) const
{
    // Seeding with the text means versions that rank as equivalent but are written differently
    // generally hash differently.
    std::size_t seed = std::hash<std::string>{}(version.string);
    for (const auto part : version.parts)
        seed ^= std::hash<std::int64_t>{}(part) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}

} // namespace resolver
