/*
 * Feeds JSON text to FeedDecoder and checks the three ways trouble is reported. A fault in the
 * document's own fields fails the whole decode with a FeedError; a bad genre or stream is dropped
 * with its index and reason while the rest is kept; a refused engine value becomes an engine
 * issue. Genres are settled first, because a stream needs at least one genre that survived. Most
 * tests build their text from the helpers at the top and compare the drops as strings. The bytes
 * form and the parsed-tree form must agree.
 */
#include "Catalog/FeedDecoder.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <string>

using namespace catalog;

namespace {

// The required top-level fields, without braces, so a test can put any catalog, engine section or
// repeated field after them. The caller writes the opening brace before it and a comma after it.
const char* head = R"("schema": 1, "revision": 3, "generatedAt": "2025-03-01T18:30:00Z")";

std::expected<FeedDecodeResult, FeedError> decodeText(const std::string& text)
{
    return FeedDecoder::decode(text, EngineConfig::defaults());
}

// A document with the genres jazz and lofi and the given streams array body.
FeedDecodeResult withStreams(const std::string& streams)
{
    // The closing characters at the end close the streams array, the catalog and the document, so
    // the argument is the inside of the array only: items joined by commas, or nothing.
    auto result = decodeText(
        std::string("{") + head
        + R"(, "catalog": {"genres": [{"id": "jazz", "name": "Jazz"}, {"id": "lofi", "name": "Lofi"}], "streams": [)"
        + streams + "]}}");
    EXPECT_TRUE(result) << streams;
    return result.value_or(FeedDecodeResult{});
}

FeedDecodeResult withGenres(const std::string& genres)
{
    // There is no streams member at all here, which the decoder accepts without a drop.
    auto result = decodeText(std::string("{") + head + R"(, "catalog": {"genres": [)" + genres + "]}}");
    EXPECT_TRUE(result) << genres;
    return result.value_or(FeedDecodeResult{});
}

std::vector<std::string> drops(const FeedDecodeResult& result)
{
    std::vector<std::string> out;
    for (const auto& d : result.dropped)
        out.push_back(d.description());
    return out;
}

// Left without its closing brace so that videoWith() can add members; station below is open in the
// same way. With no id given, the decoder derives yt:jfKfPfyJRdk.
const char* videoJson =
    R"({"source": "youtube", "ref": "jfKfPfyJRdk", "title": "Lofi", "creator": "Lofi Girl", "genres": ["lofi"])";
const char* station =
    R"({"id": "radio:fip", "source": "radio", "ref": "https://icecast.radiofrance.fr/fip-midfi.mp3", "title": "FIP", "creator": "Radio France", "homepage": "https://www.radiofrance.fr/fip", "genres": ["jazz"])";

// The video or station above with extra members.
std::string videoWith(const std::string& extra)
{
    // A member added here may repeat one of the literal's names. The last one counts, so adding
    // "title": "kept" replaces the title Lofi.
    return std::string(videoJson) + (extra.empty() ? "" : ", " + extra) + "}";
}
std::string stationWith(const std::string& extra)
{
    return std::string(station) + (extra.empty() ? "" : ", " + extra) + "}";
}

} // namespace

TEST(FeedDecoder, DocumentFaults)
{
    struct Row {
        std::string text;
        std::string error;
    };
    const std::string c = R"(, "catalog": {}})";
    // Each row gives one error although several fields may be wrong: schema -7 with revision -1
    // reports the schema only. A wrong type is invalid and not missing, and a null generatedAt
    // counts as invalid. JSON whose top level is not an object gets the same error as text that
    // does not parse, and so do bytes that are not UTF-8 and the number 1e400, which no double can
    // hold.
    const Row rows[] = {
        {"not json", "not valid JSON"},
        {"[]", "not valid JSON"},
        {"\"feed\"", "not valid JSON"},
        {"{\"schema\": 1, \"x\": \"\xff\"}", "not valid JSON"},
        {"{\"schema\": 1e400}", "not valid JSON"},
        {R"({})", "missing field 'schema'"},
        {R"({"schema": "1"})", "invalid field 'schema'"},
        {R"({"schema": 1.5})", "invalid field 'schema'"},
        {R"({"schema": 2})", "unsupported schema 2 (this build reads 1)"},
        {R"({"schema": -7, "revision": -1})", "unsupported schema -7 (this build reads 1)"},
        {R"({"schema": 1})", "missing field 'revision'"},
        {R"({"schema": 1, "revision": -1})", "invalid field 'revision'"},
        {R"({"schema": 1, "revision": "3"})", "invalid field 'revision'"},
        {R"({"schema": 1, "revision": 0})", "missing field 'generatedAt'"},
        {R"({"schema": 1, "revision": 0, "generatedAt": null})", "invalid field 'generatedAt'"},
        {R"({"schema": 1, "revision": 0, "generatedAt": "yesterday"})", "invalid field 'generatedAt'"},
        {std::string("{") + head + R"(, "expiresAt": 5)" + c, "invalid field 'expiresAt'"},
        {std::string("{") + head + R"(, "expiresAt": "2025-13-01T00:00:00Z")" + c, "invalid field 'expiresAt'"},
        {std::string("{") + head + "}", "missing field 'catalog'"},
        {std::string("{") + head + R"(, "catalog": []})", "invalid field 'catalog'"},
        {std::string("{") + head + R"(, "catalog": null})", "invalid field 'catalog'"},
    };
    for (const auto& row : rows) {
        auto result = decodeText(row.text);
        ASSERT_FALSE(result) << row.text;
        EXPECT_EQ(result.error().description(), row.error) << row.text;
    }
    EXPECT_EQ(decodeText(R"({"schema": 2})").error(), FeedError::unsupportedSchema(2));
}

