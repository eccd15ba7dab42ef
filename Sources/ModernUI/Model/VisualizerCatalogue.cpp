// The visualiser catalogue's tables: every case with its menu data, the sections, the rotation
// order, the effects and the genre table.
#include "ModernUI/Model/ModernPlayerState.hpp"

#include "Core/UnicodeText.hpp"

#include <algorithm>

namespace modernui {

namespace {

using VisualizerCase = ModernPlayerState::Visualizer;
using SectionCase = ModernPlayerState::VisualizerSection;

// One row of the catalogue. The views point at string literals, so what the lookup functions
// return stays valid for the whole run.
struct VisualizerEntry {
    std::string_view rawValue;
    std::string_view title;
    std::string_view symbol;
    // Empty for rotate and off, which are choices in the same enumeration but belong to no
    // section.
    std::optional<SectionCase> section;
    bool calm;
};

// Rows are found by the case's numeric value, so their order must be the declaration order of
// Visualizer. A row in the wrong place would shift the names, symbols and flags of the cases after
// it, and stored raw values would then parse to other cases, because parsing goes through
// toString. The 40 rows are 38 scenes followed by rotate and off.
constexpr std::array<VisualizerEntry, 40> visualizerEntries{{
    {"spectrum", "Spectrum", "chart.bar.fill", SectionCase::meters, false},
    {"oscilloscope", "Oscilloscope", "waveform.path", SectionCase::meters, true},
    {"leds", "Retro LEDs", "square.grid.3x3.fill", SectionCase::meters, false},
    {"vu-meters", "VU Meters", "gauge.with.needle.fill", SectionCase::meters, false},
    {"heartbeat", "Heartbeat", "waveform.path.ecg", SectionCase::meters, false},
    {"turntable", "Turntable", "opticaldisc.fill", SectionCase::meters, true},
    {"speaker", "Speaker", "hifispeaker.fill", SectionCase::meters, false},
    {"halo", "Halo", "sun.max.fill", SectionCase::shapes, false},
    {"waterfall", "Waterfall", "water.waves", SectionCase::shapes, false},
    {"tunnel", "Tunnel", "circle.circle", SectionCase::shapes, false},
    {"spiral", "Spiral", "tornado", SectionCase::shapes, false},
    {"loops", "Loops", "infinity", SectionCase::shapes, true},
    {"pendulums", "Pendulums", "metronome.fill", SectionCase::shapes, true},
    {"cells", "Cells", "circle.hexagongrid.fill", SectionCase::shapes, false},
    {"whirlpool", "Whirlpool", "hurricane", SectionCase::liquid, false},
    {"marble", "Marble", "swirl.circle.righthalf.filled", SectionCase::liquid, true},
    {"ripples", "Ripples", "circle.dotted.circle", SectionCase::liquid, true},
    {"bloom", "Bloom", "camera.macro", SectionCase::liquid, false},
    {"chasers", "Chasers", "scribble.variable", SectionCase::liquid, false},
    {"solar", "Solar", "rays", SectionCase::liquid, false},
    {"wings", "Wings", "bird.fill", SectionCase::liquid, false},
    {"nuclide", "Nuclide", "atom", SectionCase::liquid, false},
    {"shade-bobs", "Shade Bobs", "circles.hexagonpath.fill", SectionCase::liquid, false},
    {"starfield", "Starfield", "sparkles", SectionCase::places, true},
    {"synthwave", "Synthwave", "sun.horizon.fill", SectionCase::places, false},
    {"skyline", "Skyline", "building.2.fill", SectionCase::places, false},
    {"fireworks", "Fireworks", "fireworks", SectionCase::places, false},
    {"aurora", "Aurora", "moon.stars.fill", SectionCase::places, true},
    {"rain", "Rain", "cloud.rain.fill", SectionCase::places, true},
    {"shoal", "Shoal", "fish.fill", SectionCase::places, true},
    {"campfire", "Campfire", "flame.fill", SectionCase::places, true},
    {"lava", "Lava", "drop.fill", SectionCase::places, true},
    {"pixel-dj", "Pixel DJ", "figure.dance", SectionCase::characters, false},
    {"quill", "Dancing Quill", "face.smiling.inverse", SectionCase::characters, false},
    {"breakfast-band", "Breakfast Band", "cup.and.saucer.fill", SectionCase::characters, false},
    {"drumming-cat", "Drumming Cat", "cat.fill", SectionCase::characters, false},
    {"rally", "Rally", "gamecontroller.fill", SectionCase::characters, false},
    {"demoscene", "Demoscene", "sparkles.tv", SectionCase::characters, false},
    {"rotate", "Rotate", "arrow.triangle.2.circlepath", std::nullopt, false},
    {"off", "Off", "eye.slash", std::nullopt, false},
}};

// Takes the row at the case's position. A value beyond the table gets row 0, spectrum, so callers
// always receive a usable entry and need no check of their own.
const VisualizerEntry& catalogueEntry(VisualizerCase visualizer)
{
    const auto index = static_cast<std::size_t>(visualizer);
    return visualizerEntries[index < visualizerEntries.size() ? index : 0];
}

// The order in which nextScene() walks, with the sections interleaved instead of grouped as in the
// menu. Each of the 38 scenes appears once, and that must stay so: nextScene() searches for the
// first occurrence, so in an order A, B, C, B, D the walk would go from the second B back to C and
// never reach D. A scene left out would not be reached by the walk at all.
constexpr std::array<VisualizerCase, 38> rotationOrder{
    VisualizerCase::spectrum,      VisualizerCase::whirlpool,   VisualizerCase::starfield,   VisualizerCase::pixelDJ,
    VisualizerCase::loops,         VisualizerCase::synthwave,   VisualizerCase::chasers,     VisualizerCase::vuMeters,
    VisualizerCase::halo,          VisualizerCase::quill,       VisualizerCase::marble,      VisualizerCase::rain,
    VisualizerCase::tunnel,        VisualizerCase::speaker,     VisualizerCase::solar,       VisualizerCase::skyline,
    VisualizerCase::rally,         VisualizerCase::spiral,      VisualizerCase::bloom,       VisualizerCase::aurora,
    VisualizerCase::leds,          VisualizerCase::fireworks,   VisualizerCase::drummingCat, VisualizerCase::pendulums,
    VisualizerCase::ripples,       VisualizerCase::waterfall,   VisualizerCase::campfire,    VisualizerCase::wings,
    VisualizerCase::breakfastBand, VisualizerCase::turntable,   VisualizerCase::heartbeat,   VisualizerCase::shoal,
    VisualizerCase::cells,         VisualizerCase::nuclide,     VisualizerCase::lava,        VisualizerCase::demoscene,
    VisualizerCase::shadeBobs,     VisualizerCase::oscilloscope};

// This list and the four after it repeat the section column of visualizerEntries, in the same
// order. Nothing ties the two together at compile time: section() reads the table and
// scenes(section) reads these lists, so moving a scene means changing both. The sizes 7, 7, 9, 9
// and 6 add up to the 38 scenes. If a size is raised without adding a scene, the spare element
// becomes the case with value 0.
constexpr std::array<VisualizerCase, 7> meterScenes{
    VisualizerCase::spectrum,  VisualizerCase::oscilloscope, VisualizerCase::leds,   VisualizerCase::vuMeters,
    VisualizerCase::heartbeat, VisualizerCase::turntable,    VisualizerCase::speaker};
constexpr std::array<VisualizerCase, 7> shapeScenes{
    VisualizerCase::halo,  VisualizerCase::waterfall, VisualizerCase::tunnel, VisualizerCase::spiral,
    VisualizerCase::loops, VisualizerCase::pendulums, VisualizerCase::cells};
constexpr std::array<VisualizerCase, 9> liquidScenes{
    VisualizerCase::whirlpool, VisualizerCase::marble,  VisualizerCase::ripples,
    VisualizerCase::bloom,     VisualizerCase::chasers, VisualizerCase::solar,
    VisualizerCase::wings,     VisualizerCase::nuclide, VisualizerCase::shadeBobs};
constexpr std::array<VisualizerCase, 9> placeScenes{
    VisualizerCase::starfield, VisualizerCase::synthwave, VisualizerCase::skyline,
    VisualizerCase::fireworks, VisualizerCase::aurora,    VisualizerCase::rain,
    VisualizerCase::shoal,     VisualizerCase::campfire,  VisualizerCase::lava};
constexpr std::array<VisualizerCase, 6> characterScenes{VisualizerCase::pixelDJ,       VisualizerCase::quill,
                                                        VisualizerCase::breakfastBand, VisualizerCase::drummingCat,
                                                        VisualizerCase::rally,         VisualizerCase::demoscene};

// In declaration order; genreScenes() sorts a copy.
const std::vector<ModernPlayerState::GenreScenes>& declaredGenreScenes()
{
    // Built on the first call and kept for the rest of the run. Keywords must be lower case,
    // because suited() lower-cases the genre and then compares exactly. Matching is literal,
    // hyphens included, which is why "lo-fi" and "lofi" each have a row with the same scenes. The
    // order of rows matters only between keywords of equal length, where the earlier row is tried
    // first. The order of scenes within a row is passed on to the caller unchanged.
    static const std::vector<ModernPlayerState::GenreScenes> declared{
        {"lo-fi",
         {VisualizerCase::campfire, VisualizerCase::rain, VisualizerCase::drummingCat, VisualizerCase::turntable,
          VisualizerCase::skyline}},
        {"lofi",
         {VisualizerCase::campfire, VisualizerCase::rain, VisualizerCase::drummingCat, VisualizerCase::turntable,
          VisualizerCase::skyline}},
        {"ambient",
         {VisualizerCase::aurora, VisualizerCase::rain, VisualizerCase::shoal, VisualizerCase::lava,
          VisualizerCase::marble, VisualizerCase::starfield, VisualizerCase::loops, VisualizerCase::pendulums}},
        {"drone",
         {VisualizerCase::loops, VisualizerCase::marble, VisualizerCase::waterfall, VisualizerCase::aurora,
          VisualizerCase::ripples, VisualizerCase::lava, VisualizerCase::starfield, VisualizerCase::pendulums}},
        {"chill",
         {VisualizerCase::rain, VisualizerCase::shoal, VisualizerCase::aurora, VisualizerCase::lava,
          VisualizerCase::ripples, VisualizerCase::campfire, VisualizerCase::turntable}},
        {"downtempo",
         {VisualizerCase::lava, VisualizerCase::rain, VisualizerCase::shoal, VisualizerCase::turntable,
          VisualizerCase::marble, VisualizerCase::aurora, VisualizerCase::skyline}},
        {"deep-house",
         {VisualizerCase::skyline, VisualizerCase::turntable, VisualizerCase::lava, VisualizerCase::halo,
          VisualizerCase::bloom, VisualizerCase::synthwave, VisualizerCase::pixelDJ}},
        {"house",
         {VisualizerCase::pixelDJ, VisualizerCase::quill, VisualizerCase::breakfastBand, VisualizerCase::speaker,
          VisualizerCase::vuMeters, VisualizerCase::fireworks}},
        {"disco",
         {VisualizerCase::pixelDJ, VisualizerCase::quill, VisualizerCase::breakfastBand, VisualizerCase::shadeBobs,
          VisualizerCase::fireworks, VisualizerCase::halo, VisualizerCase::chasers}},
        {"techno",
         {VisualizerCase::tunnel, VisualizerCase::cells, VisualizerCase::spiral, VisualizerCase::nuclide,
          VisualizerCase::whirlpool, VisualizerCase::waterfall, VisualizerCase::heartbeat, VisualizerCase::leds,
          VisualizerCase::oscilloscope}},
        {"minimal",
         {VisualizerCase::cells, VisualizerCase::oscilloscope, VisualizerCase::ripples, VisualizerCase::loops,
          VisualizerCase::heartbeat}},
        {"trance",
         {VisualizerCase::spiral, VisualizerCase::whirlpool, VisualizerCase::tunnel, VisualizerCase::solar,
          VisualizerCase::bloom, VisualizerCase::starfield, VisualizerCase::halo, VisualizerCase::aurora}},
        {"drum-and-bass",
         {VisualizerCase::rally, VisualizerCase::spiral, VisualizerCase::solar, VisualizerCase::speaker,
          VisualizerCase::chasers, VisualizerCase::tunnel, VisualizerCase::fireworks, VisualizerCase::starfield}},
        {"garage",
         {VisualizerCase::skyline, VisualizerCase::speaker, VisualizerCase::pixelDJ, VisualizerCase::waterfall,
          VisualizerCase::turntable}},
        {"dubstep",
         {VisualizerCase::speaker, VisualizerCase::wings, VisualizerCase::waterfall, VisualizerCase::nuclide,
          VisualizerCase::tunnel, VisualizerCase::heartbeat, VisualizerCase::cells}},
        {"synthwave",
         {VisualizerCase::synthwave, VisualizerCase::skyline, VisualizerCase::demoscene, VisualizerCase::shadeBobs,
          VisualizerCase::rally}},
        {"80s",
         {VisualizerCase::synthwave, VisualizerCase::demoscene, VisualizerCase::shadeBobs, VisualizerCase::rally,
          VisualizerCase::leds, VisualizerCase::skyline}},
        {"electro",
         {VisualizerCase::demoscene, VisualizerCase::synthwave, VisualizerCase::chasers, VisualizerCase::rally,
          VisualizerCase::wings, VisualizerCase::cells}},
        {"pop",
         {VisualizerCase::quill, VisualizerCase::breakfastBand, VisualizerCase::fireworks, VisualizerCase::pixelDJ,
          VisualizerCase::halo}},
        {"rock",
         {VisualizerCase::speaker, VisualizerCase::vuMeters, VisualizerCase::breakfastBand, VisualizerCase::fireworks,
          VisualizerCase::leds}},
        {"indie",
         {VisualizerCase::turntable, VisualizerCase::breakfastBand, VisualizerCase::vuMeters, VisualizerCase::skyline,
          VisualizerCase::rain}},
        {"metal",
         {VisualizerCase::speaker, VisualizerCase::campfire, VisualizerCase::fireworks, VisualizerCase::vuMeters,
          VisualizerCase::leds}},
        {"hip-hop",
         {VisualizerCase::turntable, VisualizerCase::speaker, VisualizerCase::skyline, VisualizerCase::pixelDJ,
          VisualizerCase::vuMeters}},
        {"soul",
         {VisualizerCase::turntable, VisualizerCase::vuMeters, VisualizerCase::breakfastBand, VisualizerCase::skyline}},
        {"funk",
         {VisualizerCase::breakfastBand, VisualizerCase::turntable, VisualizerCase::speaker, VisualizerCase::pixelDJ}},
        {"jazz",
         {VisualizerCase::turntable, VisualizerCase::vuMeters, VisualizerCase::drummingCat, VisualizerCase::skyline}},
        {"blues",
         {VisualizerCase::turntable, VisualizerCase::vuMeters, VisualizerCase::campfire, VisualizerCase::rain,
          VisualizerCase::oscilloscope}},
        {"reggae",
         {VisualizerCase::speaker, VisualizerCase::turntable, VisualizerCase::lava, VisualizerCase::campfire,
          VisualizerCase::vuMeters}},
        {"afro",
         {VisualizerCase::breakfastBand, VisualizerCase::drummingCat, VisualizerCase::speaker,
          VisualizerCase::fireworks, VisualizerCase::pixelDJ}},
        {"latin",
         {VisualizerCase::drummingCat, VisualizerCase::breakfastBand, VisualizerCase::fireworks, VisualizerCase::quill,
          VisualizerCase::speaker}},
        {"country",
         {VisualizerCase::campfire, VisualizerCase::turntable, VisualizerCase::starfield, VisualizerCase::breakfastBand,
          VisualizerCase::vuMeters}},
        {"folk",
         {VisualizerCase::campfire, VisualizerCase::rain, VisualizerCase::aurora, VisualizerCase::turntable,
          VisualizerCase::starfield}},
        {"classical",
         {VisualizerCase::pendulums, VisualizerCase::aurora, VisualizerCase::shoal, VisualizerCase::vuMeters,
          VisualizerCase::loops, VisualizerCase::ripples, VisualizerCase::starfield}},
        {"soundtrack",
         {VisualizerCase::starfield, VisualizerCase::aurora, VisualizerCase::shoal, VisualizerCase::skyline,
          VisualizerCase::halo, VisualizerCase::marble, VisualizerCase::pendulums}},
        {"talk",
         {VisualizerCase::vuMeters, VisualizerCase::oscilloscope, VisualizerCase::waterfall, VisualizerCase::loops,
          VisualizerCase::heartbeat}},
        {"hard-dance",
         {VisualizerCase::tunnel, VisualizerCase::speaker, VisualizerCase::chasers, VisualizerCase::leds,
          VisualizerCase::heartbeat, VisualizerCase::nuclide, VisualizerCase::fireworks}},
        {"90s",
         {VisualizerCase::demoscene, VisualizerCase::rally, VisualizerCase::pixelDJ, VisualizerCase::leds,
          VisualizerCase::fireworks, VisualizerCase::breakfastBand}},
        {"r-and-b",
         {VisualizerCase::turntable, VisualizerCase::skyline, VisualizerCase::lava, VisualizerCase::halo,
          VisualizerCase::vuMeters, VisualizerCase::bloom}},
        {"desi",
         {VisualizerCase::fireworks, VisualizerCase::breakfastBand, VisualizerCase::drummingCat, VisualizerCase::bloom,
          VisualizerCase::halo, VisualizerCase::speaker}},
        {"christmas",
         {VisualizerCase::campfire, VisualizerCase::starfield, VisualizerCase::quill, VisualizerCase::breakfastBand,
          VisualizerCase::halo, VisualizerCase::fireworks}},
    };
    return declared;
}

// Counts the bytes that do not have the form 10xxxxxx, which in UTF-8 marks the continuation of a
// character. An accented letter stored as the two bytes C3 A9 therefore counts once. For plain
// ASCII the result equals the number of bytes.
std::size_t codePointCount(std::string_view text)
{
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }));
}

} // namespace

