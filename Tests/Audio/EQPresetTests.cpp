/*
 * Covers the path from stored slider values to usable equaliser settings. The first tests fix the
 * conversion between slider steps 1 to 64 and decibels in both directions, and the preset tests
 * build on it when they read lists of such values. Construction clamps and pads its input, whereas
 * JSON decoding keeps what it finds, and both behaviours are pinned. The last tests fix the
 * built-in table and the lookup by name.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/EQF.hpp"
#include "Audio/EQPresets.hpp"

using audio::EQPreset;
namespace EQF = audio::EQF;
namespace EQPresets = audio::EQPresets;

TEST(EQF, DecibelsForValue)
{
    struct Case {
        int value;
        float expected;
    };
    // Step 33 is 0 dB and the two sides have different step sizes. Below it there are 32 steps of
    // 0.375 dB, so 17 gives -16 * 0.375 = -6. Above it there are 31 steps of 12/31 dB, so 49 gives
    // 16 * 12/31 = 6.1935. Steps outside 1 to 64 take the nearest end.
    for (const Case& c : std::vector<Case>{{1, -12},
                                           {17, -6},
                                           {32, -0.375f},
                                           {33, 0},
                                           {49, 6.1935484f},
                                           {64, 12},
                                           {0, -12},
                                           {-5, -12},
                                           {65, 12},
                                           {1000, 12},
                                           {60, 10.451613f}}) {
        EXPECT_FLOAT_EQ(EQF::decibels(c.value), c.expected) << c.value;
    }
}

TEST(EQF, ValueForDecibels)
{
    struct Case {
        float decibels;
        int expected;
    };
    // Rounds to the nearest step, with halves going away from 33: -0.1875 is half a step down and
    // gives 32, and 6 dB is 15.5 steps up and gives 49. The pair 0.19 and 0.2 sits on either side
    // of the half step, about 0.1935 dB. NaN has no nearest step and falls back to the centre.
    for (const Case& c : std::vector<Case>{{-12, 1},
                                           {-6, 17},
                                           {-0.1875f, 32},
                                           {0, 33},
                                           {0.19f, 33},
                                           {0.2f, 34},
                                           {6, 49},
                                           {12, 64},
                                           {40, 64},
                                           {-40, 1},
                                           {std::numeric_limits<float>::quiet_NaN(), 33}}) {
        EXPECT_EQ(EQF::value(c.decibels), c.expected) << c.decibels;
    }
}

TEST(EQPreset, InitialisersClampAndNormalise)
{
    // Gains are limited to 12 dB either way and missing bands are filled with 0, so a constructed
    // preset has ten bands.
    const EQPreset preset("Loud", 20, {30, -1});
    EXPECT_EQ(preset.preamp, 12);
    EXPECT_EQ(preset.bands, (std::vector<float>{12, -1, 0, 0, 0, 0, 0, 0, 0, 0}));

    // A preset does not remember whether the equaliser was on. The source here is disabled, and
    // the caller chooses the state again when asking for settings.
    const EQPreset fromSettings("Mine", audio::EQSettings(false, 3, {1, 2}));
    EXPECT_EQ(fromSettings.preamp, 3);
    EXPECT_EQ(fromSettings.settings(true), audio::EQSettings(true, 3, {1, 2}));
    EXPECT_FALSE(fromSettings.settings(false).enabled);
}

TEST(EQPreset, WinampValuesPutThePreampFirst)
{
    // The first value is the preamp and the bands follow: 1 gives -12, then 64, 33 and 17 give 12,
    // 0 and -6. Values that are absent count as 0 dB.
    const EQPreset preset = EQPreset::fromWinampValues("x", {1, 64, 33, 17});
    EXPECT_EQ(preset.preamp, -12);
    EXPECT_EQ(preset.bands, (std::vector<float>{12, 0, -6, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(EQPreset::fromWinampValues("empty", {}).preamp, 0);
    // One preamp and ten bands use up eleven values. The two trailing 1s would read -12 if they
    // were not dropped.
    const EQPreset long_ = EQPreset::fromWinampValues("long", {33, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 1, 1});
    EXPECT_EQ(long_.bands, std::vector<float>(10, 12));
}

TEST(EQPreset, JsonKeepsValuesAsStored)
{
    // Decoding skips the clamping and padding of the constructor: 30 stays 30 and a single band
    // stays single. Code that takes a decoded preset cannot count on ten bands or on the 12 dB
    // limit.
    auto decoded = EQPreset::fromJson(nlohmann::json::parse(R"({"name":"Raw","preamp":30,"bands":[20]})"));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->preamp, 30);
    EXPECT_EQ(decoded->bands, std::vector<float>{20});
    // In turn these lack the name, the preamp and the bands, and the last has a number for a name.
    // Each field is required and must have its own type.
    for (const char* text : {R"({"preamp":0,"bands":[]})", R"({"name":"a","bands":[]})", R"({"name":"a","preamp":0})",
                             R"({"name":1,"preamp":0,"bands":[]})"})
        EXPECT_FALSE(EQPreset::fromJson(nlohmann::json::parse(text))) << text;
    const EQPreset rock = *EQPresets::named("Rock");
    EXPECT_EQ(*EQPreset::fromJson(rock.toJson()), rock);
}

TEST(EQPresets, BuiltInTable)
{
    const auto& presets = EQPresets::builtIn();
    // Stops the test on a wrong size, because the loop below indexes the 17 expected names by
    // preset position.
    ASSERT_EQ(presets.size(), 17u);
    const std::vector<std::string> names{"Classical",
                                         "Club",
                                         "Dance",
                                         "Laptop speakers/headphones",
                                         "Large hall",
                                         "Party",
                                         "Pop",
                                         "Reggae",
                                         "Rock",
                                         "Soft",
                                         "Ska",
                                         "Full Bass",
                                         "Soft Rock",
                                         "Full Treble",
                                         "Full Bass & Treble",
                                         "Live",
                                         "Techno"};
    for (std::size_t i = 0; i < presets.size(); ++i) {
        EXPECT_EQ(presets[i].name, names[i]);
        EXPECT_EQ(presets[i].preamp, 0) << names[i];
        EXPECT_EQ(presets[i].bands.size(), 10u);
    }
    const EQPreset& classical = presets[0];
    // Table gains are whole slider steps: -4.875 is 13 steps of 0.375 below the centre and -6.375
    // is 17.
    EXPECT_EQ(classical.bands, (std::vector<float>{0, 0, 0, 0, 0, 0, -4.875f, -4.875f, -4.875f, -6.375f}));
    EXPECT_NEAR(presets[13].bands[9], 10.45, 0.01);
    // The gain must convert back to the step it came from, so showing a preset on the sliders does
    // not shift it: 27 * 12/31 = 10.45 returns to 60.
    EXPECT_EQ(EQF::value(presets[13].bands[9]), 60);
    // Flat is kept apart from the 17 listed presets, yet the lookup by name still finds it.
    EXPECT_EQ(EQPresets::flat().name, "Flat");
    EXPECT_EQ(EQPresets::flat().bands, std::vector<float>(10, 0));
}

TEST(EQPresets, NamedIgnoresCase)
{
    struct Case {
        const char* query;
        const char* found;
    };
    // Only letter case is forgiven. The trailing space in the last entry is not trimmed, and an
    // empty query matches nothing. A null expected name marks a query that must fail.
    for (const Case& c : std::vector<Case>{{"Flat", "Flat"},
                                           {"fLaT", "Flat"},
                                           {"FLAT", "Flat"},
                                           {"rock", "Rock"},
                                           {"FULL BASS & TREBLE", "Full Bass & Treble"},
                                           {"Nope", nullptr},
                                           {"", nullptr},
                                           {"Rock ", nullptr}}) {
        auto preset = EQPresets::named(c.query);
        if (c.found) {
            ASSERT_TRUE(preset) << c.query;
            EXPECT_EQ(preset->name, c.found);
        } else {
            EXPECT_FALSE(preset) << c.query;
        }
    }
}
