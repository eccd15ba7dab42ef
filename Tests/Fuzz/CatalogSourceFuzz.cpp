// libFuzzer harness: any bytes read as each of the catalogue's source files (pins.json,
// blocked.json, a genre file with its follow list and discover object). Readers never crash, every
// problem has its text, and what a reader accepts survives its own writer.
#include "Catalog/Curation/Blocklist.hpp"
#include "Catalog/Curation/CatalogLayout.hpp"
#include "Catalog/Curation/CatalogSource.hpp"
#include "Catalog/Curation/DiscoverRule.hpp"
#include "Catalog/Curation/FollowRule.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace curation;

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto json = OrderedJSON::parse(bytes);
    if (!json)
        return 0;

    auto pins = PinLock::fromFile({"pins.json", *json});
    if (pins) {
        auto again = PinLock::fromFile({"pins.json", pins->json()});
        require(again && *again == *pins);
    } else {
        require(pins.error().description().starts_with("pins.json: "));
    }

    auto blocked = Blocklist::fromFile({"blocked.json", *json});
    if (blocked) {
        auto again = Blocklist::fromFile({"blocked.json", blocked->json()});
        require(again && *again == *blocked);
    } else {
        require(!blocked.error().message.empty());
    }

    const CatalogSource::File genre{"genres/x.json", *json};
    const auto follows = FollowRule::rules(genre);
    for (const auto& rule : follows.rules)
        require(!rule.key().empty() && rule.keep >= 1 && rule.keep <= FollowRule::maxKeep);
    for (const auto& problem : follows.errors)
        require(!problem.error.message.empty());
    if (auto discover = DiscoverRule::rule(genre); discover && *discover) {
        const auto& rule = **discover;
        require(!rule.queries.empty() && !rule.sources.empty());
        for (auto source : rule.sources)
            (void)rule.query(source, static_cast<std::int64_t>(size) - 100);
    }
    auto text = OrderedJSON::parse(CatalogLayout::genreFileText(*json));
    require(text.has_value());
    (void)CatalogLayout::genre(*json);
    return 0;
}
