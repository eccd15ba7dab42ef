/*
 * Checks how GenreMenuModel turns genres and their availability into menu rows. The first tests
 * cover the name order, including the agreement between the quick plainOrder() and the full
 * collatedOrder(), the tie-break by identifier and independence from the process locale. The later
 * ones compare whole rows: the text for an unavailable genre, the check mark, the key equivalents,
 * the separator and the closing Surprise Me row. Small builders above the tests make genres and
 * expected rows with short calls.
 */
#include "Playback/GenreMenuModel.hpp"

#include <gtest/gtest.h>

#include "Core/SeededRandom.hpp"

#include <clocale>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

using namespace playback;
using picker::Ineligibility;

namespace {

// The result is dereferenced unchecked, so raw must be a valid genre identifier.
catalog::GenreID menuGenreID(const std::string& raw)
{
    return *catalog::GenreID::fromRawValue(raw);
}

// Every genre gets order 0, so the sorted results can come only from names and identifiers.
catalog::Genre menuGenre(const std::string& id, const std::string& name, bool inSurpriseMe = true)
{
    return catalog::Genre{.id = menuGenreID(id), .name = name, .order = 0, .inSurpriseMe = inSurpriseMe, .season = {}};
}

std::vector<std::string> names(const std::vector<catalog::Genre>& genres)
{
    std::vector<std::string> out;
    for (const auto& g : genres)
        out.push_back(g.name);
    return out;
}

// The two flags stand side by side, enabled first and checked second, and swapping them still
// compiles.
GenreMenuItem row(GenreMenuItem::Kind kind, std::string title, std::optional<std::string> subtitle, bool enabled,
                  bool checked, std::optional<std::string> key = std::nullopt)
{
    return GenreMenuItem{.kind = std::move(kind),
                         .title = std::move(title),
                         .subtitle = std::move(subtitle),
                         .isEnabled = enabled,
                         .isChecked = checked,
                         .keyEquivalent = std::move(key)};
}

// Twelve is enough to go past the nine number keys and to reach two-digit names, where text order
// and number order differ.
std::vector<catalog::Genre> twelve()
{
    std::vector<catalog::Genre> genres;
    for (int i = 1; i <= 12; ++i)
        genres.push_back(menuGenre("g" + std::to_string(i), "Genre " + std::to_string(i)));
    return genres;
}

} // namespace

TEST(GenreMenuModel, SortsNamesAsAFileBrowserDoes)
{
    struct Case {
        std::vector<std::string> in;
        std::vector<std::string> out;
    };
    // Plain byte order would fail each of these: "Lo-fi 10" would come before "Lo-fi 2" because 1
    // is less than 2, "Jazz Fusion" before "jazz" because capitals come first, and "Éclectique"
    // after "Zen" because its first letter lies past ASCII.
    const std::vector<Case> cases = {
        {{"Lo-fi 10", "Lo-fi 2", "ambient"}, {"ambient", "Lo-fi 2", "Lo-fi 10"}},
        {{"jazz", "Jazz Fusion", "House"}, {"House", "jazz", "Jazz Fusion"}},
        {{"Track 100", "Track 20", "Track 3"}, {"Track 3", "Track 20", "Track 100"}},
        {{"Éclectique", "Electro", "Zen"}, {"Éclectique", "Electro", "Zen"}},
    };
    for (const auto& c : cases) {
        std::vector<catalog::Genre> genres;
        for (std::size_t i = 0; i < c.in.size(); ++i)
            genres.push_back(menuGenre("g" + std::to_string(i), c.in[i]));
        EXPECT_EQ(names(GenreMenuModel::sorted(genres)), c.out);
    }
}

