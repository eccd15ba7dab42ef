// The visualiser catalogue: raw values, rotation, calm scenes, sections and the genre table.
#include "ModernUI/Model/ModernPlayerState.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>

using namespace modernui;
using Scene = ModernPlayerState::Visualizer;

// Checks the list of visualiser scenes and the lookups built on it. The enumeration holds 38 real
// scenes plus rotate and off, which are settings and not scenes, so tests count 40 or 38 depending
// on what they walk. Rotation, sections and calm scenes work on the real ones only. The genre
// table at the end maps a station's genre text to the scenes suited to it, and its order decides
// which keyword wins.
TEST(VisualizerCatalogueTest, CasesAndRawValues)
{
    ASSERT_EQ(allCases<Scene>.size(), 40u);
    EXPECT_EQ(allCases<Scene>.back(), Scene::off);
    EXPECT_EQ(defaultCase<Scene>, Scene::spectrum);
    // The raw values join words with hyphens, while the enumerators use capitals. The enumerator's
    // own spelling is refused further down.
    const std::pair<std::string, Scene> parsed[] = {
        {"vu-meters", Scene::vuMeters},           {"shade-bobs", Scene::shadeBobs},     {"pixel-dj", Scene::pixelDJ},
        {"breakfast-band", Scene::breakfastBand}, {"drumming-cat", Scene::drummingCat}, {"rotate", Scene::rotate},
    };
    for (const auto& [text, scene] : parsed)
        EXPECT_EQ(visualizerFromString(text), scene) << text;
    for (const char* text : {"vuMeters", "VU-METERS", "", "Spectrum"})
        EXPECT_FALSE(visualizerFromString(text)) << text;
    std::set<std::string_view> rawValues;
    for (Scene scene : allCases<Scene>) {
        EXPECT_EQ(visualizerFromString(toString(scene)), scene);
        rawValues.insert(toString(scene));
    }
    // The set drops repeats, so 40 entries prove that no two cases share a raw value.
    EXPECT_EQ(rawValues.size(), 40u);
    EXPECT_EQ(title(Scene::quill), "Dancing Quill");
    EXPECT_EQ(symbol(Scene::shadeBobs), "circles.hexagonpath.fill");
}

TEST(VisualizerCatalogueTest, NextSceneWalksTheRotation)
{
    EXPECT_EQ(nextScene(Scene::spectrum), Scene::whirlpool);
    EXPECT_EQ(nextScene(Scene::oscilloscope), Scene::spectrum);
    // Rotate and off are not part of the rotation, so stepping on from either enters it at
    // spectrum.
    EXPECT_EQ(nextScene(Scene::rotate), Scene::spectrum);
    EXPECT_EQ(nextScene(Scene::off), Scene::spectrum);
    for (Scene start : ModernPlayerState::scenes()) {
        std::set<Scene> seen;
        Scene scene = start;
        // After 38 steps the walk must be back at its start with 38 different scenes seen.
        // Together these prove one single ring: a shorter loop would repeat scenes and leave the
        // set too small.
        for (int step = 0; step < 38; ++step) {
            seen.insert(scene);
            scene = nextScene(scene);
        }
        EXPECT_EQ(scene, start);
        EXPECT_EQ(seen.size(), 38u);
    }
}

TEST(VisualizerCatalogueTest, CalmScenesAndSections)
{
    std::uint32_t mask = 0;
    for (std::size_t position = 0; position < allCases<Scene>.size(); ++position) {
        const Scene scene = allCases<Scene>[position];
        if (isCalm(scene)) {
            // Shifting a 32-bit value by 32 or more is undefined, so a calm scene declared after
            // the first 32 cases has to stop the test here.
            ASSERT_LT(position, 32u);
            mask |= 1u << position;
        }
    }
    // Each bit stands for a position in the declaration order and twelve are set. Moving or
    // inserting a scene shifts the bits, so this value has to follow such a change.
    EXPECT_EQ(mask, 0xF8819822u);

    // Keeps duplicates, unlike a set. When both the full count and the distinct count are 38, each
    // scene is listed in exactly one section.
    std::multiset<Scene> listed;
    for (auto part : allCases<ModernPlayerState::VisualizerSection>) {
        // A section has no separate raw value in this check: its title is the text that parses
        // back.
        EXPECT_EQ(visualizerSectionFromString(title(part)), part);
        for (Scene scene : scenes(part)) {
            listed.insert(scene);
            EXPECT_EQ(section(scene), part);
        }
    }
    EXPECT_EQ(listed.size(), 38u);
    EXPECT_EQ(std::set<Scene>(listed.begin(), listed.end()).size(), 38u);
    EXPECT_EQ(title(ModernPlayerState::VisualizerSection::meters), "Meters & Hi-Fi");
    for (Scene pseudo : {Scene::rotate, Scene::off}) {
        EXPECT_FALSE(section(pseudo));
        EXPECT_FALSE(isScene(pseudo));
        EXPECT_FALSE(isCalm(pseudo));
    }
    ASSERT_EQ(ModernPlayerState::scenes().size(), 38u);
    EXPECT_EQ(ModernPlayerState::scenes().back(), Scene::demoscene);
}

