// The genre popover's entries, the genre symbols and the tile badges.
#include "ModernUI/Theme/GenreBadgeStyle.hpp"
#include "ModernUI/Model/GenreChoices.hpp"
#include "ModernUI/Theme/GenreSymbol.hpp"

#include "ModernUI/Theme/ArtworkPalette.hpp"
#include "Core/FileBytes.hpp"
#include "Core/Numbers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace genrechoicestest {

using namespace modernui;
using Item = GenreChoices::Item;

namespace {

// Builds popover entries by hand and checks the order GenreChoices lists them in and which marked
// entry counts as current. The second half looks genre keys up in the symbol table and compares
// the computed tile badges with rows parsed from a tab-separated fixture. sampleChoices() returns
// a fresh value on each call, so a test can change its copy without touching another's. The badge
// test depends on referenceBadges() returning the full set of rows, and it stops early when the
// count is off.
Item choice(Item::Kind kind, std::string title, bool current = false)
{
    // The title is copied into two fields, so it must not be moved into the first one.
    return Item{std::move(kind), title, title, true, current, std::nullopt, std::nullopt};
}

// Six entries with distinct titles and none marked as current, so tests can tell entries apart by
// title and set the marks themselves.
GenreChoices sampleChoices()
{
    GenreChoices choices;
    choices.genres = {choice(Item::Genre{"jazz"}, "Jazz"), choice(Item::Genre{"house"}, "House")};
    choices.favourites = choice(Item::Favourites{}, "Favourites");
    choices.surprise = choice(Item::Surprise{}, "Surprise Me");
    choices.recent = {choice(Item::Recent{ModernPlayerState::SourceTag::radio}, "FIP"),
                      choice(Item::Recent{std::nullopt}, "Mix")};
    return choices;
}

} // namespace

TEST(GenreChoicesTest, AllWithoutGenresOrRecentIsFavouritesThenSurprise)
{
    GenreChoices choices;
    choices.favourites = choice(Item::Favourites{}, "Favourites");
    choices.surprise = choice(Item::Surprise{}, "Surprise Me");
    // With no genres and nothing recent, both lists add nothing to all() and only the two fixed
    // entries remain.
    EXPECT_EQ(choices.all(), (std::vector<Item>{choices.favourites, choices.surprise}));
    EXPECT_EQ(choices.current(), std::nullopt);
    EXPECT_EQ(GenreChoices::recentTitle, "Recently Played");
    EXPECT_EQ(GenreChoices::nothingRecent, "Nothing played yet");
}

TEST(GenreChoicesTest, AllIsInPopoverOrder)
{
    const GenreChoices choices = sampleChoices();
    std::vector<std::string> titles;
    for (const Item& item : choices.all())
        titles.push_back(item.title);
    // Genres come first, then the two fixed entries, then the recent ones, and each list keeps its
    // own order.
    EXPECT_EQ(titles, (std::vector<std::string>{"Jazz", "House", "Favourites", "Surprise Me", "FIP", "Mix"}));
}

TEST(GenreChoicesTest, CurrentIsTheFirstMarkedInAll)
{
    struct Case {
        std::vector<std::string> marked;
        std::string current;
    };
    // The marked titles are listed against popover order on purpose in three of the cases. Mix and
    // FIP are both marked in the last one, and FIP wins because it stands before Mix in the recent
    // list.
    for (const Case& c : {Case{{"House", "Favourites"}, "House"}, Case{{"Surprise Me", "Favourites"}, "Favourites"},
                          Case{{"Mix", "Surprise Me"}, "Surprise Me"}, Case{{"Mix", "FIP"}, "FIP"}}) {
        GenreChoices choices = sampleChoices();
        const auto mark = [&](Item& item) {
            // Writes false as well as true, so each entry's mark depends on the case alone.
            item.isCurrent = std::find(c.marked.begin(), c.marked.end(), item.title) != c.marked.end();
        };
        for (Item& item : choices.genres)
            mark(item);
        mark(choices.favourites);
        mark(choices.surprise);
        for (Item& item : choices.recent)
            mark(item);
        // Must stop the test on failure, because the next line dereferences the result.
        ASSERT_TRUE(choices.current());
        EXPECT_EQ(choices.current()->title, c.current);
    }
}

TEST(GenreChoicesTest, EqualityReachesRecentHelp)
{
    const GenreChoices a = sampleChoices();
    GenreChoices b = sampleChoices();
    EXPECT_EQ(a, b);
    // Changes one field of the last recent entry only, so the comparison has to go through the
    // list and into each item to notice it.
    b.recent[1].help = "Played yesterday";
    EXPECT_NE(a, b);
}

