// The snapshot harness in process: rendering fixtures (sizes, magnification, the visualiser's
// lists, skins by id and by path) and the picture helpers.
#include <gtest/gtest.h>

#include "Shell/Harness/AppSnapshot.hpp"
#include "Shell/Styles/SkinPicture.hpp"
#include "SkinKit/Image/BMPWriter.hpp"
#include "SkinKit/Render/Layout.hpp"
#include "SkinKit/Zip/ZipWriter.hpp"
#include "Styles/SkinFixtures.hpp"
#include "Support/TempDir.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace appsnapshottest {

using shell::AppStateFixture;
using shell::AppSnapshot::Rendered;

// EXPECT is used because ASSERT returns without a value and cannot stand in a function that gives
// one. After a parse failure the test is already marked as failed and goes on with a default
// fixture.
AppStateFixture fixture(const std::string& text)
{
    auto parsed = AppStateFixture::parse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed ? *parsed : AppStateFixture{};
}

// Every picture is rendered under the name "state". A failure is reported with the fixture text
// and the error, and an empty result is returned so that the caller can go on without touching a
// missing value.
Rendered rendered(const std::string& text, shell::SkinLibrary* library = nullptr)
{
    auto result = shell::AppSnapshot::render(fixture(text), "state", library);
    EXPECT_TRUE(result.has_value()) << text << ": " << (result ? "" : result.error().description);
    return result ? *result : Rendered{};
}

// Success gives the word "rendered", so a fixture that should have been refused fails the
// comparison with a readable text.
std::string renderError(const std::string& text)
{
    auto result = shell::AppSnapshot::render(fixture(text), "state");
    return result ? std::string("rendered") : result.error().description;
}

// Whether any pixel of the rectangle differs between the two pictures.
bool differsIn(const skinkit::Bitmap& a, const skinkit::Bitmap& b, const skinkit::IntRect& area)
{
    // The right and bottom edges are excluded, so an area of width 4 at x covers x to x + 3. The
    // caller has to keep it inside both pictures.
    for (std::int64_t y = area.y; y < area.y + area.height; ++y)
        for (std::int64_t x = area.x; x < area.x + area.width; ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return true;
    return false;
}

TEST(AppSnapshot, EachWindowHasItsSizeAtTheClampedScale)
{
    // Scales are held between 1 and 3: 0 is raised to 1 and 7 is lowered to 3, so the playlist
    // measures 3 * 275 by 3 * 232. The window's own size does not depend on the phase.
    struct Case {
        std::string text;
        std::int64_t scale, width, height;
    };
    const Case cases[] = {
        {R"({"window":"main","phase":"idle"})", 1, 275, 116},
        {R"({"window":"shade","phase":"playing"})", 1, 275, 14},
        {R"({"window":"eq","phase":"paused","scale":2})", 2, 550, 232},
        {R"({"window":"eqShade","phase":"idle","scale":0})", 1, 275, 14},
        {R"({"window":"playlist","phase":"idle","scale":7})", 3, 825, 696},
    };
    for (const auto& c : cases) {
        const Rendered r = rendered(c.text);
        EXPECT_EQ(r.name, "state");
        EXPECT_EQ(r.scale, c.scale) << c.text;
        EXPECT_EQ(r.bitmap.width(), c.width) << c.text;
        EXPECT_EQ(r.bitmap.height(), c.height) << c.text;
    }
}

TEST(AppSnapshot, AMagnifiedPictureIsTheSkinPictureInWholeBlocks)
{
    const Rendered one = rendered(R"({"window":"eq","phase":"paused"})");
    const Rendered two = rendered(R"({"window":"eq","phase":"paused","scale":2})");
    // The loops below read up to (549, 231), so a picture of another size has to end the test
    // here.
    ASSERT_EQ(two.bitmap.size(), (skinkit::IntSize{550, 232}));
    bool blocks = true;
    for (std::int64_t y = 0; y < 116 && blocks; ++y)
        for (std::int64_t x = 0; x < 275 && blocks; ++x) {
            // The pixel at (x, y) must fill columns 2x and 2x + 1 of rows 2y and 2y + 1. The last
            // one, (274, 115), covers columns 548 and 549 of rows 230 and 231.
            const auto pixel = one.bitmap.pixel(x, y);
            blocks = two.bitmap.pixel(2 * x, 2 * y) == pixel && two.bitmap.pixel(2 * x + 1, 2 * y) == pixel
                     && two.bitmap.pixel(2 * x, 2 * y + 1) == pixel && two.bitmap.pixel(2 * x + 1, 2 * y + 1) == pixel;
        }
    EXPECT_TRUE(blocks);
}

TEST(AppSnapshot, PicturesDependOnlyOnTheFixture)
{
    // A title too long for the marquee and a visualizer in the playing phase are the parts that
    // would change with time. Rendering the same text twice must still give equal pictures, so
    // both have to be drawn from the fixture alone.
    const std::string playing =
        R"({"window":"main","phase":"playing","genre":"lofi","genreName":"Lo-Fi","current":0,"position":83,)"
        R"("streams":[{"source":"youtube","ref":"jfKfPfyJRdk","title":"A very long title that has to scroll )"
        R"(through the marquee","creator":"Someone"}],"visualizer":{"bars":[0.1,0.5,0.9,1]}})";
    EXPECT_EQ(rendered(playing).bitmap, rendered(playing).bitmap);
    const Rendered lower = rendered(R"({"window":"main","phase":"idle"})");
    // The window name is matched without regard to case, but the result keeps the spelling it was
    // given.
    const Rendered capital = rendered(R"({"window":"Main","phase":"idle"})");
    EXPECT_EQ(capital.window, "Main");
    EXPECT_EQ(capital.bitmap, lower.bitmap);
    EXPECT_EQ(rendered(R"({"window":"main","phase":"idle","skin":"vardle-dark"})").bitmap, lower.bitmap);
}