const std::vector<ModernPlayerState::Visualizer>& ModernPlayerState::scenes()
{
    // The list is filled on the first call and then shared, so the returned reference stays valid
    // and later calls do no work. Filtering allCases keeps declaration order, unlike rotation(),
    // which has an order of its own.
    static const std::vector<Visualizer> list = [] {
        std::vector<Visualizer> result;
        for (Visualizer visualizer : allCases<Visualizer>) {
            if (isScene(visualizer))
                result.push_back(visualizer);
        }
        return result;
    }();
    return list;
}

// The span views a constant array with static storage, so callers may keep it.
std::span<const ModernPlayerState::Visualizer> ModernPlayerState::rotation()
{
    return rotationOrder;
}

const std::vector<ModernPlayerState::GenreScenes>& ModernPlayerState::genreScenes()
{
    // Sorts a copy once, leaving the declared list as it was. Longest keywords come first so that
    // suited() can stop at its first hit: "deep-house" has 10 characters and is tried before
    // "house" with 5, which it also contains. In plain declaration order that would hold only as
    // long as nobody added a longer keyword below a shorter one.
    static const std::vector<GenreScenes> sorted = [] {
        std::vector<GenreScenes> result = declaredGenreScenes();
        // The sort must be stable so that keywords of equal length keep their declared order.
        // "house" and "disco" both have 5 characters, so a genre containing both gets the scenes
        // of "house".
        std::stable_sort(result.begin(), result.end(), [](const GenreScenes& a, const GenreScenes& b) {
            // The comparison must stay strict; with >= two equal lengths would each come before
            // the other, which the sort does not allow.
            return codePointCount(a.keyword) > codePointCount(b.keyword);
        });
        return result;
    }();
    return sorted;
}

