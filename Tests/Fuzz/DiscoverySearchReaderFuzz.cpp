// libFuzzer harness: any bytes read as a discovery search's results: the Mixcloud search API's reply
// and the engine's flat search listing of YouTube and SoundCloud. The reader never crashes, every
// candidate has a ref that makes a stream id of its site, and counts are never negative.
#include "Catalog/Identifiers.hpp"
#include "CatalogTool/DiscoverySearchReader.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

void check(const catalogtool::DiscoverySearchReader::Candidates& found, catalog::SourceKind source,
           std::string_view failure)
{
    if (!found) {
        require(found.error() == failure);
        return;
    }
    for (const auto& candidate : *found) {
        require(candidate.source == source);
        require(catalog::StreamID::make(source, candidate.ref).has_value());
        require(!candidate.plays || *candidate.plays >= 0);
        require(!candidate.durationSec || *candidate.durationSec >= 0);
        require(!candidate.refusal || *candidate.refusal == "live");
        require(candidate.query == "house mix");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    const std::string_view reply(reinterpret_cast<const char*>(bytes), size);
    const auto genre = *catalog::GenreID::fromRawValue("house");
    check(catalogtool::DiscoverySearchReader::mixcloud(reply, genre, "house mix"), catalog::SourceKind::mixcloud,
          catalogtool::DiscoverySearchReader::notMixcloud);
    for (auto source : {catalog::SourceKind::youtube, catalog::SourceKind::soundcloud})
        check(catalogtool::DiscoverySearchReader::engine(reply, source, genre, "house mix"), source,
              catalogtool::DiscoverySearchReader::notListing);
    return 0;
}