TEST(GenreMenuModel, ThePlainOrderAgreesWithTheCollatorWhereverItGivesOne)
{
    // Returns whether the plain order gave an answer at all; if it did, the answer is also checked
    // against the collator.
    const auto agree = [](const std::string& a, const std::string& b) {
        const auto plain = GenreMenuModel::plainOrder(a, b);
        if (!plain)
            return false;
        const int collated = GenreMenuModel::collatedOrder(a, b);
        // The collator's result is cut down to its sign, so -7 becomes 0 - 1 = -1. The plain order
        // must therefore give exactly -1, 0 or 1.
        EXPECT_EQ(*plain, (collated > 0) - (collated < 0)) << '"' << a << "\" against \"" << b << '"';
        return true;
    };
    // The shipped names, and the cases at the plain order's edges.
    const std::vector<std::string> shipped = {"Lofi & Chillhop", "Ambient", "Jazz", "Electronic", "Winter Lounge"};
    // All 25 pairs are tried, both ways round and each name against itself, and the plain order
    // must decide every one.
    for (const auto& a : shipped) {
        for (const auto& b : shipped)
            EXPECT_TRUE(agree(a, b)) << a << " / " << b;
    }
    // The return value is ignored here: the plain order may decline these pairs, but an answer it
    // does give must match the collator.
    for (const auto& [a, b] : std::vector<std::pair<std::string, std::string>>{{"jazz", "Jazz Fusion"},
                                                                               {"Jazz", "jazz"},
                                                                               {"Deep House", "Deephouse"},
                                                                               {"a & b", "a b"},
                                                                               {"Lo-fi", "Lofi"},
                                                                               {"House", "House!"},
                                                                               {"", "a"},
                                                                               {"a ", "a"}})
        agree(a, b);
    // Digits, control characters and letters past ASCII are the collator's.
    for (const auto& [a, b] : std::vector<std::pair<std::string, std::string>>{{"Track 2", "Track 10"},
                                                                               {"a1", "a1b"},
                                                                               {"ab", "a\x01"
                                                                                      "b"},
                                                                               {"a", "a\x01"},
                                                                               {"Éclectique", "Electro"},
                                                                               {"a-b", "a b"}})
        EXPECT_FALSE(GenreMenuModel::plainOrder(a, b)) << a << " / " << b;

    // Random names over an alphabet that meets every branch.
    const std::string alphabet = "aAbBzZ  &-_.'09\x01\x7f";
    // The fixed seed gives the same pairs on every run, so a failure can be repeated.
    core::SeededRandom random(147);
    int decided = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string names[2];
        for (auto& name : names) {
            // A length of 0 is possible, so empty names are compared too.
            const auto length = random.uniformInteger(0, 6);
            for (std::int64_t i = 0; i < length; ++i)
                name += alphabet[static_cast<std::size_t>(random.uniformInteger(0, std::int64_t(alphabet.size()) - 1))];
        }
        // Half the pairs share a prefix, so the first difference falls late.
        if (round % 2)
            names[1] = names[0].substr(0, names[0].size() / 2) + names[1];
        decided += agree(names[0], names[1]) ? 1 : 0;
    }
    // Without this the loop could pass while checking nothing, since a declined pair compares
    // nothing. The bound is a tenth of the 20000 rounds.
    EXPECT_GT(decided, 2000) << "the random pairs reach the plain order";
}

TEST(GenreMenuModel, EqualNamesFallBackToIdentifierOrder)
{
    // The names differ only in case and count as equal, so the identifiers alone decide. They are
    // passed in as zeta, alpha, mid to show that the input order is not simply kept.
    const auto sorted =
        GenreMenuModel::sorted({menuGenre("zeta", "Chill"), menuGenre("alpha", "chill"), menuGenre("mid", "CHILL")});
    ASSERT_EQ(sorted.size(), 3u);
    EXPECT_EQ(sorted[0].id, menuGenreID("alpha"));
    EXPECT_EQ(sorted[1].id, menuGenreID("mid"));
    EXPECT_EQ(sorted[2].id, menuGenreID("zeta"));
}

TEST(GenreMenuModel, OrderDoesNotFollowTheProcessLocale)
{
    const std::vector<catalog::Genre> genres = {menuGenre("a", "b 10"), menuGenre("b", "B 9"), menuGenre("c", "a")};
    const auto before = names(GenreMenuModel::sorted(genres));
    // A null locale only asks for the current one.
    const char* old = std::setlocale(LC_ALL, nullptr);
    // Copied into a string because a later setlocale call may overwrite the text behind the
    // pointer.
    const std::string saved = old ? old : "C";
    std::setlocale(LC_ALL, "C");
    const auto underC = names(GenreMenuModel::sorted(genres));
    // The locale belongs to the whole process, so it is put back for the tests that run after this
    // one.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(before, underC);
    // Comparing the two runs would also pass if both were wrong, so the order itself is pinned: 9
    // before 10, whatever the case of the letter.
    EXPECT_EQ(underC, (std::vector<std::string>{"a", "B 9", "b 10"}));
}