TEST(AppSnapshot, VisualizerDataShowsWhilePlayingAtTheLengthGiven)
{
    const auto& area = skinkit::MainLayout::visualizer;
    const Rendered silent = rendered(R"({"window":"main","phase":"playing"})");
    // A single full bar is compared with a playing window that has no data, so the difference
    // comes from the list and not from the phase. The bar occupies the first four columns; the
    // rest of the area must stay as it was, so a short list is not stretched or repeated.
    const Rendered one = rendered(R"({"window":"main","phase":"playing","visualizer":{"bars":[1]}})");
    EXPECT_TRUE(differsIn(one.bitmap, silent.bitmap, area));
    // Only the first bar's columns change.
    EXPECT_FALSE(differsIn(one.bitmap, silent.bitmap, {area.x + 4, area.y, area.width - 4, area.height}));

    // At four columns a bar, a window of 275 pixels could hold 68 bars at most, so 1000 values are
    // far more than can be drawn and the surplus must be dropped without harm.
    std::string thousand = "[";
    for (int i = 0; i < 1000; ++i)
        thousand += (i ? ",0.75" : "0.75");
    thousand += "]";
    const std::string lists =
        R"("visualizer":{"bars":)" + thousand + R"(,"scope":)" + thousand + R"(,"peaks":)" + thousand + "}";
    const Rendered many = rendered(R"({"window":"main","phase":"playing",)" + lists + "}");
    EXPECT_TRUE(differsIn(many.bitmap, silent.bitmap, area));
    // The other path through the same lists: an oscilloscope in the low shade window while
    // buffering. Only the height is checked, so this shows that the long lists render there, not
    // what they look like.
    const Rendered scope =
        rendered(R"({"window":"shade","phase":"buffering","visualizerMode":"oscilloscope",)" + lists + "}");
    EXPECT_EQ(scope.bitmap.height(), 14);
    // Stopped, the visualiser is not shown.
    EXPECT_EQ(rendered(R"({"window":"main","phase":"idle",)" + lists + "}").bitmap,
              rendered(R"({"window":"main","phase":"idle"})").bitmap);
}

TEST(AppSnapshot, ValuesFarOutOfRangeStillDraw)
{
    // These values sit at or near the ends of the 64-bit integer and double ranges, where adding,
    // scaling or converting without a limit would overflow. The size alone is checked: the point
    // is that a picture comes back.
    const Rendered r = rendered(
        R"({"window":"main","phase":"paused","volume":1e308,"balance":-1e308,"position":-1e308,)"
        R"("duration":1e308,"kbps":9223372036854775807,"sampleRate":-5,"channels":0,"current":9e18,)"
        R"("firstRow":-9223372036854775808,"timeRemaining":true,"engine":"installing","engineProgress":1e308})");
    EXPECT_EQ(r.bitmap.size(), (skinkit::IntSize{275, 116}));
    // The first row is the largest 64-bit integer while the list holds one stream, so the row
    // arithmetic has to be limited before it is used as an index.
    const Rendered list = rendered(R"({"window":"playlist","phase":"idle","firstRow":9223372036854775807,)"
                                   R"("streams":[{"source":"soundcloud","ref":"a/b","title":"t","creator":"c"}]})");
    EXPECT_EQ(list.bitmap.size(), (skinkit::IntSize{275, 232}));
}

