// The built-in skin end to end: its files, its archive as outside tools see it, the loaded skin
// and its use as the loader's default fallback.
#include "SkinKit/Generator/VardleDark.hpp"

#include <algorithm>
#include <filesystem>
#include <latch>
#include <thread>

#include <gtest/gtest.h>

#include "SkinKit/Archive/SkinLoader.hpp"
#include "SkinKit/Generated/FontLookup.hpp"
#include "SkinKit/Generator/VardleDarkPainter.hpp"
#include "SkinKit/Generator/VardleDarkTheme.hpp"
#include "SkinKit/Generator/WszWriter.hpp"
#include "SkinKit/Zip/ZipWriter.hpp"
#include "SkinTools.hpp"
#include "Support/TempDir.hpp"

using namespace skinkit;
using Case = SkinElement::Case;

namespace {

// Splits text at each separator. One at the very end adds no empty last line, but empty lines in
// between are kept: "a\n\nb\n" gives "a", "" and "b", and empty text gives nothing. The separator
// must not be empty, or the search would never move on.
std::vector<std::string> lines(const std::string& text, std::string_view separator)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find(separator, start);
        if (end == std::string::npos) {
            out.push_back(text.substr(start));
            break;
        }
        out.push_back(text.substr(start, end - start));
        start = end + separator.size();
    }
    return out;
}

// Returns a reference into the skin, so the skin must outlive it. An unknown name throws.
const Bitmap& sheetOf(const Skin& skin, const std::string& name)
{
    return skin.sheets().at(name);
}

} // namespace

TEST(WszWriter, TablesHaveTheirSizes)
{
    // Two less than the 16 sheets of the sprite table: the built-in skin has neither "numbers" nor
    // "gen".
    EXPECT_EQ(WszWriter::sheetSizes().size(), 14u);
    const auto& elements = WszWriter::elements();
    EXPECT_EQ(elements.size(), 258u);
    for (const SkinElement& e : elements)
        EXPECT_TRUE(WszWriter::placement(e)) << e.description();
    // An element that goes on no sheet has an empty placement.
    EXPECT_FALSE(WszWriter::placement(SkinElement::about(false)));
    EXPECT_FALSE(WszWriter::placement(SkinElement::eqShadeButton(false)));
    // Spot checks against the classic sprite positions.
    EXPECT_EQ(WszWriter::placement(SkinElement::eqSliderBackground(15)), (WszWriter::Placement{"eqmain", {28, 229}}));
    EXPECT_EQ(WszWriter::placement(SkinElement::playlistMenu(PlaylistMenuButton::loadList, true)),
              (WszWriter::Placement{"pledit", {227, 149}}));
    EXPECT_EQ(WszWriter::placement(SkinElement::toggle(ToggleButton::equalizer, true, true)),
              (WszWriter::Placement{"shufrep", {46, 73}}));
    // Where an element has a classic sprite, its placement is that sprite's origin.
    for (const SkinElement& e : elements) {
        const auto sprite = e.sprite();
        // Elements with no classic sprite have nothing to compare with. The level backgrounds are
        // single frames of a taller sprite: the balance sprite is 420 high for levels 0 to 27, 15
        // rows each, so a later frame starts below the sprite's origin. Their positions are
        // therefore left out here.
        if (!sprite || e.kind() == Case::volumeBackground || e.kind() == Case::balanceBackground
            || e.kind() == Case::eqSliderBackground || e.kind() == Case::playlistShadeLeft)
            continue;
        const SpriteSource source = skinkit::source(*sprite);
        const auto place = WszWriter::placement(e);
        EXPECT_EQ(place->point, IntPoint(source.rect.x, source.rect.y)) << e.description();
    }
}

