// Feed vetting: could a proposed feed have come from the source and a refresh run today?
#include "Catalog/Curation/FeedRefresh.hpp"

#include "Catalog/Curation/CatalogLint.hpp"

#include "DiscoveryTestSupport.hpp"

#include <gtest/gtest.h>

using namespace curation;
using namespace curationtest;

namespace {

using std::chrono::hours;
using std::chrono::seconds;

// Checks the vetting of a proposed feed, which returns a list of problems, empty when the feed is
// acceptable. One refresh run on the fixture catalogue supplies a genuine feed; helpers parse it,
// alter one part, print it again and hand the text to vet with the source and, where wanted, the
// published feed and the state. Some tests compare the whole list, others search it for one
// message, since a change may break several rules. This instant is both the run's time and the
// vetting time, so the unaltered feed counts as made today.
const std::chrono::sys_seconds vetNow = *core::Iso8601::parseSeconds("2026-12-13T10:00:00Z");

// Read afresh on each call, so a test can append genres or set blocked on its own copy.
CatalogSource vetSource()
{
    auto loaded = CatalogSource::load(std::string(VARDLE_FIXTURES_DIR) + "/Catalog/release-ok");
    EXPECT_TRUE(loaded);
    return *loaded;
}

// The function-local static makes the refresh run once per process, on first use, and its result
// is shared. Callers get a const reference and copy what they want to change.
const FeedRefreshOutput& vetRun()
{
    static const FeedRefreshOutput output =
        FeedRefresh::run(FeedRefreshInput(vetSource(), {}, std::nullopt, {}, {}, vetNow));
    return output;
}

// 182 is the largest number of days the feed's expiry may lie ahead. The default source is a
// temporary that lives until the caller's full expression ends, and the returned list owns its
// strings.
std::vector<std::string> vetted(std::string_view feed, std::optional<std::string> previous = std::nullopt,
                                std::optional<std::string> state = std::nullopt,
                                const CatalogSource& source = vetSource())
{
    return FeedRefresh::vet(feed, source, previous, state, vetNow, 182);
}

// Returns text and not parsed JSON, because vet starts from the raw feed.
std::string withMember(std::string_view key, OrderedJSON value)
{
    return OrderedJSON::parse(vetRun().feed)->setting(key, std::move(value)).pretty(0);
}

// The feed with its catalogue's streams changed by `change`.
template <typename Change>
std::string withStreams(Change change)
{
    auto feed = *OrderedJSON::parse(vetRun().feed);
    // catalog points into feed, so feed has to stay alive and unchanged until the new text is
    // made. The streams are copied out, changed and put back under the same keys.
    const auto* catalog = feed["catalog"];
    auto streams = *(*catalog)["streams"]->elements();
    change(streams);
    return feed.setting("catalog", catalog->setting("streams", OrderedJSON::array(streams))).pretty(0);
}

// genres is pasted in as JSON text, so a test controls the exact list, including one that repeats
// a genre.
OrderedJSON addedStream(std::string_view genres)
{
    return json(R"({"id": "yt:dQw4w9WgXcQ", "source": "youtube", "ref": "dQw4w9WgXcQ", "kind": "mix",
                    "title": "Added", "creator": "Someone", "genres": )"
                + std::string(genres) + R"(, "durationSec": 3600, "weight": 1.0})");
}

bool hasProblem(const std::vector<std::string>& problems, std::string_view problem)
{
    return std::find(problems.begin(), problems.end(), problem) != problems.end();
}

std::string problemList(const std::vector<std::string>& problems)
{
    std::string text;
    for (const auto& p : problems)
        text += p + "\n";
    return text;
}

} // namespace

TEST(FeedVet, ARunsFeedPasses)
{
    ASSERT_TRUE(vetRun().publish);
    // vet takes the state as text, so the run's state is encoded first. This covers the whole path
    // from a run to its vetting.
    const auto problems = vetted(vetRun().feed, std::nullopt, *vetRun().state.encoded());
    EXPECT_TRUE(problems.empty()) << problemList(problems);
}

