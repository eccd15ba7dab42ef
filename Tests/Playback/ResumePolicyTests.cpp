/*
 * Checks how ResumePolicy::plan turns a saved session into one of three plans: play nothing and
 * say why, start the genre, or go back to the stream, with or without a position. A small
 * catalogue, a fixed present and a session builder feed one table, whose rows differ from a
 * resumable session in the detail under test. A second test covers the text of the plans and the
 * genre they carry.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "ControllerTestSupport.hpp"
#include "Playback/ResumePolicy.hpp"

using namespace playback;
using namespace playbacktest;

namespace {

// A fixed moment keeps the ages and the season check repeatable. December lies outside the summer
// genre's span of 06-01 to 08-31, which the out-of-season row needs.
const core::Date now = core::dateFromSeconds(1'797'332'400); // 2026-12-15T11:00:00Z

// Each entry serves some row of the table. One jazz mix has a length of 3600 s and the other none,
// so the check on time left can be tested apart from the check on age. The station is listed under
// both jazz and summer, and lofimix0001 under lofi alone, so it exists but not in jazz.
catalog::FeedCatalog sampleCatalog()
{
    auto summer = genre("summer", "Summer", 2);
    summer.season = catalog::GenreSeason::make("06-01", "08-31");
    return catalog::FeedCatalog({genre("jazz", "Jazz", 0), genre("lofi", "Lo-Fi", 1), summer},
                                {mix("jazzmix0001", {"jazz"}, 3600), mix("jazzmix0002", {"jazz"}, std::nullopt),
                                 playbacktest::stream(catalog::SourceKind::youtubeLive, "ytl:@jazzlive", "@jazzlive",
                                                      catalog::StreamKind::live, {"jazz"}),
                                 playbacktest::radio("nightowl", {"jazz", "summer"}), mix("lofimix0001", {"lofi"})});
}

// The age counts back from now: 60 means saved a minute ago, and -5 puts the save five seconds
// ahead of now. The stream id is unwrapped through sid only when there is one, so a session can
// hold a genre alone.
picker::LastSession last(const std::string& genreID, std::optional<std::string> stream, std::optional<double> position,
                         double ageSeconds = 60, bool wasPlaying = true)
{
    return picker::LastSession{gid(genreID), stream ? std::optional<catalog::StreamID>(sid(*stream)) : std::nullopt,
                               position, wasPlaying, core::addSeconds(now, -ageSeconds)};
}

// The name is printed when a row fails, which is the only way to tell the rows apart in the
// output.
struct Case {
    const char* name;
    std::optional<picker::LastSession> last;
    bool enabled;
    bool engineReady;
    ResumePlan expected;
};

} // namespace

// Where several reasons apply, the row pins which one wins. With resuming off, that reason is
// given both for an empty session and for a good one. Trouble with the genre gives no plan at all,
// while trouble with the stream, its age or its position falls back to the genre.
TEST(ResumePolicy, ChecksInOrder)
{
    const auto jazz = gid("jazz");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The limits are exclusive. A mix saved 21599 s ago resumes, and one saved 21600 s ago
    // doesn't. Of 3600 s, position 3300 leaves exactly 300 s, which is too little, while 3299.5
    // leaves 300.5 s and resumes. Stations and live streams skip these checks: they resume after
    // three days, and a saved position of 50 is dropped.
    const std::vector<Case> cases = {
        {"off wins even without a session", std::nullopt, false, true, ResumePlan::none("auto-resume is off")},
        {"off wins over a good session", last("jazz", "yt:jazzmix0001", 754.9), false, true,
         ResumePlan::none("auto-resume is off")},
        {"nothing before", std::nullopt, true, true, ResumePlan::none("nothing played before")},
        {"not playing", last("jazz", "yt:jazzmix0001", 10, 60, false), true, true,
         ResumePlan::none("was not playing at quit")},
        {"genre gone", last("metal", "yt:jazzmix0001", 10), true, true, ResumePlan::none("genre metal is gone")},
        {"out of season though listed", last("summer", "radio:nightowl", std::nullopt), true, true,
         ResumePlan::none("genre summer is out of season")},
        {"no stream", last("jazz", std::nullopt, std::nullopt), true, true, ResumePlan::genre(jazz)},
        {"stream unlisted", last("jazz", "yt:gonemix0001", 10), true, true, ResumePlan::genre(jazz)},
        {"stream left the genre", last("jazz", "yt:lofimix0001", 10), true, true, ResumePlan::genre(jazz)},
        {"mix without engine", last("jazz", "yt:jazzmix0001", 10), true, false, ResumePlan::genre(jazz)},
        {"station without engine", last("jazz", "radio:nightowl", std::nullopt, 86400 * 3), true, false,
         ResumePlan::stream(jazz, sid("radio:nightowl"), std::nullopt)},
        {"live days old", last("jazz", "ytl:@jazzlive", 50, 86400 * 3), true, true,
         ResumePlan::stream(jazz, sid("ytl:@jazzlive"), std::nullopt)},
        {"mix 21599 s old", last("jazz", "yt:jazzmix0002", 10, 21599), true, true,
         ResumePlan::stream(jazz, sid("yt:jazzmix0002"), 10.0)},
        {"mix 21600 s old", last("jazz", "yt:jazzmix0002", 10, 21600), true, true, ResumePlan::genre(jazz)},
        {"saved in the future", last("jazz", "yt:jazzmix0002", 10, -5), true, true, ResumePlan::genre(jazz)},
        {"position 0", last("jazz", "yt:jazzmix0002", 0), true, true, ResumePlan::genre(jazz)},
        {"no position", last("jazz", "yt:jazzmix0002", std::nullopt), true, true, ResumePlan::genre(jazz)},
        {"NaN position", last("jazz", "yt:jazzmix0002", nan), true, true, ResumePlan::genre(jazz)},
        {"exactly 300 s left", last("jazz", "yt:jazzmix0001", 3300), true, true, ResumePlan::genre(jazz)},
        {"300.5 s left", last("jazz", "yt:jazzmix0001", 3299.5), true, true,
         ResumePlan::stream(jazz, sid("yt:jazzmix0001"), 3299.5)},
    };
    const auto catalog = sampleCatalog();
    // The season depends on the calendar day, so a fixed offset of zero keeps the result
    // independent of the machine's time zone.
    const auto utc = catalog::GregorianCalendar::utcOffset(0);
    for (const auto& c : cases) {
        const auto plan = ResumePolicy::plan(c.last, catalog, now, c.enabled, c.engineReady, utc);
        EXPECT_EQ(plan.description(), c.expected.description()) << c.name;
        // The text alone isn't enough, as it drops the fraction of the position: 3299.5 and 3299
        // both read "at 3299 s". The comparison of the plans covers that difference.
        EXPECT_TRUE(plan == c.expected) << c.name;
    }
}

TEST(ResumePolicy, Descriptions)
{
    // The position is cut to whole seconds, not rounded: 754.9 gives 754. Without a position the
    // text names the live edge instead.
    EXPECT_EQ(ResumePlan::stream(gid("jazz"), sid("yt:abcabcabcab"), 754.9).description(),
              "stream yt:abcabcabcab in jazz at 754 s");
    EXPECT_EQ(ResumePlan::stream(gid("jazz"), sid("yt:abcabcabcab"), std::nullopt).description(),
              "stream yt:abcabcabcab in jazz (live edge)");
    EXPECT_EQ(ResumePlan::none("auto-resume is off").description(), "none (auto-resume is off)");
    EXPECT_EQ(ResumePlan::none("genre jazz is out of season").description(), "none (genre jazz is out of season)");
    EXPECT_EQ(ResumePlan::stream(gid("jazz"), sid("yt:jazzmix0001"), 3299.5).description(),
              "stream yt:jazzmix0001 in jazz at 3299 s");
    // A plan to play nothing carries no genre, so callers must test genreID before using it.
    EXPECT_FALSE(ResumePlan::none("x").genreID());
    EXPECT_EQ(ResumePlan::stream(gid("jazz"), sid("yt:abcabcabcab"), 1.0).genreID(), gid("jazz"));
}