TEST(GenreSymbolTest, Names)
{
    struct Case {
        std::string_view key;
        std::string_view symbol;
    };
    // A keyword may sit anywhere in the key, in either letter case, and the longer keyword wins.
    // For lofi-hip-hop both lofi and hip-hop fit, and the seven letters of hip-hop beat the four
    // of lofi, which gives the speaker and not the cup. A key without a known keyword gets the
    // plain note.
    for (const Case& c : {
             Case{"deep-house", "moon.stars.fill"},
             Case{"Deep-House", "moon.stars.fill"},
             Case{"afro-house", "music.note.house.fill"},
             Case{"lofi-hip-hop", "hifispeaker.fill"},
             Case{"jazz-rock", "guitars.fill"},
             Case{"rock-pop", "guitars.fill"},
             Case{"lo-fi", "cup.and.saucer.fill"},
             Case{"lofi", "cup.and.saucer.fill"},
             Case{"soul", "heart.fill"},
             Case{"funk", "heart.fill"},
             Case{"drum-and-bass", "bolt.fill"},
             Case{"jungle", "bolt.fill"},
             Case{"r-and-b", "sparkles"},
             Case{"CHRISTMAS-Jazz", "gift.fill"},
             Case{"polka", "music.note"},
             Case{"", "music.note"},
         }) {
        EXPECT_EQ(GenreSymbol::name(c.key), c.symbol) << c.key;
    }
}

TEST(GenreSymbolTest, SortedTableLongestFirstInDeclarationOrder)
{
    const std::vector<GenreSymbol::Entry>& table = GenreSymbol::curated();
    ASSERT_EQ(table.size(), 39u);
    // Entries of equal length keep their declaration order: deep-house, soundtrack and hard-dance
    // all have ten characters. An unstable sort could swap them and change which symbol a key with
    // two equally long keywords gets.
    const std::vector<std::string_view> head{"drum-and-bass", "deep-house", "soundtrack", "hard-dance",
                                             "synthwave",     "classical",  "christmas",  "dubstep",
                                             "ambient",       "hip-hop",    "country",    "r-and-b"};
    for (std::size_t i = 0; i < head.size(); ++i)
        EXPECT_EQ(table[i].key, head[i]) << i;
    EXPECT_EQ(table[36].key, "pop");
    EXPECT_EQ(table[37].key, "80s");
    EXPECT_EQ(table[38].key, "90s");
    // Compares addresses, not contents: repeated calls must hand out the same table, so references
    // to it stay usable.
    EXPECT_EQ(&GenreSymbol::curated(), &table);
}

TEST(GenreBadgeStyleTest, FixedStyles)
{
    const GenreBadgeStyle& favourites = GenreBadgeStyle::favourites();
    EXPECT_EQ(favourites.symbol, "star.fill");
    EXPECT_EQ(favourites.colors,
              (std::vector<RGB>{RGB(255.0 / 255, 201.0 / 255, 74.0 / 255), RGB(242.0 / 255, 122.0 / 255, 0)}));
    EXPECT_EQ(favourites.glyph, RGB::white);
    const GenreBadgeStyle& surprise = GenreBadgeStyle::surprise();
    EXPECT_EQ(surprise.symbol, "shuffle");
    EXPECT_EQ(surprise.colors.size(), 3u);
    EXPECT_EQ(surprise.colors.back(), RGB(79.0 / 255, 123.0 / 255, 1));
    EXPECT_EQ(surprise.glyph, RGB::white);
    // The literals are 28/255 and 30/255 written out as doubles, and the comparison is exact.
    EXPECT_EQ(GenreBadgeStyle::nearBlackGlyph, RGB(0.10980392156862745, 0.10980392156862745, 0.11764705882352941));
}

