/*
 * Pins the sprite table, the sheet names and the font lookup to values written out by hand, so a
 * change in the generated code shows up here. The first tests walk the whole sprite list to prove
 * rules about its order and names, then spot-check rectangles and the JSON forms. The last one
 * follows a character to its text cell and from there to its pixel rectangle. The tests share no
 * state and can run in any order.
 */
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "SkinKit/Generated/FontLookup.hpp"
#include "SkinKit/Generated/Sprite.hpp"

using namespace skinkit;

TEST(SpriteTable, CasesAndRawValues)
{
    EXPECT_EQ(allSprites().size(), 212u);
    EXPECT_EQ(allSpriteSheets.size(), 16u);
    EXPECT_EQ(toString(allSprites().front()), "MAIN_BALANCE_BACKGROUND");
    EXPECT_EQ(toString(allSprites().back()), "GEN_CLOSE_SELECTED");
    EXPECT_EQ(spriteFromString("MAIN_PLAY_BUTTON"), Sprite::mainPlayButton);
    // Lookup by name is case-sensitive, and a miss gives nullopt instead of an error.
    EXPECT_EQ(spriteFromString("main_play_button"), std::nullopt);
    EXPECT_EQ(spriteSheetFromString("balance"), std::nullopt);
    EXPECT_EQ(spriteSheetFromString("NUMS_EX"), SpriteSheet::numsEx);
    EXPECT_EQ(fileBase(SpriteSheet::numsEx), "nums_ex");
    EXPECT_EQ(fileBase(SpriteSheet::eqEx), "eq_ex");

    std::set<std::string_view> names;
    for (std::size_t i = 0; i < allSprites().size(); ++i) {
        // A sprite's enum value is its index in the list, so the order of the enum and of the list
        // must change together.
        EXPECT_EQ(static_cast<std::size_t>(allSprites()[i]), i);
        names.insert(toString(allSprites()[i]));
        EXPECT_EQ(spriteFromString(toString(allSprites()[i])), allSprites()[i]);
    }
    // A set drops duplicates, so two sprites with the same name would leave fewer than 212
    // entries.
    EXPECT_EQ(names.size(), 212u);
}

TEST(SpriteTable, SheetsAreContiguousAndTextHasNone)
{
    std::set<SpriteSheet> seen;
    SpriteSheet previous = source(allSprites().front()).sheet;
    seen.insert(previous);
    for (Sprite sprite : allSprites()) {
        SpriteSheet sheet = source(sprite).sheet;
        // A change of sheet must lead to one not met before. With sprites on sheets A, A, B, A the
        // last step finds A in the set and fails.
        if (sheet != previous) {
            EXPECT_FALSE(seen.contains(sheet)) << toString(sprite);
            seen.insert(sheet);
            previous = sheet;
        }
    }
    // One less than the 16 sheets, because no sprite lies on the text sheet.
    EXPECT_EQ(seen.size(), 15u);
    EXPECT_FALSE(seen.contains(SpriteSheet::text));
}

