/*
 * Turns a small key into a full set of gradient, blob, ink, glow, accent and spark colours by
 * fixed hue arithmetic. make() with a Key picks the route: the window builders, vivid() around one
 * hue, or branded() around a source colour. A genre key first becomes a hue through hue(), by
 * keyword or by hash. Hues are measured in turns, so 0.5 is the opposite side of the colour
 * circle. Only the sorted keyword table is kept between calls.
 */
#include "ModernUI/Theme/ArtworkPalette.hpp"

#include "Core/UnicodeText.hpp"
#include "ModernUI/Theme/ModernPalette.hpp"
#include "ModernUI/Theme/TintColors.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace modernui {

namespace {

// Wraps a hue into one turn, negative values included: 1.35 gives 0.35 and -0.05 gives 0.95.
double fractionalTurn(double x)
{
    return x - std::floor(x);
}

RGB towardsWhite(const RGB& colour, double t)
{
    return colour.mixed(RGB::white, t);
}

RGB hsbColour(double hue, double saturation, double brightness)
{
    return RGB::fromHSB(hue, saturation, brightness);
}

// In the order listed; curatedHues() sorts a copy.
constexpr std::array<ArtworkPalette::CuratedHue, 42> listedCuratedHues{{
    {"drum-and-bass", 0.015},
    {"deep-house", 0.72},
    {"soundtrack", 0.65},
    {"hard-dance", 0.98},
    {"synthwave", 0.86},
    {"downtempo", 0.5},
    {"classical", 0.12},
    {"christmas", 0.0},
    {"ambient", 0.53},
    {"dubstep", 0.36},
    {"hip-hop", 0.04},
    {"minimal", 0.63},
    {"electro", 0.56},
    {"country", 0.06},
    {"r-and-b", 0.79},
    {"techno", 0.6},
    {"trance", 0.76},
    {"garage", 0.32},
    {"reggae", 0.3},
    {"breaks", 0.15},
    {"lo-fi", 0.07},
    {"chill", 0.47},
    {"house", 0.88},
    {"disco", 0.83},
    {"radio", 0.55},
    {"drone", 0.67},
    {"metal", 0.95},
    {"indie", 0.4},
    {"blues", 0.61},
    {"latin", 0.03},
    {"lofi", 0.07},
    {"jazz", 0.1},
    {"soul", 0.08},
    {"funk", 0.13},
    {"rock", 0.99},
    {"afro", 0.14},
    {"folk", 0.11},
    {"talk", 0.56},
    {"desi", 0.09},
    {"pop", 0.93},
    {"80s", 0.9},
    {"90s", 0.45},
}};

// Counts the bytes that start a UTF-8 character by skipping continuation bytes, whose top two bits
// are 10.
std::size_t keywordCodePoints(std::string_view text)
{
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }));
}

std::uint64_t fnv1a64(std::string_view bytes)
{
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (char byte : bytes) {
        // Without the unsigned cast, bytes above 127 would be sign-extended where char is signed,
        // and the same genre would get another colour there.
        h ^= static_cast<unsigned char>(byte);
        h *= 0x100000001b3ULL;
    }
    return h;
}

// Expects a hue already wrapped to one turn; both ends belong to the band.
bool inAvoidedBand(double hue)
{
    return hue >= 0.17 && hue <= 0.32;
}

// Overlaps the avoided band from 0.17 to 0.2, so a hue can be both warm and avoided.
bool isWarm(double hue)
{
    return hue >= 0.1 && hue <= 0.2;
}

ArtworkPalette lightWindowPalette(ModernTint tint)
{
    const RGB l = accent(tint, false);
    const RGB ink = deep(tint, false).adjusted(0, 1, 0.85);
    if (tint == ModernTint::white) {
        return ArtworkPalette({RGB::fromHex(0xFBFBFD), RGB::fromHex(0xE4E4EA)},
                              {RGB::white, RGB::fromHex(0xEEEEF3), RGB::fromHex(0xD6D6DE)}, ink, RGB::white, l,
                              std::vector<RGB>{l, ink, RGB::fromHex(0x6E6E78), RGB::fromHex(0x9A9AA4)}, true);
    }
    // The last two sparks sit 0.08 of a turn, about 29 degrees, to either side of the tint's own
    // hue.
    const RGB::HSB own = l.hsb();
    return ArtworkPalette({towardsWhite(l, 0.9), towardsWhite(l, 0.76)},
                          {RGB::white, towardsWhite(l, 0.62), towardsWhite(l, 0.45)}, ink, RGB::white, l,
                          std::vector<RGB>{l, ink, hsbColour(own.hue + 0.08, own.saturation, own.brightness),
                                           hsbColour(own.hue - 0.08, own.saturation, own.brightness)},
                          true);
}