TEST(FeedDecoder, TopLevelFieldsAndEmptyCatalog)
{
    // 1.0 is taken as the integer 1, while 1.5 is refused in the faults above. A null expiresAt
    // means no expiry, in contrast to a null generatedAt.
    auto result = decodeText(
        R"({"schema": 1.0, "revision": 0, "generatedAt": "2025-03-01T18:30:00.250Z", "expiresAt": null, "catalog": {}})");
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->isClean());
    EXPECT_EQ(result->document.schema, 1);
    EXPECT_EQ(result->document.revision, 0);
    EXPECT_FALSE(result->document.expiresAt);
    using namespace std::chrono;
    const auto expected = sys_days{year{2025} / 3 / 1} + hours{18} + minutes{30} + milliseconds{250};
    // The clock's tick differs between standard libraries, so the expected value is cast to the
    // clock's own duration before the comparison.
    EXPECT_EQ(result->document.generatedAt, time_point_cast<system_clock::duration>(expected));
    EXPECT_TRUE(result->document.catalog.genres().empty());
    EXPECT_TRUE(result->document.catalog.streams().empty());
    EXPECT_EQ(result->document.engine, EngineConfig::defaults());

    auto expiring =
        decodeText(std::string("{") + head + R"(, "expiresAt": "2025-04-01T00:00:00+02:00", "catalog": {}})");
    ASSERT_TRUE(expiring);
    ASSERT_TRUE(expiring->document.expiresAt);
    // The offset is applied: midnight of 1 April at +02:00 is 22:00 UTC on 31 March.
    EXPECT_EQ(*expiring->document.expiresAt,
              time_point_cast<system_clock::duration>(sys_days{year{2025} / 3 / 31} + hours{22}));
}

