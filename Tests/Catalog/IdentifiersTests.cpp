/*
 * Checks the names and identifiers the catalog is keyed by: source kinds, stream kinds, stream ids
 * and genre ids. A stream id is a source prefix followed by a reference in canonical form, and the
 * tests reach it by several routes: whole text, source plus reference, JSON value and JSON object
 * key. These routes must agree on what is valid, and a refused text comes back as an empty result,
 * a decode error or a JSON exception, depending on the route. Maps keyed by ids become JSON
 * objects whose member names are the raw ids.
 */
#include "Catalog/Canonicaliser.hpp"
#include "Catalog/CatalogModule.hpp"
#include "Catalog/Identifiers.hpp"
#include "Catalog/SourceKind.hpp"
#include "Catalog/StreamKind.hpp"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

using namespace catalog;

TEST(SourceKind, TableOfRawValuesTagsAndPlatforms)
{
    struct Row {
        SourceKind source;
        const char* raw;
        const char* tag;
        bool resolver;
        SourceKind platform;
        const char* prefix;
        StreamKind kind;
    };
    // youtube and youtubeLive share a tag and a platform but differ in raw value, prefix and
    // default kind, so the tag alone cannot recover the source. Radio is the one row that needs no
    // resolver.
    const Row rows[] = {
        {SourceKind::youtube, "youtube", "YT", true, SourceKind::youtube, "yt:", StreamKind::mix},
        {SourceKind::youtubeLive, "youtube-live", "YT", true, SourceKind::youtube, "ytl:", StreamKind::live},
        {SourceKind::soundcloud, "soundcloud", "SC", true, SourceKind::soundcloud, "sc:", StreamKind::mix},
        {SourceKind::mixcloud, "mixcloud", "MC", true, SourceKind::mixcloud, "mc:", StreamKind::mix},
        {SourceKind::radio, "radio", "FM", false, SourceKind::radio, "radio:", StreamKind::station},
    };
    // Equal sizes keep the shared index below in range, and a kind added without a row here fails
    // at once. The loop also pins the order of allSourceKinds.
    ASSERT_EQ(allSourceKinds.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        EXPECT_EQ(allSourceKinds[i], row.source) << row.raw;
        EXPECT_EQ(toString(row.source), row.raw);
        EXPECT_EQ(sourceKindFromString(row.raw), row.source);
        EXPECT_EQ(tag(row.source), row.tag);
        EXPECT_EQ(needsResolver(row.source), row.resolver) << row.raw;
        EXPECT_EQ(platform(row.source), row.platform) << row.raw;
        EXPECT_EQ(streamIDPrefix(row.source), row.prefix);
        EXPECT_EQ(defaultStreamKind(row.source), row.kind) << row.raw;
        EXPECT_EQ(nlohmann::json(row.source), row.raw);
        EXPECT_EQ(nlohmann::json(row.raw).get<SourceKind>(), row.source);
    }
    // Matching is exact: case and trailing spaces count, and neither the enumerator's spelling nor
    // a tag in lower case is accepted.
    for (const char* bad : {"YouTube", "youtube ", "", "youtubeLive", "fm"})
        EXPECT_FALSE(sourceKindFromString(bad)) << bad;
    // Unlike sourceKindFromString, which returns an empty result, the JSON conversion throws, both
    // for an unknown string and for a value that is no string.
    EXPECT_THROW(nlohmann::json("YouTube").get<SourceKind>(), nlohmann::json::exception);
    EXPECT_THROW(nlohmann::json(3).get<SourceKind>(), nlohmann::json::exception);
    EXPECT_STREQ(CatalogModule::name, "Catalog");
}

TEST(StreamKind, RawValuesAndLiveness)
{
    EXPECT_EQ(allStreamKinds, (std::array{StreamKind::mix, StreamKind::live, StreamKind::station}));
    EXPECT_EQ(toString(StreamKind::station), "station");
    EXPECT_EQ(streamKindFromString("live"), StreamKind::live);
    EXPECT_FALSE(streamKindFromString("Live"));
    // A station counts as live as well, so isLive is not the same test as comparing with
    // StreamKind::live.
    EXPECT_TRUE(isLive(StreamKind::station));
    EXPECT_TRUE(isLive(StreamKind::live));
    EXPECT_FALSE(isLive(StreamKind::mix));
    EXPECT_EQ(nlohmann::json("mix").get<StreamKind>(), StreamKind::mix);
    EXPECT_THROW(nlohmann::json("mixes").get<StreamKind>(), nlohmann::json::exception);
}