// Returns a copy of the scenes of the longest keyword found inside the genre. An empty result
// means that there is no genre, that its text is empty, or that no keyword occurs in it; the
// caller cannot tell these apart.
std::vector<ModernPlayerState::Visualizer> ModernPlayerState::suited(const std::optional<std::string>& genre)
{
    if (!genre)
        return {};
    const std::string key = core::UnicodeText::lower(*genre);
    // Only saves the search, since no keyword is empty and so none could be found in an empty
    // text.
    if (key.empty())
        return {};
    for (const GenreScenes& entry : genreScenes()) {
        // A keyword may sit anywhere in the text, also within a word: "Electronic" is lower-cased
        // to "electronic", contains "electro", and gets the list that starts with demoscene. For
        // "indie-pop" the row "indie" is met before the shorter "pop" and wins.
        if (key.find(entry.keyword) != std::string::npos)
            return entry.scenes;
    }
    return {};
}

// The raw value is the text that visualizerFromString() accepts, so changing one in the table
// makes previously written values unreadable. It can differ from the case name: pixelDJ is
// "pixel-dj".
std::string_view toString(ModernPlayerState::Visualizer visualizer)
{
    return catalogueEntry(visualizer).rawValue;
}

// Compares exactly with each case's raw value, so the title "Spectrum" does not parse while
// "spectrum" does. Unknown text gives no value here; unlike an unknown case in toString(), it is
// not replaced by spectrum.
std::optional<ModernPlayerState::Visualizer> visualizerFromString(std::string_view text)
{
    return detail::caseFromRawValue<ModernPlayerState::Visualizer>(text);
}

