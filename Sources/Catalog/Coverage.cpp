/*
 * Counts, genre by genre, what a catalogue offers and reports each count that falls below a rule's
 * minimum; a separate lint looks at the canary list and at genres without streams. The check walks
 * the stream positions the catalogue holds for a genre and skips streams whose source the engine
 * has disabled. Violations carry only numbers and are worded on request. The lint ignores which
 * sources are enabled, so a genre whose streams are all disabled passes there yet has zero active
 * streams in the check.
 */
#include "Catalog/Coverage.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Numbers.hpp"
#include "Core/UnicodeText.hpp"

namespace catalog {

std::string CoverageViolation::description() const
{
    std::string_view phrase;
    switch (kind.shortfall) {
    case Shortfall::tooFewStreams:
        phrase = " active streams, needs ";
        break;
    case Shortfall::tooFewRadioStations:
        phrase = " radio stations, needs ";
        break;
    case Shortfall::tooFewRadioBroadcasters:
        phrase = " radio broadcasters, needs ";
        break;
    case Shortfall::tooFewSourceTypes:
        phrase = " source types, needs ";
        break;
    }
    return genre.rawValue() + ": " + core::Numbers::format(kind.have) + std::string(phrase)
           + core::Numbers::format(kind.need);
}

namespace {

// Folds case so that check counts "Radio One" and "radio one" as one broadcaster. Spaces and
// punctuation are kept, so "Radio-One" would be another.
std::string lowerCased(const std::string& text)
{
    // Plain ASCII lower-cases to the same text without the case mapper (root locale), and nearly
    // every broadcaster's name is plain ASCII.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string lowered = text;
        for (char& c : lowered)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return lowered;
    }
    return core::UnicodeText::lower(text);
}

} // namespace

namespace CoverageValidator {

std::vector<CoverageViolation> check(const FeedCatalog& catalog, const EngineConfig& engine, const CoverageRule& rule)
{
    using Shortfall = CoverageViolation::Shortfall;
    std::vector<CoverageViolation> violations;
    const auto& streams = catalog.streams();
    // A station's broadcaster, lower-cased once for every genre it is in (a feed is checked at
    // every launch, and a large one lists thousands of stations).
    std::vector<std::optional<std::string>> broadcasterOf(streams.size());
    // Views into broadcasterOf, which is sized once up front: growing it during the loop would
    // move the strings and leave these views dangling.
    std::vector<std::string_view> broadcasters;
    for (const auto& genre : catalog.genres()) {
        int active = 0;
        int stations = 0;
        unsigned platforms = 0;
        broadcasters.clear();
        for (const std::size_t index : catalog.streamIndices(genre.id)) {
            const StreamRef& stream = streams[index];
            if (!engine.isSourceEnabled(stream.source()))
                continue;
            ++active;
            // One bit per platform, so ten streams of one platform still count as one source type.
            // Platform values must stay below the bit width of unsigned for the shift to be
            // defined.
            platforms |= 1u << static_cast<unsigned>(platform(stream.source()));
            if (stream.isRadio()) {
                ++stations;
                auto& broadcaster = broadcasterOf[index];
                if (!broadcaster)
                    broadcaster = lowerCased(stream.creator());
                broadcasters.push_back(*broadcaster);
            }
        }
        // unique drops only neighbouring repeats, hence the sort: b, a, b becomes a, b, b and
        // counts as 2.
        std::sort(broadcasters.begin(), broadcasters.end());
        const auto distinct = std::unique(broadcasters.begin(), broadcasters.end()) - broadcasters.begin();
        // A count equal to the minimum passes, and a minimum of 0 can never be missed. The calls
        // below fix the order of a genre's violations.
        auto add = [&](Shortfall shortfall, int have, int need) {
            if (have < need)
                violations.push_back({genre.id, {shortfall, have, need}});
        };
        add(Shortfall::tooFewStreams, active, rule.minStreams);
        add(Shortfall::tooFewRadioStations, stations, rule.minRadioStations);
        add(Shortfall::tooFewRadioBroadcasters, static_cast<int>(distinct), rule.minRadioBroadcasters);
        add(Shortfall::tooFewSourceTypes, std::popcount(platforms), rule.minSourceTypes);
    }
    return violations;
}

std::vector<std::string> lint(const FeedDocument& document)
{
    std::vector<std::string> texts;
    const auto& canary = document.engine.canary;
    auto has = [&](SourceKind source) {
        return std::any_of(canary.begin(), canary.end(), [&](const StreamID& id) { return id.source() == source; });
    };
    if (!has(SourceKind::youtube))
        texts.push_back("canary has no YouTube VOD item");
    if (!has(SourceKind::soundcloud))
        texts.push_back("canary has no SoundCloud item");
    for (const auto& id : canary)
        if (!document.catalog.stream(id))
            texts.push_back("canary " + id.rawValue() + " is not in the catalog");
    // Genres named by at least one stream, gathered first so that each genre below costs one set
    // lookup instead of a walk over the streams.
    std::set<GenreID> listed;
    for (const auto& stream : document.catalog.streams())
        listed.insert(stream.genres().begin(), stream.genres().end());
    for (const auto& genre : document.catalog.genres())
        if (!listed.contains(genre.id))
            texts.push_back("genre " + genre.id.rawValue() + " has no streams");
    return texts;
}

} // namespace CoverageValidator

} // namespace catalog
