// The composer against the built-in skin (exact colours) and against a probe skin whose every
// sheet pixel names its own sheet and position, so each composed pixel tells where it came from.
#include "SkinKit/Render/WindowComposer.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "Core/Graphemes.hpp"
#include "Core/Json.hpp"
#include "SkinKit/Archive/SkinLoader.hpp"
#include "SkinKit/Generated/FontLookup.hpp"
#include "SkinKit/Generated/Sprite.hpp"
#include "SkinKit/Generated/SpriteSheet.hpp"
#include "SkinKit/Generator/PixelFont.hpp"
#include "SkinKit/Generator/VardleDark.hpp"
#include "SkinKit/Generator/VardleDarkTheme.hpp"
#include "SkinKit/Generator/WszWriter.hpp"
#include "SkinKit/Image/BMPWriter.hpp"
#include "SkinKit/Region/RegionRasterizer.hpp"
#include "SkinKit/Render/EQGeometry.hpp"
#include "SkinKit/Text/SkinFontText.hpp"
#include "SkinTools.hpp"
#include "Support/TempDir.hpp"

using namespace skinkit;
using Playback = WindowState::Playback;

namespace {

// --- The probe skin --------------------------------------------------------------------------

struct Origin {
    // The sheet is held by its file base name, such as "text", so a failed comparison reads as a
    // sheet and a position instead of a colour.
    std::string sheet;
    std::int64_t x = 0, y = 0;
    bool operator==(const Origin&) const = default;
};

// gtest finds this by argument lookup and uses it to print both origins when an expectation fails.
std::ostream& operator<<(std::ostream& out, const Origin& o)
{
    return out << o.sheet << " (" << o.x << ", " << o.y << ")";
}

RGBA probeColor(std::size_t sheet, std::int64_t x, std::int64_t y)
{
    // The 24 colour bits hold y in the low 9, x in the next 9 and the sheet index in the top 6, so
    // positions must stay below 512 and indices below 64. Sheet 1 at (2, 3) gives 0x040403. A
    // larger value would spill into its neighbour and decode as another origin.
    const auto v = std::uint32_t((sheet << 18) | (std::uint32_t(x) << 9) | std::uint32_t(y));
    return RGBA::hex(v);
}

std::optional<Origin> decode(RGBA c)
{
    // A pixel with alpha 0 counts as having no origin even if its colour bytes are intact. Other
    // alpha values are ignored, so a partly transparent pixel still decodes.
    if (c.a == 0)
        return std::nullopt;
    // The inverse of probeColor: the three bytes are joined again before the fields are cut out. A
    // sheet index beyond the list means the colour did not come from the probe, as with most
    // bright colours.
    const std::uint32_t v = (std::uint32_t(c.r) << 16) | (std::uint32_t(c.g) << 8) | c.b;
    const std::size_t sheet = v >> 18;
    if (sheet >= allSpriteSheets.size())
        return std::nullopt;
    return Origin{std::string(fileBase(allSpriteSheets[sheet])), (v >> 9) & 511, v & 511};
}

std::map<std::string, IntSize> probeSizes()
{
    // The map gives lookup by name and a fixed alphabetical order, so the sheets are written and
    // zipped in the same order on each run.
    std::map<std::string, IntSize> sizes;
    for (const auto& [name, size] : WszWriter::sheetSizes())
        sizes[name] = size;
    return sizes;
}

// Written with BMPWriter, zipped with Info-ZIP and loaded without a fallback.
std::optional<Skin> loadProbe(const std::string& regionText = {}, const std::vector<std::string>& only = {})
{
    // With no zip program there is no probe skin. The empty result is what lets the tests skip
    // themselves instead of failing.
    const std::string zip = skintools::find("zip");
    if (zip.empty())
        return std::nullopt;
    testsupport::TempDir dir;
    std::vector<std::string> names;
    for (const auto& [name, size] : probeSizes()) {
        // An empty list means every sheet. Otherwise only the named ones are written, and the rest
        // are left for the fallback to supply.
        if (!only.empty() && std::find(only.begin(), only.end(), name) == only.end())
            continue;
        // The colour must carry the sheet's place in allSpriteSheets, because decode indexes that
        // same list. Each name in sheetSizes has to occur there, since finding it is what ends the
        // loop.
        std::size_t index = 0;
        while (fileBase(allSpriteSheets[index]) != name)
            ++index;
        Bitmap sheet(size, RGBA::clear);
        for (std::int64_t y = 0; y < size.height; ++y)
            for (std::int64_t x = 0; x < size.width; ++x)
                sheet.setPixel(x, y, probeColor(index, x, y));
        skintools::writeFile(dir / "src" / (name + ".bmp"), BMPWriter::encode(sheet));
        names.push_back(name + ".bmp");
    }
    // An empty text leaves region.txt out of the archive altogether, which is different from
    // adding an empty file.
    if (!regionText.empty()) {
        skintools::writeFile(dir / "src" / "region.txt", regionText);
        names.push_back("region.txt");
    }
    // -q keeps zip quiet and -X leaves out extra file attributes. The names are bare and zip is
    // run in the src folder, so the entries sit at the root of the archive.
    std::vector<std::string> arguments{"-q", "-X", (dir / "probe.wsz").string()};
    arguments.insert(arguments.end(), names.begin(), names.end());
    if (skintools::run(zip, arguments, dir / "src").exitCode != 0)
        return std::nullopt;
    // The full probe gets an empty fallback, so a sheet that failed to load cannot be hidden by
    // the built-in skin. A partial probe needs the built-in skin for the sheets it lacks.
    auto loaded = SkinLoader::load(dir / "probe.wsz", ZipLimits::skin, only.empty() ? SkinFallback{} : SkinFallback{[] {
                                       return std::optional<Skin>(VardleDark::skin());
                                   }});
    return loaded.skin;
}

// The static is filled on the first call, so zip runs once for all the tests that share this skin.
// The pointer stays valid until the program ends, and is null if the probe could not be made.
const Skin* probeSkin()
{
    static const std::optional<Skin> skin = loadProbe();
    return skin ? &*skin : nullptr;
}

// Use it as a plain statement in the body of a test: it expands to several statements, declares
// both the pointer and the reference, and GTEST_SKIP returns from the function it stands in. A
// helper that returns a value could not use it.
#define REQUIRE_PROBE(name)                                                                                            \
    const Skin* name##Pointer = probeSkin();                                                                           \
    if (!name##Pointer)                                                                                                \
        GTEST_SKIP() << "Info-ZIP zip is not installed";                                                               \
    const Skin& name = *name##Pointer

// Every pixel of `destination` comes from the sprite, read from `from` within it.
void expectSprite(const Bitmap& image, IntRect destination, Sprite sprite, IntPoint from = {},
                  const std::string& what = {})
{
    // The source rectangle places the sprite in its sheet, and `from` moves the reading point
    // within it or on to a later frame. The size compared is that of the destination, so a test
    // can check just the part of a sprite that nothing covers later. The assertion leaves only
    // this helper at the first wrong pixel, and the calling test goes on.
    const SpriteSource source = skinkit::source(sprite);
    const std::string sheet(fileBase(source.sheet));
    for (std::int64_t y = 0; y < destination.height; ++y)
        for (std::int64_t x = 0; x < destination.width; ++x) {
            const Origin want{sheet, source.rect.x + from.x + x, source.rect.y + from.y + y};
            const auto got = decode(image.pixel(destination.x + x, destination.y + y));
            ASSERT_EQ(got, std::optional(want))
                << what << " " << toString(sprite) << " at (" << destination.x + x << ", " << destination.y + y << ")";
        }
}

// A 5 x 6 cell of the text sheet at the point.
void expectGlyph(const Bitmap& image, IntPoint at, std::string_view character, const std::string& what = {})
{
    // A character without a cell stops the helper here, before the optional is read. The rectangle
    // is where the cell lies in the text sheet, and that is what the probe colours spell out.
    const auto cell = FontLookup::cell(character);
    ASSERT_TRUE(cell) << character;
    const IntRect r = FontLookup::rect(*cell);
    for (std::int64_t y = 0; y < 6; ++y)
        for (std::int64_t x = 0; x < 5; ++x)
            ASSERT_EQ(decode(image.pixel(at.x + x, at.y + y)), std::optional(Origin{"text", r.x + x, r.y + y}))
                << what << " '" << character << "' at (" << at.x + x << ", " << at.y + y << ")";
}

// The common starting state. Fields not set here keep their defaults, and the tests lean on some
// of them, such as a centred balance and a lit stereo sign. The position of 0.5 is set on its own
// and does not follow from 754 of 1000 seconds, so a test can tell which of the two was used.
WindowState playing()
{
    WindowState s;
    s.playback = Playback::playing;
    s.elapsed = 754; // 12:34
    s.duration = 1000;
    s.title = "ab";
    s.kbps = 128;
    s.khz = 44;
    s.volume = 50;
    s.position = 0.5;
    return s;
}

// --- Helpers for the built-in skin ---------------------------------------------------------

RGBA hex(std::uint32_t v)
{
    return RGBA::hex(v);
}

// The lit pixels of a pixel-font text drawn at the point.
std::vector<IntPoint> inkOf(std::string_view text, IntPoint at, IntRect clip)
{
    // Each grapheme, not each byte, moves the pen 5 pixels, so a letter of several bytes still
    // takes one cell. The clip is half open: a pixel at maxX or maxY is left out.
    std::vector<IntPoint> points;
    std::int64_t n = 0;
    for (std::string_view c : core::Graphemes::split(text)) {
        const auto& rows = PixelFont::rows(c);
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (std::size_t col = 0; col < rows[r].size(); ++col) {
                const IntPoint p(at.x + 5 * n + std::int64_t(col), at.y + std::int64_t(r));
                if (rows[r][col] == '#' && p.x >= clip.x && p.x < clip.maxX() && p.y >= clip.y && p.y < clip.maxY())
                    points.push_back(p);
            }
        ++n;
    }
    // Ink is gathered glyph by glyph, so the points are sorted by row and then by column. That is
    // the order of pixelsOf, and without it equal sets of points would compare as different
    // vectors.
    std::sort(points.begin(), points.end(), [](IntPoint a, IntPoint b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    return points;
}

// Finds pixels of exactly this colour, so text is told apart from what lies around it only while
// the two colours differ. The area must lie within the part of the picture the test means to read.
std::vector<IntPoint> pixelsOf(const Bitmap& image, IntRect area, RGBA color)
{
    std::vector<IntPoint> points;
    for (std::int64_t y = area.y; y < area.maxY(); ++y)
        for (std::int64_t x = area.x; x < area.maxX(); ++x)
            if (image.pixel(x, y) == color)
                points.emplace_back(x, y);
    std::sort(points.begin(), points.end(), [](IntPoint a, IntPoint b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    return points;
}

} // namespace

// --- Shared steps ------------------------------------------------------------------------------

TEST(WindowComposer, ClockDigitsAndShownTime)
{
    struct Case {
        double seconds;
        std::array<int, 4> digits;
    };
    // Fractions are cut, not rounded: 59.9 shows 00:59. 5999 s is 99:59, the last time in minutes
    // and seconds; 6000 s is 100 minutes, so the digits turn to hours and minutes, 01:40. At
    // 360,000 s, which is 100 hours, the tens digit stays at 9. Negative and NaN times show zeros,
    // and a huge one must still yield four single digits.
    for (Case c : {Case{0, {0, 0, 0, 0}}, Case{59.9, {0, 0, 5, 9}}, Case{5999, {9, 9, 5, 9}}, Case{6000, {0, 1, 4, 0}},
                   Case{360'000, {9, 0, 0, 0}}, Case{-5, {0, 0, 0, 0}}, Case{std::nan(""), {0, 0, 0, 0}},
                   Case{1e300, {9, 7, 4, 6}}})
        EXPECT_EQ(WindowComposer::clockDigits(c.seconds), c.digits) << c.seconds;

    // 100 - 130 would be -30 seconds left. The seconds stop at 0 while the minus sign stays, since
    // the sign tells the mode.
    WindowState s;
    s.timeMode = WindowState::TimeMode::remaining;
    s.duration = 100;
    s.elapsed = 130;
    auto shown = WindowComposer::displayedSeconds(s);
    EXPECT_EQ(shown.seconds, 0);
    EXPECT_TRUE(shown.negative);
    // Without a duration nothing can be subtracted, so remaining mode falls back to the elapsed
    // 130 seconds and drops the sign.
    s.duration.reset();
    shown = WindowComposer::displayedSeconds(s);
    EXPECT_EQ(shown.seconds, 130);
    EXPECT_FALSE(shown.negative);
}

// The last argument of render asks for the digest. It has to be 64 lowercase hex digits, equal to
// the digest of the bitmap itself, and the same for two renders of one state. When it is not asked
// for, the field is an empty string.
TEST(WindowComposer, DigestOnlyWhenAskedAndRepeatable)
{
    const WindowState state = playing();
    const auto first = WindowComposer::render(WindowKind::main, state, VardleDark::skin(), true);
    const auto second = WindowComposer::render(WindowKind::main, state, VardleDark::skin(), true);
    EXPECT_EQ(first.metadata.sha256.size(), 64u);
    EXPECT_TRUE(std::all_of(first.metadata.sha256.begin(), first.metadata.sha256.end(),
                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }));
    EXPECT_EQ(first.metadata.sha256, second.metadata.sha256);
    EXPECT_EQ(first.bitmap, second.bitmap);
    EXPECT_EQ(first.metadata.sha256, first.bitmap.sha256());
    EXPECT_EQ(WindowComposer::render(WindowKind::main, state, VardleDark::skin(), false).metadata.sha256, "");
}

// Sends the metadata through JSON text and back, then checks that optional fields are left out
// when unset and that a missing or mistyped field is refused.
TEST(WindowComposer, MetadataJsonRoundTrip)
{
    WindowState state = playing();
    auto result = WindowComposer::render(WindowKind::main, state, VardleDark::skin(), true);
    const RenderMetadata& m = result.metadata;
    EXPECT_EQ(m.window, WindowKind::main);
    EXPECT_EQ(m.width, 275);
    EXPECT_EQ(m.height, 116);
    EXPECT_EQ(m.skin, "Quillbox Dark");
    EXPECT_FALSE(m.playlistFallback);
    ASSERT_TRUE(m.marquee);
    const std::string text = m.jsonText();
    // The text is parsed anew, so the round trip covers the written form and not just the JSON
    // object in memory.
    auto back = RenderMetadata::fromJson(nlohmann::json::parse(text));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, m);
    EXPECT_NE(text.find("\"window\":\"main\""), std::string::npos) << text;

    auto playlist = WindowComposer::render(WindowKind::playlist, state, VardleDark::skin(), false).metadata;
    auto json = playlist.toJson();
    // Unset values have no key at all, not a null. A reader has to test for the key.
    EXPECT_FALSE(json.contains("marquee"));
    EXPECT_FALSE(json.contains("playlistFallback"));
    EXPECT_EQ(json["window"], "playlist");
    EXPECT_EQ(json["height"], 232);
    // regionApplied is required: parsing fails without it, and fails again when it is a string
    // instead of a boolean.
    json.erase("regionApplied");
    EXPECT_FALSE(RenderMetadata::fromJson(json));
    json["regionApplied"] = "no";
    EXPECT_FALSE(RenderMetadata::fromJson(json));
}

// --- The built-in skin ---------------------------------------------------------------------

TEST(WindowComposerBuiltIn, MainWindowStoppedShowsTheStopSquare)
{
    // A default state is a stopped player, so only the title is set. The marquee record holds the
    // text as the skin font shows it, which is why "Radio" is expected in lower case.
    WindowState state;
    state.title = "Radio";
    const auto result = WindowComposer::render(WindowKind::main, state, VardleDark::skin(), false);
    EXPECT_EQ(result.bitmap.size(), IntSize(275, 116));
    EXPECT_EQ(result.bitmap.pixel(28, 30), hex(0xD9534F));
    EXPECT_TRUE(result.metadata.fallbackSheets.empty());
    EXPECT_FALSE(result.metadata.regionApplied);
    ASSERT_TRUE(result.metadata.marquee);
    EXPECT_EQ(result.metadata.marquee->fallback, "none");
    EXPECT_EQ(result.metadata.marquee->text, "radio");
    // No digits while stopped: the time area keeps the background.
    const Bitmap& background = VardleDark::skin().sheets().at("main");
    // The range runs from the first digit at 48 to the end of the last one, 90 + 9 = 99. The main
    // sheet has the same coordinates as the window, so the two can be compared pixel by pixel.
    for (std::int64_t x = 48; x < 99; ++x)
        EXPECT_EQ(result.bitmap.pixel(x, 30), background.pixel(x, 30)) << x;
}

// With the default bands the curve is a straight line at y 26, row 9 of a graph that starts at y
// 17. Its colour is entry 9 of the graph table, and the row above must not have it.
TEST(WindowComposerBuiltIn, FlatEqualizerCurve)
{
    WindowState state;
    const auto result = WindowComposer::render(WindowKind::eq, state, VardleDark::skin(), false);
    for (std::int64_t x = 88; x <= 196; ++x)
        ASSERT_EQ(result.bitmap.pixel(x, 26), hex(0x14B8A6)) << x;
    EXPECT_NE(result.bitmap.pixel(88, 25), hex(0x14B8A6));
}

// A title the skin font cannot write is handled in one of two ways: the strip is left blank for
// the system font, with the record carrying what is needed to draw it, or the title is
// transliterated when the options insist on the skin font.
TEST(WindowComposerBuiltIn, CyrillicTitleLeavesTheLineToTheSystemFont)
{
    WindowState state = playing();
    state.title = "Кино — Группа крови";
    const Skin& skin = VardleDark::skin();
    auto result = WindowComposer::render(WindowKind::main, state, skin, false);
    ASSERT_TRUE(result.metadata.marquee);
    const auto& marquee = *result.metadata.marquee;
    EXPECT_EQ(marquee.fallback, "system");
    // The record keeps the title as given, and the two colours as hex strings, so whoever draws
    // the line needs neither the skin nor the state.
    EXPECT_EQ(marquee.title, state.title);
    EXPECT_EQ(marquee.rect, IntRect(111, 27, 154, 6));
    EXPECT_EQ(marquee.background, skin.textColors().background.hexString());
    EXPECT_EQ(marquee.foreground, skin.textColors().foreground.hexString());
    for (std::int64_t y = 27; y < 33; ++y)
        for (std::int64_t x = 111; x < 265; ++x)
            ASSERT_EQ(result.bitmap.pixel(x, y), skin.textColors().background) << x << "," << y;

    // `marquee` refers into `result`, which the next assignment replaces, so it must not be read
    // for the first render after this point.
    state.options.alwaysSkinFont = true;
    result = WindowComposer::render(WindowKind::main, state, skin, false);
    const auto& latin = *result.metadata.marquee;
    EXPECT_EQ(latin.fallback, "transliterated");
    EXPECT_EQ(latin.rect, IntRect(111, 27, 154, 6));
    EXPECT_TRUE(latin.text.starts_with("kino")) << latin.text;
    EXPECT_TRUE(std::all_of(latin.text.begin(), latin.text.end(), [](char c) { return (unsigned char)c < 0x80; }))
        << latin.text;

    // The layer gives the same strip and record.
    auto [strip, record] = WindowComposer::marqueeLayer(state, skin, result.bitmap);
    // The strip has its own origin at (0, 0), whereas the record keeps the window rectangle.
    // Cropping the whole picture at that rectangle must therefore give the same pixels.
    EXPECT_EQ(strip.size(), IntSize(154, 6));
    EXPECT_EQ(record, latin);
    EXPECT_EQ(strip, result.bitmap.cropped(IntRect(111, 27, 154, 6)));
}

// The window has room for 13 rows of 13 pixels from y 23. firstRow counts from zero, so 95 puts
// number 96 at the top and leaves 100 - 95 = 5 rows with text; the other 8 must hold no text
// colour.
TEST(WindowComposerBuiltIn, PlaylistOfAHundredRowsFromRow95)
{
    WindowState state;
    for (int i = 1; i <= 100; ++i)
        state.playlist.rows.push_back({"Song", std::nullopt, std::nullopt});
    state.playlist.firstRow = 95;
    const Skin& skin = VardleDark::skin();
    const PlaylistStyle& style = skin.playlistStyle();
    const auto result = WindowComposer::render(WindowKind::playlist, state, skin, false);
    for (std::int64_t i = 0; i < 13; ++i) {
        const std::int64_t top = 23 + 13 * i;
        const IntRect row(13, top, 235, 13);
        std::vector<IntPoint> want;
        // The text starts 4 pixels below the top of its row. The title is "Song", and the expected
        // ink is that of the capitals.
        if (i < 5)
            want = inkOf(fmt::format("{}. SONG", 96 + i), IntPoint(13, top + 4), row);
        EXPECT_EQ(pixelsOf(result.bitmap, row, style.normal), want) << "row " << i;
    }
    EXPECT_FALSE(result.metadata.playlistFallback);
    EXPECT_FALSE(result.metadata.regionApplied);

    // A negative first row draws no rows at all, rather than starting from row 0.
    state.playlist.firstRow = -1;
    const auto none = WindowComposer::render(WindowKind::playlist, state, skin, false);
    EXPECT_TRUE(pixelsOf(none.bitmap, IntRect(13, 23, 235, 169), style.normal).empty());
}

// Row 0 is the current one and has a tag and a time, row 1 is selected, and row 2 has a title
// outside the skin font.
TEST(WindowComposerBuiltIn, PlaylistRowsTagsSelectionAndScripts)
{
    WindowState state;
    state.playlist.rows = {
        {"One", "3:45", "LIVE"}, {"Two", std::nullopt, std::nullopt}, {"Три", std::nullopt, std::nullopt}};
    state.playlist.selected = {1};
    state.playlist.current = 0;
    const Skin& skin = VardleDark::skin();
    const PlaylistStyle& style = skin.playlistStyle();
    // The right-hand text starts at 208: 9 cells of 5 pixels less the last gap are 44, and 208 +
    // 44 = 252. Reading from x 204, which is 13 + 191, keeps the clipped title out of the
    // comparison.
    const auto result = WindowComposer::render(WindowKind::playlist, state, skin, false);
    // "LIVE 3:45" is 9 characters, 44 pixels, ending at x 252; the title is clipped to 191.
    EXPECT_EQ(pixelsOf(result.bitmap, IntRect(204, 23, 51, 13), style.current),
              inkOf("LIVE 3:45", IntPoint(208, 27), IntRect(12, 23, 243, 13)));
    // Row 1 covers y 36 to 48 and row 2 starts at 49, so these two pixels sit in a selected and an
    // unselected row. At x 250 they are clear of the titles.
    EXPECT_EQ(result.bitmap.pixel(250, 40), style.selectedBackground);
    EXPECT_EQ(result.bitmap.pixel(250, 50), style.normalBackground);
    EXPECT_EQ(pixelsOf(result.bitmap, IntRect(13, 49, 235, 13), style.normal),
              inkOf("3. TRI", IntPoint(13, 53), IntRect(13, 49, 235, 13)));
    // The third title is still drawn, as TRI, yet one such row is enough to mark the whole
    // playlist for the system font.
    EXPECT_EQ(result.metadata.playlistFallback, "system");
}

// Draws a full, an empty and an overlong running time, and checks that the well holds only its two
// colours and that the bevel round it is untouched. A single cell too many would run over the
// right edge.
TEST(WindowComposerBuiltIn, RunningTimeStaysInsideItsWell)
{
    const SkinTheme& theme = VardleDarkTheme::theme();
    const IntRect well(130, 202, 94, 9); // inside the bevel
    // The first text fills the 18 cells exactly. The last has 26 characters, so it must be cut.
    for (const std::string text : {"88:88:88/88:88:88+", "", "1:02:03/99:59:59+ and more"}) {
        WindowState state;
        state.playlist.runningTime = text;
        const Bitmap b = WindowComposer::render(WindowKind::playlist, state, VardleDark::skin(), false).bitmap;
        for (std::int64_t y = well.y; y < well.maxY(); ++y)
            for (std::int64_t x = well.x; x < well.maxX(); ++x)
                ASSERT_TRUE(b.pixel(x, y) == theme.lcd || b.pixel(x, y) == theme.lcdOn)
                    << "'" << text << "' at (" << x << ", " << y << ") " << b.pixel(x, y).description();
        // Both loops take in the corners, from one pixel before the well to maxY or maxX. The
        // bottom left and top right corners belong to the light sides, hence the two exceptions.
        for (std::int64_t y = well.y - 1; y <= well.maxY(); ++y) {
            EXPECT_EQ(b.pixel(well.maxX(), y), theme.faceLight) << "right bevel, row " << y;
            EXPECT_EQ(b.pixel(well.maxX() + 1, y), theme.face) << "beside the bevel, row " << y;
            EXPECT_EQ(b.pixel(well.x - 1, y), y == well.maxY() ? theme.faceLight : theme.faceDark) << "row " << y;
        }
        for (std::int64_t x = well.x - 1; x <= well.maxX(); ++x) {
            EXPECT_EQ(b.pixel(x, well.y - 1), x == well.maxX() ? theme.faceLight : theme.faceDark) << "column " << x;
            EXPECT_EQ(b.pixel(x, well.maxY()), theme.faceLight) << "column " << x;
        }
    }

    // All 18 cells show ink, so every one of them was drawn inside the well.
    WindowState full;
    // The checks above would also pass if a cell had been left out, so the full text is drawn once
    // more and each cell is searched for ink.
    full.playlist.runningTime = "88:88:88/88:88:88+";
    const Bitmap b = WindowComposer::render(WindowKind::playlist, full, VardleDark::skin(), false).bitmap;
    for (std::int64_t cell = 0; cell < 18; ++cell) {
        // Cells start at x 132, so the last one is at 132 + 85 = 217 and ends at 222, before the
        // well's edge at 224.
        const IntRect r(132 + 5 * cell, 204, 5, 6);
        EXPECT_TRUE(well.contains(r)) << cell;
        std::size_t ink = 0;
        for (std::int64_t y = r.y; y < r.maxY(); ++y)
            for (std::int64_t x = r.x; x < r.maxX(); ++x)
                ink += b.pixel(x, y) == theme.lcdOn;
        EXPECT_GT(ink, 0u) << "cell " << cell;
    }
}

// Besides testing that each window can be turned into a PNG, this leaves the pictures in the build
// folder, where they can be looked at after a change to the drawing.
TEST(WindowComposerBuiltIn, WritesPicturesOfEveryWindow)
{
    const Skin& skin = VardleDark::skin();
    const std::filesystem::path folder = std::filesystem::path(VARDLE_BINARY_DIR) / "composed-windows";
    WindowState stopped;
    stopped.title = "Quillbox";
    WindowState play = playing();
    play.title = "Radio Paradise - Main Mix (FLAC) - Now playing something long enough to scroll";
    play.shuffle = true;
    play.visualizer = VisualizerFrame{};
    // This copy is made before the rows are added to `play`, so the playlist has to be copied over
    // separately further down.
    WindowState pressed = play;
    pressed.pressed = Control::play;
    pressed.focused = false;
    pressed.eq.bands = {20, 35, 50, 65, 80, 90, 70, 50, 30, 10};
    pressed.eq.preamp = 70;
    for (int i = 0; i < 30; ++i)
        play.playlist.rows.push_back({fmt::format("Track number {}", i + 1), "4:0" + std::to_string(i % 10),
                                      i % 4 == 0 ? std::optional<std::string>("HD") : std::nullopt});
    play.playlist.current = 2;
    play.playlist.selected = {4, 5};
    play.playlist.runningTime = "12:03/2:00:00";
    pressed.playlist = play.playlist;
    // The menu is opened only in this state, so the other two show the bottom left corner
    // uncovered.
    pressed.playlist.openMenu = "remove";
    pressed.playlist.menuHover = 1;
    std::size_t written = 0;
    for (const auto& [label, state] :
         {std::pair<std::string, WindowState>{"stopped", stopped}, {"playing", play}, {"pressed-unfocused", pressed}}) {
        for (WindowKind kind : allWindowKinds) {
            const auto png = WindowComposer::render(kind, state, skin, false).bitmap.pngData();
            ASSERT_TRUE(png);
            const auto path = folder / (std::string(toString(kind)) + "-" + label + ".png");
            skintools::writeFile(path, *png);
            EXPECT_TRUE(std::filesystem::exists(path));
            ++written;
        }
    }
    // Three states times five window kinds. A new kind or state needs this number changed as well.
    EXPECT_EQ(written, 15u);
}

// --- The probe skin: every numbered drawing step ---------------------------------------------

TEST(WindowComposerProbe, MainWindowSteps)
{
    REQUIRE_PROBE(skin);
    WindowState state = playing();
    state.focused = true;
    state.shuffle = true;
    state.eqOpen = true;
    state.playlistOpen = false;
    state.pressed = Control::play;
    state.visualizer = VisualizerFrame{};
    // With the dynamic layers off, the visualizer and the marquee are left out although the state
    // has both, and the background must show through. The marquee record is still filled in.
    state.options.drawDynamicLayers = false;
    const auto result = WindowComposer::render(WindowKind::main, state, skin, false);
    const Bitmap& b = result.bitmap;
    EXPECT_TRUE(result.metadata.fallbackSheets.empty());
    // The background sprite matches the window pixel for pixel, so `from` repeats the
    // destination's corner in each check of it.
    expectSprite(b, {0, 14, 10, 60}, Sprite::mainWindowBackground, {0, 14}, "1");
    expectSprite(b, {30, 45, 60, 10}, Sprite::mainWindowBackground, {30, 45}, "8 without dynamic layers");
    expectSprite(b, {20, 0, 200, 14}, Sprite::mainTitleBarSelected, {20, 0}, "2");
    expectSprite(b, {10, 22, 8, 43}, Sprite::mainClutterBarBackground, {}, "4");
    // The 3-pixel indicator at 24 covers the status glyph's first column.
    expectSprite(b, {27, 28, 8, 9}, Sprite::mainPlayingIndicator, {1, 0}, "6");
    expectSprite(b, {24, 28, 3, 9}, Sprite::mainNotWorkingIndicator, {}, "6");
    // 754 seconds is 12:34. The wider step from 60 to 78 leaves room for the colon, which is part
    // of the background.
    const std::array<Sprite, 4> digits{Sprite::digit1Ex, Sprite::digit2Ex, Sprite::digit3Ex, Sprite::digit4Ex};
    const std::array<std::int64_t, 4> xs{48, 60, 78, 90};
    for (std::size_t i = 0; i < 4; ++i)
        expectSprite(b, {xs[i], 26, 9, 13}, digits[i], {}, "7");
    expectSprite(b, {38, 26, 9, 13}, Sprite::mainWindowBackground, {38, 26}, "7: no minus sign");
    // 9: the marquee is a dynamic layer here, so the line keeps the background.
    expectSprite(b, {111, 27, 154, 6}, Sprite::mainWindowBackground, {111, 27}, "9");
    ASSERT_TRUE(result.metadata.marquee);
    // Text cells are 5 pixels wide with no gap between them, so the three digits of 128 stand at
    // 111, 116 and 121.
    expectGlyph(b, {111, 43}, "1", "11");
    expectGlyph(b, {116, 43}, "2", "11");
    expectGlyph(b, {121, 43}, "8", "11");
    expectGlyph(b, {156, 43}, "4", "12");
    expectGlyph(b, {161, 43}, "4", "12");
    expectSprite(b, {239, 41, 29, 12}, Sprite::mainStereoSelected, {}, "13");
    expectSprite(b, {212, 41, 27, 12}, Sprite::mainMono, {}, "13");
    // 14: volume 50 is frame 13, thumb at 133; balance 0 is frame 0, thumb at 189.
    expectSprite(b, {107, 57, 68, 1}, Sprite::mainVolumeBackground, {0, 195}, "14 volume");
    // The frame check above reads only y 57, because the thumb starts at y 58 and would hide the
    // rows below. Frame 13 begins at 13 * 15 = 195 in the sheet.
    expectSprite(b, {133, 58, 14, 11}, Sprite::mainVolumeThumb, {}, "14 volume thumb");
    expectSprite(b, {177, 57, 38, 1}, Sprite::mainBalanceBackground, {}, "14 balance");
    expectSprite(b, {189, 58, 14, 11}, Sprite::mainBalanceThumb, {}, "14 balance thumb");
    expectSprite(b, {219, 58, 23, 12}, Sprite::mainEqButtonSelected, {}, "15");
    expectSprite(b, {242, 58, 23, 12}, Sprite::mainPlaylistButton, {}, "15");
    // Only the part left of the thumb is compared. The thumb travels 248 - 29 = 219 pixels, so 0.5
    // gives 109.5, rounded to 110, and 16 + 110 = 126.
    expectSprite(b, {16, 72, 110, 10}, Sprite::mainPositionSliderBackground, {}, "16");
    expectSprite(b, {126, 72, 29, 10}, Sprite::mainPositionSliderThumb, {}, "17: 16 + round(109.5)");
    expectSprite(b, {16, 88, 23, 18}, Sprite::mainPreviousButton, {}, "18");
    expectSprite(b, {39, 88, 23, 18}, Sprite::mainPlayButtonActive, {}, "18 held");
    expectSprite(b, {136, 89, 22, 16}, Sprite::mainEjectButton, {}, "18");
    expectSprite(b, {164, 89, 46, 15}, Sprite::mainShuffleButtonSelected, {}, "19");
    expectSprite(b, {210, 89, 28, 15}, Sprite::mainRepeatButton, {}, "19");
}

// Covers what the previous test leaves out: the working light, double size, remaining time, a
// scrolling title, and rates too large for their fields. The same state is then stopped to see
// which parts disappear.
TEST(WindowComposerProbe, MainWindowHeldButtonsRemainingTimeAndScrollingTitle)
{
    REQUIRE_PROBE(skin);
    WindowState state = playing();
    state.working = true;
    state.doubleSize = true;
    state.pressed = Control::close;
    state.timeMode = WindowState::TimeMode::remaining; // 1000 - 754 = 246 s: 04:06
    state.title = "abcdefghijklmnopqrstuvwxyzabcde";   // 31 characters: repeated, scrolling
    // Each step moves the line by one 5-pixel cell, so step 2 is an offset of 10. The title needs
    // 31 * 5 = 155 pixels, one more than the 154 of the line, and that is what makes it scroll.
    state.marqueeStep = 2;
    state.khz = 441;
    state.kbps = 1411;
    state.repeat = true;
    state.pressed = Control::close;
    const auto result = WindowComposer::render(WindowKind::main, state, skin, false);
    const Bitmap& b = result.bitmap;
    expectSprite(b, {264, 3, 9, 9}, Sprite::mainCloseButtonDepressed, {}, "3");
    expectSprite(b, {10, 47, 8, 8}, Sprite::mainClutterBarButtonDSelected, {}, "5 double size");
    expectSprite(b, {24, 28, 3, 9}, Sprite::mainWorkingIndicator, {}, "6 working");
    expectSprite(b, {27, 28, 8, 9}, Sprite::mainWindowBackground, {27, 28}, "6 working keeps the status glyph");
    expectSprite(b, {38, 26, 9, 13}, Sprite::minusSignEx, {}, "7 minus");
    expectSprite(b, {60, 26, 9, 13}, Sprite::digit4Ex, {}, "7");
    expectSprite(b, {90, 26, 9, 13}, Sprite::digit6Ex, {}, "7");
    // 9: two characters scrolled away: "c" is first, whole, at 111.
    ASSERT_TRUE(result.metadata.marquee);
    EXPECT_EQ(result.metadata.marquee->offset, 10);
    expectGlyph(b, {111, 27}, "c", "9");
    // Cell 29 shows character 2 + 29 = 31, counted from zero. That is the first one after the 31
    // letters, so it belongs to the separator before the title repeats.
    expectGlyph(b, {111 + 5 * 29, 27}, " ", "9 separator");
    // Neither 1411 nor 441 contains a 9, so a 9 here can only come from capping the value to its
    // field.
    expectGlyph(b, {121, 43}, "9", "11 capped");
    expectGlyph(b, {156, 43}, "9", "12 capped");
    expectSprite(b, {210, 89, 28, 15}, Sprite::mainRepeatButtonSelected, {}, "19");

    // Only these two fields change, so whatever is missing below is missing because the player has
    // stopped.
    state.playback = Playback::stopped;
    state.working = false;
    const auto stopped = WindowComposer::render(WindowKind::main, state, skin, false);
    expectSprite(stopped.bitmap, {26, 28, 9, 9}, Sprite::mainStoppedIndicator, {}, "6 stopped");
    expectSprite(stopped.bitmap, {24, 28, 2, 9}, Sprite::mainWindowBackground, {24, 28}, "6 stopped");
    expectSprite(stopped.bitmap, {239, 41, 29, 12}, Sprite::mainStereo, {}, "10 stopped: unlit");
    expectSprite(stopped.bitmap, {111, 43, 15, 6}, Sprite::mainWindowBackground, {111, 43}, "10 stopped: no rate");
    // The whole 248-pixel track is compared here, unlike above, since no thumb may cover any of
    // it.
    expectSprite(stopped.bitmap, {16, 72, 248, 10}, Sprite::mainPositionSliderBackground, {}, "17 stopped: no thumb");
}

// The shade window has the time, the position bar and the buttons in 14 rows. The thumb has three
// sprites, chosen by where it stands.
TEST(WindowComposerProbe, ShadeSteps)
{
    REQUIRE_PROBE(skin);
    WindowState state = playing();
    const auto b = WindowComposer::render(WindowKind::shade, state, skin, false).bitmap;
    EXPECT_EQ(b.size(), IntSize(275, 14));
    expectSprite(b, {0, 0, 120, 14}, Sprite::mainShadeBackgroundSelected, {}, "1");
    expectSprite(b, {254, 3, 9, 9}, Sprite::mainShadeButtonSelected, {}, "2 focused");
    // The sign cell is drawn blank from the font when time is elapsed, not left as background.
    expectGlyph(b, {128, 4}, " ", "3 sign");
    expectGlyph(b, {134, 4}, "1", "3");
    expectGlyph(b, {139, 4}, "2", "3");
    expectGlyph(b, {147, 4}, "3", "3");
    expectGlyph(b, {152, 4}, "4", "3");
    expectSprite(b, {226, 4, 7, 7}, Sprite::mainShadePositionBackground, {}, "5");
    // All three thumb places fit 226 + round(14 * position): 0.5 gives 233, 0.33 gives 4.62 and so
    // 231, and 0.66 gives 9.24 and so 235.
    expectSprite(b, {233, 4, 3, 7}, Sprite::mainShadePositionThumb, {}, "6 middle");

    state.position = 0.33;
    state.pressed = Control::shade;
    const auto left = WindowComposer::render(WindowKind::shade, state, skin, false).bitmap;
    expectSprite(left, {231, 4, 3, 7}, Sprite::mainShadePositionThumbLeft, {}, "6 left");
    expectSprite(left, {254, 3, 9, 9}, Sprite::mainShadeButtonSelectedDepressed, {}, "2 held");
    state.position = 0.66;
    const auto right = WindowComposer::render(WindowKind::shade, state, skin, false).bitmap;
    expectSprite(right, {235, 4, 3, 7}, Sprite::mainShadePositionThumbRight, {}, "6 right");

    state.playback = Playback::paused;
    // In the dark phase of a pause the digits are drawn as blank glyphs, so the cell still decodes
    // to the text sheet and not to the background.
    state.blinkVisible = false;
    const auto dark = WindowComposer::render(WindowKind::shade, state, skin, false).bitmap;
    expectGlyph(dark, {134, 4}, " ", "3 dark blink phase");
}

// Preamp stands at 100 and the bands keep their default, so one picture has a slider at its top
// and ten in the middle.
TEST(WindowComposerProbe, EqualizerSteps)
{
    REQUIRE_PROBE(skin);
    WindowState state;
    state.eq.on = true;
    state.eq.autoOn = false;
    state.eq.preamp = 100;
    // The button is held while automatic mode is off, so the pressed sprite of the off state must
    // win over the plain one.
    state.pressed = Control::eqAuto;
    auto result = WindowComposer::render(WindowKind::eq, state, skin, false);
    const Bitmap& b = result.bitmap;
    expectSprite(b, {0, 102, 275, 14}, Sprite::eqWindowBackground, {0, 102}, "1");
    expectSprite(b, {0, 0, 250, 14}, Sprite::eqTitleBarSelected, {}, "2");
    expectSprite(b, {14, 18, 26, 12}, Sprite::eqOnButtonSelected, {}, "4");
    expectSprite(b, {40, 18, 32, 12}, Sprite::eqAutoButtonDepressed, {}, "5 held while off");
    expectSprite(b, {86, 17, 2, 18}, Sprite::eqGraphBackground, {}, "6");
    expectSprite(b, {86, 35, 113, 1}, Sprite::eqPreampLine, {}, "7 at row 18 for preamp 100");
    // 8: the flat curve at row 9, each pixel the graph colour of its row (eqmain 115, 303).
    for (std::int64_t x = 88; x <= 196; ++x)
        ASSERT_EQ(decode(b.pixel(x, 26)), std::optional(Origin{"eqmain", 115, 303})) << x;
    expectSprite(b, {217, 18, 44, 12}, Sprite::eqPresetsButton, {}, "9");
    // 10: preamp 100 is frame 27 (offset 195, 65) with the thumb at the top.
    expectSprite(b, {21, 49, 14, 52}, Sprite::eqSliderBackground, {195, 76}, "10");
    // The thumb covers the slider's first 11 rows, so the background check above starts at row 49.
    // The sheet has 14 frames of 15 pixels to a line: frame 27 is column 13 of the second line, at
    // (195, 65), and 65 + 11 = 76.
    expectSprite(b, {22, 38, 11, 11}, Sprite::eqSliderThumb, {}, "10 thumb");
    // 11: bands at 50 use frame 14, the first of the second row.
    const std::int64_t t = EQSliderGeometry::thumbOffset(50);
    for (std::int64_t d = 0; d < 10; ++d) {
        expectSprite(b, {78 + 18 * d, 38, 14, t}, Sprite::eqSliderBackground, {0, 65}, "11");
        expectSprite(b, {79 + 18 * d, 38 + t, 11, 11}, Sprite::eqSliderThumb, {}, "11 thumb");
    }

    state.pressed = Control::band9;
    // With no band values at all, each slider must stand where 50 puts it, so the same t is used.
    // Band 9 is the last one, at 79 + 18 * 9 = 241.
    state.eq.bands.clear();
    state.focused = false;
    auto held = WindowComposer::render(WindowKind::eq, state, skin, false).bitmap;
    expectSprite(held, {241, 38 + t, 11, 11}, Sprite::eqSliderThumbSelected, {}, "11 held, empty band list");
    expectSprite(held, {0, 0, 250, 14}, Sprite::eqTitleBar, {}, "2 unfocused");
    state.pressed = Control::close;
    held = WindowComposer::render(WindowKind::eq, state, skin, false).bitmap;
    expectSprite(held, {264, 3, 9, 9}, Sprite::eqCloseButtonActive, {}, "3");
}

// The two small sliders switch between three thumb sprites by their value, so each is tried at two
// places.
TEST(WindowComposerProbe, EqualizerShadeSteps)
{
    REQUIRE_PROBE(skin);
    WindowState state;
    state.volume = 100;
    state.balance = 0;
    state.pressed = Control::close;
    auto b = WindowComposer::render(WindowKind::eqShade, state, skin, false).bitmap;
    expectSprite(b, {0, 0, 60, 14}, Sprite::eqShadeBackgroundSelected, {}, "1");
    expectSprite(b, {264, 3, 9, 9}, Sprite::eqShadeCloseButtonActive, {}, "2");
    // Full volume is 61 + 94 = 155. With the same travel, a volume of 33 gives 31.02 and so 92, as
    // checked below.
    expectSprite(b, {155, 4, 3, 7}, Sprite::eqShadeVolumeSliderRight, {}, "3");
    // A centred balance is at 184, and -100 moves it 20 pixels to the left, to 164.
    expectSprite(b, {184, 4, 3, 7}, Sprite::eqShadeBalanceSliderCenter, {}, "4");
    state.volume = 33;
    state.balance = -100;
    b = WindowComposer::render(WindowKind::eqShade, state, skin, false).bitmap;
    expectSprite(b, {92, 4, 3, 7}, Sprite::eqShadeVolumeSliderLeft, {}, "3: 61 + round(31.02)");
    expectSprite(b, {164, 4, 3, 7}, Sprite::eqShadeBalanceSliderLeft, {}, "4");
}

// One state with rows, a selection, a scroll position, a running time and an open menu, so that
// the order of drawing shows as well: the menu has to cover the bottom left corner.
TEST(WindowComposerProbe, PlaylistSteps)
{
    REQUIRE_PROBE(skin);
    WindowState state = playing();
    for (int i = 0; i < 20; ++i)
        state.playlist.rows.push_back({"a", std::nullopt, std::nullopt});
    state.playlist.selected = {1};
    state.playlist.current = 0;
    state.playlist.scroll = 0.5;
    state.playlist.runningTime = "1:23/4:56";
    state.playlist.openMenu = "remove";
    state.playlist.menuHover = 3;
    state.pressed = Control::shade;
    const auto result = WindowComposer::render(WindowKind::playlist, state, skin, false);
    const Bitmap& b = result.bitmap;
    const PlaylistStyle& style = skin.playlistStyle();
    // Row 0 is the current one but not selected, so its background stays normal. The pixel is far
    // to the right of its short text.
    EXPECT_EQ(b.pixel(200, 30), style.normalBackground) << "1";
    expectSprite(b, {0, 0, 25, 20}, Sprite::playlistTopLeftSelected, {}, "2");
    // Between the corner at 25 and the title at 87 lie 62 pixels, which 25-pixel tiles do not
    // divide. Whole tiles stand at 37 and 62 so that the last one meets the title, and the 12
    // pixels left over show the start of another tile.
    expectSprite(b, {25, 0, 12, 20}, Sprite::playlistTopTileSelected, {}, "2");
    expectSprite(b, {37, 0, 25, 20}, Sprite::playlistTopTileSelected, {}, "2 tiled, right-aligned");
    expectSprite(b, {62, 0, 25, 20}, Sprite::playlistTopTileSelected, {}, "2 tiled, right-aligned");
    expectSprite(b, {87, 0, 100, 20}, Sprite::playlistTitleBarSelected, {}, "2");
    expectSprite(b, {187, 0, 13, 20}, Sprite::playlistTopTileSelected, {}, "2 cut");
    // Only 4 columns of the corner are compared, because the held button begins at 254.
    expectSprite(b, {250, 0, 4, 20}, Sprite::playlistTopRightCornerSelected, {}, "2");
    expectSprite(b, {254, 3, 9, 9}, Sprite::playlistCollapseSelected, {}, "3");
    // Six tiles of 29 rows fill y 20 to 193 exactly, since 20 + 6 * 29 = 194. The right tile is
    // read only up to x 260, where the scroll handle may lie.
    for (std::int64_t y = 20; y < 194; y += 29) {
        expectSprite(b, {0, y, 12, 29}, Sprite::playlistLeftTile, {}, "4");
        expectSprite(b, {255, y, 5, 29}, Sprite::playlistRightTile, {}, "4");
    }
    // 5: the current row in its colour, the selected one on its background.
    EXPECT_EQ(pixelsOf(b, IntRect(13, 23, 235, 13), style.current), inkOf("1. A", {13, 27}, IntRect(13, 23, 235, 13)));
    EXPECT_EQ(b.pixel(200, 40), style.selectedBackground);
    // The handle is 18 high on a track of 174, so it travels 156 pixels. Half of that is 78, and
    // 20 + 78 = 98.
    expectSprite(b, {260, 98, 8, 18}, Sprite::playlistScrollHandle, {}, "6 at 20 + 78");
    // The open menu reaches down to y 220, so the corner is compared from 221 on, which is row 221
    // - 194 = 27 of the sprite.
    expectSprite(b, {0, 221, 125, 11}, Sprite::playlistBottomLeftCorner, {0, 27}, "7");
    expectSprite(b, {125, 194, 150, 10}, Sprite::playlistBottomRightCorner, {}, "7");
    expectGlyph(b, {132, 204}, "1", "8");
    expectGlyph(b, {137, 204}, ":", "8");
    // The text has 9 characters, so its last one is at 132 + 8 * 5 = 172. The cell at 217 is the
    // last of the 18, and it is padded with a blank.
    expectGlyph(b, {172, 204}, "6", "8");
    expectGlyph(b, {217, 204}, " ", "8 padded");
    expectGlyph(b, {192, 217}, " ", "9 sign");
    expectGlyph(b, {198, 217}, "1", "9");
    // The small clock shows 12:34 with cells at 198, 203, 211 and 216. The extra 3 pixels in the
    // middle leave room for the colon.
    expectGlyph(b, {216, 217}, "4", "9");
    // Four items of 18 rows make the menu 72 high. Item 3 counts from zero and is at 148 + 54 =
    // 202, so the last item takes the hovered sprite and the others keep the plain one.
    expectSprite(b, {40, 148, 3, 72}, Sprite::playlistRemoveMenuBar, {}, "10 bar");
    expectSprite(b, {43, 148, 22, 18}, Sprite::playlistRemoveAll, {}, "10");
    expectSprite(b, {43, 184, 22, 18}, Sprite::playlistRemoveSelected, {}, "10");
    expectSprite(b, {43, 202, 22, 18}, Sprite::playlistRemoveMiscSelected, {}, "10 hovered");

    state.playlist.scroll = 1;
    // Closing the menu uncovers the corner, so all of its 125 by 38 pixels can be compared.
    state.playlist.openMenu.reset();
    const auto bottom = WindowComposer::render(WindowKind::playlist, state, skin, false).bitmap;
    expectSprite(bottom, {260, 176, 8, 18}, Sprite::playlistScrollHandle, {}, "6 at the bottom");
    expectSprite(bottom, {0, 194, 125, 38}, Sprite::playlistBottomLeftCorner, {}, "7 without a menu");
}

// The region is a window with its two lower corners cut off. The picture's alpha is compared with
// the rasterizer's mask, so this tests how the mask is applied and not the shape itself.
TEST(WindowComposerProbe, RegionCutsAlphaWhereTheRasterizerSays)
{
    const std::string region = "[Normal]\r\nNumPoints=5\r\nPointList=0,0 275,0 275,100 140,116 0,100\r\n";
    // The region belongs to the skin, so this test loads one of its own instead of using the
    // shared probe.
    const auto skin = loadProbe(region);
    if (!skin)
        GTEST_SKIP() << "Info-ZIP zip is not installed";
    const WindowState state = playing();
    const auto result = WindowComposer::render(WindowKind::main, state, *skin, false);
    ASSERT_TRUE(result.metadata.regionApplied);
    const auto mask = RegionRasterizer::mask(skin->regions().at("normal"), IntSize(275, 116));
    // The mask is one value for each pixel, row after row, and is looked up below as y * 275 + x.
    ASSERT_EQ(mask.size(), 275u * 116u);
    std::size_t cut = 0;
    for (std::int64_t y = 0; y < 116; ++y)
        for (std::int64_t x = 0; x < 275; ++x) {
            const std::size_t i = std::size_t(y * 275 + x);
            ASSERT_EQ(result.bitmap.pixel(x, y).a, mask[i]) << x << "," << y;
            cut += mask[i] == 0;
        }
    // Guards against a mask that cuts nothing, with which the loop would pass without having shown
    // anything. For the check below, (1, 115) lies under the edge from (0, 100) to (140, 116);
    // alpha is restored first because decode gives nothing for a pixel with alpha 0.
    EXPECT_GT(cut, 0u);
    // Colour bytes stay under the cut.
    EXPECT_TRUE(decode(result.bitmap.pixel(1, 115).withAlpha(255)));

    // Turning the option off is enough to leave the window whole. The playlist and the equalizer
    // stay whole too, as this region text has only the section for the main window.
    WindowState off = state;
    off.options.applyRegion = false;
    EXPECT_FALSE(WindowComposer::render(WindowKind::main, off, *skin, false).metadata.regionApplied);
    EXPECT_FALSE(WindowComposer::render(WindowKind::playlist, state, *skin, false).metadata.regionApplied);
    EXPECT_FALSE(WindowComposer::render(WindowKind::eq, state, *skin, false).metadata.regionApplied)
        << "no equalizer section";
}

// The skin brings just two sheets, so the rest of the main window has to come from the fallback
// and be named in the metadata.
TEST(WindowComposerProbe, FallbackSheetsAreSortedAndOnlyThoseUsed)
{
    const auto skin = loadProbe({}, {"cbuttons", "volume"});
    if (!skin)
        GTEST_SKIP() << "Info-ZIP zip is not installed";
    const auto result = WindowComposer::render(WindowKind::main, playing(), *skin, false);
    const auto& sheets = result.metadata.fallbackSheets;
    EXPECT_TRUE(std::is_sorted(sheets.begin(), sheets.end()));
    // adjacent_find only sees equal neighbours. It proves that there are no duplicates because the
    // list was found to be sorted first.
    EXPECT_EQ(std::adjacent_find(sheets.begin(), sheets.end()), sheets.end());
    for (const char* used : {"main", "nums_ex", "text", "titlebar", "posbar", "shufrep", "monoster", "playpaus"})
        EXPECT_NE(std::find(sheets.begin(), sheets.end(), used), sheets.end()) << used;
    // balance is missing from the skin as well, yet it must not be listed, because the skin's own
    // volume sheet stands in for it.
    for (const char* own : {"cbuttons", "volume", "balance"})
        EXPECT_EQ(std::find(sheets.begin(), sheets.end(), own), sheets.end()) << own;
    // The skin's own transport buttons, the fallback's background.
    expectSprite(result.bitmap, {16, 88, 23, 18}, Sprite::mainPreviousButton, {}, "own");
    // The balance slider comes from the skin's own volume sheet.
    expectSprite(result.bitmap, {189, 58, 14, 11}, Sprite::mainVolumeThumb, {}, "balance from volume");
}

// --- Composing a part of the window again ----------------------------------------------------

namespace {

// The skins the parts are checked on: the built-in one, the probe (every pixel names its source),
// the probe with a region, and the probe with most sheets from the fallback.
std::vector<std::pair<std::string, Skin>> partSkins()
{
    // The built-in skin is in the list unconditionally, so without zip the tests below still run
    // on one skin instead of being skipped.
    std::vector<std::pair<std::string, Skin>> skins{{"built-in", VardleDark::skin()}};
    const std::string region = "[Normal]\r\nNumPoints=5\r\nPointList=0,0 275,0 275,100 140,116 0,100\r\n"
                               "[WindowShade]\r\nNumPoints=4\r\nPointList=2,0 273,0 273,14 2,14\r\n";
    // Copies the shared probe, so the returned list owns its skins and the static stays as it is.
    if (const Skin* probe = probeSkin())
        skins.emplace_back("probe", *probe);
    if (auto cut = loadProbe(region))
        skins.emplace_back("probe with a region", std::move(*cut));
    if (auto partial = loadProbe({}, {"cbuttons", "volume", "numbers"}))
        skins.emplace_back("probe over the fallback", std::move(*partial));
    return skins;
}

// Twenty rows are more than the 13 that fit, so there is something to scroll, and the current and
// selected rows give the list more than one background and text colour.
WindowState playlistState()
{
    WindowState s = playing();
    for (int i = 0; i < 20; ++i)
        s.playlist.rows.push_back({fmt::format("Station {}", i), "3:2" + std::to_string(i % 10), std::nullopt});
    s.playlist.current = 2;
    s.playlist.selected = {1, 4};
    s.playlist.runningTime = "1:02/3:04";
    return s;
}

} // namespace

// Each change the player makes while it plays, composed again only where changedAreas says, over
// the whole picture of the state before, gives the bytes of a whole composition after.
TEST(WindowComposer, ChangedAreasComposedOverTheLastPictureEqualAWholeComposition)
{
    struct Change {
        const char* name;
        std::function<void(WindowState&)> apply;
    };
    // Each entry alters a fresh copy of the starting state. Those with two fields need both: with
    // a position set, for example, a new time alone would leave the thumb where it is.
    const std::vector<Change> changes{
        {"a second later", [](WindowState& s) { s.elapsed += 1; }},
        {"a minute later", [](WindowState& s) { s.elapsed += 60; }},
        {"past 100 minutes", [](WindowState& s) { s.elapsed = 6000; }},
        {"remaining time", [](WindowState& s) { s.timeMode = WindowState::TimeMode::remaining; }},
        {"remaining past the end",
         [](WindowState& s) {
             // The time lies past the duration of 1000, so the remaining time shown is 0.
             s.timeMode = WindowState::TimeMode::remaining;
             s.elapsed = 2000;
         }},
        {"no duration",
         [](WindowState& s) {
             // Both go together, so that no position is left and none can be worked out from the
             // time.
             s.duration.reset();
             s.position.reset();
         }},
        {"a duration arrives", [](WindowState& s) { s.duration = 300; }},
        {"position", [](WindowState& s) { s.position = 0.9; }},
        {"position from the time",
         [](WindowState& s) {
             s.position.reset();
             s.elapsed = 999;
         }},
        {"blink off", [](WindowState& s) { s.blinkVisible = false; }},
        {"volume", [](WindowState& s) { s.volume = 100; }},
        {"volume out of range", [](WindowState& s) { s.volume = -20; }},
        {"balance", [](WindowState& s) { s.balance = -100; }},
        {"balance right", [](WindowState& s) { s.balance = 100; }},
        {"kbps", [](WindowState& s) { s.kbps = 320; }},
        {"no kbps", [](WindowState& s) { s.kbps.reset(); }},
        {"khz", [](WindowState& s) { s.khz = 48; }},
        {"mono", [](WindowState& s) { s.channels = 1; }},
        {"everything at once",
         [](WindowState& s) {
             // Several areas change at once here, so composing them one after another must not
             // spoil a part done before.
             s.elapsed = 61;
             s.volume = 3;
             s.balance = 40;
             s.kbps = 64;
             s.khz = 22;
             s.channels = 1;
             s.position = 0.1;
         }},
    };
    struct Start {
        const char* name;
        std::function<void(WindowState&)> apply;
    };
    // These settings hold before and after the change. They put what is held, hidden or drawn on
    // top into the picture that the areas are composed over.
    const std::vector<Start> starts{
        {"playing", [](WindowState&) {}},
        {"paused", [](WindowState& s) { s.playback = Playback::paused; }},
        {"stopped", [](WindowState& s) { s.playback = Playback::stopped; }},
        {"volume held", [](WindowState& s) { s.pressed = Control::volume; }},
        {"position held, unfocused",
         [](WindowState& s) {
             s.pressed = Control::position;
             s.focused = false;
         }},
        {"no region", [](WindowState& s) { s.options.applyRegion = false; }},
        {"system font", [](WindowState& s) { s.options.systemFontAvailable = false; }},
        {"dynamic layers drawn",
         [](WindowState& s) {
             // The visualizer and a scrolled title are now in the old picture and must come out
             // the same when an area touches them.
             s.options.drawDynamicLayers = true;
             s.visualizer = VisualizerFrame{};
             s.title = "a title long enough to scroll along the line";
             s.marqueeStep = 7;
         }},
        {"without dynamic layers", [](WindowState& s) { s.options.drawDynamicLayers = false; }},
    };
    std::size_t composed = 0;
    for (const auto& [skinName, skin] : partSkins()) {
        for (const WindowKind kind : allWindowKinds) {
            for (const Start& start : starts) {
                WindowState before = kind == WindowKind::playlist ? playlistState() : playing();
                before.window = kind;
                start.apply(before);
                // Rendered once for each start and copied for each change, so every change begins
                // from the same picture.
                const Bitmap old = WindowComposer::render(kind, before, skin, false).bitmap;
                for (const Change& change : changes) {
                    SCOPED_TRACE(fmt::format("{}, {}, {}, {}", skinName, toString(kind), start.name, change.name));
                    WindowState after = before;
                    change.apply(after);
                    const auto areas = WindowComposer::changedAreas(kind, before, after);
                    // No value would mean that the whole window must be composed. For these
                    // changes an answer is demanded for each kind of window, though it may be an
                    // empty list where the window does not show what changed.
                    ASSERT_TRUE(areas);
                    Bitmap frame = old;
                    for (const IntRect& area : *areas)
                        WindowComposer::renderArea(kind, after, skin, area, frame);
                    // The comparison covers the whole bitmap, so it catches an area that is too
                    // small or missing as well as one composed wrongly. With an empty list it
                    // demands that the old picture is already right.
                    ASSERT_EQ(frame, WindowComposer::render(kind, after, skin, false).bitmap);
                    composed += areas->size();
                }
            }
        }
    }
    // If every list had been empty, renderArea would never have been tried.
    EXPECT_GT(composed, 0u);
}

// Any other change asks for the whole window, and the eq window shows none of the time.
TEST(WindowComposer, ChangedAreasRefuseWhatTheyDoNotPlace)
{
    const WindowState before = playing();
    // Changes that are not confined to known places. The NaN time is among them, although a plain
    // new time is accepted.
    const std::vector<std::function<void(WindowState&)>> others{
        [](WindowState& s) { s.focused = false; },
        [](WindowState& s) { s.playback = Playback::paused; },
        [](WindowState& s) { s.title = "other"; },
        [](WindowState& s) { s.pressed = Control::play; },
        [](WindowState& s) { s.shuffle = true; },
        [](WindowState& s) { s.eq.preamp = 20; },
        [](WindowState& s) { s.playlist.runningTime = "0:01"; },
        [](WindowState& s) { s.options.applyRegion = false; },
        [](WindowState& s) { s.doubleSize = true; },
        [](WindowState& s) { s.window = WindowKind::shade; },
        [](WindowState& s) { s.elapsed = std::nan(""); },
    };
    for (std::size_t i = 0; i < others.size(); ++i) {
        WindowState after = before;
        others[i](after);
        // Refusal is an optional without a value. That is different from an empty list, which says
        // that nothing needs drawing.
        EXPECT_FALSE(WindowComposer::changedAreas(WindowKind::main, before, after)) << i;
    }
    WindowState later = before;
    later.elapsed += 1;
    // The equalizer window shows no time, so a second more gives an empty list there. The same
    // holds for the main window when both states are equal.
    EXPECT_EQ(WindowComposer::changedAreas(WindowKind::eq, before, later), std::optional(std::vector<IntRect>{}));
    EXPECT_EQ(WindowComposer::changedAreas(WindowKind::main, before, before), std::optional(std::vector<IntRect>{}));
}

// Any part, even one reaching outside the window, composed over a picture of another state leaves
// the bytes of a whole composition inside it and the old ones outside.
TEST(WindowComposer, AnyAreaComposedAgainMatchesAWholeCompositionThereAndNothingElse)
{
    // The rectangles include a single pixel, some that stick out at the top left or bottom right,
    // one that covers the largest window, and one wholly outside, which must change nothing.
    const std::vector<IntRect> areas{{0, 0, 1, 1},     {-5, -5, 40, 30}, {100, 20, 60, 50},   {270, 110, 20, 20},
                                     {24, 43, 76, 16}, {0, 0, 275, 232}, {130, 200, 145, 40}, {300, 300, 5, 5}};
    for (const auto& [skinName, skin] : partSkins()) {
        for (const WindowKind kind : allWindowKinds) {
            WindowState from = kind == WindowKind::playlist ? playlistState() : playing();
            WindowState to = from;
            // Changed after `to` was copied, so the pictures differ in focus and held button
            // besides the changes made to `to` below. The differences have to be spread over the
            // window, or a wrong area could go unnoticed.
            from.focused = false;
            from.pressed = Control::play;
            to.shuffle = true;
            to.eq.bands[3] = 90;
            to.playlist.firstRow = 3;
            to.options.drawDynamicLayers = true;
            to.visualizer = VisualizerFrame{};
            const Bitmap old = WindowComposer::render(kind, from, skin, false).bitmap;
            const Bitmap whole = WindowComposer::render(kind, to, skin, false).bitmap;
            for (const IntRect& area : areas) {
                SCOPED_TRACE(fmt::format("{}, {}, {}", skinName, toString(kind), area.description()));
                Bitmap frame = old;
                WindowComposer::renderArea(kind, to, skin, area, frame);
                // The area is cut to the window before the test asks which pixels lie in it. For
                // the one at (300, 300) nothing is left, so all pixels must be the old ones.
                const IntRect inside = area.intersection(frame.bounds());
                for (std::int64_t y = 0; y < frame.height(); ++y)
                    for (std::int64_t x = 0; x < frame.width(); ++x) {
                        const bool in = inside.contains(IntPoint(x, y));
                        // Both sides matter: a pixel inside must match the new picture, and one
                        // outside must keep the old, which shows that drawing did not leave the
                        // area.
                        ASSERT_EQ(frame.pixel(x, y), (in ? whole : old).pixel(x, y)) << x << "," << y;
                    }
            }
        }
    }
}