TEST(FeedVet, UnreadableFeedOrCatalogue)
{
    // Text that does not parse ends the vetting with this one message, as there is nothing to
    // compare.
    EXPECT_EQ(vetted("{not json"), (std::vector<std::string>{"feed.json is not JSON"}));
    auto broken = vetSource();
    broken.genres.push_back({"genres/x.json", json(R"({"id": "x", "name": "X", "streams": 5})")});
    // The feed itself is good, but it can't be compared with a source that does not build, so the
    // build error is the one problem reported.
    const auto problems = vetted(vetRun().feed, std::nullopt, std::nullopt, broken);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_TRUE(problems[0].starts_with("the catalog doesn't build: genres/x.json")) << problems[0];
}

TEST(FeedVet, LintEngineAndCuratedStreams)
{
    // Only one stream left: coverage errors, which vetting never shows.
    const auto thin = vetted(withStreams([](std::vector<OrderedJSON>& streams) { streams.resize(1); }));
    for (const auto& problem : thin)
        EXPECT_FALSE(problem.find("[coverage]") != std::string::npos) << problem;

    const auto engine = vetted(withMember("engine", json(R"({"pin": {"version": "2099.01.01"}})")));
    EXPECT_TRUE(hasProblem(engine, "the engine section differs from the catalog's")) << problemList(engine);

    // A stream listed twice is a lint error, shown as lint writes it; nothing else is wrong.
    const auto twice = vetted(withStreams([](std::vector<OrderedJSON>& streams) { streams.push_back(streams[0]); }));
    ASSERT_FALSE(twice.empty());
    for (const auto& problem : twice)
        EXPECT_TRUE(problem.starts_with("error: feed.json")) << problem;
    // The fixture feed holds 15 streams, 0 to 14, so the appended copy lands at index 15. The
    // message names the second occurrence, not the first.
    EXPECT_TRUE(hasProblem(twice, "error: feed.json streams[15]: [duplicate] radio:quiet-waves: duplicate id"))
        << problemList(twice);

    std::string firstID;
    // The lambda runs inside withStreams, before the vetting, and notes the first stream's id on
    // the way, so firstID is set by the time the message is looked up. A changed weight is enough
    // to differ from the curated entry.
    const auto reweighted = vetted(withStreams([&](std::vector<OrderedJSON>& streams) {
        firstID = *CatalogLint::streamID(streams[0]);
        streams[0] = streams[0].setting("weight", OrderedJSON::number("1.0"));
    }));
    EXPECT_TRUE(hasProblem(reweighted, firstID + ": differs from its curated entry")) << problemList(reweighted);
}

TEST(FeedVet, AddedStreams)
{
    const auto shape = "yt:dQw4w9WgXcQ: only single-genre mixes from YouTube, SoundCloud or Mixcloud may be added, as "
                       "a follow or discovery writes them";
    // Checks just that the shape message is absent; other problems would not fail this
    // expectation.
    const auto single = vetted(withStreams([](auto& streams) { streams.push_back(addedStream(R"(["chill"])")); }));
    EXPECT_FALSE(hasProblem(single, shape)) << problemList(single);
    // The same genre twice still fails, so the length of the list counts and not the number of
    // distinct genres.
    const auto twoGenres =
        vetted(withStreams([](auto& streams) { streams.push_back(addedStream(R"(["chill", "chill"])")); }));
    EXPECT_TRUE(hasProblem(twoGenres, shape)) << problemList(twoGenres);

    auto blockedSource = vetSource();
    blockedSource.blocked =
        CatalogSourceFile{"blocked.json", json(R"({"streams": {"yt:dQw4w9WgXcQ": "not a mix"}, "accounts": {}})")};
    // The stream's shape is the one accepted above, so here the block is what turns it away.
    // blocked.json lists streams by their full id.
    const auto blocked = vetted(withStreams([](auto& streams) { streams.push_back(addedStream(R"(["chill"])")); }),
                                std::nullopt, std::nullopt, blockedSource);
    EXPECT_TRUE(hasProblem(blocked, "yt:dQw4w9WgXcQ: is blocked in blocked.json")) << problemList(blocked);

    auto unreadable = vetSource();
    unreadable.blocked = CatalogSourceFile{"blocked.json", json(R"({"streams": 3})")};
    // The feed is unaltered here: a blocked.json that can't be read is a problem by itself. Its
    // message comes last in the list.
    const auto problems = vetted(vetRun().feed, std::nullopt, std::nullopt, unreadable);
    ASSERT_FALSE(problems.empty());
    EXPECT_TRUE(problems.back().starts_with("blocked.json: ")) << problemList(problems);
}

