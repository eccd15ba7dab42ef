/*
 * Checks how the player's settings are read from JSON, written back and kept on disk. Decoding is
 * lenient per key: a bad value falls back to its default or is clamped, and the rest of the
 * document still counts. load adds the file rules on top: a missing file gives defaults, and a
 * file it cannot use is set aside before a save can overwrite it. The preset list has its own
 * rules, a limit of fifty and, when adding, one entry per name regardless of case.
 */
#include "Playback/AppSettings.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "Core/FileBytes.hpp"
#include "Core/Json.hpp"
#include "Support/TempDir.hpp"

using playback::AppSettings;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// EXPECT is used because the ASSERT macros return void and cannot stand in a function with a
// result; value_or supplies defaults if the decode fails, so the test can go on.
AppSettings decoded(const std::string& text)
{
    auto document = core::Json::parse(text);
    EXPECT_TRUE(document.has_value()) << text;
    auto settings = AppSettings::decode(*document);
    EXPECT_TRUE(settings.has_value()) << text;
    return settings.value_or(AppSettings());
}

// nlohmann reads a braced list as an object when each element is a pair led by a string; the bands
// are plain numbers, so they become an array.
json preset(const std::string& name, double first = 1)
{
    return {{"name", name}, {"preamp", 0}, {"bands", {first, 0, 0, 0, 0, 0, 0, 0, 0, 0}}};
}

std::vector<std::string> names(const AppSettings& settings)
{
    std::vector<std::string> out;
    for (const auto& p : settings.userPresets)
        out.push_back(p.name);
    return out;
}

} // namespace

TEST(AppSettings, DefaultsAreTheTable)
{
    const AppSettings s;
    EXPECT_EQ(s.version, 1);
    EXPECT_EQ(s.volume, 80);
    EXPECT_EQ(s.balance, 0);
    EXPECT_TRUE(s.autoResume);
    EXPECT_EQ(s.skinClass, "modern");
    EXPECT_EQ(s.modernAppearance, "auto");
    EXPECT_EQ(s.modernTint, "teal");
    EXPECT_EQ(s.equalizer, audio::EQSettings());
    EXPECT_EQ(s.visualizer, "spectrum");
    EXPECT_EQ(s.modernVisualizer, "spectrum");
    EXPECT_EQ(s.visualizerInterval, 20);
    EXPECT_EQ(s.artworkColors, "genre");
    EXPECT_EQ(s.visualizerEffect, "none");
    EXPECT_TRUE(s.regionEnabled);
    EXPECT_EQ(s.showIn, "menuBarAndDock");
    EXPECT_FALSE(s.identifySongs);
    // An empty object gives the same as a default-constructed value, so a missing key means its
    // default, not an error.
    EXPECT_EQ(decoded("{}"), AppSettings());
}

TEST(AppSettings, OnlyAnObjectDecodes)
{
    // Valid JSON of another type must fail, not turn into defaults, so that a caller can tell an
    // unusable document from one with missing keys.
    for (const char* text : {"[]", "3", "\"x\"", "null", "true"})
        EXPECT_FALSE(AppSettings::decode(*core::Json::parse(text)).has_value()) << text;
}