TEST(StreamID, AcceptsOnlyCanonicalRawValues)
{
    // 64 characters is the longest slug accepted; a row below adds one more and is refused.
    const std::string slug64(64, 'a');
    struct Row {
        std::string raw;
        bool valid;
    };
    // Each prefix has its own rule for the rest. A ytl channel id starting with UC passes with 24
    // characters and fails with 23, and a handle needs its @. Case is significant for yt and mc
    // references, while sc references and radio slugs must already be lower case. Slugs allow
    // single hyphens only between other characters.
    const Row rows[] = {
        {"yt:AbC_dEf-123", true},
        {"ytl:AbC_dEf-123", false}, // a video id is no channel
        {"ytl:@lofi.girl", true},
        {"ytl:UC0123456789abcdefghijkl", true},
        {"ytl:UC0123456789abcdefghijk", false},
        {"sc:some-artist/a_track", true},
        {"sc:Some-Artist/a_track", false}, // canonical form is lower case
        {"mc:Some_User/Mix-1", true},
        {"mc:user", false},
        {"radio:" + slug64, true},
        {"radio:" + slug64 + "a", false},
        {"radio:jazz-fm-24", true},
        {"radio:Jazz", false},
        {"radio:-jazz", false},
        {"radio:jazz-", false},
        {"radio:jazz--fm", false},
        {"radio:https://stream.example.net/live", false},
        {"radio:", false},
        {"yt:", false},
        {"YT:AbC_dEf-123", false},
        {"tv:AbC_dEf-123", false},
        {"AbC_dEf-123", false},
        {"", false},
        {"yt:AbC_dEf-123 ", false},
    };
    for (const Row& row : rows) {
        auto id = StreamID::fromRawValue(row.raw);
        EXPECT_EQ(id.has_value(), row.valid) << row.raw;
        if (id) {
            EXPECT_EQ(id->rawValue(), row.raw);
            EXPECT_EQ(id->description(), row.raw);
            // Prefix and reference must join back into the raw value with nothing lost:
            // ytl:@lofi.girl splits into ytl: and @lofi.girl.
            EXPECT_EQ(std::string(streamIDPrefix(id->source())) + std::string(id->ref()), row.raw);
        }
        // Taking the text gives the same, and leaves a refused text as it was.
        std::string text = row.raw;
        auto taken = StreamID::takeRawValue(text);
        EXPECT_EQ(taken, id) << row.raw;
        if (!taken) {
            EXPECT_EQ(text, row.raw);
        }
        // A station's id is its prefix and a valid slug, as the feed decoder checks it.
        const bool station = row.raw.starts_with("radio:") && Canonicaliser::isValidRadioSlug(row.raw.substr(6));
        // This holds in both directions: a valid slug after radio: must give a radio id, and
        // nothing else may. The prefix is tested before substr(6), which would throw on a text
        // shorter than six characters, such as the empty row.
        EXPECT_EQ(station, id && id->source() == SourceKind::radio) << row.raw;
    }
    EXPECT_EQ(StreamID::fromRawValue("ytl:@handle")->source(), SourceKind::youtubeLive);
    EXPECT_EQ(StreamID::fromRawValue("ytl:@handle")->ref(), "@handle");
}

TEST(StreamID, MakeCanonicalisesOrGivesNothing)
{
    // make takes the reference without its prefix and adds the one that belongs to the source.
    EXPECT_EQ(StreamID::make(SourceKind::youtube, "AbC_dEf-123")->rawValue(), "yt:AbC_dEf-123");
    EXPECT_EQ(StreamID::make(SourceKind::radio, "jazz-24")->rawValue(), "radio:jazz-24");
    EXPECT_FALSE(StreamID::make(SourceKind::radio, "https://stream.example.net/live"));
    // make refuses a reference that is not canonical instead of repairing it: Artist/Track is not
    // lowered to artist/track.
    EXPECT_FALSE(StreamID::make(SourceKind::soundcloud, "Artist/Track"));
    EXPECT_FALSE(StreamID::make(SourceKind::youtube, "short"));
    // Whatever make gives passes fromRawValue.
    for (auto id : {StreamID::make(SourceKind::mixcloud, "U/m"), StreamID::make(SourceKind::youtubeLive, "@abc")})
        ASSERT_TRUE(id && StreamID::fromRawValue(id->rawValue()));
}

TEST(StreamID, OrdersAndHashesByRawValue)
{
    auto yt = *StreamID::fromRawValue("yt:AbC_dEf-123");
    auto ytl = *StreamID::fromRawValue("ytl:@abc");
    EXPECT_LT(yt, ytl); // ':' sorts before letters
    // An id built from its parts equals one parsed from text, so the route taken leaves no trace
    // in the value.
    EXPECT_EQ(yt, *StreamID::make(SourceKind::youtube, "AbC_dEf-123"));
    // The repeated yt collapses, which needs equal ids to have equal hashes.
    std::unordered_set<StreamID> set{yt, ytl, yt};
    EXPECT_EQ(set.size(), 2u);
}

