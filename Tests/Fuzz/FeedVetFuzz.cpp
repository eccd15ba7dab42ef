// libFuzzer harness: any bytes vetted as a proposed feed.json, as the published feed and as a
// proposed state.json, against a small fixed catalogue source. Vetting never crashes and every
// problem is a line of its own.
#include "Catalog/Curation/CatalogSource.hpp"
#include "Catalog/Curation/FeedRefresh.hpp"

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

OrderedJSON vetFuzzJSON(std::string_view text)
{
    // Parses the fixed texts of the source below, not fuzz input. A failure means the harness's
    // own JSON is broken, and it must stop before the result is dereferenced.
    auto json = OrderedJSON::parse(text);
    require(json.has_value());
    return *json;
}

const CatalogSource& vetFuzzSource()
{
    // Built on the first call and then shared by every later input, so the parsing cost is paid
    // once. It is const, so one input cannot change what the next is vetted against.
    static const CatalogSource source = [] {
        PinLock pins;
        // The key has to be the version that engine.json pins below, so that the pin finds its
        // digest. 64 hex digits is the length of a SHA-256 digest.
        pins.sha256.emplace("2026.10.22", std::string(64, 'a'));
        std::vector<CatalogSourceFile> genres{
            {"genres/house.json", vetFuzzJSON(R"({"id": "house", "name": "House", "order": 1,
                 "follow": [{"source": "mixcloud", "account": "label", "weight": 2.5}],
                 "streams": [{"source": "youtube", "ref": "dQw4w9WgXcQ", "title": "T", "creator": "C",
                              "durationSec": 3600},
                             {"id": "radio:night", "source": "radio", "ref": "https://radio.example/night",
                              "title": "Night", "creator": "Radio", "homepage": "https://radio.example/"}]})")}};
        return CatalogSource({"release.json", vetFuzzJSON(R"({"schema": 1, "revision": 7})")},
                             {"engine.json", vetFuzzJSON(R"({"pin": {"version": "2026.10.22"}})")}, std::move(pins),
                             std::move(genres),
                             CatalogSourceFile{"blocked.json", vetFuzzJSON(R"({"streams": {}, "accounts": {}})")});
    }();
    return source;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // A fixed clock instead of the real one, so that an input that once failed fails again when
    // replayed.
    const std::chrono::sys_seconds now{std::chrono::seconds{1'797'000'000}};
    // One input fills all three texts, so the feed, the published feed and the state are the same
    // bytes in each run.
    const auto problems = FeedRefresh::vet(bytes, vetFuzzSource(), bytes, bytes, now, 182);
    for (const auto& problem : problems)
        require(!problem.empty());
    (void)FeedRefresh::revision(static_cast<std::int64_t>(size) * 1'000'000'007, now);
    return 0;
}