TEST(AppSettings, LeniencyTable)
{
    struct Case {
        std::string document;
        std::function<bool(const AppSettings&)> holds;
    };
    // Numbers out of range clamp to the nearest limit: 150 becomes 100, an interval of 1 becomes
    // 5. A value of the wrong type gives the default; the text "30" gives 80, which shows that
    // text is not parsed, something "80" alone could not show. 0 and 1 are not taken as booleans,
    // and showIn and skinClass match case. A missing or empty modernVisualizer follows visualizer
    // after its own check, so "bars" gives spectrum for both.
    const Case cases[] = {
        {R"({"volume": 150})", [](const AppSettings& s) { return s.volume == 100; }},
        {R"({"volume": -3})", [](const AppSettings& s) { return s.volume == 0; }},
        {R"({"volume": "80"})", [](const AppSettings& s) { return s.volume == 80; }},
        {R"({"volume": "30"})", [](const AppSettings& s) { return s.volume == 80; }},
        {R"({"volume": null})", [](const AppSettings& s) { return s.volume == 80; }},
        {R"({"volume": 42.5})", [](const AppSettings& s) { return s.volume == 42.5; }},
        {R"({"balance": 2.5})", [](const AppSettings& s) { return s.balance == 1; }},
        {R"({"balance": -7})", [](const AppSettings& s) { return s.balance == -1; }},
        {R"({"balance": true})", [](const AppSettings& s) { return s.balance == 0; }},
        {R"({"visualizerInterval": 1})", [](const AppSettings& s) { return s.visualizerInterval == 5; }},
        {R"({"visualizerInterval": 1000})", [](const AppSettings& s) { return s.visualizerInterval == 600; }},
        {R"({"version": 0})", [](const AppSettings& s) { return s.version == 0; }},
        {R"({"version": "2"})", [](const AppSettings& s) { return s.version == 1; }},
        {R"({"autoResume": false})", [](const AppSettings& s) { return !s.autoResume; }},
        {R"({"autoResume": 0})", [](const AppSettings& s) { return s.autoResume; }},
        {R"({"regionEnabled": "no"})", [](const AppSettings& s) { return s.regionEnabled; }},
        {R"({"shuffle": true, "repeat": 1})", [](const AppSettings& s) { return s.shuffle && !s.repeat; }},
        {R"({"skinClass": "classic"})", [](const AppSettings& s) { return s.skinClass == "classic"; }},
        {R"({"skinClass": "Classic"})", [](const AppSettings& s) { return s.skinClass == "modern"; }},
        {R"({"showIn": "menuBar"})", [](const AppSettings& s) { return s.showIn == "menuBar"; }},
        {R"({"showIn": "MenuBar"})", [](const AppSettings& s) { return s.showIn == "menuBarAndDock"; }},
        {R"({"showIn": "dock"})", [](const AppSettings& s) { return s.showIn == "dock"; }},
        {R"({"visualizer": "off"})",
         [](const AppSettings& s) { return s.visualizer == "off" && s.modernVisualizer == "off"; }},
        {R"({"visualizer": "bars"})",
         [](const AppSettings& s) { return s.visualizer == "spectrum" && s.modernVisualizer == "spectrum"; }},
        {R"({"visualizer": "oscilloscope", "modernVisualizer": ""})",
         [](const AppSettings& s) { return s.modernVisualizer == "oscilloscope"; }},
        {R"({"visualizer": "off", "modernVisualizer": "tunnel"})",
         [](const AppSettings& s) { return s.modernVisualizer == "tunnel"; }},
        {R"({"skin": ""})", [](const AppSettings& s) { return !s.skin; }},
        {R"({"skin": "Base"})", [](const AppSettings& s) { return s.skin == "Base"; }},
        {R"({"modernWindowTint": "", "modernControlsTint": "red", "modernVisualizerTint": 3})",
         [](const AppSettings& s) {
             // An empty string or a number leaves an optional tint absent, while eqPreset below
             // keeps an empty string as a value of its own.
             return !s.modernWindowTint && s.modernControlsTint == "red" && !s.modernVisualizerTint;
         }},
        {R"({"eqPreset": ""})", [](const AppSettings& s) { return s.eqPreset == ""; }},
        {R"({"eqPreset": 5})", [](const AppSettings& s) { return !s.eqPreset; }},
        {R"({"modernAppearance": "", "modernTint": "plum", "artworkColors": 1, "visualizerEffect": "glow"})",
         [](const AppSettings& s) {
             return s.modernAppearance == "auto" && s.modernTint == "plum" && s.artworkColors == "genre"
                    && s.visualizerEffect == "glow";
         }},
        {R"({"equalizer": {"enabled": false, "preamp": 3, "bands": [1, 2]}})",
         [](const AppSettings& s) {
             // Two bands given, ten kept: the others are filled with 0.
             return s.equalizer == audio::EQSettings(false, 3, {1, 2, 0, 0, 0, 0, 0, 0, 0, 0});
         }},
        {R"({"equalizer": [1, 2]})", [](const AppSettings& s) { return s.equalizer == audio::EQSettings(); }},
        // One bad key never costs another.
        {R"({"volume": "loud", "balance": 0.5, "shuffle": true})",
         [](const AppSettings& s) { return s.volume == 80 && s.balance == 0.5 && s.shuffle; }},
        {R"({"unknownKey": {"a": 1}, "identifySongs": true})", [](const AppSettings& s) { return s.identifySongs; }},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(c.holds(decoded(c.document))) << c.document;
}

TEST(AppSettings, EncodingRoundTripsAndOmitsAbsentOptionals)
{
    AppSettings s;
    s.volume = 55.5;
    s.skinClass = "classic";
    s.skin = "Base";
    s.eqPreset = "";
    s.userPresets = {audio::EQPreset("Mine", 2, {1, 2, 3})};
    s.equalizer = audio::EQSettings(false, -2, {3, 3});
    s.showIn = "dock";
    auto encoded = s.encode();
    // The 23 keys of a default object plus skin and eqPreset make 25. The size is checked before
    // the lookup below, because operator[] on a non-const json adds a missing key.
    EXPECT_EQ(encoded.size(), 25u);
    EXPECT_FALSE(encoded.contains("modernWindowTint"));
    EXPECT_EQ(encoded["eqPreset"], "");
    EXPECT_EQ(AppSettings::decode(encoded).value(), s);

    const auto defaults = AppSettings().encode();
    EXPECT_EQ(defaults.size(), 23u);
    for (const char* key : {"modernWindowTint", "modernControlsTint", "modernVisualizerTint", "skin", "eqPreset"})
        EXPECT_FALSE(defaults.contains(key)) << key;
    EXPECT_EQ(AppSettings::decode(defaults).value(), AppSettings());
}

TEST(AppSettings, OneBadPresetKeepsTheOthersInOrder)
{
    // The entry without bands and the bare 7 are dropped on their own, while A, B and C keep their
    // order.
    json document = {{"userPresets", {preset("A"), {{"name", "NoBands"}, {"preamp", 0}}, preset("B"), 7, preset("C")}}};
    EXPECT_EQ(names(AppSettings::decode(document).value()), (std::vector<std::string>{"A", "B", "C"}));

    document["userPresets"] = "not a list";
    EXPECT_TRUE(AppSettings::decode(document).value().userPresets.empty());
}

TEST(AppSettings, SixtyPresetsLoadAsTheLastFifty)
{
    json list = json::array();
    for (int i = 0; i < 60; ++i)
        list.push_back(preset("P" + std::to_string(i)));
    // A bad entry among the first ones does not shift which 50 are kept.
    list.insert(list.begin() + 3, json{{"name", 3}});
    // 61 entries come in. The one whose name is a number is dropped, and of the sixty left the
    // last fifty stay, P10 to P59.
    const auto s = AppSettings::decode({{"userPresets", list}}).value();
    ASSERT_EQ(s.userPresets.size(), 50u);
    EXPECT_EQ(s.userPresets.front().name, "P10");
    EXPECT_EQ(s.userPresets.back().name, "P59");
}

TEST(AppSettings, AddUserPresetReplacesIgnoringCaseAndKeepsFifty)
{
    AppSettings s;
    s.userPresets = {audio::EQPreset("rock", 0, {1}), audio::EQPreset("Jazz", 0, {2})};
    // The match on name ignores case, and the new preset goes to the end instead of the old place:
    // rock was first, Rock comes last.
    s.addUserPreset(audio::EQPreset("Rock", 0, {3}));
    EXPECT_EQ(names(s), (std::vector<std::string>{"Jazz", "Rock"}));
    EXPECT_EQ(s.userPresets.back().bands.front(), 3);

    s.addUserPreset(audio::EQPreset("JAZZ", 0, {4}));
    EXPECT_EQ(names(s), (std::vector<std::string>{"Rock", "JAZZ"}));

    // Case folding beyond ASCII.
    s.addUserPreset(audio::EQPreset("Straße", 0, {}));
    // ß folds to ss, so Straße and STRASSE are the same name; lowering letters one by one would
    // miss this and keep both.
    s.addUserPreset(audio::EQPreset("STRASSE", 0, {}));
    EXPECT_EQ(names(s), (std::vector<std::string>{"Rock", "JAZZ", "STRASSE"}));

    AppSettings full;
    for (int i = 0; i < 50; ++i)
        full.addUserPreset(audio::EQPreset("P" + std::to_string(i), 0, {}));
    // The fifty-first preset pushes out P0, the oldest.
    full.addUserPreset(audio::EQPreset("New", 0, {}));
    ASSERT_EQ(full.userPresets.size(), 50u);
    EXPECT_EQ(full.userPresets.front().name, "P1");
    EXPECT_EQ(full.userPresets.back().name, "New");
}

namespace {

// Finds the files load has set aside by their name prefix, so the tests need not know how the name
// ends.
std::vector<fs::path> asideFiles(const fs::path& folder)
{
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with("settings.json.unreadable-"))
            out.push_back(entry.path());
    return out;
}

} // namespace