TEST(GenreMenuModel, UnavailableTexts)
{
    struct Case {
        GenreAvailability availability;
        std::optional<std::string> text;
    };
    // The first number decides before anything else: with 3 playable the reason is ignored. A
    // second number of 0 comes next, so {0, 0, breakerOpen} gives "No streams yet" and not the
    // text about unreachable sources. Only {0, 5, ...} lets the reason choose the text.
    const std::vector<Case> cases = {
        {{3, 5, Ineligibility::banned}, std::nullopt},
        {{0, 0, Ineligibility::breakerOpen}, "No streams yet"},
        {{0, 0, std::nullopt}, "No streams yet"},
        {{0, 5, std::nullopt}, "No playable streams right now"},
        {{0, 5, Ineligibility::banned}, "Every stream is hidden"},
        {{0, 5, Ineligibility::backingOff}, "Streams unavailable - retrying soon"},
        {{0, 5, Ineligibility::sourceDisabled}, "Its sources are switched off"},
        {{0, 5, Ineligibility::breakerOpen}, "Sources unreachable - retrying soon"},
        {{0, 5, Ineligibility::engineNotReady}, "Waiting for the stream engine"},
        {{0, 5, Ineligibility::noYouTubeTokens}, "YouTube is resting - try again in a minute"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.availability.unavailableText(), c.text);
        // A genre is playable exactly when it has no unavailable text.
        EXPECT_EQ(c.availability.isPlayable(), !c.text.has_value());
    }
}

TEST(GenreMenuModel, RowsCarryAvailabilityCheckAndSeparator)
{
    const std::vector<catalog::Genre> genres = {menuGenre("lofi", "Lo-fi"), menuGenre("jazz", "Jazz"),
                                                menuGenre("ambient", "Ambient")};
    // Lo-fi is left out on purpose of the check: a genre without an entry counts as playable.
    // Ambient has a reason but also 2 playable streams, so its row stays enabled without a
    // subtitle.
    const std::map<catalog::GenreID, GenreAvailability> availability = {
        {menuGenreID("jazz"), {0, 4, Ineligibility::breakerOpen}},
        {menuGenreID("ambient"), {2, 4, Ineligibility::breakerOpen}},
    };
    // Jazz is both the current genre and unplayable, so its row must come out checked and disabled
    // at once.
    const auto rows = GenreMenuModel::items(genres, availability, menuGenreID("jazz"), false);
    const std::vector<GenreMenuItem> expected = {
        row(GenreMenuItem::Genre{menuGenreID("ambient")}, "Ambient", std::nullopt, true, false),
        row(GenreMenuItem::Genre{menuGenreID("jazz")}, "Jazz", "Sources unreachable - retrying soon", false, true),
        row(GenreMenuItem::Genre{menuGenreID("lofi")}, "Lo-fi", std::nullopt, true, false),
        row(GenreMenuItem::Separator{}, "", std::nullopt, true, false),
        row(GenreMenuItem::SurpriseMe{}, "Surprise Me", std::nullopt, true, false),
    };
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(rows[1].genre(), menuGenreID("jazz"));
    // A separator has no genre, so callers must expect an empty result from genre().
    EXPECT_EQ(rows[3].genre(), std::nullopt);
    EXPECT_TRUE(rows[4].isSurpriseMe());

    // No current genre: nothing checked.
    for (const auto& row : GenreMenuModel::items(genres, availability, std::nullopt, false))
        EXPECT_FALSE(row.isChecked);
}

