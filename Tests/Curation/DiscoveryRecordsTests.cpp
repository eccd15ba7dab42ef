// Discovery records: feed objects, stored JSON and the policy's defaults.
#include "Catalog/Curation/DiscoveredStream.hpp"
#include "Catalog/Curation/DiscoveryCandidate.hpp"
#include "Catalog/Curation/DiscoveryPolicy.hpp"

#include <gtest/gtest.h>

using namespace curation;

namespace {

// Covers the records that discovery keeps: a found stream with its two JSON forms, the lists of
// picks and pool, the policy and the raw candidate. json() gives the short object for the feed,
// while encode() and decode() carry the full stored record and must be exact opposites. The tests
// start from sampleDiscovered and change one or two fields at a time, so that a failure points at
// the changed field.
std::chrono::sys_seconds discoveryAt(std::int64_t seconds)
{
    return std::chrono::sys_seconds{std::chrono::seconds{seconds}};
}

// Leaves durationSec, publishedAt, pickedAt and checkedAt unset; these are the fields that a
// stored record may lack.
DiscoveredStream sampleDiscovered()
{
    DiscoveredStream stream;
    stream.id = "yt:dQw4w9WgXcQ";
    stream.source = catalog::SourceKind::youtube;
    stream.ref = "dQw4w9WgXcQ";
    stream.title = "Deep Set";
    stream.creator = "DJ";
    stream.account = "youtube:UCabc";
    stream.plays = 9000;
    stream.verified = true;
    stream.fit = 4;
    stream.judgedAt = discoveryAt(1'700'000'000);
    return stream;
}

} // namespace

TEST(DiscoveredStream, FeedObject)
{
    auto stream = sampleDiscovered();
    // The account, plays, verified, fit and judgedAt values stay out of the feed.
    EXPECT_EQ(stream.json().compact(), R"({"id": "yt:dQw4w9WgXcQ", "source": "youtube", "ref": "dQw4w9WgXcQ", )"
                                       R"("kind": "mix", "title": "Deep Set", "creator": "DJ", "weight": 1.0})");
    stream.durationSec = 3600;
    // Only the source changes, and the id in the output stays yt:, so json() writes the stored id
    // and does not derive it again.
    stream.source = catalog::SourceKind::soundcloud;
    EXPECT_EQ(stream.json().compact(), R"({"id": "yt:dQw4w9WgXcQ", "source": "soundcloud", "ref": "dQw4w9WgXcQ", )"
                                       R"("kind": "mix", "title": "Deep Set", "creator": "DJ", "durationSec": 3600, )"
                                       R"("weight": 1.0})");
}

TEST(DiscoveredStream, RoundTripAndOptionals)
{
    auto stream = sampleDiscovered();
    const auto bare = stream.encode();
    // An unset field is left out of the stored object and not written as null, though decoding
    // accepts both, as the end of this test shows.
    for (const char* key : {"durationSec", "publishedAt", "pickedAt", "checkedAt"})
        EXPECT_FALSE(bare.contains(key)) << key;
    auto decoded = DiscoveredStream::decode(bare);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(*decoded, stream);
    EXPECT_FALSE(decoded->pickedAt);
    EXPECT_FALSE(decoded->checkedAt);

    stream.durationSec = 3600;
    stream.publishedAt = discoveryAt(1'600'000'000);
    stream.pickedAt = discoveryAt(1'700'000'100);
    stream.checkedAt = discoveryAt(1'700'000'200);
    const auto full = stream.encode();
    // 1,700,000,000 seconds is 22:13:20 on that day; 200 seconds more gives 22:16:40.
    EXPECT_EQ(full["checkedAt"], "2023-11-14T22:16:40Z");
    EXPECT_EQ(DiscoveredStream::decode(full).value(), stream);

    auto nulls = full;
    nulls["pickedAt"] = nullptr;
    nulls["durationSec"] = nullptr;
    auto fromNulls = DiscoveredStream::decode(nulls);
    ASSERT_TRUE(fromNulls);
    EXPECT_FALSE(fromNulls->pickedAt);
    EXPECT_FALSE(fromNulls->durationSec);
}

TEST(DiscoveredStream, StrictDecoding)
{
    const auto good = sampleDiscovered().encode();
    // These ten keys are required: taking away a single one makes the whole record fail, with no
    // default put in its place.
    for (const char* key :
         {"id", "source", "ref", "title", "creator", "account", "plays", "verified", "fit", "judgedAt"}) {
        auto missing = good;
        missing.erase(key);
        EXPECT_FALSE(DiscoveredStream::decode(missing)) << key;
    }
    // No value is converted: text is not read as a number, 1 is not true, a source name must match
    // in case, and dates carry no fraction of a second. A null is refused for fit because only the
    // optional fields may be empty.
    const std::pair<const char*, nlohmann::json> wrong[] = {
        {"source", "YouTube"},
        {"source", "vimeo"},
        {"plays", "9000"},
        {"plays", 1.5},
        {"verified", 1},
        {"fit", nullptr},
        {"judgedAt", "2023-11-14T22:16:40.5Z"},
        {"judgedAt", 17},
        {"checkedAt", "later"},
        {"durationSec", "3600"},
    };
    for (const auto& [key, value] : wrong) {
        auto bad = good;
        bad[key] = value;
        EXPECT_FALSE(DiscoveredStream::decode(bad)) << key << " " << value.dump();
    }
    EXPECT_FALSE(DiscoveredStream::decode(nlohmann::json::array()));
}

TEST(DiscoveredStream, FirstFaultInFieldOrder)
{
    // Each case has two faults, and the expected one always comes later in the alphabet. The JSON
    // library keeps object keys sorted, so a decoder that walked the object would report the other
    // fault; the fields have to be read in their own fixed order.
    const std::pair<nlohmann::json, std::string> cases[] = {
        {{{"creator", 1}, {"account", 1}}, R"("creator" must be a string)"},
        {{{"durationSec", "1"}, {"account", 1}}, R"("durationSec" must be a whole number)"},
        {{{"verified", 1}, {"publishedAt", "later"}}, R"("verified" must be true or false)"},
        {{{"publishedAt", "later"}, {"fit", "4"}}, R"("publishedAt" must be an ISO 8601 date)"},
    };
    for (const auto& [changes, message] : cases) {
        auto bad = sampleDiscovered().encode();
        bad.update(changes);
        auto decoded = DiscoveredStream::decode(bad);
        ASSERT_FALSE(decoded) << changes.dump();
        EXPECT_EQ(decoded.error().message, message);
    }
}

TEST(DiscoveredStream, ConfirmedAt)
{
    auto stream = sampleDiscovered();
    EXPECT_EQ(stream.confirmedAt(), stream.judgedAt);
    // The check is set earlier than the judgement on purpose: checkedAt wins whenever it is set,
    // and not because it is the later of the two.
    stream.checkedAt = stream.judgedAt - std::chrono::seconds{10};
    EXPECT_EQ(stream.confirmedAt(), *stream.checkedAt);
}

TEST(DiscoveryState, LenientLists)
{
    // A list may be missing or null and then counts as empty. The leniency ends there: a value of
    // another type, or an entry that does not decode, fails the whole state.
    for (const char* text : {"{}", R"({"picks": null, "pool": null})"}) {
        auto state = DiscoveryState::decode(nlohmann::json::parse(text));
        ASSERT_TRUE(state) << text;
        EXPECT_EQ(*state, DiscoveryState{}) << text;
    }
    EXPECT_EQ(DiscoveryState{}.encode().dump(), R"({"picks":[],"pool":[]})");
    EXPECT_FALSE(DiscoveryState::decode(nlohmann::json::parse(R"({"picks": [{}]})")));
    EXPECT_FALSE(DiscoveryState::decode(nlohmann::json::parse(R"({"pool": 3})")));

    DiscoveryState state;
    state.picks.push_back(sampleDiscovered());
    state.pool.push_back(sampleDiscovered());
    // The ids must differ, or a decoder that swapped picks and pool would still pass.
    state.pool.back().id = "yt:aaaaaaaaaaa";
    EXPECT_EQ(DiscoveryState::decode(state.encode()).value(), state);
}

TEST(DiscoveryPolicy, DefaultsAndEquality)
{
    const DiscoveryPolicy policy;
    EXPECT_EQ(policy, DiscoveryPolicy());
    EXPECT_EQ(policy.minPlays.at(catalog::SourceKind::youtube), 5000);
    // A source without an entry has no minimum, so callers must not expect a key for each source
    // kind.
    EXPECT_FALSE(policy.minPlays.contains(catalog::SourceKind::radio));
    auto changed = policy;
    changed.minPlays[catalog::SourceKind::mixcloud] = 301;
    EXPECT_NE(changed, policy);
    // Starting again from the default makes this inequality rest on recheckAfter alone and not on
    // the changed map.
    changed = policy;
    changed.recheckAfter += 1;
    EXPECT_NE(changed, policy);
}

TEST(DiscoveryCandidate, CanonicalID)
{
    // The fields are filled by position, so a field added or moved in the struct shifts the values
    // here.
    DiscoveryCandidate candidate{catalog::SourceKind::youtube,
                                 "dQw4w9WgXcQ",
                                 "t",
                                 "u",
                                 "",
                                 false,
                                 std::nullopt,
                                 std::nullopt,
                                 std::nullopt,
                                 std::nullopt,
                                 std::nullopt,
                                 *catalog::GenreID::fromRawValue("house"),
                                 "q"};
    EXPECT_EQ(candidate.id(), "yt:dQw4w9WgXcQ");
    // The id is built only from a ref in its bare form. A full address gives no id, while a/b for
    // soundcloud becomes sc:a/b.
    candidate.ref = "https://soundcloud.com/a/b";
    EXPECT_FALSE(candidate.id());
    candidate.source = catalog::SourceKind::soundcloud;
    candidate.ref = "a/b";
    EXPECT_EQ(candidate.id(), "sc:a/b");
}
