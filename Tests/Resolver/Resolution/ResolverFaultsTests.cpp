/*
 * Checks the faults that can be switched on to make the resolver fail or wait: how a
 * comma-separated text turns into a set of flags, and which failure that set gives for a request
 * and a tier. injectedFailure returns nothing when no flag fits the source and the tier, so the
 * tests check both outcomes. They also fix which flag wins when several are set.
 */
#include "Resolver/Resolution/ResolverFaults.hpp"

#include <gtest/gtest.h>

using namespace resolver;
using catalog::SourceKind;

namespace {

const ResolveRequest watchRequest{SourceKind::youtube, "https://www.youtube.com/watch?v=jfKfPfyJRdk"};

// Turns a missing failure into "none", so that a wrong result shows up as a readable text.
std::string text(const std::optional<ResolveFailure>& failure)
{
    return failure ? failure->description() : "none";
}

} // namespace

TEST(ResolverFaults, Parse)
{
    // Blanks around an entry and empty entries between commas are ignored.
    const auto faults = ResolverFaults::parse(" youtube:botcheck , resolve:delay=2.5 ,,");
    EXPECT_EQ(faults, (ResolverFaults{.youtubeBotCheck = true, .resolveDelay = 2.5}));
    // A delay has to be above 0 and at most 120; 121 is refused and 120 accepted. An entry that
    // fails this is dropped.
    for (const char* bad : {"resolve:delay=0", "resolve:delay=121", "resolve:delay=abc", "resolve:delay=-1",
                            "resolve:delay=", "resolve:delay=nan", "resolve:delay=inf"})
        EXPECT_EQ(ResolverFaults::parse(bad), ResolverFaults::none()) << bad;
    EXPECT_EQ(ResolverFaults::parse("resolve:delay=120").resolveDelay, 120);
    // A bad delay leaves the earlier 3 in place, while a later good one replaces it.
    EXPECT_EQ(ResolverFaults::parse("resolve:delay=3,resolve:delay=x").resolveDelay, 3);
    EXPECT_EQ(ResolverFaults::parse("resolve:delay=3,resolve:delay=4").resolveDelay, 4);
    // Names have to match exactly, in letter case and in hyphens.
    EXPECT_EQ(ResolverFaults::parse("YouTube:botcheck,youtube:bot-check"), ResolverFaults::none());
    EXPECT_EQ(ResolverFaults::parse(""), ResolverFaults::none());
    // The braces follow the order in which the members are declared; the single false is
    // youtubeBotCheck, the flag the text does not name.
    EXPECT_EQ(ResolverFaults::parse("\tyoutube:jsless-fail\t,youtube:403,youtube:timeout,mixcloud:repeat_play"),
              (ResolverFaults{true, true, false, true, true, std::nullopt}));
    EXPECT_TRUE((ResolverFaults{.resolveDelay = 1}).isActive());
    EXPECT_FALSE(ResolverFaults::none().isActive());
    // The same text given to parse() would set two flags.
    EXPECT_EQ(ResolverFaults::from({{"VARDLE_FAULT", "youtube:botcheck,youtube:403"}}), ResolverFaults::none());
}

TEST(ResolverFaults, InjectedFailures)
{
    const ResolverFaults botAnd403{.youtube403 = true, .youtubeBotCheck = true};
    // With both flags set, the bot check wins over the 403.
    const auto bot = botAnd403.injectedFailure(watchRequest, ResolveTier::jsless);
    ASSERT_TRUE(bot);
    EXPECT_EQ(bot->classText(), "botCheck/notABot");
    // The name after "[youtube]" is the last path segment of the URL without its query: "watch"
    // here, "mix-one" for the Mixcloud link below.
    EXPECT_EQ(bot->message, "VARDLE_FAULT: ERROR: [youtube] watch: Sign in to confirm you\u2019re not a bot. Use "
                            "--cookies-from-browser or --cookies for the authentication.");

    const ResolverFaults forbiddenAndJsless{.jslessFail = true, .youtube403 = true};
    // The 403 goes before the jsless fault and hits each tier, so stepping up does not escape it.
    for (const auto tier : allResolveTiers) {
        const auto f = forbiddenAndJsless.injectedFailure(watchRequest, tier);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->classText(), "engine/http403");
        EXPECT_EQ(f->tier, rawValue(tier));
    }

    const ResolverFaults timeout{.youtubeTimeout = true};
    EXPECT_EQ(text(timeout.injectedFailure(watchRequest, ResolveTier::jsless)),
              "transient/timeout: VARDLE_FAULT: killed after 10000 ms");
    // A live link counts as YouTube too, and the reported time follows the tier: 10000 ms for
    // jsless, 12000 for quickjs.
    EXPECT_EQ(
        timeout.injectedFailure({SourceKind::youtubeLive, "https://www.youtube.com/@x/live"}, ResolveTier::quickjs)
            ->elapsedMs,
        12000);

    const ResolverFaults jsless{.jslessFail = true};
    // This fault spares the second tier, which lets a step up succeed.
    EXPECT_EQ(jsless.injectedFailure(watchRequest, ResolveTier::quickjs), std::nullopt);
    EXPECT_EQ(jsless.injectedFailure(watchRequest, ResolveTier::jsless),
              (ResolveFailure{ResolveFailureClass::engine, "faultJSLess", "VARDLE_FAULT=youtube:jsless-fail", 1, 0}));

    // Even with each flag on, a SoundCloud request is left alone.
    const ResolverFaults all{true, true, true, true, true, 5};
    EXPECT_EQ(all.injectedFailure({SourceKind::soundcloud, "https://soundcloud.com/a/b"}, ResolveTier::jsless),
              std::nullopt);
    EXPECT_EQ(
        text(all.injectedFailure({SourceKind::mixcloud, "https://www.mixcloud.com/dj/mix-one/"}, ResolveTier::jsless)),
        "unavailable/mixcloudRepeatPlay: VARDLE_FAULT: ERROR: [mixcloud] mix-one: You have reached your play "
        "limit for this track");
    EXPECT_EQ(
        botAnd403.injectedFailure({SourceKind::mixcloud, "https://www.mixcloud.com/dj/mix/"}, ResolveTier::jsless),
        std::nullopt);
}