// Titles are written out in the table because they cannot be derived from the raw value: "quill"
// is shown as "Dancing Quill" and "vu-meters" as "VU Meters".
std::string_view title(ModernPlayerState::Visualizer visualizer)
{
    return catalogueEntry(visualizer).title;
}

std::string_view symbol(ModernPlayerState::Visualizer visualizer)
{
    return catalogueEntry(visualizer).symbol;
}

// Callers must handle the empty result, which rotate and off give.
std::optional<ModernPlayerState::VisualizerSection> section(ModernPlayerState::Visualizer visualizer)
{
    return catalogueEntry(visualizer).section;
}

// Reads a hand-set flag, which is true for twelve scenes spread over every section except
// characters. It is false for rotate and off too, so false does not imply a scene.
bool isCalm(ModernPlayerState::Visualizer visualizer)
{
    return catalogueEntry(visualizer).calm;
}

// Works by exclusion: a case added to the enumeration counts as a scene and appears in scenes()
// unless it is named here. It would still need its own place in rotationOrder and in a section
// list.
bool isScene(ModernPlayerState::Visualizer visualizer)
{
    return visualizer != VisualizerCase::rotate && visualizer != VisualizerCase::off;
}

// Steps one place along rotationOrder and wraps at the end: pixelDJ is followed by loops, and
// oscilloscope, the last entry, by spectrum. Repeated calls starting from any scene visit all 38
// before one returns.
ModernPlayerState::Visualizer nextScene(ModernPlayerState::Visualizer visualizer)
{
    const auto found = std::find(rotationOrder.begin(), rotationOrder.end(), visualizer);
    // The test for a missing case has to come first, because std::next must not be applied to the
    // end iterator. Rotate and off are not in the order, so they lead to its first scene.
    if (found == rotationOrder.end() || std::next(found) == rotationOrder.end())
        return rotationOrder.front();
    return *std::next(found);
}