TEST(AppSnapshot, RefusedStreamsAndSkinsEndTheRender)
{
    EXPECT_EQ(renderError(R"({"window":"main","phase":"idle","streams":[{"id":"sc:a/b","source":"youtube",)"
                          R"("ref":"jfKfPfyJRdk","title":"t","creator":"c"}]})"),
              "bad stream id for jfKfPfyJRdk");
    EXPECT_EQ(renderError(R"({"window":"main","phase":"idle","streams":[{"source":"youtube","ref":"nope",)"
                          R"("title":"t","creator":"c"}]})"),
              "non-canonical youtube ref nope");
    testsupport::TempDir dir;
    skinfixtures::write(dir / "notes.txt", "not a skin\n");
    const std::string notes = (dir / "notes.txt").string();
    // The path is put into the JSON text as it is, which works only while the temporary path holds
    // no quotes or backslashes.
    EXPECT_EQ(renderError(R"({"window":"main","phase":"idle","skin":")" + notes + R"("})"),
              "skin " + notes + ": notAZip");
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // that the text begins with this prefix. The reason after the prefix is left open.
    EXPECT_EQ(renderError(R"({"window":"main","phase":"idle","skin":")" + (dir / "none.wsz").string() + R"("})")
                  .rfind("skin " + (dir / "none.wsz").string() + ": ", 0),
              0u);
}

TEST(AppSnapshot, SkinsComeFromTheLibraryByIdOrFromAFile)
{
    testsupport::TempDir dir;
    // A skin whose main sheet is plain blue; the painted skin fills in the other sheets.
    const std::string blue = skinkit::ZipWriter::archive(
        {{"main.bmp", skinkit::BMPWriter::encode(skinkit::Bitmap(275, 116, skinkit::RGBA(0, 0, 255, 255))),
          skinkit::ZipWriter::Method::deflate, std::nullopt}},
        "");
    skinfixtures::write(dir / "Skins" / "Blue.wsz", blue);
    // The same bytes lie outside the library's folder too, so the two ways of naming a skin can be
    // compared picture against picture.
    skinfixtures::write(dir / "elsewhere" / "Blue.wsz", blue);
    shell::SkinLibrary library(std::nullopt, dir / "Skins");
    const Rendered painted = rendered(R"({"window":"main","phase":"idle"})", &library);
    // The id is built from the file name in lower case with a prefix: "Blue.wsz" becomes
    // "user:blue". The next call gets no library and finds its skin by the full path.
    const Rendered byID = rendered(R"({"window":"main","phase":"idle","skin":"user:blue"})", &library);
    const Rendered byPath =
        rendered(R"({"window":"main","phase":"idle","skin":")" + (dir / "elsewhere" / "Blue.wsz").string() + R"("})");
    EXPECT_NE(byID.bitmap, painted.bitmap);
    // Comparing with the painted skin only shows that something changed; this pixel shows that the
    // blue sheet is what was drawn.
    EXPECT_EQ(byID.bitmap.pixel(0, 20), skinkit::RGBA(0, 0, 255, 255));
    EXPECT_EQ(byPath.bitmap, byID.bitmap);
    // Without a library only the shipped skins have ids: a user id is taken as a path.
    EXPECT_EQ(renderError(R"({"window":"main","phase":"idle","skin":"user:blue"})").rfind("skin user:blue: ", 0), 0u);
}

TEST(SkinPicture, ResizedSamplesPixelCentres)
{
    skinkit::Bitmap row(3, 1);
    row.setPixel(0, 0, skinkit::RGBA(10, 0, 0, 255));
    row.setPixel(1, 0, skinkit::RGBA(20, 0, 0, 255));
    row.setPixel(2, 0, skinkit::RGBA(30, 0, 0, 255));
    // Shrinking 3 columns to 2 maps target centres 0.5 and 1.5 to 0.75 and 2.25, which fall in
    // source columns 0 and 2. Sampling at left edges would give 0 and 1.5, so column 1 instead of
    // 2, and the second check would fail.
    const skinkit::Bitmap two = shell::SkinPicture::resized(row, {2, 1});
    ASSERT_EQ(two.size(), (skinkit::IntSize{2, 1}));
    EXPECT_EQ(two.pixel(0, 0), row.pixel(0, 0));
    EXPECT_EQ(two.pixel(1, 0), row.pixel(2, 0));
    // A size with a zero or negative side returns the picture unchanged instead of an empty one,
    // and so does the size it already has.
    const skinkit::IntSize unchanged[] = {{0, 1}, {2, 0}, {-1, -1}, {3, 1}};
    for (const auto size : unchanged)
        EXPECT_EQ(shell::SkinPicture::resized(row, size), row) << size.width << "x" << size.height;
    // For a whole factor the centres fall evenly: target column 4 maps to 4.5 / 3 = 1.5, which is
    // source column 1, the same as 4 / 3 in integers. The single source row fills all three rows.
    const skinkit::Bitmap tripled = shell::SkinPicture::resized(row, {9, 3});
    for (std::int64_t y = 0; y < 3; ++y)
        for (std::int64_t x = 0; x < 9; ++x)
            EXPECT_EQ(tripled.pixel(x, y), row.pixel(x / 3, 0));
}

TEST(SkinPicture, TheDigestIsTheLowerCaseHexOfTheBytes)
{
    EXPECT_EQ(shell::SkinPicture::sha256(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // The expected texts are known SHA-256 results, so the helper is checked against the standard
    // and not against itself. The digest has no line feed; the snapshot files add one.
    EXPECT_EQ(shell::SkinPicture::sha256("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

} // namespace appsnapshottest
