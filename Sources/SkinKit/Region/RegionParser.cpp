/*
 * Builds polygons from two text lists per INI section: point coordinates and the number of points
 * in each polygon. One splitter serves both lists and hands each trimmed piece to a callback,
 * which ends the walk by returning false. The coordinates are first paired into a numbered list of
 * points; then the counts move an offset along that list and cut polygons out of it. The order
 * matters, since the counts are positions in the finished list.
 */
#include "SkinKit/Region/RegionParser.hpp"

#include <charconv>
#include <cmath>

#include <unicode/uchar.h>

#include "Core/Utf8.hpp"
#include "SkinKit/Text/IniParser.hpp"

namespace skinkit::RegionParser {

namespace {

// Blanks, not line breaks.
bool isBlank(char32_t c)
{
    // Takes in the Unicode space separators, such as the no-break space, besides the tab.
    return c == '\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

// Calls `visit` with every piece until it returns false.
template <typename Visit>
void forEachPiece(std::string_view text, std::string_view separators, Visit visit)
{
    std::size_t start = 0;
    // Runs one step past the last character so that the final piece is delivered without a closing
    // separator. The end test comes first in the condition and keeps text[i] in bounds.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || separators.find(text[i]) != std::string_view::npos) {
            const std::string_view piece = core::Utf8::trim(text.substr(start, i - start), &isBlank);
            if (!piece.empty() && !visit(piece))
                return;
            start = i + 1;
        }
    }
}

} // namespace

// The result holds views, not copies, so the text must outlive it.
std::vector<std::string_view> split(std::string_view text, std::string_view separators)
{
    std::vector<std::string_view> pieces;
    forEachPiece(text, separators, [&](std::string_view piece) {
        pieces.push_back(piece);
        return true;
    });
    return pieces;
}

std::optional<double> jsNumber(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    // from_chars alone would also accept "1e3", "inf" and "nan"; this check keeps them out.
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-'))
            return std::nullopt;
    }
    // from_chars takes no "+", so a leading one is ours to drop; a sign may not follow it.
    if (text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty() || text.front() == '+' || text.front() == '-')
            return std::nullopt;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up: "1.2.3" stops at the second dot and "1-2" at the minus, so
    // both are refused.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    // The cap also keeps the later cast of a count to a 64-bit integer in range.
    if (!std::isfinite(value) || std::fabs(value) > 1e9)
        return std::nullopt;
    return value;
}

SkinRegions parse(std::string_view text)
{
    SkinRegions regions;
    for (const auto& [name, keys] : IniParser::parse(text)) {
        const auto counts = keys.find("numpoints");
        const auto list = keys.find("pointlist");
        if (counts == keys.end() || counts->second.empty() || list == keys.end() || list->second.empty())
            continue;

        // Invalid points keep their place, so that later pairs keep their partners.
        std::vector<std::optional<RegionPoint>> points;
        std::optional<double> pendingX;
        // Needed beside pendingX, which is nullopt both before an x has been seen and after an
        // unreadable one.
        bool pending = false;
        forEachPiece(list->second, ", ", [&](std::string_view piece) {
            if (!pending) {
                if (points.size() == maxPointsPerSection)
                    return false;
                pendingX = jsNumber(piece);
                pending = true;
                return true;
            }
            const auto y = jsNumber(piece);
            // "0,0 a,5 10,10" gives (0,0), a gap and (10,10): the bad x spoils its own pair only.
            points.push_back(pendingX && y ? std::optional(RegionPoint(*pendingX, *y)) : std::nullopt);
            pending = false;
            return true;
        });
        if (pending && points.size() < maxPointsPerSection)
            points.push_back(std::nullopt); // an odd last text is a point without y

        std::vector<RegionPolygon> polygons;
        // Points held by the polygons so far. A polygon that would take the sum over
        // maxPointsPerSection is dropped whole and ends the section; earlier polygons stay.
        std::size_t kept = 0;
        std::int64_t offset = 0;
        const auto total = static_cast<std::int64_t>(points.size());
        forEachPiece(counts->second, ",", [&](std::string_view piece) {
            const auto number = jsNumber(piece);
            if (!number)
                return true;
            const auto k = static_cast<std::int64_t>(*number); // towards zero
            if (k <= 2) {
                // A count of two or less makes no polygon but still moves the offset, never below
                // zero. With four points, "4,-4,3" yields all four, goes back to 0 and then yields
                // the first three again.
                offset = std::max<std::int64_t>(0, offset + k);
                return true;
            }
            // Carries on instead of stopping, because a later negative count can bring the offset
            // back into the list.
            if (offset >= total)
                return true;
            // A count that reaches past the list takes what is there: with 5 points and a count of
            // 8 the polygon gets all five.
            const std::int64_t end = std::min(total, offset + k);
            RegionPolygon polygon;
            for (std::int64_t i = offset; i < end; ++i) {
                if (points[static_cast<std::size_t>(i)])
                    polygon.push_back(*points[static_cast<std::size_t>(i)]);
            }
            // Moves by the full count, not by the points actually taken, so after a count of 8 a
            // count of -8 returns to the same start.
            offset += k;
            if (polygon.empty())
                return true;
            // Negative counts can reuse points: cap what the section holds in all.
            if (kept + polygon.size() > maxPointsPerSection)
                return false;
            kept += polygon.size();
            polygons.push_back(std::move(polygon));
            return true;
        });
        if (!polygons.empty())
            regions.emplace(name, std::move(polygons));
    }
    return regions;
}

} // namespace skinkit::RegionParser