TEST(GenreID, Validation)
{
    const std::string max(32, 'x');
    struct Row {
        std::string raw;
        bool valid;
    };
    // 32 characters is the upper limit, half that of a radio slug. The hyphen rules are the same
    // as for slugs, and underscores, spaces and capitals are refused.
    const Row rows[] = {
        {max, true},      {max + "x", false},     {"", false},      {"lofi", true},   {"deep-house-2", true},
        {"Lofi", false},  {"deep--house", false}, {"-lofi", false}, {"lofi-", false}, {"lo fi", false},
        {"lo_fi", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(GenreID::fromRawValue(row.raw).has_value(), row.valid) << row.raw;
    EXPECT_LT(*GenreID::fromRawValue("ambient"), *GenreID::fromRawValue("jazz"));
}

TEST(IDCoding, SingleStringsWithDebugDescriptions)
{
    auto id = *StreamID::fromRawValue("radio:jazz");
    // An id is encoded as a bare string, not as an object with fields, both through encode and
    // through the implicit JSON conversion.
    EXPECT_EQ(id.encode(), nlohmann::json("radio:jazz"));
    EXPECT_EQ(nlohmann::json(id), nlohmann::json("radio:jazz"));
    EXPECT_EQ(StreamID::decode(nlohmann::json("radio:jazz")), id);
    // The error quotes the refused text, so a bad id can be found in a large document.
    EXPECT_EQ(StreamID::decode(nlohmann::json("radio:Jazz")).error().debugDescription, "invalid stream id radio:Jazz");
    EXPECT_EQ(GenreID::decode(nlohmann::json("Jazz")).error().debugDescription, "invalid genre id Jazz");
    EXPECT_FALSE(StreamID::decode(nlohmann::json(12)));
    EXPECT_EQ(nlohmann::json("lofi").get<GenreID>(), *GenreID::fromRawValue("lofi"));
    // The get route reports failure by exception where decode returns an error, yet the message
    // must still contain the same description.
    try {
        (void)nlohmann::json("radio:Jazz").get<StreamID>();
        // Reached only if get returned normally. Without it, a conversion that wrongly succeeded
        // would let the test pass.
        ADD_FAILURE() << "no exception";
    } catch (const nlohmann::json::exception& error) {
        EXPECT_NE(std::string(error.what()).find("invalid stream id radio:Jazz"), std::string::npos) << error.what();
    }

    IDCodingKey key = id.codingKey();
    EXPECT_EQ(key.stringValue, "radio:jazz");
    // Keys are strings only: there is no integer form to read, and none can be made from a number.
    EXPECT_FALSE(key.intValue());
    EXPECT_FALSE(IDCodingKey::fromInt(3));
    EXPECT_EQ(StreamID::fromCodingKey(key), id);
    // A key passes the same validation as a value, so an invalid id cannot enter through a member
    // name.
    EXPECT_FALSE(StreamID::fromCodingKey(IDCodingKey{"radio:Jazz"}));
    EXPECT_FALSE(GenreID::fromCodingKey(IDCodingKey{"a--b"}));
}

TEST(IDCoding, MapsAreObjectsNamedByRawIDs)
{
    std::map<StreamID, int> hops{{*StreamID::fromRawValue("radio:jazz"), 2},
                                 {*StreamID::fromRawValue("yt:AbC_dEf-123"), 0}};
    nlohmann::json object = encodeIDObject(hops);
    // Members come out sorted by raw id, which makes the dump comparable as text. The zero is
    // written like other values, not left out.
    EXPECT_EQ(object.dump(), R"({"radio:jazz":2,"yt:AbC_dEf-123":0})");
    auto decoded = decodeIDObject<StreamID, int>(object);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, hops);

    // One bad key refuses the whole map: radio:jazz is valid here, but no partial result is
    // returned.
    auto bad = decodeIDObject<StreamID, int>(nlohmann::json::parse(R"({"radio:jazz":2,"nope":1})"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().debugDescription, "invalid stream id nope");
    // A value of the wrong type fails the decode just as a bad key does. The extra parentheses
    // keep the macro from splitting its argument at the comma between the template arguments.
    EXPECT_FALSE((decodeIDObject<StreamID, int>(nlohmann::json::parse(R"({"radio:jazz":"x"})"))));
    // Even an empty array is refused, since the input must be an object.
    EXPECT_FALSE((decodeIDObject<GenreID, int>(nlohmann::json::array())));
    EXPECT_EQ((decodeIDObject<GenreID, std::string>(nlohmann::json::parse(R"({"lofi":"a"})"))
                   ->at(*GenreID::fromRawValue("lofi"))),
              "a");
}