TEST(FeedDecoder, GenreDrops)
{
    // An id may have 32 characters; 33 is one too many, so the first genre is kept and the second
    // dropped.
    const std::string id32(32, 'a');
    const std::string id33(33, 'a');
    auto result = withGenres(std::string(R"({"id": ")") + id32 + R"(", "name": "Long"},
        {"id": ")" + id33 + R"(", "name": "Too long"},
        {"id": "Jazz", "name": "x"}, {"id": "-jazz", "name": "x"}, {"id": "lo--fi", "name": "x"},
        {"id": "lo-fi", "name": "Lo-fi"}, {"name": "no id"}, {}, 3, {"id": 7},
        {"id": "soul", "name": "  \t "}, {"id": "soul", "name": "Soul"}, {"id": "soul", "name": "Soul again"},
        {"id": "funk"})");
    // The index is the position in the array as written, counting dropped items too. The id is
    // quoted only where it was a string, so genre[9] with the number 7 shows none. genre[10] is
    // dropped for its blank name and does not reserve the id soul, so genre[11] is kept and
    // genre[12] is the duplicate.
    EXPECT_EQ(drops(result), (std::vector<std::string>{
                                 "genre[1] '" + id33 + "': invalid or missing id",
                                 "genre[2] 'Jazz': invalid or missing id",
                                 "genre[3] '-jazz': invalid or missing id",
                                 "genre[4] 'lo--fi': invalid or missing id",
                                 "genre[6]: invalid or missing id",
                                 "genre[7]: invalid or missing id",
                                 "genre[8]: invalid or missing id",
                                 "genre[9]: invalid or missing id",
                                 "genre[10] 'soul': invalid or missing name",
                                 "genre[12] 'soul': duplicate id",
                                 "genre[13] 'funk': invalid or missing name",
                             }));
    std::vector<std::string> kept;
    for (const auto& g : result.document.catalog.genres())
        kept.push_back(g.id.rawValue());
    EXPECT_EQ(kept, (std::vector<std::string>{"lo-fi", id32, "soul"})); // by name: "Lo-fi" < "Long"
    EXPECT_EQ(result.document.catalog.genre(*GenreID::fromRawValue("soul"))->name, "Soul");
}

TEST(FeedDecoder, GenreLenientFields)
{
    // A faulty optional field costs a genre its value, not its place: the order "5" and the order
    // 2.5 become 0, the surprise "no" becomes true, and a season that lacks until or ends on 12-32
    // is left out.
    auto result = withGenres(R"({"id": "a", "name": "A", "order": "5", "surprise": "no", "season": {"from": "12-01"}},
        {"id": "b", "name": " B ", "order": -3.0, "surprise": false, "season": {"from": "12-01", "until": "01-06"}},
        {"id": "c", "name": "C", "order": 2.5, "season": {"from": "12-01", "until": "12-32"}})");
    EXPECT_TRUE(result.isClean());
    const auto& genres = result.document.catalog.genres();
    ASSERT_EQ(genres.size(), 3u);
    // Genres are sorted by order first, so b with -3 comes before a and c, which both have 0.
    EXPECT_EQ(genres[0].id.rawValue(), "b");
    EXPECT_EQ(genres[0].name, "B");
    EXPECT_EQ(genres[0].order, -3);
    EXPECT_FALSE(genres[0].inSurpriseMe);
    ASSERT_TRUE(genres[0].season);
    // The season may run over the new year, from December to January. The character escape takes
    // exactly four hex digits, so this is the ellipsis U+2026 followed by 01-06.
    EXPECT_EQ(genres[0].season->description(), "12-01\u202601-06");
    EXPECT_EQ(genres[1].id.rawValue(), "a");
    EXPECT_EQ(genres[1].order, 0);
    EXPECT_TRUE(genres[1].inSurpriseMe);
    EXPECT_FALSE(genres[1].season);
    EXPECT_EQ(genres[2].order, 0);
    EXPECT_FALSE(genres[2].season);
}

TEST(FeedDecoder, GenresOrStreamsNotALists)
{
    // With no usable genres list the known set is empty, so the video is dropped too. The index -1
    // marks a fault of the list itself, not of an item in it.
    for (const char* genres : {R"({})", "null", "\"jazz\""}) {
        auto result = decodeText(std::string("{") + head + R"(, "catalog": {"genres": )" + genres + R"(, "streams": [)"
                                 + videoWith("") + "]}}");
        ASSERT_TRUE(result);
        EXPECT_EQ(drops(*result),
                  (std::vector<std::string>{"genre[-1]: genres is not a list", "stream[0]: no known genre"}));
    }
    auto result = decodeText(std::string("{") + head + R"(, "catalog": {"genres": [], "streams": {}}})");
    ASSERT_TRUE(result);
    EXPECT_EQ(drops(*result), (std::vector<std::string>{"stream[-1]: streams is not a list"}));
}

// Every stream reason, to the byte.
TEST(FeedDecoder, StreamDropReasons)
{
    struct Row {
        std::string stream;
        std::string drop;
    };
    // A stream gets a single reason, from the first check that fails. Source, ref and id are
    // judged before the descriptive fields, since rows without any title or creator still report
    // the earlier fault. Within a radio ref the host comes before the path: radio.example/list.pls
    // reports the host. Weight 0 and 100.5 are refused here, while 100 is kept in
    // KeptStreamFields. In the last row 32 is the length of the homepage with its two quotes, 30
    // plus 2; the number put there counts as a missing homepage.
    const Row rows[] = {
        {"3", "stream[0]: not an object"},
        {"[]", "stream[0]: not an object"},
        {"{}", "stream[0]: missing source"},
        {R"({"id": "x", "source": 1})", "stream[0] 'x': missing source"},
        {R"({"source": "YouTube"})", "stream[0]: unknown source 'YouTube'"},
        {R"({"source": "youtube"})", "stream[0]: missing ref"},
        {R"({"source": "youtube", "ref": 5})", "stream[0]: missing ref"},
        {R"({"source": "youtube", "ref": "short"})", "stream[0]: invalid youtube ref 'short'"},
        {R"({"source": "youtube-live", "ref": "jfKfPfyJRdk"})", "stream[0]: invalid youtube-live ref 'jfKfPfyJRdk'"},
        {R"({"source": "soundcloud", "ref": "Forss/flickermood"})",
         "stream[0]: invalid soundcloud ref 'Forss/flickermood'"},
        {R"({"id": "radio:x", "source": "radio", "ref": "ftp://x.example.org/"})",
         "stream[0] 'radio:x': unsupported scheme 'ftp'"},
        {R"({"source": "radio", "ref": "http://localhost/"})", "stream[0]: forbidden host 'localhost'"},
        {R"({"source": "radio", "ref": "http://radio.example/list.pls"})", "stream[0]: forbidden host 'radio.example'"},
        {R"({"source": "radio", "ref": "http://radio.somafm.com/list.pls"})",
         "stream[0]: playlist file, not a direct stream"},
        {R"({"source": "radio", "ref": "https://ice1.somafm.com/fluid-128-mp3"})",
         "stream[0]: radio needs an id like radio:<slug>"},
        {R"({"id": "yt:jfKfPfyJRdk", "source": "radio", "ref": "https://ice1.somafm.com/fluid-128-mp3"})",
         "stream[0] 'yt:jfKfPfyJRdk': radio needs an id like radio:<slug>"},
        {R"({"id": "radio:Fluid", "source": "radio", "ref": "https://ice1.somafm.com/fluid-128-mp3"})",
         "stream[0] 'radio:Fluid': radio needs an id like radio:<slug>"},
        {R"({"id": "yt:lTRiuFIWV54", "source": "youtube", "ref": "jfKfPfyJRdk"})",
         "stream[0] 'yt:lTRiuFIWV54': id does not match ref (expected yt:jfKfPfyJRdk)"},
        {videoWith(R"("id": "ytl:@LofiGirl")"),
         "stream[0] 'ytl:@LofiGirl': id does not match ref (expected yt:jfKfPfyJRdk)"},
        {R"({"source": "youtube", "ref": "jfKfPfyJRdk", "title": " \u200b ", "creator": "c", "genres": ["lofi"]})",
         "stream[0]: missing title"},
        {R"({"source": "youtube", "ref": "jfKfPfyJRdk", "title": 4, "creator": "c", "genres": ["lofi"]})",
         "stream[0]: missing title"},
        {R"({"source": "youtube", "ref": "jfKfPfyJRdk", "title": "t", "genres": ["lofi"]})",
         "stream[0]: missing creator"},
        {R"({"source": "youtube", "ref": "jfKfPfyJRdk", "title": "t", "creator": "c"})", "stream[0]: missing genres"},
        {R"({"source": "youtube", "ref": "jfKfPfyJRdk", "title": "t", "creator": "c", "genres": "lofi"})",
         "stream[0]: missing genres"},
        {R"({"source": "youtube", "ref": "jfKfPfyJRdk", "title": "t", "creator": "c", "genres": []})",
         "stream[0]: no known genre"},
        {R"({"source": "youtube", "ref": "jfKfPfyJRdk", "title": "t", "creator": "c", "genres": ["rock", "LOFI", 3]})",
         "stream[0]: no known genre"},
        {videoWith(R"("durationSec": -1)"), "stream[0]: invalid durationSec"},
        {videoWith(R"("durationSec": 12.5)"), "stream[0]: invalid durationSec"},
        {videoWith(R"("durationSec": "60")"), "stream[0]: invalid durationSec"},
        {videoWith(R"("weight": 0)"), "stream[0]: weight must be in (0, 100]"},
        {videoWith(R"("weight": -2)"), "stream[0]: weight must be in (0, 100]"},
        {videoWith(R"("weight": 100.5)"), "stream[0]: weight must be in (0, 100]"},
        {videoWith(R"("weight": "1")"), "stream[0]: weight must be in (0, 100]"},
        {videoWith(R"("homepage": "https://user@example.com/")"), "stream[0]: invalid homepage"},
        {videoWith(R"("homepage": "https://192.0.2.1/")"), "stream[0]: invalid homepage"},
        {videoWith(R"("homepage": "https://[2001:db8::1]/")"), "stream[0]: invalid homepage"},
        {videoWith(R"("homepage": "https://intranet/")"), "stream[0]: invalid homepage"},
        {videoWith(R"("homepage": "ftp://lofigirl.com/")"), "stream[0]: invalid homepage"},
        {videoWith(R"("homepage": "lofigirl.com")"), "stream[0]: invalid homepage"},
        {videoWith(R"("homepage": "https://lofi girl.com/")"), "stream[0]: invalid homepage"},
        {R"({"id": "radio:fip", "source": "radio", "ref": "https://icecast.radiofrance.fr/fip-midfi.mp3", "title": "FIP", "creator": "Radio France", "genres": ["jazz"]})",
         "stream[0] 'radio:fip': radio needs a homepage"},
        {stationWith("").replace(stationWith("").find("\"https://www.radiofrance.fr/fip\""), 32, "42"),
         "stream[0] 'radio:fip': radio needs a homepage"},
    };
    for (const auto& row : rows) {
        auto result = withStreams(row.stream);
        EXPECT_EQ(drops(result), (std::vector<std::string>{row.drop})) << row.stream;
        EXPECT_TRUE(result.document.catalog.streams().empty()) << row.stream;
    }
    EXPECT_EQ(
        (DroppedItem{DroppedItem::Section::stream, 4, "radio:night-jazz", "radio needs a homepage"}).description(),
        "stream[4] 'radio:night-jazz': radio needs a homepage");
}

TEST(FeedDecoder, KeptStreamFields)
{
    // The feed's kind is honoured for the video, but the radio station stays a station and the
    // live stream stays live although both say mix. An unknown or non-string kind gives mix for
    // soundcloud and mixcloud.
    auto result = withStreams(
        videoWith(
            R"("kind": "station", "durationSec": 0, "weight": 100, "homepage": "HTTPS://lofigirl.com/x?y#z", "genres": ["lofi", "JAZZ", "jazz", "lofi", 5, "nope"])")
        + "," + stationWith(R"("kind": "mix", "weight": null, "durationSec": null)")
        + R"(, {"source": "youtube-live", "ref": "@LofiGirl", "kind": "mix", "title": "\tLofi\u00a0Girl live\u2028", "creator": "Lofi\u200dGirl", "genres": ["lofi"]})"
        + R"(, {"source": "soundcloud", "ref": "forss/flickermood", "kind": "unknown", "title": "F", "creator": "Forss", "genres": ["lofi"], "homepage": 12})"
        + R"(, {"source": "mixcloud", "ref": "spartacus/party-time", "kind": 3, "title": "P", "creator": "S", "genres": ["jazz"]})");
    EXPECT_TRUE(result.isClean()) << testing::PrintToString(drops(result));
    const auto& streams = result.document.catalog.streams();
    ASSERT_EQ(streams.size(), 5u);

    EXPECT_EQ(streams[0].id().rawValue(), "yt:jfKfPfyJRdk");
    EXPECT_EQ(streams[0].kind(), StreamKind::station);
    EXPECT_EQ(streams[0].durationSec(), 0);
    EXPECT_EQ(streams[0].weight(), 100);
    // Kept as written, with the upper-case scheme, query and fragment; a homepage is validated but
    // not normalised.
    EXPECT_EQ(streams[0].homepage(), "HTTPS://lofigirl.com/x?y#z");
    std::vector<std::string> genres;
    for (const auto& g : streams[0].genres())
        genres.push_back(g.rawValue());
    // The added genres member replaces the one in the literal. Of its six entries lofi and jazz
    // remain, in the stream's order: JAZZ differs in case, the second lofi is a repeat, 5 is no
    // string and nope is not known.
    EXPECT_EQ(genres, (std::vector<std::string>{"lofi", "jazz"}));

    EXPECT_EQ(streams[1].id().rawValue(), "radio:fip");
    EXPECT_EQ(streams[1].kind(), StreamKind::station);
    // A null weight gives the default 1.0, and a null durationSec gives no duration.
    EXPECT_EQ(streams[1].weight(), 1.0);
    EXPECT_FALSE(streams[1].durationSec());
    EXPECT_EQ(streams[1].ref(), "https://icecast.radiofrance.fr/fip-midfi.mp3");
    EXPECT_EQ(streams[1].homepage(), "https://www.radiofrance.fr/fip");

    EXPECT_EQ(streams[2].id().rawValue(), "ytl:@LofiGirl");
    EXPECT_EQ(streams[2].kind(), StreamKind::live);
    // The tab and the line separator go, but the no-break space inside the title stays.
    EXPECT_EQ(streams[2].title(), "Lofi\u00a0Girl live");
    EXPECT_EQ(streams[2].creator(), "LofiGirl");
    EXPECT_EQ(streams[3].kind(), StreamKind::mix);
    // A homepage that is not a string counts as absent. That does no harm to a soundcloud stream
    // but drops a radio station, which needs one.
    EXPECT_FALSE(streams[3].homepage());
    EXPECT_EQ(streams[4].id().rawValue(), "mc:spartacus/party-time");
    EXPECT_EQ(streams[4].kind(), StreamKind::mix);
}

TEST(FeedDecoder, RadioRefIsNormalisedAndIdKept)
{
    // The blanks around the ref, the default port and the fragment are removed, and scheme and
    // host are put in lower case, while the path stays. The id radio:groove need not match the
    // path, since a radio id is not derived from its ref.
    auto result = withStreams(
        R"({"id": "radio:groove", "source": "radio", "ref": " HTTPS://ICE1.SomaFM.com:443/groovesalad-128-mp3#x ", "title": "G", "creator": "SomaFM", "homepage": "https://somafm.com/", "genres": ["lofi"]})");
    ASSERT_TRUE(result.isClean()) << testing::PrintToString(drops(result));
    EXPECT_EQ(result.document.catalog.streams()[0].ref(), "https://ice1.somafm.com/groovesalad-128-mp3");
    EXPECT_EQ(result.document.catalog.streams()[0].url(), "https://ice1.somafm.com/groovesalad-128-mp3");
}

TEST(FeedDecoder, DuplicateStreamIds)
{
    // The first video has no id and the second states it; both come to the same id, so the later
    // one is the duplicate.
    auto result = withStreams(videoWith("") + "," + videoWith(R"("id": "yt:jfKfPfyJRdk", "title": "again")"));
    EXPECT_EQ(drops(result), (std::vector<std::string>{"stream[1] 'yt:jfKfPfyJRdk': duplicate id"}));
    ASSERT_EQ(result.document.catalog.streams().size(), 1u);
    EXPECT_EQ(result.document.catalog.streams()[0].title(), "Lofi");

    // A stream dropped for another reason does not reserve its id.
    auto second = withStreams(videoWith(R"("weight": 0)") + "," + videoWith(R"("title": "kept")"));
    EXPECT_EQ(drops(second), (std::vector<std::string>{"stream[0]: weight must be in (0, 100]"}));
    ASSERT_EQ(second.document.catalog.streams().size(), 1u);
    EXPECT_EQ(second.document.catalog.streams()[0].title(), "kept");
}

TEST(FeedDecoder, StreamsNamingOnlyDroppedGenresAreDropped)
{
    // The only genre is dropped for its empty name, and the video falls with it although its own
    // fields are in order.
    auto result =
        decodeText(std::string("{") + head + R"(, "catalog": {"genres": [{"id": "lofi", "name": ""}], "streams": [)"
                   + videoWith("") + "]}}");
    ASSERT_TRUE(result);
    EXPECT_EQ(drops(*result),
              (std::vector<std::string>{"genre[0] 'lofi': invalid or missing name", "stream[0]: no known genre"}));
    EXPECT_FALSE(result->isClean());
}

TEST(FeedDecoder, EngineSectionIsMergedOntoPrevious)
{
    EngineConfig previous = EngineConfig::defaults();
    previous.minAppVersion = "0.0.9";
    auto result = FeedDecoder::decode(
        std::string("{") + head + R"(, "catalog": {}, "engine": {"nightlyEscalation": "x", "block": ["2025.01.01"]}})",
        previous);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->engineIssues.size(), 1u);
    EXPECT_EQ(result->engineIssues[0].description(), "engine.nightlyEscalation: not a boolean");
    // An engine issue alone is enough for isClean() to be false, although no genre or stream was
    // dropped.
    EXPECT_FALSE(result->isClean());
    EXPECT_EQ(result->document.engine.minAppVersion, "0.0.9");
    EXPECT_EQ(result->document.engine.block, (std::vector<std::string>{"2025.01.01"}));

    // A null section is present but of the wrong type. It raises an issue, unlike a missing one,
    // and keeps the previous configuration.
    auto nullEngine = FeedDecoder::decode(std::string("{") + head + R"(, "catalog": {}, "engine": null})", previous);
    ASSERT_TRUE(nullEngine);
    EXPECT_EQ(nullEngine->engineIssues[0].description(), "engine.: not an object");
    EXPECT_EQ(nullEngine->document.engine, previous);
}

TEST(FeedDecoder, ValueFormEqualsBytesForm)
{
    const std::string text = std::string("{") + head
                             + R"(, "catalog": {"genres": [{"id": "lofi", "name": "Lofi"}], "streams": [)"
                             + videoWith("") + "]}}";
    auto value = JSONValue::parse(text);
    ASSERT_TRUE(value);
    auto a = FeedDecoder::decode(*value, EngineConfig::defaults());
    auto b = FeedDecoder::decode(text, EngineConfig::defaults());
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->document, b->document);
    // A document that differs, so that an equality operator which always says true would be
    // noticed.
    auto other = withStreams(videoWith(R"("weight": 2)"));
    EXPECT_NE(other.document, b->document);
}

TEST(FeedDecoder, CleanText)
{
    struct Row {
        std::string in;
        std::optional<std::string> out;
    };
    // Control and format characters are deleted, not turned into blanks, so a tab between a and b
    // gives ab. An invalid byte becomes U+FFFD, written as its three UTF-8 bytes. Text with
    // nothing left gives nullopt and not an empty string.
    const Row rows[] = {
        {"   ", std::nullopt},
        {"", std::nullopt},
        {"a\tb", "ab"},
        {"\u200b\u200d\ufeff", std::nullopt},
        {"\u00a0 Jazz \u3000", "Jazz"},
        {"line\nbreak\r", "linebreak"},
        {"\u2028x\u2029", "x"},
        {"caf\u00e9 \u202eRTL", "caf\u00e9 RTL"},
        {"bad \xff byte", "bad \xef\xbf\xbd byte"},
        {"\x7f\x01ok", "ok"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(FeedDecoder::cleanText(row.in), row.out) << row.in;

    EXPECT_EQ(FeedDecoder::cleanText(std::string(250, 'x')), std::string(200, 'x'));
    // Cut by user-perceived characters: each "e" + combining acute is one.
    std::string accents;
    for (int i = 0; i < 250; ++i)
        accents += "e\u0301";
    // One e is 1 byte and the combining accent 2, so 200 characters make 600 bytes; a cut by code
    // points would leave 300.
    EXPECT_EQ(FeedDecoder::cleanText(accents)->size(), 200u * 3);
    // Trimming happens once, before the cut: a blank at position 200 stays.
    const std::string padded = " " + std::string(199, 'y') + " " + std::string(10, 'z');
    // After the trim 210 characters remain: 199 y, the blank and ten z. The cut at 200 keeps the
    // blank as the last one.
    EXPECT_EQ(FeedDecoder::cleanText(padded), std::string(199, 'y') + " ");
}

TEST(FeedDecoder, ValidHomepage)
{
    struct Row {
        const char* text;
        bool ok;
    };
    // Http and https pass in either case, with a port, query or fragment. User info, numeric
    // addresses, a host without a dot, an underscore in the host and a missing scheme are refused.
    const Row rows[] = {
        {"https://somafm.com/", true},
        {"HTTP://somafm.com", true},
        {"https://somafm.com:8443/a?b#c", true},
        {"https://user@somafm.com/", false},
        {"https://:pw@somafm.com/", false},
        {"https://10.0.0.1/", false},
        {"https://[::1]/", false},
        {"https://somafm/", false},
        {"mailto:x@somafm.com", false},
        {"ftp://somafm.com/", false},
        {"https:///path", false},
        {"", false},
        {"https://localhost/", false},
        {"https://some_fm.com/", false},
        {"//somafm.com/", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(FeedDecoder::validHomepage(row.text).has_value(), row.ok) << row.text;
    // Returns the given text itself; a radio ref, in contrast, is normalised.
    EXPECT_EQ(FeedDecoder::validHomepage("HTTPS://SomaFM.com/x"), "HTTPS://SomaFM.com/x");
}

TEST(FeedDecoder, ParseDate)
{
    EXPECT_TRUE(FeedDecoder::parseDate("2025-03-01T18:30:00Z"));
    EXPECT_TRUE(FeedDecoder::parseDate("2025-03-01T18:30:00.250Z"));
    // A date without a time is not enough, and the separator between them must be T.
    EXPECT_FALSE(FeedDecoder::parseDate("2025-03-01"));
    EXPECT_FALSE(FeedDecoder::parseDate("2025-03-01 18:30:00Z"));
    EXPECT_FALSE(FeedDecoder::parseDate(""));
    // Beyond what a nanosecond clock holds.
    EXPECT_FALSE(FeedDecoder::parseDate("6222-01-01T00:00:00Z"));
    // A signed 64-bit count of nanoseconds from 1970 reaches back to 1677 and forward to 2262, so
    // the year 1000 is out of range and the last second of 2261 still fits.
    EXPECT_FALSE(FeedDecoder::parseDate("1000-01-01T00:00:00Z"));
    EXPECT_TRUE(FeedDecoder::parseDate("2261-12-31T23:59:59Z"));
}

TEST(FeedDecoder, DecodeStreamDirectly)
{
    auto value = JSONValue::parse(videoWith(""));
    ASSERT_TRUE(value);
    // The second argument is the set of known genre ids. It is empty here, so the same stream is
    // refused that passes below once lofi is in the set.
    auto none = FeedDecoder::decodeStream(*value, {});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text, "no known genre");
    auto kept = FeedDecoder::decodeStream(*value, {*GenreID::fromRawValue("lofi")});
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->title(), "Lofi");
}

// Outside bytes that must fail cleanly or decode, never crash.
TEST(FeedDecoder, SurvivesHostileDocuments)
{
    // The brackets are balanced, so the nesting depth alone is the fault. A parser that recursed
    // without a limit could exhaust the stack on 100000 levels.
    const std::string deep = std::string("{") + head + R"(, "catalog": {"genres": )" + std::string(100000, '[')
                             + std::string(100000, ']') + "}}";
    EXPECT_EQ(decodeText(deep).error(), FeedError::invalidJSON());

    // Repeated names are legal JSON syntax and the last one counts: revision 9 replaces the 3 in
    // head, and the second catalog replaces the empty one.
    const std::string duplicate =
        std::string("{") + head
        + R"(, "revision": 9, "catalog": {}, "catalog": {"genres": [{"id": "a", "name": "A"}]}})";
    auto dup = decodeText(duplicate);
    ASSERT_TRUE(dup);
    EXPECT_EQ(dup->document.revision, 9);
    EXPECT_EQ(dup->document.catalog.genres().size(), 1u);

    // The three bytes encode the surrogate U+D800, which UTF-8 does not allow.
    EXPECT_EQ(decodeText(std::string("{") + head + ", \"catalog\": {}, \"x\": \"\xed\xa0\x80\"}").error(),
              FeedError::invalidJSON());
    // A UTF-8 byte order mark before the document is accepted.
    EXPECT_EQ(decodeText(std::string("\xef\xbb\xbf{") + head + ", \"catalog\": {}}").has_value(), true);
    // The NUL is part of the length and counts as trailing content. It is added as a std::string
    // because a literal would end at it.
    auto nul = decodeText(std::string("{") + head + ", \"catalog\": {}}" + std::string(1, '\0'));
    EXPECT_FALSE(nul);

    // 1e300 fits a double, so the document parses, unlike 1e400. Both fields are out of range, but
    // only durationSec is reported because it is checked before weight.
    auto big = withStreams(videoWith(R"("weight": 1e300, "durationSec": 1e300)"));
    EXPECT_EQ(drops(big), (std::vector<std::string>{"stream[0]: invalid durationSec"}));
}

TEST(FeedDecoder, TwentyThousandStreams)
{
    std::string streams;
    for (int i = 0; i < 20000; ++i) {
        if (i)
            streams += ',';
        // One v and ten digits padded with zeros make the 11 characters of a YouTube id: 7 gives
        // v0000000007. Each i gives a different ref, so no stream is a duplicate.
        const std::string ref = fmt::format("v{:010}", i);
        streams +=
            std::string(R"({"source": "youtube", "ref": ")") + ref
            + R"(", "title": "A long mix for the size test", "creator": "Channel", "durationSec": 3600, "genres": ["lofi", "jazz"]})";
    }
    auto result = withStreams(streams);
    EXPECT_TRUE(result.isClean());
    EXPECT_EQ(result.document.catalog.streams().size(), 20000u);
    EXPECT_EQ(result.document.catalog.streams(*GenreID::fromRawValue("jazz")).size(), 20000u);
}

// The bytes form decodes the streams while it reads them; every layout must give what a walk over
// the whole tree gives: the same document and drops, or the same fault.
TEST(FeedDecoder, StreamsDecodedWhileReadEqualTheTreeWalk)
{
    // The first lofi has a blank name and is dropped, the second is kept, so the list brings a
    // drop of its own to compare.
    const std::string genres =
        R"("genres": [{"id": "jazz", "name": "Jazz"}, {"id": "lofi", "name": " "}, {"id": "lofi", "name": "Lofi"}])";
    // By index: 0 and 1 are kept, 2 repeats the id of 0, 3 is no object, 4 has no ref, and 5 is
    // kept with its own ref. Items are dropped between kept ones, so a slip in the numbering would
    // show.
    const std::string streams = "\"streams\": [" + videoWith("") + "," + stationWith("") + "," + videoWith("")
                                + R"(, 7, {"source": "mixcloud", "id": 3}, )"
                                + videoWith(R"("genres": ["jazz"], "ref": "aaaaaaaaaaa")") + "]";
    // The canary is accepted and the radio switch refused, so there is an engine issue to compare
    // as well.
    const std::string engine = R"("engine": {"canary": ["yt:jfKfPfyJRdk"], "sources": {"radio": 5}})";
    const std::string top = std::string(head) + ", ";
    // A stream can only be judged when the final list of genres is known. With an empty genres
    // list first and the full one after the streams, a decoder that relied on the first would drop
    // the videos as having no known genre, while the tree keeps them because the last list counts.
    // With a repeated streams or catalog member, items decoded early have to be given up in the
    // same way.
    const std::vector<std::string> documents = {
        "{" + top + "\"catalog\": {" + genres + ", " + streams + "}, " + engine + "}",
        // The streams before the genres: the genres the walk reads come after the list.
        "{" + top + "\"catalog\": {" + streams + ", " + genres + "}}",
        "{" + top + "\"catalog\": {" + streams + "}}",
        "{" + top + "\"catalog\": {" + genres + ", \"streams\": []}}",
        "{" + top + "\"catalog\": {\"streams\": {}, " + genres + "}}",
        // Repeated names on the way to the list: the walk keeps the last.
        "{" + top + "\"catalog\": {" + genres + ", " + streams + ", \"streams\": [" + stationWith("") + "]}}",
        "{" + top + "\"catalog\": {" + genres + ", " + streams + ", \"streams\": 4}}",
        "{" + top + "\"catalog\": {" + genres + ", " + streams + "}, \"catalog\": {" + genres + "}}",
        "{" + top + "\"catalog\": {" + genres + "}, \"catalog\": {" + genres + ", " + streams + "}}",
        "{" + top + "\"catalog\": {" + genres + ", " + genres + ", " + streams + "}}",
        "{" + top + "\"catalog\": {\"genres\": [], " + streams + ", " + genres + "}}",
        "{" + top + "\"catalog\": {" + genres + ", " + streams + "}, \"schema\": 1}",
        "{" + top + "\"catalog\": {" + genres + ", " + streams + ", \"x\": 1, \"x\": 2}}",
        // The list one level down, or elsewhere, is no catalogue list.
        "{" + top + "\"catalog\": {\"inner\": {" + genres + ", " + streams + "}}}",
        "{" + top + "\"other\": {" + genres + ", " + streams + "}, \"catalog\": {}}",
        // Faults of the document after, before or inside the list.
        "{\"schema\": 2, \"revision\": 1, \"generatedAt\": \"2025-03-01T18:30:00Z\", \"catalog\": {" + genres + ", "
            + streams + "}}",
        "{" + top + "\"catalog\": {" + genres + ", " + streams + "}, \"expiresAt\": 5}",
        "{" + top + "\"catalog\": {" + genres + ", " + streams + "}",
        "{" + top + "\"catalog\": {" + genres + ", " + streams + "}} x",
        "{" + top + "\"catalog\": {" + genres + ", \"streams\": [" + videoWith("") + ", 1e400]}}",
        "{" + top + "\"catalog\": {" + genres + ", \"streams\": [" + videoWith("") + ", \"\xed\xa0\x80\"]}}",
        "\xef\xbb\xbf{" + top + "\"catalog\": {" + genres + ", " + streams + "}}",
        "[{" + top + "\"catalog\": {" + genres + ", " + streams + "}}]",
    };
    for (const auto& text : documents) {
        SCOPED_TRACE(text);
        auto fromBytes = FeedDecoder::decode(text, EngineConfig::defaults());
        auto tree = JSONValue::parse(text);
        // The parser decides what is valid JSON. Where it refuses the text, the bytes form must
        // refuse it too, even if it had already decoded streams before it met the fault.
        if (!tree) {
            ASSERT_FALSE(fromBytes);
            EXPECT_EQ(fromBytes.error(), FeedError::invalidJSON());
            continue;
        }
        auto fromTree = FeedDecoder::decode(*tree, EngineConfig::defaults());
        // ASSERT, because the lines below read either the errors or the values of both results.
        ASSERT_EQ(fromBytes.has_value(), fromTree.has_value());
        if (!fromTree) {
            EXPECT_EQ(fromBytes.error(), fromTree.error());
            continue;
        }
        EXPECT_EQ(fromBytes->document, fromTree->document);
        EXPECT_EQ(drops(*fromBytes), drops(*fromTree));
        EXPECT_EQ(fromBytes->engineIssues, fromTree->engineIssues);
    }
    // The first layout keeps the jazz station and the video, and drops the rest in order.
    auto first = decodeText(documents.front());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->document.catalog.streams().size(), 3u);
    // The duplicate is quoted with its id although the feed gave none: it was derived from the
    // ref. stream[4] shows no id, since 3 is not a string.
    EXPECT_EQ(drops(*first), (std::vector<std::string>{"genre[1] 'lofi': invalid or missing name",
                                                       "stream[2] 'yt:jfKfPfyJRdk': duplicate id",
                                                       "stream[3]: not an object", "stream[4]: missing ref"}));
}
