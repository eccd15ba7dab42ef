// libFuzzer harness: any bytes through the feed decoder. Besides not crashing, a decoded
// document must hold the decoder's invariants, and the bytes form (which decodes the streams while
// it reads them) must give what the value form's walk over the whole tree gives.
#include "Catalog/Canonicaliser.hpp"
#include "Catalog/Coverage.hpp"
#include "Catalog/FeedDecoder.hpp"
#include "Catalog/JSONValue.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

using namespace catalog;

namespace {

// Calls abort() instead of assert(), so a broken rule still stops the run when NDEBUG is defined,
// and libFuzzer keeps the input that caused it.
void require(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto result = FeedDecoder::decode(bytes, EngineConfig::defaults());
    // The walk over the parsed tree serves as the reference for the bytes form. Both must agree on
    // success, and then on the document, the dropped entries and the engine issues, or on the
    // error.
    if (auto tree = JSONValue::parse(bytes)) {
        auto walked = FeedDecoder::decode(*tree, EngineConfig::defaults());
        // Has to come before the comparisons below: once both sides are known to agree on success,
        // reading through result is valid wherever walked holds a value.
        require(walked.has_value() == result.has_value());
        if (walked) {
            require(walked->document == result->document);
            require(walked->dropped == result->dropped);
            require(walked->engineIssues == result->engineIssues);
        } else {
            require(walked.error() == result.error());
        }
    } else {
        // Text that is no JSON at all has no tree to walk, so the bytes form must refuse it by
        // itself, with exactly this error.
        require(!result && result.error() == FeedError::invalidJSON());
    }
    if (!result) {
        require(!result.error().description().empty());
        return 0;
    }
    const auto& catalog = result->document.catalog;
    std::set<GenreID> genres;
    for (const auto& genre : catalog.genres()) {
        // insert() reports false in second for an id already present, so a repeated genre aborts
        // here. The filled set is used again below to look up the genres of each stream.
        require(genres.insert(genre.id).second);
        require(FeedDecoder::cleanText(genre.name) == genre.name);
    }
    std::set<StreamID> ids;
    for (const auto& stream : catalog.streams()) {
        require(ids.insert(stream.id()).second);
        require(stream.id().source() == stream.source());
        require(!stream.genres().empty());
        // A set drops repeats, so equal sizes mean no genre is listed twice: house, house would
        // give 1 against 2.
        require(std::set<GenreID>(stream.genres().begin(), stream.genres().end()).size() == stream.genres().size());
        for (const auto& g : stream.genres())
            require(genres.contains(g));
        // The stored ref must already be canonical: putting it through the canonicaliser again
        // succeeds and changes nothing.
        auto canonical = Canonicaliser::canonicalRef(stream.ref(), stream.source());
        require(canonical && *canonical == stream.ref());
        require(Canonicaliser::url(stream.source(), stream.ref()) == stream.url());
        require(!stream.isRadio() || stream.homepage().has_value());
        require(stream.weight() > 0 && stream.weight() <= 100);
        // Compares addresses, not values: the lookup must return the very element of streams(),
        // not an equal one elsewhere.
        require(catalog.stream(stream.id()) == &stream);
        require(FeedDecoder::cleanText(stream.title()) == stream.title());
    }
    // Each genre's streams are those that list it, in feed order, as a walk over them finds.
    for (const auto& genre : catalog.genres()) {
        // Checks the genre index against a plain scan. If streams 0 and 2 list the genre, indices
        // must be 0, 2: k is 0 at i = 0, 1 at i = 2, and ends at 2, the size.
        const auto indices = catalog.streamIndices(genre.id);
        std::size_t k = 0;
        for (std::size_t i = 0; i < catalog.streams().size(); ++i) {
            const auto& listed = catalog.streams()[i].genres();
            if (std::find(listed.begin(), listed.end(), genre.id) == listed.end())
                continue;
            // The bound is tested first, so an index list that is too short aborts instead of
            // being read past its end.
            require(k < indices.size() && indices[k] == i);
            ++k;
        }
        // Catches surplus entries at the end of the index, which the scan would never reach.
        require(k == indices.size());
        require(catalog.genre(genre.id) == &genre);
    }
    for (const auto& drop : result->dropped)
        require(!drop.reason.empty() && !drop.description().empty());
    for (const auto& issue : result->engineIssues)
        require(issue.description().starts_with("engine."));
    (void)CoverageValidator::check(catalog, result->document.engine, CoverageRule::m1());
    (void)CoverageValidator::lint(result->document);
    return 0;
}