TEST(SpriteTable, Rectangles)
{
    struct Case {
        Sprite sprite;
        SpriteSource expected;
    };
    // Each expected value is the sheet, then x, y, width and height. The rows include the
    // irregular cases: the next button is 23 wide but its active form 22, and the two work
    // indicators overlap, covering columns 36 to 44 and 39 to 47.
    const Case cases[] = {
        {Sprite::mainPlayButton, {SpriteSheet::cbuttons, 23, 0, 23, 18}},
        {Sprite::mainBalanceBackground, {SpriteSheet::balance, 9, 0, 38, 420}},
        {Sprite::mainNextButton, {SpriteSheet::cbuttons, 92, 0, 23, 18}},
        {Sprite::mainNextButtonActive, {SpriteSheet::cbuttons, 92, 18, 22, 18}},
        {Sprite::mainNotWorkingIndicator, {SpriteSheet::playpaus, 36, 0, 9, 9}},
        {Sprite::mainWorkingIndicator, {SpriteSheet::playpaus, 39, 0, 9, 9}},
        {Sprite::noMinusSign, {SpriteSheet::numbers, 9, 6, 5, 1}},
        {Sprite::minusSign, {SpriteSheet::numbers, 20, 6, 5, 1}},
        {Sprite::noMinusSignEx, {SpriteSheet::numsEx, 90, 0, 9, 13}},
        {Sprite::digit0Ex, {SpriteSheet::numsEx, 0, 0, 9, 13}},
        {Sprite::eqGraphLineColors, {SpriteSheet::eqmain, 115, 294, 1, 19}},
        {Sprite::mainClutterBarButtonOSelected, {SpriteSheet::titlebar, 304, 47, 8, 8}},
        {Sprite::playlistBottomRightCorner, {SpriteSheet::pledit, 126, 72, 150, 38}},
        {Sprite::mainVolumeThumbSelected, {SpriteSheet::volume, 0, 422, 14, 11}},
        {Sprite::genCloseSelected, {SpriteSheet::gen, 148, 42, 9, 9}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(source(c.sprite), c.expected) << toString(c.sprite);
}

TEST(SpriteTable, Json)
{
    EXPECT_EQ(toJson(Sprite::mainPlayButton), nlohmann::json("MAIN_PLAY_BUTTON"));
    EXPECT_EQ(toJson(SpriteSheet::numsEx), nlohmann::json("NUMS_EX"));
    EXPECT_EQ(spriteFromJson(nlohmann::json("GEN_CLOSE_SELECTED")), Sprite::genCloseSelected);
    EXPECT_EQ(spriteFromJson(nlohmann::json("gen_close_selected")), std::nullopt);
    // JSON of the wrong type is a miss like an unknown name; it must not throw.
    EXPECT_EQ(spriteFromJson(nlohmann::json(5)), std::nullopt);
    EXPECT_EQ(spriteSheetFromJson(nlohmann::json("TEXT")), SpriteSheet::text);
    EXPECT_EQ(spriteSheetFromJson(nlohmann::json("text")), std::nullopt);
}

TEST(FontLookup, Cells)
{
    EXPECT_EQ(FontLookup::cells().size(), 69u);
    struct Case {
        const char* character;
        std::optional<TextCell> cell;
    };
    // Cells are given as row, then column. Several characters may share one, as the three opening
    // brackets do at (1, 22), and a letter with a combining mark finds the same cell as its
    // composed form. Capital A, lower-case å, longer strings and the empty string have no cell.
    const Case cases[] = {
        {"a", TextCell(0, 0)},       {"z", TextCell(0, 25)},      {"\"", TextCell(0, 26)},     {"@", TextCell(0, 27)},
        {" ", TextCell(0, 30)},      {"0", TextCell(1, 0)},       {"\u2026", TextCell(1, 10)}, {"[", TextCell(1, 22)},
        {"<", TextCell(1, 22)},      {"{", TextCell(1, 22)},      {"}", TextCell(1, 23)},      {"#", TextCell(1, 30)},
        {"\u00C5", TextCell(2, 0)},  {"A\u030A", TextCell(2, 0)}, // decomposed Å
        {"O\u0308", TextCell(2, 1)}, {"*", TextCell(2, 4)},       {"A", std::nullopt},         {"\u00E5", std::nullopt},
        {"~", std::nullopt},         {"ab", std::nullopt},        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FontLookup::cell(c.character), c.cell) << c.character;
    // A cell is 5 wide and 6 high, so row 1, column 22 starts at x = 22 * 5 = 110 and y = 1 * 6 =
    // 6.
    EXPECT_EQ(FontLookup::glyphRect("["), IntRect(110, 6, 5, 6));
    EXPECT_EQ(FontLookup::glyphRect("\u2026"), IntRect(50, 6, 5, 6));
    EXPECT_EQ(FontLookup::glyphRect(" "), IntRect(150, 0, 5, 6));
    EXPECT_EQ(FontLookup::glyphRect("A"), std::nullopt);
}
