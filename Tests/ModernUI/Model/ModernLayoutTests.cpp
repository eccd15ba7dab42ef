// The modern window's layout file.
#include "ModernUI/Model/ModernLayout.hpp"

#include "Core/FileBytes.hpp"
#include "Support/TempDir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

using namespace modernui;

namespace {

// Saves and loads the window layout as JSON in a temporary folder, and checks which files load()
// takes and which it refuses. The helper writes raw text under a fixed name, so tests can feed
// load() content that save() would not produce. Each call replaces the previous file, which lets
// one folder serve a whole table of cases. Unknown panel names pass load() and are dropped later
// by openPanels().
std::filesystem::path writeModernLayoutFile(const testsupport::TempDir& dir, const std::string& text)
{
    const auto path = dir / "modern-layout.json";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a caller reads the file.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path;
}

} // namespace

TEST(ModernLayout, SavesSortedKeysAndLoadsBackEqual)
{
    testsupport::TempDir dir;
    // The values are x, top, the panel names, alwaysOnTop and mini, in that order.
    const ModernLayout layout{120.5, 812, {"equalizer", "stations"}, true, true};
    const auto path = dir / "modern-layout.json";
    ASSERT_TRUE(layout.save(path));
    const auto loaded = ModernLayout::load(path);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, layout);
    EXPECT_TRUE(loaded->isMini());
    EXPECT_EQ(loaded->openPanels(), (std::set{ModernPanel::equalizer, ModernPanel::stations}));

    const std::string text = *core::FileBytes::read(path);
    std::size_t last = 0;
    // The keys are listed in sorted order and each must be found after the one before it. The
    // quotes are part of the search, so a key cannot match inside a longer word.
    for (const char* key : {"\"alwaysOnTop\"", "\"mini\"", "\"panels\"", "\"top\"", "\"x\""}) {
        const std::size_t at = text.find(key);
        ASSERT_NE(at, std::string::npos) << key << "\n" << text;
        // Starting from 0 also requires something, the opening brace, before the first key.
        EXPECT_GT(at, last) << key << "\n" << text;
        last = at;
    }
    // Fixes the format as well: an indent of two spaces, and a whole number written without a
    // fraction.
    EXPECT_NE(text.find("\n  \"top\": 812,"), std::string::npos) << text;
}

TEST(ModernLayout, LeavesOutAnAbsentMini)
{
    testsupport::TempDir dir;
    // The mini value is optional, and without one the key must be missing from the file instead of
    // being written as null.
    const ModernLayout layout{1, 2, {}, false, std::nullopt};
    const auto path = dir / "modern-layout.json";
    ASSERT_TRUE(layout.save(path));
    EXPECT_EQ(core::FileBytes::read(path)->find("mini"), std::string::npos);
    const auto loaded = ModernLayout::load(path);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, layout);
    // An absent value reads as not mini.
    EXPECT_FALSE(loaded->isMini());
}

TEST(ModernLayout, AcceptsAndRefusesFiles)
{
    struct Case {
        const char* name;
        const char* text;
        bool accepted;
    };
    // Only mini may be missing, and extra keys are ignored. Types are strict: text is not read as
    // a number, nor 1 as a boolean. Positions may reach 1000000 in either direction with the limit
    // included, so -1000000 passes and -1000000.5 does not.
    const Case cases[] = {
        {"complete", R"({"x": 1, "top": 2, "panels": [], "alwaysOnTop": false, "mini": true})", true},
        {"no mini", R"({"x": 1, "top": 2, "panels": [], "alwaysOnTop": false})", true},
        {"extra keys", R"({"x": 1, "top": 2, "panels": [], "alwaysOnTop": false, "v": 3})", true},
        {"limit", R"({"x": 1000000, "top": -1000000, "panels": [], "alwaysOnTop": false})", true},
        {"no alwaysOnTop", R"({"x": 1, "top": 2, "panels": []})", false},
        {"no x", R"({"top": 2, "panels": [], "alwaysOnTop": false})", false},
        {"no top", R"({"x": 1, "panels": [], "alwaysOnTop": false})", false},
        {"no panels", R"({"x": 1, "top": 2, "alwaysOnTop": false})", false},
        {"x text", R"({"x": "1", "top": 2, "panels": [], "alwaysOnTop": false})", false},
        {"panels text", R"({"x": 1, "top": 2, "panels": "stations", "alwaysOnTop": false})", false},
        {"panel number", R"({"x": 1, "top": 2, "panels": [1], "alwaysOnTop": false})", false},
        {"alwaysOnTop number", R"({"x": 1, "top": 2, "panels": [], "alwaysOnTop": 1})", false},
        {"mini text", R"({"x": 1, "top": 2, "panels": [], "alwaysOnTop": false, "mini": "yes"})", false},
        {"huge x", R"({"x": 1e300, "top": 2, "panels": [], "alwaysOnTop": false})", false},
        {"huge top", R"({"x": 1, "top": -1000000.5, "panels": [], "alwaysOnTop": false})", false},
        {"array", R"([])", false},
        {"not JSON", "{", false},
        {"empty", "", false},
    };
    testsupport::TempDir dir;
    for (const Case& c : cases)
        EXPECT_EQ(ModernLayout::load(writeModernLayoutFile(dir, c.text)).has_value(), c.accepted) << c.name;
    // A missing file and a folder in place of a file both give an empty result, just like bad
    // content.
    EXPECT_FALSE(ModernLayout::load(dir / "missing.json"));
    EXPECT_FALSE(ModernLayout::load(dir.path()));
}

TEST(ModernLayout, OpenPanelsSkipUnknownNamesAndCollapseDuplicates)
{
    testsupport::TempDir dir;
    // Four names go in and one panel comes out: the repeated stations collapses in the set, bogus
    // is unknown, and Equalizer fails because names are matched with exact case.
    const auto loaded = ModernLayout::load(writeModernLayoutFile(
        dir, R"({"x": 1, "top": 2, "panels": ["stations", "bogus", "stations", "Equalizer"], "alwaysOnTop": true})"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->openPanels(), std::set{ModernPanel::stations});
    // The unknown names do not cost the file its other settings.
    EXPECT_TRUE(loaded->alwaysOnTop);
}

TEST(ModernLayout, SaveCreatesTheFolderAndReportsFailures)
{
    testsupport::TempDir dir;
    const ModernLayout layout{-30, 900, {"stations"}, false, false};
    // Neither a nor b exists yet, so save() has to create both levels.
    const auto path = dir / "a" / "b" / "modern-layout.json";
    ASSERT_TRUE(layout.save(path));
    // The result of load() is compared directly with the layout, so an empty result fails here
    // too.
    EXPECT_EQ(ModernLayout::load(path), layout);

    // A file where the folder should be.
    writeModernLayoutFile(dir, "x");
    // The path treats the regular file just written as a folder, so creating the parent must fail.
    // The failure comes back as a result with a message, not as an exception.
    const auto blocked = layout.save(dir / "modern-layout.json" / "inner.json");
    ASSERT_FALSE(blocked);
    EXPECT_NE(blocked.error().find("Could not create the folder"), std::string::npos) << blocked.error();
}
