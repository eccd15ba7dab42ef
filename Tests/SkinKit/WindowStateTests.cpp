/*
 * Pins down how a WindowState is read from JSON, written back, compared and asked for its playback
 * position. Reading is tolerant about what is absent and strict about what is present: a missing,
 * null or unknown key leaves the defaults in place, while a value of the wrong kind fails the
 * whole document. The writing test closes the loop by feeding toJson output back through the same
 * read helper and comparing with operator==, so it relies on both the reading rules and the
 * equality checked separately.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Core/Json.hpp"
#include "SkinKit/Render/WindowState.hpp"

using namespace skinkit;

namespace {

// The text must be well-formed JSON, because a syntax error would end in the parser and not in
// fromJson, which is what the tests are after. Refusals by fromJson come back as the error string.
std::expected<WindowState, std::string> read(std::string_view text)
{
    auto json = core::Json::parse(text);
    EXPECT_TRUE(json.has_value()) << text;
    return WindowState::fromJson(*json);
}

} // namespace

TEST(WindowState, TolerantReading)
{
    EXPECT_EQ(read("{}"), WindowState());
    // Null counts as absent, so the default of 75 stays. The next check shows that 150 is neither
    // clamped nor refused.
    EXPECT_EQ(read(R"({"volume": null})")->volume, 75);
    EXPECT_EQ(read(R"({"volume": 150})")->volume, 150);
    EXPECT_EQ(read(R"({"window": "eq-shade"})")->window, WindowKind::eqShade);
    EXPECT_EQ(read(R"({"pressed": "band3"})")->pressed, Control::band3);
    EXPECT_EQ(read(R"({"unknown": [1, 2]})"), WindowState());

    // An empty band list is a value of its own and stays empty; the ten bands at 50 come back only
    // when the key is missing, as in the "off" case below.
    const auto eq = read(R"({"eq": {"bands": []}})");
    ASSERT_TRUE(eq);
    EXPECT_TRUE(eq->eq.bands.empty());
    EXPECT_TRUE(eq->eq.on);
    EXPECT_FALSE(eq->eq.autoOn);
    EXPECT_EQ(eq->eq.preamp, 50);

    const auto off = read(R"({"eq": {"on": false}})");
    ASSERT_TRUE(off);
    EXPECT_FALSE(off->eq.on);
    EXPECT_EQ(off->eq.bands, std::vector<double>(10, 50.0));

    const auto playlist = read(R"({"playlist": {"rows": [{"title": "A"}]}})");
    ASSERT_TRUE(playlist);
    ASSERT_EQ(playlist->playlist.rows.size(), 1u);
    EXPECT_EQ(playlist->playlist.rows[0], (WindowState::PlaylistState::Row{"A", std::nullopt, std::nullopt}));
    EXPECT_EQ(playlist->playlist.current, std::nullopt);
    EXPECT_EQ(playlist->playlist.firstRow, 0);

    const auto frame = read(R"({"visualizer": {}})");
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->visualizer, VisualizerFrame());
}

TEST(WindowState, RefusedDocuments)
{
    // Several of these are near misses: "eqShade" is the enumerator's spelling where the JSON name
    // is "eq-shade", and "Playing" differs from a name in its capital. One bad element inside an
    // array, such as the "x" among the bands, is enough to refuse the document.
    for (const char* text : {
             R"({"volume": 7.5})",
             R"({"window": "eqShade"})",
             R"({"playback": "Playing"})",
             R"({"pressed": "band10"})",
             R"({"focused": 1})",
             R"({"title": 3})",
             R"({"eq": {"bands": [1, "x"]}})",
             R"({"eq": []})",
             R"({"playlist": {"rows": [{"duration": "1:00"}]}})",
             R"({"playlist": {"current": 1.5}})",
             R"({"options": {"applyRegion": "yes"}})",
             R"({"visualizer": {"mode": "bars"}})",
             R"({"visualizer": {"bars": [1.5]}})",
             R"([])",
         }) {
        const auto state = read(text);
        EXPECT_FALSE(state.has_value()) << text;
    }
    // The message has to name the offending key, so that whoever wrote the document can find it.
    EXPECT_NE(read(R"({"volume": 7.5})").error().find("volume"), std::string::npos);
}

TEST(WindowState, Writing)
{
    const nlohmann::json json = WindowState().toJson();
    // A default state writes 20 top-level keys and the filled one below 27, so seven keys appear
    // only once they have a value. The playlist works alike: with exactly the five keys listed, an
    // unset current row or open menu is left out and not written as null.
    EXPECT_EQ(json.size(), 20u);
    EXPECT_EQ(json["playlist"].size(), 5u);
    for (const char* key : {"rows", "selected", "firstRow", "scroll", "runningTime"})
        EXPECT_TRUE(json["playlist"].contains(key)) << key;
    EXPECT_TRUE(core::Json::write(json).has_value());

    // A field that differs from its default exposes a key lost or misspelled on either side, since
    // it would read back as the default and break the comparison below.
    WindowState full;
    full.window = WindowKind::playlist;
    full.playback = WindowState::Playback::paused;
    full.duration = 200;
    full.timeMode = WindowState::TimeMode::remaining;
    full.title = "Café";
    full.kbps = 128;
    full.khz = 44;
    full.position = 0.25;
    full.pressed = Control::eqOn;
    full.visualizer = VisualizerFrame{VisualizerFrame::Mode::oscilloscope, {1, 2}, {3}, {4, 5, 6}};
    full.eq.autoOn = true;
    full.eq.bands = {1, 2.5};
    full.playlist.rows = {{"A", "1:00", "x"}, {"B", std::nullopt, std::nullopt}};
    full.playlist.current = 1;
    full.playlist.selected = {0, 1};
    full.playlist.openMenu = "add";
    full.playlist.menuHover = 2;
    full.options.alwaysSkinFont = true;
    const auto text = core::Json::write(full.toJson());
    ASSERT_TRUE(text);
    EXPECT_EQ(read(*text), full);
    EXPECT_EQ(full.toJson().size(), 27u);
    EXPECT_EQ(full.toJson()["eq"]["auto"], true);
}

TEST(WindowState, EqualityIsFieldByField)
{
    WindowState a, b;
    b.marqueeStep = 1;
    EXPECT_NE(a, b);
    b = a;
    b.eq.bands[9] = 51;
    EXPECT_NE(a, b);
    b = a;
    // NaN is unequal to itself, so two states holding the same NaN differ. Code that compares
    // states to detect a change would see one each time.
    a.elapsed = std::numeric_limits<double>::quiet_NaN();
    b.elapsed = a.elapsed;
    EXPECT_NE(a, b);
}

TEST(WindowState, EffectivePosition)
{
    struct Case {
        std::optional<double> position;
        double elapsed;
        std::optional<double> duration;
        std::optional<double> expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A given position wins and is clamped to 0..1, with NaN taken as 0. Without one, the result
    // is elapsed over duration, and there is none unless the duration is finite and above zero.
    // Elapsed is cut to whole seconds first: 50.9 of 200 gives 50 / 200 = 0.25, not 0.2545. Two
    // billion seconds of one billion would be 2 and is clamped to 1.
    const Case cases[] = {
        {1.5, 0, std::nullopt, 1.0},
        {-0.2, 0, std::nullopt, 0.0},
        {nan, 0, std::nullopt, 0.0},
        {std::nullopt, 10, std::nullopt, std::nullopt},
        {std::nullopt, 10, 0.0, std::nullopt},
        {std::nullopt, 10, inf, std::nullopt},
        {std::nullopt, 10, nan, std::nullopt},
        {std::nullopt, -3, 100.0, 0.0},
        {std::nullopt, nan, 100.0, 0.0},
        {std::nullopt, 50.9, 200.0, 0.25},
        {std::nullopt, 2'000'000'000, 1'000'000'000.0, 1.0},
    };
    for (const Case& c : cases) {
        WindowState s;
        s.position = c.position;
        s.elapsed = c.elapsed;
        s.duration = c.duration;
        EXPECT_EQ(s.effectivePosition(), c.expected);
    }
}