TEST(GenreMenuModel, KeyEquivalentsForTheFirstNineAndSurprise)
{
    const auto rows = GenreMenuModel::items(twelve(), {}, std::nullopt, true);
    // Twelve genres, the separator and Surprise Me make 14 rows. The assertion stops the test
    // before the fixed indexes below could run past the end.
    ASSERT_EQ(rows.size(), 14u);
    // Sorted numerically: Genre 1 … Genre 12.
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(rows[i].title, "Genre " + std::to_string(i + 1));
        // Rows 0 to 8 get the keys "1" to "9"; the tenth genre gets none, as "0" belongs to
        // Surprise Me.
        if (i < 9)
            EXPECT_EQ(rows[i].keyEquivalent, std::to_string(i + 1));
        else
            EXPECT_EQ(rows[i].keyEquivalent, std::nullopt) << i;
    }
    EXPECT_EQ(rows[12].keyEquivalent, std::nullopt);
    EXPECT_EQ(rows[13].keyEquivalent, "0");

    // Turning the key equivalents off also removes the "0" of the last row.
    for (const auto& row : GenreMenuModel::items(twelve(), {}, std::nullopt, false))
        EXPECT_EQ(row.keyEquivalent, std::nullopt);
}

TEST(GenreMenuModel, SurpriseRowFollowsFlaggedPlayableGenres)
{
    struct Case {
        std::vector<catalog::Genre> genres;
        std::map<catalog::GenreID, GenreAvailability> availability;
        bool enabled;
    };
    // The row is enabled only if a single genre is both flagged and playable. In the fourth case A
    // is flagged but can't play, and B can play but isn't flagged, so the row is disabled. In the
    // fifth B is both, since it has no availability entry and so counts as playable.
    const std::vector<Case> cases = {
        {{menuGenre("a", "A", false), menuGenre("b", "B", false)}, {}, false},
        {{menuGenre("a", "A", false), menuGenre("b", "B", true)}, {}, true},
        {{menuGenre("a", "A", true)}, {{menuGenreID("a"), {0, 3, std::nullopt}}}, false},
        {{menuGenre("a", "A", true), menuGenre("b", "B", false)}, {{menuGenreID("a"), {0, 3, std::nullopt}}}, false},
        {{menuGenre("a", "A", true), menuGenre("b", "B", true)}, {{menuGenreID("a"), {0, 3, std::nullopt}}}, true},
        {{menuGenre("a", "A", false)}, {{menuGenreID("a"), {4, 4, std::nullopt}}}, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto rows = GenreMenuModel::items(cases[i].genres, cases[i].availability, std::nullopt, false);
        // Surprise Me is the last row whatever the genres are, which lets the test find it without
        // an index.
        const GenreMenuItem& surprise = rows.back();
        ASSERT_TRUE(surprise.isSurpriseMe());
        EXPECT_EQ(surprise.isEnabled, cases[i].enabled) << i;
        EXPECT_EQ(surprise.subtitle,
                  cases[i].enabled ? std::nullopt : std::optional<std::string>("Nothing can play right now"))
            << i;
    }
}

TEST(GenreMenuModel, NoGenresGiveOneDisabledSurpriseRow)
{
    // With no genres there is no separator either. The current genre is not in the list and adds
    // no row, while the disabled row keeps its "0" key.
    const auto rows = GenreMenuModel::items({}, {}, menuGenreID("jazz"), true);
    const std::vector<GenreMenuItem> expected = {
        row(GenreMenuItem::SurpriseMe{}, "Surprise Me", "Nothing can play right now", false, false, "0")};
    EXPECT_EQ(rows, expected);
}

TEST(GenreMenuModel, KindsCompareByCaseAndIdentifier)
{
    const GenreMenuItem::Kind a = GenreMenuItem::Genre{menuGenreID("a")};
    // Both sides are made into Kind, so the comparison covers which case is held as well as the
    // identifier inside it.
    EXPECT_EQ(a, GenreMenuItem::Kind(GenreMenuItem::Genre{menuGenreID("a")}));
    EXPECT_NE(a, GenreMenuItem::Kind(GenreMenuItem::Genre{menuGenreID("b")}));
    // Neither case carries data, so only the case itself can tell them apart.
    EXPECT_NE(GenreMenuItem::Kind(GenreMenuItem::SurpriseMe{}), GenreMenuItem::Kind(GenreMenuItem::Separator{}));
}
