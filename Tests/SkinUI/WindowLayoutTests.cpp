/*
 * Checks that the window layout survives a save and a load, and which files are refused. Saving
 * writes indented JSON with sorted keys and creates the folders it needs; loading gives either a
 * whole record or nothing, with no partial result. The helpers build a valid text with chosen
 * fields replaced and put it into a temporary folder, so a rejected case differs from a good file
 * in one known place. Values are read as they stand, without rounding the scale to a permitted
 * step.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "Core/FileBytes.hpp"
#include "SkinUI/WindowLayout.hpp"
#include "Support/TempDir.hpp"

using namespace skinui;

namespace {

// The stream is a temporary, so it is flushed and closed at the end of its statement, before the
// caller loads the returned path. Binary mode keeps the bytes as given.
std::filesystem::path writeLayoutFile(const testsupport::TempDir& dir, const std::string& text)
{
    const auto path = dir / "layout.json";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path;
}

// A valid file with one field replaced; "@" marks where the text goes.
std::string layoutText(const std::string& version = "1", const std::string& scale = "2",
                       const std::string& mainX = "100", const std::string& extraEntry = "",
                       const std::string& extraTop = "")
{
    // The arguments go in as raw JSON, so a text value needs its own quotes. Both extra pieces
    // must begin with a comma, because they follow a complete member.
    return R"({"version": )" + version + R"(, "scale": )" + scale + R"(, "alwaysOnTop": false)" + extraTop
           + R"(, "windows": {"main": {"x": )" + mainX + R"(, "top": 500, "open": true, "shaded": false)" + extraEntry
           + "}}}";
}

} // namespace

TEST(WindowLayout, SaveThenLoadGivesAnEqualRecordWithSortedKeys)
{
    testsupport::TempDir dir;
    // The values probe exact number round trips: negatives, a small fraction, and 999,999.5, which
    // lies just inside the coordinate limit.
    const WindowLayout layout(1.5, true,
                              {{SkinWindowRole::main, {100.25, 732.5, true, true}},
                               {SkinWindowRole::equalizer, {-20, 1e-3, false, false}},
                               {SkinWindowRole::playlist, {999'999.5, -999'999.5, true, false}}});
    const auto path = dir / "layout.json";
    ASSERT_TRUE(layout.save(path));
    const auto loaded = WindowLayout::load(path);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, layout);
    EXPECT_EQ(loaded->entry(SkinWindowRole::equalizer), (WindowLayout::Entry{-20, 1e-3, false, false}));

    const std::string text = *core::FileBytes::read(path);
    const auto at = [&](const std::string& key, std::size_t from = 0) { return text.find("\"" + key + "\"", from); };
    EXPECT_LT(at("alwaysOnTop"), at("scale"));
    EXPECT_LT(at("scale"), at("version"));
    EXPECT_LT(at("version"), at("windows"));
    // Each window entry has the same member names, so the search for them starts at "main" to skip
    // the equalizer entry, which sorts before it.
    const std::size_t main = at("main");
    EXPECT_LT(at("open", main), at("shaded", main));
    EXPECT_LT(at("shaded", main), at("top", main));
    EXPECT_LT(at("top", main), at("x", main));
    EXPECT_NE(text.find("\n  \"scale\": 1.5,\n"), std::string::npos) << text;
}

TEST(WindowLayout, AcceptsAndRejectsFiles)
{
    struct Case {
        const char* name;
        std::string text;
        bool accepted;
    };
    // The version must be an integer literal of at most 1, so 0 and -1 pass but 1.0 does not. The
    // huge value is 2^64 - 1; read into a signed 64-bit number it would wrap to -1 and be
    // accepted. The scale range 1 to 3 includes its ends, while a coordinate must lie strictly
    // between -1,000,000 and 1,000,000. Unknown members are ignored, but a missing or mistyped
    // required member rejects the whole file.
    const Case cases[] = {
        {"version 1", layoutText("1"), true},
        {"version 2", layoutText("2"), false},
        {"version 0", layoutText("0"), true},
        {"version -1", layoutText("-1"), true},
        {"version 1.0", layoutText("1.0"), false},
        {"version as text", layoutText("\"1\""), false},
        {"huge version", layoutText("18446744073709551615"), false},
        {"scale 0.99", layoutText("1", "0.99"), false},
        {"scale 3.01", layoutText("1", "3.01"), false},
        {"scale 1", layoutText("1", "1"), true},
        {"scale 1.7", layoutText("1", "1.7"), true},
        {"scale 3", layoutText("1", "3"), true},
        {"scale 3e0", layoutText("1", "3e0"), true},
        {"x 1,000,000", layoutText("1", "2", "1000000"), false},
        {"x -1,000,000", layoutText("1", "2", "-1000000"), false},
        {"x 999,999.5", layoutText("1", "2", "999999.5"), true},
        {"x as text", layoutText("1", "2", "\"1\""), false},
        {"extra members", layoutText("1", "2", "100", R"(, "colour": "red")", R"(, "theme": [1, 2])"), true},
        {"no shaded",
         R"({"version": 1, "scale": 2, "alwaysOnTop": false, "windows": {"main": {"x": 1, "top": 2, "open": true}}})",
         false},
        {"no alwaysOnTop", R"({"version": 1, "scale": 2, "windows": {}})", false},
        {"empty windows", R"({"version": 1, "scale": 2, "alwaysOnTop": true, "windows": {}})", true},
        {"open as number",
         R"({"version": 1, "scale": 2, "alwaysOnTop": false, "windows": {"main": {"x": 1, "top": 2, "open": 1, "shaded": false}}})",
         false},
        {"windows as array", R"({"version": 1, "scale": 2, "alwaysOnTop": false, "windows": []})", false},
        {"not an object", "[]", false},
        {"truncated", layoutText().substr(0, 40), false},
        {"empty file", "", false},
    };
    for (const Case& c : cases) {
        testsupport::TempDir dir;
        EXPECT_EQ(WindowLayout::load(writeLayoutFile(dir, c.text)).has_value(), c.accepted) << c.name;
    }
}

TEST(WindowLayout, ReadsValuesAsWrittenAndKeepsForeignKeys)
{
    testsupport::TempDir dir;
    const auto loaded = WindowLayout::load(writeLayoutFile(
        dir,
        R"({"version": -1, "scale": 1.7, "alwaysOnTop": true, "windows": {"main": {"x": 10.5, "top": -3, "open": false, "shaded": true}, "visualizer": {"x": 1, "top": 2, "open": true, "shaded": false}}})"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->version, -1);
    // 1.7 is not one of the scale steps; loading keeps it all the same.
    EXPECT_EQ(loaded->scale, 1.7);
    EXPECT_TRUE(loaded->alwaysOnTop);
    EXPECT_EQ(loaded->entry(SkinWindowRole::main), (WindowLayout::Entry{10.5, -3, false, true}));
    EXPECT_EQ(loaded->entry(SkinWindowRole::equalizer), std::nullopt);
    // The map is keyed by the text of the file, so a window name without a role is retained.
    EXPECT_TRUE(loaded->windows.contains("visualizer"));
}

TEST(WindowLayout, MissingOversizedAndFolderFilesCountAsNoLayout)
{
    testsupport::TempDir dir;
    EXPECT_FALSE(WindowLayout::load(dir / "missing.json"));
    EXPECT_FALSE(WindowLayout::load(dir.path()));
    // Trailing spaces are legal in JSON, so the size is the one reason left to refuse this text.
    const std::string padded = layoutText() + std::string(WindowLayout::maxFileBytes, ' ');
    EXPECT_FALSE(WindowLayout::load(writeLayoutFile(dir, padded)));
}

TEST(WindowLayout, SaveCreatesTheFolderAndReportsFailures)
{
    testsupport::TempDir dir;
    const WindowLayout layout(2, false, {{SkinWindowRole::main, {1, 2, true, false}}});
    const auto nested = dir / "a" / "b" / "layout.json";
    ASSERT_TRUE(layout.save(nested));
    EXPECT_EQ(WindowLayout::load(nested), layout);

    // A file where the folder should be fails even for root.
    std::ofstream(dir / "plain") << "x";
    const auto failed = layout.save(dir / "plain" / "layout.json");
    ASSERT_FALSE(failed);
    // The error text must name the path, so that a user can tell which place failed.
    EXPECT_NE(failed.error().find("plain"), std::string::npos) << failed.error();
}