namespace {

// One fixture row. Its twelve columns are the key, the hue, the step count, three components for
// each of two colours and three for the glyph.
struct ReferenceBadge {
    std::string key;
    double hue = 0;
    // How many times the brightness was lowered by 0.02 from 1.0, so 5 steps stand for a
    // brightness of 0.9.
    int steps = 0;
    std::vector<RGB> colors;
    RGB glyph;
};

// genre-badges.tsv, written by genre-badges.py beside it.
std::vector<ReferenceBadge> referenceBadges()
{
    const auto bytes =
        core::FileBytes::read(std::filesystem::path(VARDLE_FIXTURES_DIR) / "ModernUI" / "genre-badges.tsv");
    // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
    // value. An unreadable file yields an empty list, which the caller's row count then rejects.
    EXPECT_TRUE(bytes.has_value());
    std::vector<ReferenceBadge> result;
    if (!bytes)
        return result;
    const std::string& text = *bytes;
    std::size_t lineStart = 0;
    // A newline at the end of the file leaves lineStart equal to the size, so no empty last row is
    // produced.
    while (lineStart < text.size()) {
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = text.size();
        std::vector<std::string> fields;
        std::size_t fieldStart = lineStart;
        while (true) {
            const std::size_t tab = text.find('\t', fieldStart);
            // The search for a tab runs on past the line, so a tab found beyond lineEnd belongs to
            // a later row and the current field is the last one.
            if (tab == std::string::npos || tab > lineEnd) {
                fields.push_back(text.substr(fieldStart, lineEnd - fieldStart));
                break;
            }
            fields.push_back(text.substr(fieldStart, tab - fieldStart));
            fieldStart = tab + 1;
        }
        lineStart = lineEnd + 1;
        EXPECT_EQ(fields.size(), 12u);
        // A row of the wrong width is reported and skipped, because the indices up to n[10] below
        // need all twelve fields.
        if (fields.size() != 12)
            continue;
        std::vector<double> n;
        // The key is left out, so n is shifted by one against fields: n[0] is fields[1]. A field
        // that does not parse makes value() throw, which fails the test.
        for (std::size_t i = 1; i < fields.size(); ++i)
            n.push_back(core::Numbers::parseDouble(fields[i]).value());
        result.push_back({fields[0],
                          n[0],
                          static_cast<int>(n[1]),
                          {RGB(n[2], n[3], n[4]), RGB(n[5], n[6], n[7])},
                          RGB(n[8], n[9], n[10])});
    }
    return result;
}

// Allows a difference of a few units in the last place per component, and names the key and the
// part in the message.
void expectSameColour(const RGB& actual, const RGB& expected, const std::string& what)
{
    EXPECT_DOUBLE_EQ(actual.r, expected.r) << what;
    EXPECT_DOUBLE_EQ(actual.g, expected.g) << what;
    EXPECT_DOUBLE_EQ(actual.b, expected.b) << what;
}

// Hues are fractions of a full turn, so the band runs from about 61 to 115 degrees, both ends
// included.
bool inGreenBand(double hue)
{
    return hue >= 0.17 && hue <= 0.32;
}

// Contrast ratio of white, whose luminance is 1, against the midpoint of the two colours. A black
// midpoint would give 1.05 / 0.05 = 21.
double whiteContrast(const RGB& a, const RGB& b)
{
    const RGB mid((a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2);
    return (1 + 0.05) / (mid.luminance() + 0.05);
}

} // namespace

TEST(GenreBadgeStyleTest, GenreStylesMatchTheReference)
{
    const std::vector<ReferenceBadge> references = referenceBadges();
    // The 39 equals the length of the curated symbol table checked above. Without this check an
    // empty or cut-off fixture would pass the loop unnoticed.
    ASSERT_EQ(references.size(), 39u + 1 + 200);
    for (const ReferenceBadge& reference : references) {
        const std::string& key = reference.key;
        EXPECT_EQ(ArtworkPalette::hue(key), reference.hue) << key;
        const GenreBadgeStyle style = GenreBadgeStyle::genre(key);
        EXPECT_EQ(style.symbol, GenreSymbol::name(key)) << key;
        // Guards the two index accesses that follow.
        ASSERT_EQ(style.colors.size(), 2u) << key;
        expectSameColour(style.colors[0], reference.colors[0], key + " start");
        expectSameColour(style.colors[1], reference.colors[1], key + " end");
        expectSameColour(style.glyph, reference.glyph, key + " glyph");

        // Dark enough for white text, unless the search ran out at about 0.6.
        const double brightness = style.colors[0].hsb().brightness;
        EXPECT_TRUE(whiteContrast(style.colors[0], style.colors[1]) >= 2.25 || brightness < 0.61) << key;
        // Ties the start colour to the step count of the row: 20 steps must leave a brightness of
        // 0.6.
        EXPECT_NEAR(brightness, 1.0 - 0.02 * reference.steps, 1e-9) << key;
        // Turned hues never wander into the yellow-green band on their own.
        if (!inGreenBand(reference.hue)) {
            for (const RGB& colour : style.colors)
                EXPECT_FALSE(inGreenBand(colour.hsb().hue)) << key;
        }
        // Asking again for the same key must give an equal style.
        EXPECT_EQ(GenreBadgeStyle::genre(key), style) << key;
    }
}

} // namespace genrechoicestest
