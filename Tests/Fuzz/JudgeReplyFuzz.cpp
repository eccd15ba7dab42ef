// libFuzzer harness: any bytes read as the judge service's reply, and as the answer text inside an
// otherwise well-formed reply, for a fixed batch of three candidates. The reader never crashes,
// every verdict is keyed by one of the given ids, fits stay in 1…5 and rejections carry no genre.
#include "Catalog/Curation/DiscoveryJudge.hpp"
#include "Core/Utf8.hpp"

#include <nlohmann/json.hpp>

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

// Only the title, uploader and description differ between candidates, as the batch varies just
// these texts. The other fields are fixed.
DiscoveryCandidate fuzzCandidate(std::string title, std::string uploader, std::optional<std::string> description)
{
    return DiscoveryCandidate{catalog::SourceKind::youtube,
                              "dQw4w9WgXcQ",
                              std::move(title),
                              std::move(uploader),
                              "",
                              true,
                              3600,
                              5000,
                              std::nullopt,
                              std::move(description),
                              std::nullopt,
                              *catalog::GenreID::fromRawValue("house"),
                              "deep house mix"};
}

const std::vector<DiscoveryCandidate>& fuzzBatch()
{
    // The texts are awkward on purpose: links, hashtags, full-width letters, empty brackets and a
    // description of nothing but line breaks. The number of candidates must stay equal to the
    // number of ids in check().
    static const std::vector<DiscoveryCandidate> batch{
        fuzzCandidate("DEEP HOUSE SESSIONS 042 – Café Del Mar (Part 1) #ibiza", "Sunset Records",
                      "Mixed by Zorblax at the terrace.\nhttps://example.com"),
        fuzzCandidate("https://x.com/abc #deep #house", "@someone", std::nullopt),
        fuzzCandidate("Ｆｕｌｌ Ｗｉｄｔｈ Live Set [ ] ( by )", "Ｌａｂｅｌ", "\r\n\r\n"),
    };
    return batch;
}

void check(std::string_view reply)
{
    static const std::vector<std::string> ids{"yt:a", "yt:b", "yt:c"};
    static const std::set<std::string> genres{"house", "ambient", "Bad Genre"};
    auto [result, usage] = DiscoveryJudge::parse(reply, fuzzBatch(), ids, genres);
    // Checked before the result, because usage comes back with a failed parse too.
    require(usage.requests == 0 || usage.requests == 1);
    if (!result) {
        require(!result.error().message.empty());
        return;
    }
    for (const auto& [id, verdict] : *result) {
        require(std::find(ids.begin(), ids.end(), id) != ids.end());
        require(verdict.fit >= 1 && verdict.fit <= 5);
        // A verdict without a genre must have the lowest fit: no genre with fit 1 passes, no genre
        // with fit 3 aborts. The genre, when present, must be one of the offered set.
        require(verdict.genre || verdict.fit == 1);
        require(!verdict.genre || genres.contains(verdict.genre->rawValue()));
        require(core::Utf8::isValid(verdict.title) && core::Utf8::isValid(verdict.creator));
    }
}

} // namespace

// Each input runs twice. The raw bytes exercise the reading of the outer reply, while the wrapped
// form gets past that layer, so mutations reach the answer text directly.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    check(bytes);
    // The extra braces around the type and text pairs make content an array holding one object.
    const nlohmann::json reply = {{"content", {{{"type", "text"}, {"text", std::string(bytes)}}}},
                                  {"stop_reason", "end_turn"}};
    // By default dump() throws on invalid UTF-8, which would end the run on ordinary fuzz bytes.
    // With replace, a stray 0xFF becomes U+FFFD, so invalid UTF-8 reaches the parser only through
    // the first call.
    check(reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return 0;
}
