/*
 * Checks why a stream may not be picked at a given moment, and that the reasons come in a fixed
 * order when several apply. One ready context serves as the base; small lambdas each change a copy
 * of it, and a table pairs a stream, an optional health record and such a context with the
 * expected reason. Each row goes through both reason() and isEligible(), which have to agree. The
 * stricter isReady() and the text form of the reasons are checked apart from the table.
 */
#include "Picker/Eligibility.hpp"

#include "PickerTestSupport.hpp"

#include <gtest/gtest.h>

using namespace picker;
using namespace pickertest;
using std::chrono::seconds;

namespace {

// A context that holds nothing against a stream: engine ready, 10 YouTube tokens, feed revision 7
// and the time feb19. The values are positional, so a change to the order of PickContext's members
// has to be followed here.
PickContext readyContext()
{
    return PickContext{feb19, {}, catalog::EngineConfig{}, {}, true, 10, {}, 7};
}

} // namespace

TEST(Ineligibility, TextsAreTheCaseNames)
{
    for (Ineligibility r : allIneligibilities)
        EXPECT_EQ(ineligibilityFromString(toString(r)), r);
    EXPECT_EQ(ineligibilityFromString("breakerOpen"), Ineligibility::breakerOpen);
    // The match is case-sensitive; a text that is no case name gives nothing.
    EXPECT_FALSE(ineligibilityFromString("BreakerOpen"));
}

TEST(Eligibility, ReasonsInCheckOrder)
{
    const auto yt = stream(SourceKind::youtube, "video");
    const auto live = stream(SourceKind::youtubeLive, "channel");
    const auto sc = stream(SourceKind::soundcloud, "artist");
    const auto radio = stream(SourceKind::radio, "jazz-fm");

    // One second after the context's time, so the stream still has to wait.
    const StreamHealth backingOff{0, std::nullopt, 1, feb19 + seconds{1}, std::nullopt};
    // Exactly the context's time: the wait is over at that instant, not after it.
    const StreamHealth dueNow{0, std::nullopt, 1, feb19, std::nullopt};
    // The waiting time ended a second ago, so only the last value, revision 7, can still hold the
    // stream back. It does so while the feed is at revision 7 and stops at 8.
    const StreamHealth hiddenAt7{3, feb19 - seconds{900000}, 0, feb19 - seconds{1}, 7};

    // Works on a fresh copy each time, so no change leaks from one case into the next.
    auto with = [](auto change) {
        auto c = readyContext();
        change(c);
        return c;
    };
    auto youtubeOff = [](PickContext& c) { c.engine.sources = {{SourceKind::youtube, false}}; };
    auto youtubeOpen = [](PickContext& c) { c.openBreakers = {SourceKind::youtube}; };
    auto liveOpen = [](PickContext& c) { c.openBreakers = {SourceKind::youtubeLive}; };
    auto noEngine = [](PickContext& c) { c.engineReady = false; };
    auto noTokens = [](PickContext& c) { c.youtubeTokens = 0; };
    auto noEngineNoTokens = [](PickContext& c) {
        c.engineReady = false;
        c.youtubeTokens = 0;
    };
    auto bannedYT = [&](PickContext& c) { c.banned = {yt.id()}; };
    auto cachedNoTokens = [&](PickContext& c) {
        c.youtubeTokens = 0;
        c.cachedResolutions = {yt.id()};
    };
    auto revision8 = [](PickContext& c) { c.feedRevision = 8; };

    struct Case {
        const char* name;
        const StreamRef* stream;
        // Null stands for a stream without a health record, which then has nothing to wait for.
        const StreamHealth* health;
        PickContext context;
        std::optional<Ineligibility> reason;
    };
    // Rows with two obstacles fix the order: banned comes before backing off, the engine before
    // the tokens. Live streams also obey YouTube's switch and breaker, but a breaker open for live
    // does not hold ordinary YouTube streams.
    const Case cases[] = {
        {"eligible", &yt, nullptr, readyContext(), std::nullopt},
        {"banned beats backing off", &yt, &backingOff, with(bannedYT), Ineligibility::banned},
        {"backing off", &yt, &backingOff, readyContext(), Ineligibility::backingOff},
        {"due at nextEligibleAt", &yt, &dueNow, readyContext(), std::nullopt},
        {"hidden at 7 under 7", &yt, &hiddenAt7, readyContext(), Ineligibility::backingOff},
        {"hidden at 7 under 8", &yt, &hiddenAt7, with(revision8), std::nullopt},
        {"live falls back to youtube's switch", &live, nullptr, with(youtubeOff), Ineligibility::sourceDisabled},
        {"live held by youtube's breaker", &live, nullptr, with(youtubeOpen), Ineligibility::breakerOpen},
        {"youtube not held by live's breaker", &yt, nullptr, with(liveOpen), std::nullopt},
        {"radio needs no engine nor tokens", &radio, nullptr, with(noEngineNoTokens), std::nullopt},
        {"soundcloud needs the engine", &sc, nullptr, with(noEngine), Ineligibility::engineNotReady},
        {"soundcloud needs no tokens", &sc, nullptr, with(noTokens), std::nullopt},
        {"youtube without tokens", &yt, nullptr, with(noTokens), Ineligibility::noYouTubeTokens},
        {"live without tokens", &live, nullptr, with(noTokens), Ineligibility::noYouTubeTokens},
        {"cached youtube with 0 tokens", &yt, nullptr, with(cachedNoTokens), std::nullopt},
        {"engine before tokens", &yt, nullptr, with(noEngineNoTokens), Ineligibility::engineNotReady},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Eligibility::reason(*c.stream, c.health, c.context), c.reason) << c.name;
        // Eligible has to mean exactly that there is no reason.
        EXPECT_EQ(Eligibility::isEligible(*c.stream, c.health, c.context), !c.reason) << c.name;
    }

    // Being ready asks for more than being eligible: the SoundCloud stream is not ready although
    // the engine is up. Radio is ready without the engine, and the YouTube stream with a cached
    // resolution even at 0 tokens.
    EXPECT_TRUE(Eligibility::isReady(radio, with(noEngine)));
    EXPECT_TRUE(Eligibility::isReady(yt, with(cachedNoTokens)));
    EXPECT_FALSE(Eligibility::isReady(sc, readyContext()));
}