TEST(WszWriter, FlatteningShowsTheBackdropAndIsOpaque)
{
    VardleDarkPainter painter(VardleDarkTheme::theme());
    // The volume thumb sits on the level-13 track, which sits on the main background.
    const Bitmap thumb = WszWriter::flattened(SkinElement::volumeThumb(false), painter);
    // Flattening puts the element over what lies behind it in the window, so an image without
    // clear pixels comes back unchanged.
    EXPECT_EQ(thumb, painter.image(SkinElement::volumeThumb(false))) << "an opaque image stays itself";
    const Bitmap slider = WszWriter::flattened(SkinElement::eqSliderBackground(3), painter);
    const Bitmap& background = painter.image(SkinElement::plain(Case::eqBackground));
    // The track's sides are clear, so the equalizer background shows there. Slider 3 has its
    // origin at (78, 38) in the window, which makes its last pixel (13, 62) fall on (78 + 13, 38 +
    // 62) = (91, 100).
    EXPECT_EQ(slider.pixel(0, 0), background.pixel(78, 38));
    EXPECT_EQ(slider.pixel(13, 62), background.pixel(91, 100));
    // No transparency may be left after flattening, whatever the element had before.
    for (std::int64_t y = 0; y < slider.height(); ++y)
        for (std::int64_t x = 0; x < slider.width(); ++x)
            ASSERT_EQ(slider.pixel(x, y).a, 255);
    // The title bar carries its unpressed buttons.
    const Bitmap bar = WszWriter::flattened(SkinElement::titleBar(false), painter);
    const Bitmap& close = painter.image(SkinElement::titleButton(TitleButton::close, false));
    // The close button is 9 by 9 and sits at (264, 3) in the bar, also in the inactive one tested
    // here.
    for (std::int64_t y = 0; y < 9; ++y)
        for (std::int64_t x = 0; x < 9; ++x)
            ASSERT_EQ(bar.pixel(264 + x, 3 + y), close.pixel(x, y));
}

TEST(WszWriter, SheetsTextCellsAndGraphColours)
{
    VardleDarkPainter painter(VardleDarkTheme::theme());
    const auto sheets = WszWriter::sheets(painter);
    ASSERT_EQ(sheets.size(), 14u);
    // Compares by name, and at() throws if the writer left out a sheet listed in the size table.
    for (const auto& [name, size] : WszWriter::sheetSizes())
        EXPECT_EQ(sheets.at(name).size(), size) << name;
    // Pixels no element covers stay opaque black.
    EXPECT_EQ(sheets.at("titlebar").pixel(200, 70), RGBA::black);
    EXPECT_EQ(sheets.at("pledit").pixel(279, 185), RGBA::black);

    // The colour behind the text is read from the flattened main background, so letters cut from
    // the sheet blend in with the display they are drawn on.
    const RGBA paper = WszWriter::flattened(SkinElement::plain(Case::mainBackground), painter).pixel(112, 28);
    const Bitmap& text = sheets.at("text");
    // These pairs are column, then row, the reverse of TextCell. The cells hold no letter, the
    // space at column 30 of row 0 among them, and must be filled with paper colour, not left
    // black.
    for (auto [column, row] : {std::pair{28, 0}, {29, 0}, {30, 0}, {6, 2}, {5, 2}, {30, 2}})
        for (std::int64_t y = 0; y < 6; ++y)
            for (std::int64_t x = 0; x < 5; ++x)
                ASSERT_EQ(text.pixel(column * 5 + x, row * 6 + y), paper) << column << "," << row;
    // Upper-case glyphs in the lower-case cells; the bracket cells show brackets.
    for (auto [character, cell] : {std::pair{"A", TextCell(0, 0)},
                                   {"Z", TextCell(0, 25)},
                                   {"[", TextCell(1, 22)},
                                   {"]", TextCell(1, 23)},
                                   {"7", TextCell(1, 7)}}) {
        // The font lookup gives cell (0, 0) to "a" and none to "A", but the picture drawn there is
        // the capital's. The painter is therefore asked for "A".
        const Bitmap& glyph = painter.glyph(character);
        for (std::int64_t y = 0; y < 6; ++y)
            for (std::int64_t x = 0; x < 5; ++x) {
                // Clear glyph pixels turn into paper, and inked ones are copied as they are.
                const RGBA want = glyph.pixel(x, y).a == 0 ? paper : glyph.pixel(x, y);
                ASSERT_EQ(text.pixel(cell.column * 5 + x, cell.row * 6 + y), want) << character;
            }
    }

    const auto& graph = VardleDarkTheme::palette().eqGraphColors;
    ASSERT_EQ(graph.size(), 19u);
    // The colours run downwards, one pixel each, from (115, 294) to row 312. That is the 1 by 19
    // rectangle the sprite table gives for the graph line colours.
    for (std::int64_t i = 0; i < 19; ++i)
        EXPECT_EQ(sheets.at("eqmain").pixel(115, 294 + i), graph[std::size_t(i)]) << i;
}