TEST(FeedVet, Revisions)
{
    const auto previous = withMember("revision", OrderedJSON::number("5"));
    // The same text serves as proposed and published feed, so both say 5. Equal is not enough: the
    // revision has to be higher.
    const auto same = vetted(previous, previous);
    EXPECT_TRUE(hasProblem(same, "revision 5 is not above the published 5")) << problemList(same);

    // Today's stamp is 2026121300. Adding 99 gives 2026121399 and passes; adding 100 gives
    // 2026121400, which has run into the day digits, and is refused.
    const auto stamp = FeedRefresh::revision(0, vetNow);
    const auto atLimit = vetted(withMember("revision", OrderedJSON::number(std::to_string(stamp + 99))));
    EXPECT_TRUE(atLimit.empty()) << problemList(atLimit);
    const auto over = vetted(withMember("revision", OrderedJSON::number(std::to_string(stamp + 100))));
    EXPECT_EQ(over, (std::vector<std::string>{"revision " + std::to_string(stamp + 100)
                                              + " is above what a run today could make (" + std::to_string(stamp + 99)
                                              + ")"}));
    // The published number is above 2 to the power of 53, where a double would round it to
    // 10000000000000000. The exact digits in the message show that it is kept as an integer.
    const auto huge = vetted(vetRun().feed, withMember("revision", OrderedJSON::number("9999999999999999")));
    EXPECT_EQ(huge, (std::vector<std::string>{"revision " + std::to_string(stamp)
                                              + " is not above the published 9999999999999999"}));
}

TEST(FeedVet, Dates)
{
    const auto generated = [](seconds offset) {
        return vetted(withMember("generatedAt", OrderedJSON::string(core::Iso8601::format(vetNow + offset))));
    };
    // 129600 seconds are 36 hours, and the limit itself passes. One second more, into the past,
    // gives 2026-12-11T21:59:59Z and is refused.
    EXPECT_TRUE(generated(seconds{129600}).empty());
    EXPECT_EQ(generated(-seconds{129601}),
              (std::vector<std::string>{"generatedAt 2026-12-11T21:59:59Z is not about now"}));

    // This date is 353 days ahead, well past the 182 that vetted passes on.
    const auto expires = vetted(withMember("expiresAt", OrderedJSON::string("2027-12-01T00:00:00Z")));
    EXPECT_TRUE(hasProblem(expires, "expiresAt 2027-12-01T00:00:00Z is more than 182 days away"))
        << problemList(expires);

    // auto makes a copy, so the shared run keeps its own state for the other tests.
    auto state = vetRun().state;
    // The state's time may lead by up to 24 hours: one second more is refused, and exactly 24
    // hours passes below.
    state.publishedAt = vetNow + hours{24} + seconds{1};
    const auto future = vetted(vetRun().feed, std::nullopt, *state.encoded());
    EXPECT_EQ(future, (std::vector<std::string>{"state.json's publishedAt is in the future"}));
    state.publishedAt = vetNow + hours{24};
    EXPECT_TRUE(vetted(vetRun().feed, std::nullopt, *state.encoded()).empty());
    // A state with a newer version is refused, and the reason is reported behind the "state.json:
    // " prefix.
    EXPECT_EQ(vetted(vetRun().feed, std::nullopt, std::string("{\"version\": 9}")),
              (std::vector<std::string>{"state.json: state version 9 is newer than this tool"}));
}
