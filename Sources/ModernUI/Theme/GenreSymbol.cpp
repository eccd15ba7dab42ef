/*
 * Turns a genre key into a symbol name by substring search over a fixed table. The first lookup
 * sorts a copy of the table and keeps it; each lookup then walks that copy from the front and
 * stops at the first hit, so the sort order alone decides which of several matching words wins.
 * The returned views point into string literals and need no owner.
 */
#include "ModernUI/Theme/GenreSymbol.hpp"

#include "Core/Graphemes.hpp"
#include "Core/UnicodeText.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace modernui::GenreSymbol {

namespace {

// In declaration order; curated() sorts a copy.
constexpr std::array<Entry, 39> declaredGenreSymbols{{
    {"deep-house", "moon.stars.fill"},
    {"house", "music.note.house.fill"},
    {"disco", "figure.dance"},
    {"techno", "circle.grid.3x3.fill"},
    {"trance", "rays"},
    {"drum-and-bass", "bolt.fill"},
    {"jungle", "bolt.fill"},
    {"garage", "bus.doubledecker.fill"},
    {"dubstep", "waveform"},
    {"synthwave", "sun.horizon.fill"},
    {"chill", "beach.umbrella.fill"},
    {"lo-fi", "cup.and.saucer.fill"},
    {"lofi", "cup.and.saucer.fill"},
    {"ambient", "cloud.fill"},
    {"drone", "infinity"},
    {"pop", "music.mic"},
    {"80s", "recordingtape"},
    {"rock", "guitars.fill"},
    {"indie", "headphones"},
    {"metal", "flame.fill"},
    {"hip-hop", "hifispeaker.fill"},
    {"soul", "heart.fill"},
    {"funk", "heart.fill"},
    {"jazz", "music.quarternote.3"},
    {"blues", "cloud.rain.fill"},
    {"reggae", "leaf.fill"},
    {"afro", "sun.max.fill"},
    {"latin", "figure.socialdance"},
    {"country", "truck.pickup.side.fill"},
    {"folk", "tree.fill"},
    {"classical", "pianokeys"},
    {"soundtrack", "film.fill"},
    {"talk", "bubble.left.and.bubble.right.fill"},
    {"hard-dance", "hammer.fill"},
    {"90s", "opticaldisc.fill"},
    {"r-and-b", "sparkles"},
    {"desi", "film.stack.fill"},
    {"christmas", "gift.fill"},
    {"radio", "antenna.radiowaves.left.and.right"},
}};

} // namespace

const std::vector<Entry>& curated()
{
    // A function-local static: built once, safely, by whichever thread asks first.
    static const std::vector<Entry> sorted = [] {
        struct Counted {
            std::size_t characters;
            Entry entry;
        };
        std::vector<Counted> counted;
        counted.reserve(declaredGenreSymbols.size());
        // Lengths are counted once here, so the comparator below compares plain numbers instead of
        // counting both keys again at each step.
        for (const Entry& entry : declaredGenreSymbols)
            counted.push_back({core::Graphemes::count(entry.key), entry});
        // Stability settles ties: "rock" and "folk" both have four characters, so "folk-rock" gets
        // guitars.fill because rock is declared first. An unstable sort could swap them.
        std::stable_sort(counted.begin(), counted.end(),
                         [](const Counted& a, const Counted& b) { return a.characters > b.characters; });
        std::vector<Entry> result;
        result.reserve(counted.size());
        for (const Counted& item : counted)
            result.push_back(item.entry);
        return result;
    }();
    return sorted;
}

std::string_view name(std::string_view key)
{
    // The table keys are lower case and find() is case-sensitive, so "Techno" would miss without
    // this. A match may sit inside a longer word: "popular" finds "pop".
    const std::string lowered = core::UnicodeText::lower(key);
    for (const Entry& entry : curated()) {
        if (lowered.find(entry.key) != std::string::npos)
            return entry.symbol;
    }
    // An empty key also ends here, since no table key is empty.
    return fallback;
}

} // namespace modernui::GenreSymbol