TEST(VisualizerCatalogueTest, SuitedToGenre)
{
    // Finds the scenes of an exactly matching keyword, so expectations follow the table instead of
    // repeating its lists. An unknown keyword gives an empty list.
    const auto listOf = [](std::string_view keyword) {
        for (const auto& entry : ModernPlayerState::genreScenes()) {
            if (entry.keyword == keyword)
                return entry.scenes;
        }
        return std::vector<Scene>{};
    };
    EXPECT_EQ(ModernPlayerState::suited(std::string("Deep-House")), listOf("deep-house"));
    // The keyword only has to occur in the genre, so extra words around it do not matter.
    EXPECT_EQ(ModernPlayerState::suited(std::string("deep-house-classics")), listOf("deep-house"));
    // Shows that the two checks above mean something: deep-house also contains house, and only
    // different lists prove that the longer keyword was used.
    EXPECT_NE(listOf("deep-house"), listOf("house"));
    EXPECT_EQ(ModernPlayerState::suited(std::string("lofi-beats")), listOf("lofi"));
    EXPECT_EQ(ModernPlayerState::suited(std::string("k-pop")), listOf("pop"));
    EXPECT_EQ(listOf("pop").front(), Scene::quill);
    // An unknown genre and a missing one both give an empty list rather than a default choice.
    for (const std::optional<std::string>& genre :
         {std::optional<std::string>("polka"), std::optional<std::string>(""), std::optional<std::string>()})
        EXPECT_TRUE(ModernPlayerState::suited(genre).empty());
}

TEST(VisualizerCatalogueTest, GenreLookupOrder)
{
    const auto& table = ModernPlayerState::genreScenes();
    // Longer keywords stand first so that a specific one is met before a shorter one it contains,
    // as with deep-house and house.
    ASSERT_EQ(table.size(), 40u);
    EXPECT_EQ(table[0].keyword, "drum-and-bass");
    EXPECT_EQ(table[1].keyword, "deep-house");
    EXPECT_EQ(table[2].keyword, "soundtrack");
    EXPECT_EQ(table[36].keyword, "desi");
    EXPECT_EQ(table[37].keyword, "80s");
    EXPECT_EQ(table[38].keyword, "pop");
    EXPECT_EQ(table[39].keyword, "90s");
    // The strict comparison lets neighbours of equal length pass in either order. The positions
    // checked above pin some of those ties, such as 80s, pop and 90s.
    EXPECT_TRUE(std::is_sorted(table.begin(), table.end(),
                               [](const auto& a, const auto& b) { return a.keyword.size() > b.keyword.size(); }));
}

TEST(VisualizerCatalogueTest, EffectsAndIntervals)
{
    using Effect = ModernPlayerState::VisualizerEffect;
    EXPECT_EQ(defaultCase<Effect>, Effect::none);
    for (Effect effect : allCases<Effect>)
        EXPECT_EQ(visualizerEffectFromString(toString(effect)), effect);
    EXPECT_EQ(title(Effect::vhs), "VHS");
    EXPECT_EQ(help(Effect::none), "The scene as it is");
    EXPECT_EQ(ModernPlayerState::visualizerIntervals, (std::array<double, 4>{10, 20, 30, 60}));
    const auto& intervals = ModernPlayerState::visualizerIntervals;
    // The default must be one of the offered intervals, so changing either list or default alone
    // can fail here.
    EXPECT_NE(std::find(intervals.begin(), intervals.end(), ModernPlayerState::defaultVisualizerInterval),
              intervals.end());
}