TEST(AppSettings, SaveAndLoad)
{
    testsupport::TempDir temp;
    const auto paths = core::Paths::profile(temp / "profile");
    EXPECT_EQ(AppSettings::file(paths), temp / "profile" / "settings.json");
    EXPECT_EQ(AppSettings::load(paths), AppSettings());
    EXPECT_FALSE(fs::exists(AppSettings::file(paths))) << "loading never writes";

    AppSettings s;
    s.volume = 12;
    s.addUserPreset(audio::EQPreset("Mine/Yours", 1, {2}));
    ASSERT_TRUE(s.save(paths).has_value());
    EXPECT_EQ(AppSettings::load(paths), s);
    // Reads the raw text, since a decode could not show the layout: an escaped slash would load
    // just as well.
    const auto text = core::FileBytes::read(AppSettings::file(paths)).value();
    EXPECT_NE(text.find("Mine/Yours"), std::string::npos) << "slashes are written plain";
    EXPECT_NE(text.find('\n'), std::string::npos) << "the file is indented";
}

TEST(AppSettings, UnusableFilesAreSetAsideBeforeASaveReplacesThem)
{
    // Three kinds of unusable file: cut-off JSON, valid JSON that is no object, and version 2,
    // which load does not accept even though its volume is valid.
    const std::string unusable[] = {"{\"volume\": 1", "[1, 2]", "{\"version\": 2, \"volume\": 10}"};
    for (const auto& bytes : unusable) {
        // A new folder each round, so that the count of set-aside files can be exactly one.
        testsupport::TempDir temp;
        const auto paths = core::Paths::profile(temp.path());
        // The temporary stream closes at the end of the statement, so the bytes are written out
        // before load reads them.
        std::ofstream(AppSettings::file(paths)) << bytes;
        EXPECT_EQ(AppSettings::load(paths), AppSettings()) << bytes;
        const auto aside = asideFiles(temp.path());
        ASSERT_EQ(aside.size(), 1u) << bytes;
        EXPECT_EQ(core::FileBytes::read(aside.front()).value(), bytes);
        ASSERT_TRUE(AppSettings().save(paths).has_value());
        EXPECT_EQ(core::FileBytes::read(aside.front()).value(), bytes) << "the save left the old bytes alone";
    }
}

// Bad values in a document of the right form are no reason to set it aside: 300 clamps to 100,
// showIn falls back to its default, and shuffle is kept.
TEST(AppSettings, AReadableFileWithBadValuesIsRepairedInPlace)
{
    testsupport::TempDir temp;
    const auto paths = core::Paths::profile(temp.path());
    std::ofstream(AppSettings::file(paths)) << R"({"volume": 300, "showIn": "nowhere", "shuffle": true})";
    const auto s = AppSettings::load(paths);
    EXPECT_EQ(s.volume, 100);
    EXPECT_EQ(s.showIn, "menuBarAndDock");
    EXPECT_TRUE(s.shuffle);
    EXPECT_TRUE(asideFiles(temp.path()).empty());
}