// For sections the raw value is also the displayed heading. Rewording one therefore changes what
// visualizerSectionFromString() accepts as well.
std::string_view toString(ModernPlayerState::VisualizerSection section)
{
    switch (section) {
    case SectionCase::meters:
        return "Meters & Hi-Fi";
    case SectionCase::shapes:
        return "Shapes";
    case SectionCase::liquid:
        return "Liquid Light";
    case SectionCase::places:
        return "Places";
    case SectionCase::characters:
        return "Characters & Games";
    }
    // A value outside the enumeration is named like the first section, although scenes(section)
    // gives it no scenes.
    return "Meters & Hi-Fi";
}

// Needs the full heading, such as "Liquid Light"; the case name "liquid" does not parse.
std::optional<ModernPlayerState::VisualizerSection> visualizerSectionFromString(std::string_view text)
{
    return detail::caseFromRawValue<ModernPlayerState::VisualizerSection>(text);
}

std::string_view title(ModernPlayerState::VisualizerSection section)
{
    return toString(section);
}

// Each array converts to a span that views it without copying, which is valid for the whole run
// because the arrays are static constants. Their lengths differ, and the span carries the right
// one.
std::span<const ModernPlayerState::Visualizer> scenes(ModernPlayerState::VisualizerSection section)
{
    switch (section) {
    case SectionCase::meters:
        return meterScenes;
    case SectionCase::shapes:
        return shapeScenes;
    case SectionCase::liquid:
        return liquidScenes;
    case SectionCase::places:
        return placeScenes;
    case SectionCase::characters:
        return characterScenes;
    }
    // An unknown section gives an empty span, so a loop over the result simply does nothing.
    return {};
}