ArtworkPalette darkWindowPalette(ModernTint tint)
{
    if (tint == ModernTint::black) {
        const RGB grey = RGB::fromHex(0xC8C8D0);
        return ArtworkPalette({RGB::fromHex(0x030304), RGB::fromHex(0x111114)},
                              {RGB::fromHex(0x2A2A30), RGB::fromHex(0x1C1C21), RGB::fromHex(0x3A3A42)},
                              RGB::fromHex(0xF5F5F7), RGB::white, grey,
                              std::vector<RGB>{RGB::white, grey, RGB::fromHex(0x9A9AA4), RGB::fromHex(0xE4E4EA)},
                              false);
    }
    const RGB d = accent(tint, true);
    const RGB::HSB own = d.hsb();
    const double s1 = std::min(own.saturation, 1.0);
    const bool neutral = isNeutral(tint);
    // Neutral tints get a fixed trace of saturation instead of a share of their own. For other
    // tints a saturation of 0.8 with k = 0.55 gives 0.44.
    const auto scaled = [&](double k) { return neutral ? 0.04 : s1 * k; };
    return ArtworkPalette({hsbColour(own.hue, scaled(0.55), 0.1), hsbColour(own.hue, scaled(0.6), 0.2)},
                          {hsbColour(own.hue, scaled(0.3), 0.55),
                           hsbColour(own.hue, own.saturation, own.brightness * 0.62),
                           deep(tint, true).adjusted(0, 1, 0.7)},
                          towardsWhite(d, 0.5), d, towardsWhite(d, 0.2),
                          std::vector<RGB>{d, towardsWhite(d, 0.45),
                                           hsbColour(own.hue + 0.08, own.saturation, own.brightness), RGB::white},
                          false);
}

} // namespace

// The parameters hide the members of the same name, and the blobs parameter has been moved from by
// the time accent and sparks are set. Both therefore read this->blobs, which relies on blobs being
// declared before them in the struct.
ArtworkPalette::ArtworkPalette(std::pair<RGB, RGB> base, std::vector<RGB> blobs, RGB ink, RGB glow,
                               std::optional<RGB> accent, std::optional<std::vector<RGB>> sparks, bool isLight)
    : base(base)
    , blobs(std::move(blobs))
    , ink(ink)
    , glow(glow)
    , accent(accent ? *accent : (this->blobs.empty() ? RGB::white : this->blobs.front()))
    , sparks(sparks ? std::move(*sparks) : this->blobs)
    , isLight(isLight)
{
}

const std::vector<ArtworkPalette::CuratedHue>& ArtworkPalette::curatedHues()
{
    static const std::vector<CuratedHue> sorted = [] {
        std::vector<CuratedHue> result(listedCuratedHues.begin(), listedCuratedHues.end());
        // Longer keywords must come first because hue() stops at the first match: "deep-house" has
        // to be tried before "house", or it would get 0.88 instead of 0.72. The stable sort keeps
        // the listed order among equal lengths.
        std::stable_sort(result.begin(), result.end(), [](const CuratedHue& a, const CuratedHue& b) {
            return keywordCodePoints(a.keyword) > keywordCodePoints(b.keyword);
        });
        return result;
    }();
    return sorted;
}

double ArtworkPalette::hue(std::string_view genreKey)
{
    const std::string key = core::UnicodeText::lower(genreKey);
    for (const CuratedHue& entry : curatedHues()) {
        // A keyword matches anywhere in the key, so "synthpop" takes the hue of "pop", 0.93.
        if (key.find(entry.keyword) != std::string::npos)
            return entry.hue;
    }
    // Unlisted genres are spread over 3600 hue steps, from 0 up to just below 1.
    return static_cast<double>(fnv1a64(key) % 3600) / 3600;
}

ArtworkPalette ArtworkPalette::window(ModernTint tint, bool dark)
{
    return dark ? darkWindowPalette(tint) : lightWindowPalette(tint);
}

