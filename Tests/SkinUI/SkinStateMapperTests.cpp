/*
 * Checks the conversion of raw player and slider values into the whole numbers, percentages and
 * texts that a skin window shows. The tests build a player state, add local overrides where a drag
 * is simulated, map both for one window kind and compare single fields. Much of the input is out
 * of range, infinite or NaN, because the mapping must turn such values into a bounded number or an
 * empty optional. The last tests cover the override set and the state type themselves, without the
 * mapper.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "SkinUI/SkinStateMapper.hpp"

using namespace skinui;
using skinkit::WindowKind;

namespace {

constexpr double nanValue = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The default local state carries no overrides, so a call with one argument shows what the player
// state gives by itself.
skinkit::WindowState mapMain(const SkinPlayerState& state, const SkinLocalState& local = {})
{
    return SkinStateMapper::windowState(state, WindowKind::main, local);
}

// With the default of 30 seconds a row, two rows add up to 1:00, the total that the running time
// test expects.
std::vector<SkinPlayerState::PlaylistRow> rows(std::size_t count, std::optional<double> duration = 30.0)
{
    return std::vector<SkinPlayerState::PlaylistRow>(count, {std::nullopt, "row", duration});
}

} // namespace

TEST(SkinStateMapper, VolumeAndBalanceRoundHalfAwayAndClamp)
{
    struct Case {
        double value;
        std::int64_t volume;
    };
    // The value is scaled to a percentage and then rounded: 0.755 becomes 75.5 and so 76. Values
    // beyond the ends are clamped to 0 or 100, and NaN gives 0.
    for (const Case& c : {Case{0.755, 76}, {1.2, 100}, {-0.1, 0}, {nanValue, 0}}) {
        SkinPlayerState state;
        state.volume = c.value;
        EXPECT_EQ(mapMain(state).volume, c.volume) << c.value;
    }
    struct BalanceCase {
        double value;
        std::int64_t balance;
    };
    // Balance runs from -100 to 100. A small offset may round to the centre: -0.004 is -0.4 and
    // gives 0, while 0.005 is 0.5 and rounds away from zero to 1.
    for (const BalanceCase& c : {BalanceCase{-1, -100}, {-0.004, 0}, {0.005, 1}, {1.5, 100}, {nanValue, 0}}) {
        SkinPlayerState state;
        state.balance = c.value;
        EXPECT_EQ(mapMain(state).balance, c.balance) << c.value;
    }
    SkinPlayerState state;
    state.volume = 0.9;
    SkinLocalState local;
    // A local override wins over the player's value, so a slider under the pointer shows 30
    // although the state still says 0.9.
    local.overrides.volume = 0.3;
    EXPECT_EQ(mapMain(state, local).volume, 30);
}

TEST(SkinStateMapper, ElapsedDurationPositionAndChannels)
{
    SkinPlayerState state;
    state.elapsed = 59.9;
    // Elapsed time is cut to whole seconds, not rounded: 59.9 stays at 59 so that the display
    // never runs ahead of playback.
    EXPECT_EQ(mapMain(state).elapsed, 59);
    state.elapsed = -3;
    EXPECT_EQ(mapMain(state).elapsed, 0);
    state.elapsed = nanValue;
    EXPECT_EQ(mapMain(state).elapsed, 0);

    SkinLocalState local;
    // The override is set before the loop to show that even a dragged position is dropped when
    // there is no finite, positive duration to relate it to.
    local.overrides.position = 0.4;
    for (double bad : {0.0, inf, -5.0, nanValue}) {
        state.duration = bad;
        const auto mapped = mapMain(state, local);
        EXPECT_FALSE(mapped.duration.has_value()) << bad;
        EXPECT_FALSE(mapped.position.has_value()) << bad;
    }
    state.duration = 100;
    local.overrides.position = 1.3;
    EXPECT_EQ(mapMain(state, local).position, 1.0);
    // The stereo flag is still unset here, which gives 0 channels; an explicit false gives 1.
    // Unknown and mono must stay distinct.
    EXPECT_EQ(mapMain(state).channels, 0);
    state.stereo = false;
    EXPECT_EQ(mapMain(state).channels, 1);
    EXPECT_EQ(mapMain(state).options.drawDynamicLayers, false);
}

TEST(SkinStateMapper, OnlyTheirWindowsGetEqualizerAndPlaylistParts)
{
    SkinPlayerState state;
    state.playlist = rows(3);
    state.equalizer.bands = {1, 2, 3};
    const auto main = mapMain(state);
    EXPECT_EQ(main.playlist, skinkit::WindowState::PlaylistState());
    EXPECT_EQ(main.eq, skinkit::WindowState::EQState());
    EXPECT_EQ(SkinStateMapper::windowState(state, WindowKind::playlist, {}).playlist.rows.size(), 3u);
}

TEST(SkinStateMapper, EqualizerPercentages)
{
    SkinPlayerState state;
    // Five bands are supplied but ten are drawn. The absent ones count as 0 dB, which is the
    // middle of the scale, 50.
    state.equalizer.bands = {0, 0, 0, 0, 0};
    state.equalizer.preamp = 6;
    SkinLocalState local;
    local.overrides.bands[3] = 12;
    const auto eq = SkinStateMapper::windowState(state, WindowKind::eq, local).eq;
    EXPECT_EQ(eq.preamp, 75);
    ASSERT_EQ(eq.bands.size(), 10u);
    EXPECT_EQ(eq.bands[3], 100);
    EXPECT_EQ(eq.bands[2], 50);
    for (std::size_t i = 5; i < 10; ++i)
        EXPECT_EQ(eq.bands[i], 50);
    // The range from -12 to 12 dB maps linearly to 0 to 100, so 6 dB gives (6 + 12) / 24 = 75
    // percent. Louder values stop at 100 and NaN falls to 0.
    for (auto [db, pct] : {std::pair{-12.0, 0.0}, {12.0, 100.0}, {20.0, 100.0}, {nanValue, 0.0}}) {
        state.equalizer.preamp = db;
        EXPECT_EQ(SkinStateMapper::eqState(state, {}).preamp, pct) << db;
    }
}

TEST(SkinStateMapper, PlaylistScrollAndSelection)
{
    struct Case {
        std::size_t rows;
        std::int64_t firstRowLocal;
        std::optional<double> scroll;
        std::int64_t firstRow;
        double scrollOut;
    };
    // Thirteen rows fit in the window, so 13 rows force the first row back to 0, and 14 rows allow
    // 1 at most. With 113 rows the limit is 100, and a scroll override of 0.5 gives row 50.
    for (const Case& c : {Case{13, 5, std::nullopt, 0, 0},
                          {14, 5, std::nullopt, 1, 1},
                          {113, 0, 0.5, 50, 0.5},
                          {113, 0, 1.7, 100, 1},
                          {113, 0, nanValue, 0, 0}}) {
        SkinPlayerState state;
        state.playlist = rows(c.rows);
        SkinLocalState local;
        local.playlistFirstRow = c.firstRowLocal;
        local.overrides.scroll = c.scroll;
        const auto playlist = SkinStateMapper::playlistState(state, local);
        EXPECT_EQ(playlist.firstRow, c.firstRow) << c.rows;
        EXPECT_EQ(playlist.scroll, c.scrollOut) << c.rows;
    }
    SkinPlayerState state;
    state.playlist = rows(10);
    // Rows count from zero, so 10 lies one past the end of ten rows and yields no current row.
    // Selected indices outside the list are dropped in the same way.
    state.currentRow = 10;
    SkinLocalState local;
    local.playlistSelected = {-1, 2, 99};
    const auto playlist = SkinStateMapper::playlistState(state, local);
    EXPECT_EQ(playlist.selected, std::vector<std::int64_t>{2});
    EXPECT_FALSE(playlist.current.has_value());
}

TEST(SkinStateMapper, RowTextsTagsAndLiveLabel)
{
    SkinPlayerState state;
    state.playlist = {{SkinPlayerState::SourceTag::radio, "station", std::nullopt}, {std::nullopt, "song", 65.0}};
    state.liveLabel = "LIVE";
    const auto playlist = SkinStateMapper::playlistState(state, {});
    EXPECT_EQ(playlist.rows[0].tag, "FM");
    EXPECT_EQ(playlist.rows[0].duration, "LIVE");
    EXPECT_FALSE(playlist.rows[1].tag.has_value());
    EXPECT_EQ(playlist.rows[1].duration, "1:05");
}

TEST(SkinStateMapper, ClockAndRowDurationTexts)
{
    for (auto [seconds, text] : {std::pair{0.0, "0:00"},
                                 {545.0, "9:05"},
                                 {59.99, "0:59"},
                                 {3599.0, "59:59"},
                                 {3600.0, "1:00:00"},
                                 {45296.0, "12:34:56"},
                                 {nanValue, "0:00"},
                                 {-4.0, "0:00"}})
        EXPECT_EQ(SkinStateMapper::clock(seconds), text) << seconds;
    // Row durations do not roll over into hours, unlike the clock: 7265 seconds is 121 minutes and
    // 5 seconds.
    for (auto [seconds, text] :
         {std::pair{0.0, "0:00"}, {65.0, "1:05"}, {3600.0, "60:00"}, {7265.0, "121:05"}, {inf, "0:00"}})
        EXPECT_EQ(SkinStateMapper::rowDuration(seconds), text) << seconds;
}

TEST(SkinStateMapper, RunningTime)
{
    EXPECT_EQ(SkinStateMapper::runningTime({}, {}), "");
    EXPECT_EQ(SkinStateMapper::runningTime(rows(2), {0}), "0:30/1:00");
    // Index 0 is counted for each time it appears, giving 30 + 30 seconds, and index 5 is ignored
    // because there are two rows.
    EXPECT_EQ(SkinStateMapper::runningTime(rows(2), {0, 0, 5}), "1:00/1:00");
    std::vector<SkinPlayerState::PlaylistRow> mixed{{std::nullopt, "a", 61.0},
                                                    {std::nullopt, "b", 3599.0},
                                                    {std::nullopt, "live", std::nullopt},
                                                    {std::nullopt, "c", inf}};
    // The finite rows add up to 61 + 3599 = 3660 seconds. The plus sign marks a total that leaves
    // out rows of absent or infinite length.
    EXPECT_EQ(SkinStateMapper::runningTime(mixed, {}), "0:00/1:01:00+");
}

TEST(SkinStateMapper, FirstRowForScroll)
{
    EXPECT_EQ(SkinStateMapper::maxFirstRow(5), 0);
    EXPECT_EQ(SkinStateMapper::firstRow(0.5, 14), 1); // 0.5 rounds up
    EXPECT_EQ(SkinStateMapper::firstRow(-1, 30), 0);
}

TEST(SliderOverrides, ClearKeepsOnlyTheControlsValue)
{
    SliderOverrides overrides;
    overrides.bands = {{2, 3.0}, {5, -1.0}};
    overrides.volume = 0.4;
    // Clearing for a control drops the overrides of the others and keeps its own. Band 2 therefore
    // survives while band 5 and the volume go; passing no control empties the set.
    overrides.clear(skinkit::Control::band2);
    EXPECT_EQ(overrides.bands, (std::map<std::int64_t, double>{{2, 3.0}}));
    EXPECT_FALSE(overrides.volume.has_value());
    overrides.scroll = 0.3;
    overrides.clear(skinkit::Control::playlistScrollbar);
    EXPECT_EQ(overrides.scroll, 0.3);
    EXPECT_TRUE(overrides.bands.empty());
    overrides.clear(std::nullopt);
    EXPECT_TRUE(overrides.isEmpty());
}

TEST(SkinPlayerState, RemainingAndRawValues)
{
    SkinPlayerState state;
    EXPECT_FALSE(state.remaining().has_value());
    state.duration = 100;
    // A NaN elapsed time counts as zero, so the whole duration remains. Elapsed time past the end
    // gives 0, not a negative number.
    state.elapsed = nanValue;
    EXPECT_EQ(state.remaining(), 100);
    state.elapsed = 130;
    EXPECT_EQ(state.remaining(), 0);
    EXPECT_EQ(playStateFromString("paused"), SkinPlayerState::PlayState::paused);
    // The names are matched with their case, so a capital letter yields no value.
    EXPECT_FALSE(playStateFromString("Paused").has_value());
    EXPECT_EQ(sourceTagFromString("SC"), SkinPlayerState::SourceTag::soundcloud);
}