// Here raw value and title are separate texts, unlike for sections, so a title can be reworded
// without affecting values already written.
std::string_view toString(ModernPlayerState::VisualizerEffect effect)
{
    using Effect = ModernPlayerState::VisualizerEffect;
    switch (effect) {
    case Effect::none:
        return "none";
    case Effect::vhs:
        return "vhs";
    case Effect::kaleidoscope:
        return "kaleidoscope";
    }
    return "none";
}

// Exact and case-sensitive: "vhs" parses, the title "VHS" does not. Text that matches no effect
// gives no value rather than the effect none.
std::optional<ModernPlayerState::VisualizerEffect> visualizerEffectFromString(std::string_view text)
{
    return detail::caseFromRawValue<ModernPlayerState::VisualizerEffect>(text);
}

std::string_view title(ModernPlayerState::VisualizerEffect effect)
{
    using Effect = ModernPlayerState::VisualizerEffect;
    switch (effect) {
    case Effect::none:
        return "None";
    case Effect::vhs:
        return "VHS";
    case Effect::kaleidoscope:
        return "Kaleidoscope";
    }
    // Agrees with toString(), which also treats an unknown value as none.
    return "None";
}

std::string_view help(ModernPlayerState::VisualizerEffect effect)
{
    using Effect = ModernPlayerState::VisualizerEffect;
    switch (effect) {
    case Effect::none:
        return "The scene as it is";
    case Effect::vhs:
        return "An old video tape: scan lines, colour fringes and a tracking wobble on the kicks";
    case Effect::kaleidoscope:
        return "The scene mirrored six ways round the middle, turning slowly";
    }
    // An unknown value gets no description, even though its title reads "None".
    return "";
}

} // namespace modernui