TEST(VardleDark, FilesAndTextFiles)
{
    const auto files = VardleDark::files();
    std::vector<std::string> names;
    for (const auto& [name, data] : files)
        names.push_back(name);
    // The comparison includes the order, so walking the files must give their names sorted: 14
    // sheets and 3 text files.
    EXPECT_EQ(names, (std::vector<std::string>{"balance.bmp", "cbuttons.bmp", "eq_ex.bmp", "eqmain.bmp", "main.bmp",
                                               "monoster.bmp", "nums_ex.bmp", "playpaus.bmp", "pledit.bmp",
                                               "pledit.txt", "posbar.bmp", "readme.txt", "shufrep.bmp", "text.bmp",
                                               "titlebar.bmp", "viscolor.txt", "volume.bmp"}));
    // The sizes fit 24-bit BMP files with a 54-byte header and rows padded to a multiple of 4. For
    // 275 by 116 pixels a row takes 825 bytes, padded to 828, and 828 * 116 + 54 = 96,102.
    EXPECT_EQ(files.at("main.bmp").size(), 96'102u);
    EXPECT_EQ(files.at("playpaus.bmp").size(), 1'206u);
    EXPECT_EQ(
        files.at("pledit.txt"),
        "[Text]\r\nNormal=#14B8A6\r\nCurrent=#FFFFFF\r\nNormalBG=#050908\r\nSelectedBG=#0F3D39\r\nFont=Arial\r\n");

    const std::string& viscolor = files.at("viscolor.txt");
    ASSERT_TRUE(viscolor.ends_with("\r\n"));
    const auto rows = lines(viscolor.substr(0, viscolor.size() - 2), "\r\n");
    ASSERT_EQ(rows.size(), 24u);
    // The first colour equals the playlist's NormalBG above, #050908, written in decimal.
    EXPECT_EQ(rows.front(), "5,9,8");
    EXPECT_EQ(rows.back(), "240,253,250");

    const std::string& readme = files.at("readme.txt");
    EXPECT_TRUE(readme.starts_with("Quillbox Dark\r\n=============\r\n\r\n"));
    for (std::size_t i = 0; i < readme.size(); ++i) {
        if (readme[i] == '\n') {
            // The check for i > 0 comes first so that a line feed at the very start is reported
            // and the index does not wrap round.
            ASSERT_TRUE(i > 0 && readme[i - 1] == '\r') << "bare line feed at " << i;
        }
    }
    EXPECT_EQ(VardleDark::fileName, "vardle-dark.wsz");
}

// Writes vardle-dark.wsz and a PNG of each sheet to the build folder, then has Info-ZIP and
// Python check the archive.
TEST(VardleDark, ArchiveIsAValidSkinFile)
{
    const std::string zip = VardleDark::archive();
    const std::filesystem::path build(VARDLE_BINARY_DIR);
    const std::filesystem::path wsz = build / std::string(VardleDark::fileName);
    skintools::writeFile(wsz, zip);
    // The sheets are also written as PNG, one file per sheet, so they can be looked at after the
    // run.
    for (const auto& [name, sheet] : VardleDark::skin().sheets()) {
        const auto png = sheet.pngData();
        ASSERT_TRUE(png) << name;
        skintools::writeFile(build / "vardle-dark-sheets" / (name + ".png"), *png);
    }
    // The end record's comment length is its last two bytes.
    ASSERT_GE(zip.size(), 22u);
    // Finding the signature exactly 22 bytes from the end shows that nothing follows the record.
    EXPECT_EQ(zip.substr(zip.size() - 22, 4), std::string("PK\x05\x06", 4));
    EXPECT_EQ(zip.substr(zip.size() - 2), std::string(2, '\0'));

    // The archive's bytes load to the same sheets as the built-in skin.
    auto loaded = SkinLoader::load(zip, "vardle-dark", SkinFallback{}, ZipLimits::skin);
    ASSERT_TRUE(loaded.skin);
    // Sheets, visualizer colours and playlist style must all come through writing and loading
    // again without change.
    EXPECT_EQ(loaded.skin->sheets(), VardleDark::skin().sheets());
    EXPECT_EQ(loaded.skin->viscolors(), VardleDark::skin().viscolors());
    EXPECT_EQ(loaded.skin->playlistStyle(), VardleDark::skin().playlistStyle());

    // The checks above need no tool and have already run. A missing tool ends the test at its own
    // line, so without unzip the zipinfo and Python checks are skipped too.
    SKIN_REQUIRE_TOOL(unzip, "unzip");
    const auto tested = skintools::run(unzip, {"-t", wsz.string()});
    EXPECT_EQ(tested.exitCode, 0) << tested.out << tested.err;
    EXPECT_NE(tested.out.find("No errors detected"), std::string::npos) << tested.out;

    SKIN_REQUIRE_TOOL(zipinfo, "zipinfo");
    // With -1 the tool prints bare names, one on a line. The final line end adds no entry, so the
    // count is 14 sheets plus 3 text files.
    const auto listed = skintools::run(zipinfo, {"-1", wsz.string()});
    auto names = lines(listed.out, "\n");
    EXPECT_EQ(names.size(), 17u);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << listed.out;
    const auto details = skintools::run(zipinfo, {wsz.string()});
    int bmps = 0;
    for (const std::string& line : lines(details.out, "\n")) {
        // The long listing also has header and summary lines and the text files; only sheet lines
        // are looked at.
        if (!line.ends_with(".bmp"))
            continue;
        ++bmps;
        // The listing marks an entry packed with normal deflate as defN, so a sheet that was
        // merely stored fails here.
        EXPECT_NE(line.find(" defN "), std::string::npos) << line;
    }
    // Keeps the loop from passing without having matched a line.
    EXPECT_EQ(bmps, 14);

    SKIN_REQUIRE_TOOL(python, "python3");
    const auto checked = skintools::run(python, {"-c",
                                                 "import sys, zipfile\n"
                                                 "z = zipfile.ZipFile(sys.argv[1])\n"
                                                 "print(z.testzip(), repr(z.comment), len(z.namelist()))\n",
                                                 wsz.string()});
    // testzip gives None when every entry reads back with the right checksum. The empty bytes are
    // the archive's comment and 17 its number of entries.
    EXPECT_EQ(checked.out, "None b'' 17\n") << checked.err;
}

TEST(VardleDark, SkinAndItsReport)
{
    const Skin& skin = VardleDark::skin();
    // Every call returns the same object, so references to it and its sheets can be kept.
    EXPECT_EQ(&skin, &VardleDark::skin());
    EXPECT_EQ(skin.name(), "Quillbox Dark");
    const SkinLoadReport& report = skin.report();
    EXPECT_EQ(report.name, "Quillbox Dark");
    // The built-in skin is made in memory and not read from an archive, so the size is 0.
    EXPECT_EQ(report.archiveBytes, 0);
    EXPECT_EQ(report.limits, (SkinLoadReport::Limits{33'554'432, 100'663'296, 512, 134'217'728}));
    // The built-in skin is itself the fallback for others, so it must supply its own sheets and
    // borrow none.
    EXPECT_TRUE(report.fallbackSheets().empty());
    EXPECT_TRUE(skin.fallbackSheets().empty());
    EXPECT_EQ(report.digitSet, DigitSet::numsEx);
    EXPECT_EQ(skin.digitSet(), DigitSet::numsEx);
    EXPECT_TRUE(report.problems.empty());
    EXPECT_EQ(skin.sheets().size(), 14u);
    // The digits come from the nums_ex sheet, so the absent "numbers" sheet is not reported as a
    // problem.
    EXPECT_FALSE(skin.sheet("numbers"));
    EXPECT_FALSE(skin.sheet("gen"));
    EXPECT_EQ(skin.eqGraphColors(), VardleDarkTheme::palette().eqGraphColors);
    EXPECT_EQ(skin.viscolors(), VardleDarkTheme::palette().viscolors);
    // The count covers the whole process: after any number of calls, here or in tests that ran
    // before, it is still 1.
    EXPECT_EQ(VardleDark::skinBuilds(), 1u);
}

TEST(VardleDark, ConcurrentFirstReadsBuildOnce)
{
    constexpr int readers = 8;
    // Holds each thread until all eight have arrived, so that their first reads fall as close
    // together as possible. If an earlier test in the process has built the skin, the threads
    // merely read it.
    std::latch start(readers);
    // The slots exist before the threads start and each thread writes only its own, so no lock is
    // needed. Growing the vector from the threads would not allow that.
    std::vector<const Skin*> seen(readers, nullptr);
    std::vector<std::thread> threads;
    // The index is captured by value, since the loop changes it while the threads run.
    for (int i = 0; i < readers; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            seen[std::size_t(i)] = &VardleDark::skin();
        });
    // All threads must have finished before their slots are read.
    for (auto& t : threads)
        t.join();
    for (const Skin* s : seen)
        EXPECT_EQ(s, seen.front());
    EXPECT_EQ(VardleDark::skinBuilds(), 1u);
    EXPECT_EQ(seen.front()->name(), "Quillbox Dark");
}

TEST(SkinLoader, TheBuiltInSkinIsTheDefaultFallback)
{
    testsupport::TempDir dir;
    const auto path = dir / "colours.wsz";
    // The skin file contains nothing but visualizer colours, so everything else has to come from
    // the fallback.
    skintools::writeFile(path, ZipWriter::archive({{"viscolor.txt", "1,2,3\r\n", ZipWriter::Method::deflate, {}}}, ""));
    // No fallback is passed, which is what makes the loader take the built-in skin.
    auto result = SkinLoader::load(path, ZipLimits::skin);
    // The message reads the rejection only when the check fails.
    ASSERT_TRUE(result.skin) << result.rejection->description();
    const Skin& skin = *result.skin;
    for (const auto& line : skin.report().sheets) {
        // These two are absent from the built-in skin as well, so they end up missing; the other
        // 14 are filled from it.
        const bool absent = line.name == "numbers" || line.name == "gen";
        EXPECT_EQ(line.origin, absent ? SkinOrigin::missing : SkinOrigin::fallback) << line.name;
    }
    EXPECT_EQ(skin.report().fallbackSheets().size(), 14u);
    EXPECT_EQ(skin.report().pledit, SkinOrigin::fallback);
    EXPECT_EQ(skin.playlistStyle(), VardleDark::skin().playlistStyle());
    // What the file does supply wins over the fallback.
    EXPECT_EQ(skin.viscolors()[0], RGBA(1, 2, 3, 255));
    const auto main = skin.sheet("main");
    ASSERT_TRUE(main);
    EXPECT_EQ(main->origin, SkinOrigin::fallback);
    EXPECT_EQ(main->bitmap, sheetOf(VardleDark::skin(), "main"));
}

TEST(SkinLoader, ARefusedFileNeverBuildsTheBuiltInSkin)
{
    // The count is shared by all tests of the process, and an earlier one may have built the skin.
    // So the test compares before with after and does not expect 0.
    const std::size_t before = VardleDark::skinBuilds(); // 0 when this test runs alone
    testsupport::TempDir dir;
    skintools::writeFile(dir / "junk.wsz", "not a zip at all, clearly");
    auto result = SkinLoader::load(dir / "junk.wsz", ZipLimits::skin);
    EXPECT_TRUE(result.rejection);
    // A rejected file needs nothing filled in. Fetching the fallback before the archive is
    // accepted would raise the count from 0 to 1 when this test runs alone.
    EXPECT_EQ(VardleDark::skinBuilds(), before) << "the default fallback is taken lazily";
}