ArtworkPalette ArtworkPalette::vivid(double hue, double saturation, bool dark, std::optional<RGB> second)
{
    const double h = fractionalTurn(hue);
    const double s = saturation;
    // A shift that would enter the avoided band from outside is turned the other way: hue 0.12
    // shifted by 0.08 would be 0.2, so it becomes 0.04. A starting hue inside the band is shifted
    // as asked.
    const auto shifted = [h](double d) {
        const double x = fractionalTurn(h + d);
        if (inAvoidedBand(x) && !inAvoidedBand(h))
            return fractionalTurn(h - d);
        return x;
    };
    const double h1 = shifted(0.08);
    // Each gradient stop checks its own hue, and a warm one has brightness 0.82 in both
    // appearances. With hue 0.05 in light mode the first stop gets 0.36, while the second, at
    // 0.13, gets 0.82.
    const double b0 = isWarm(h) ? 0.82 : (dark ? 0.28 : 0.36);
    const double b1 = isWarm(h1) ? 0.82 : (dark ? 0.56 : 0.66);
    std::vector<RGB> sparks;
    // Weakly saturated palettes, such as those of neutral tints, have one white spark in place of
    // four coloured ones.
    if (s < 0.5) {
        sparks = {RGB::white};
    } else {
        sparks = {hsbColour(h, s * 0.55, 1), hsbColour(shifted(0.12), s * 0.6, 1),
                  hsbColour(shifted(-0.15), s * 0.5, 1), hsbColour(shifted(0.45), s * 0.45, 1)};
    }
    return ArtworkPalette(
        {hsbColour(h, s * 0.9, b0), hsbColour(h1, s * 0.78, b1)},
        {hsbColour(shifted(-0.05), s * 0.42, 1), second ? *second : hsbColour(shifted(-0.12), s * 0.8, 0.95),
         hsbColour(shifted(0.15), s * 0.85, 0.92)},
        RGB::fromHex(0xFCFCFF), RGB::white, hsbColour(shifted(0.06), s * 0.35, 1), std::move(sparks), false);
}

// Works with fixed offsets from the brand hue and, unlike vivid(), does not steer them out of any
// band. The second stop keeps the brand's brightness in proportion: 0.8 becomes 0.72 in light mode
// and 0.624 in dark.
ArtworkPalette ArtworkPalette::branded(const RGB& colour, bool dark)
{
    const RGB::HSB own = colour.hsb();
    const double h = own.hue;
    const double s = own.saturation;
    return ArtworkPalette(
        {hsbColour(h - 0.015, s, dark ? 0.26 : 0.34), hsbColour(h, s, own.brightness * (dark ? 0.78 : 0.9))},
        {hsbColour(h + 0.02, s * 0.4, 1), hsbColour(h - 0.04, s * 0.9, 1), hsbColour(h + 0.05, s * 0.8, 0.95)},
        RGB::fromHex(0xFCFCFF), RGB::white, hsbColour(h + 0.03, s * 0.35, 1),
        std::vector<RGB>{hsbColour(h, s * 0.6, 1), hsbColour(h + 0.06, s * 0.5, 1), hsbColour(h - 0.06, s * 0.55, 1),
                         RGB::white},
        false);
}

ArtworkPalette ArtworkPalette::make(const std::optional<std::string>& genreKey, ModernTint tint, bool dark)
{
    // A genre decides the hue alone; the tint counts only without one.
    if (genreKey)
        return vivid(hue(*genreKey), 1, dark);
    if ((tint == ModernTint::white && !dark) || (tint == ModernTint::black && dark))
        return window(tint, dark);
    // The qualifier is needed because the member hue(), which takes a genre key, hides the free
    // function for tints.
    const double start = modernui::hue(tint);
    if (isNeutral(tint))
        return vivid(start, 0.06, dark);
    // The tint's own accent, adjusted, replaces the second blob.
    return vivid(start, 1, dark, modernui::accent(tint, dark).adjusted(0, 0.95, 1.1));
}

ArtworkPalette ArtworkPalette::make(const Key& key, double cycle)
{
    switch (key.colors) {
    case ArtworkColors::genre:
        return make(key.genreKey, key.tint, key.dark);
    case ArtworkColors::window:
        return window(key.tint, key.dark);
    case ArtworkColors::cycle: {
        // Infinity or NaN would turn every hue into NaN, so such a phase counts as 0.
        const double phase = std::isfinite(cycle) ? fractionalTurn(cycle) : 0;
        // Neutral tints start the cycle at 0.6. With a cycle of 2.75 the phase is 0.75 and the sum
        // 1.35, which vivid() wraps to 0.35.
        const double start = isNeutral(key.tint) ? 0.6 : modernui::hue(key.tint);
        return vivid(start + phase, 1, key.dark);
    }
    case ArtworkColors::source:
        if (key.source)
            return branded(color(*key.source), key.dark);
        // Without a source tag the colours come from the tint, as for a missing genre.
        return make(std::nullopt, key.tint, key.dark);
    }
    // Reached when the value matches none of the cases; it is treated like the genre mode.
    return make(key.genreKey, key.tint, key.dark);
}

} // namespace modernui
