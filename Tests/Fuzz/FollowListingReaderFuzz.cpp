// libFuzzer harness: any bytes read as the engine's flat listing of an account, for each site. The
// reader never crashes, and every upload it gives has a ref that makes a stream id of that site.
#include "Catalog/Identifiers.hpp"
#include "CatalogTool/FollowListingReader.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    const std::string_view output(reinterpret_cast<const char*>(bytes), size);
    for (auto source : {catalog::SourceKind::youtube, catalog::SourceKind::soundcloud, catalog::SourceKind::mixcloud}) {
        const auto listing = catalogtool::FollowListingReader::read(output, source);
        if (!listing) {
            require(listing.error().message == catalogtool::FollowListingReader::notJSON);
            continue;
        }
        for (const auto& upload : *listing) {
            require(catalog::StreamID::make(source, upload.ref).has_value());
            require(!upload.refusal || *upload.refusal == "live" || *upload.refusal == "upcoming");
        }
    }
    return 0;
}
