/*
 * Drives the skin loader from bytes and from files on disk through to the finished skin and its
 * load report. Archives are built in memory, or by the zip tool where encryption is needed, then
 * loaded with or without a fallback that supplies what the archive lacks. The checks follow each
 * piece to its origin (skin, fallback or missing) and to the problems recorded on the way. Other
 * tests cover refusals, when the fallback is made, region masks and the JSON form of the report.
 * Report lines are addressed by position, with balance at 0, main at 2, titlebar at 13 and genex
 * at 16, so a change in the order of sheets touches many of these tests.
 */
#include "SkinKit/Archive/SkinLoader.hpp"
#include "SkinKit/Generator/VardleDark.hpp"
#include "SkinKit/Generator/VardleDarkTheme.hpp"
#include "SkinKit/Image/BMPWriter.hpp"
#include "SkinKit/Zip/ZipWriter.hpp"

#include "Core/Json.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestSupport.hpp"
#include "SkinTools.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace skinkit;
using ZipWriter::Method;

namespace {

// The sheet is a single colour, so its size and colour are enough to tell later which source it
// came from.
std::string sheetBMP(int width, int height, RGBA color)
{
    return BMPWriter::encode(Bitmap(width, height, color));
}

// A fallback with every classic sheet (small, one colour each) and its own colours.
Skin fallbackSkin()
{
    // The 8 by 4 size marks these sheets: a report line with width 8 shows that the fallback's
    // sheet was used. The colour 1,2,3 does the same for viscolor.txt. No pledit.txt is included,
    // yet a skin that takes its playlist style from here still reports it as coming from the
    // fallback.
    std::vector<SkinFile> files;
    for (const auto& name : SkinLoader::reportedSheets())
        files.push_back({name + ".bmp", sheetBMP(8, 4, RGBA(10, 20, 30, 255))});
    files.push_back({"viscolor.txt", "1,2,3\r\n"});
    return SkinLoader::build(SkinArchive::fromFiles(files), "Fallback", 0, nullptr, ZipLimits::skin,
                             std::chrono::steady_clock::now());
}

std::string skinZip(std::vector<ZipWriter::Entry> entries)
{
    return ZipWriter::archive(entries, "");
}

ZipWriter::Entry entry(const std::string& path, const std::string& data)
{
    return {path, data, Method::deflate, std::nullopt};
}

} // namespace

TEST(SkinLoader, CursorsAloneAreNoSkinAndTheFallbackIsNotAsked)
{
    // The counter shows when the loader calls the fallback. It must stay at 0 for a refused
    // archive, since making a fallback skin would be wasted work.
    int asked = 0;
    SkinFallback fallback = [&] {
        ++asked;
        return std::optional<Skin>(fallbackSkin());
    };
    auto result = SkinLoader::load(skinZip({entry("normal.cur", "cur")}), "x", fallback, ZipLimits::skin);
    ASSERT_TRUE(result.rejection);
    EXPECT_FALSE(result.skin);
    EXPECT_EQ(result.rejection->description(),
              "no skin files (bitmaps, viscolor.txt, pledit.txt or region.txt) in the archive");
    // The smallest ZIP file is a bare end record of 22 bytes, so 21 bytes cannot be one whatever
    // they hold.
    EXPECT_EQ(SkinLoader::load(std::string(21, 'x'), "x", fallback, ZipLimits::skin).rejection, ZipError::notAZip());
    EXPECT_EQ(asked, 0);

    // One recognised text file is enough to make a skin. The fallback is then asked once, not once
    // for each missing sheet.
    auto loaded = SkinLoader::load(skinZip({entry("viscolor.txt", "0,0,0\n")}), "x", fallback, ZipLimits::skin);
    ASSERT_TRUE(loaded.skin);
    EXPECT_EQ(asked, 1);
}

TEST(SkinLoader, FileRefusals)
{
    testsupport::TempDir dir;
    auto missing = SkinLoader::load(dir / "missing.wsz", ZipLimits::skin);
    ASSERT_TRUE(missing.rejection);
    EXPECT_TRUE(missing.rejection->description().starts_with("corrupt archive: unreadable file: "))
        << missing.rejection->description();

    // These files pass for skins by name but not by kind: a FIFO without a writer, a link to a
    // device that never ends, and a file too large to accept.
    ASSERT_EQ(::mkfifo((dir / "fifo.wsz").c_str(), 0644), 0);
    std::filesystem::create_symlink("/dev/zero", dir / "zero.wsz");
    int fd = ::open((dir / "sparse.wsz").c_str(), O_WRONLY | O_CREAT, 0644);
    // Extending the file sets its size to 200 × 1024 × 1024 = 209,715,200 bytes without writing
    // any data.
    ASSERT_EQ(::ftruncate(fd, 200 * 1024 * 1024), 0);
    ::close(fd);
    // A blocking open or an endless read would hang here; what is read at all is counted.
    const std::uint64_t before = testsupport::bytesReadSoFar();
    for (const char* name : {"fifo.wsz", "zero.wsz"}) {
        // Both count as unreadable files, the same refusal as for a missing one, and not as broken
        // ZIP data.
        auto result = SkinLoader::load(dir / name, ZipLimits::skin);
        ASSERT_TRUE(result.rejection) << name;
        EXPECT_TRUE(result.rejection->description().starts_with("corrupt archive: unreadable file: ")) << name;
    }
    // The error carries the file's real size, which the loader can learn without reading the
    // contents.
    EXPECT_EQ(SkinLoader::load(dir / "sparse.wsz", ZipLimits::skin).rejection, ZipError::archiveTooLarge(209'715'200));
    // Refused by its size: the 200 MB body is never read.
    EXPECT_LT(testsupport::bytesReadSoFar() - before, 1'000'000u);
}

TEST(SkinLoader, NameComesFromTheFileAndGenexAddsALine)
{
    testsupport::TempDir dir;
    // The sheets lie in a folder inside the archive and must still be found. The file name has two
    // dots to show that the last extension alone is dropped.
    skintools::writeFile(dir / "Neon.Retro.wsz", skinZip({entry("Skin/main.bmp", sheetBMP(275, 116, RGBA::white)),
                                                          entry("Skin/genex.bmp", sheetBMP(194, 109, RGBA::black))}));
    auto result = SkinLoader::load(dir / "Neon.Retro.wsz", ZipLimits::skin, SkinFallback{});
    // The rejection is dereferenced only when the assertion fails, which is when there is no skin
    // and a rejection is expected.
    ASSERT_TRUE(result.skin) << result.rejection->description();
    const Skin& skin = *result.skin;
    EXPECT_EQ(skin.name(), "Neon.Retro");
    EXPECT_EQ(skin.report().name, "Neon.Retro");
    // Sixteen sheets are reported whether or not they are present; genex adds the seventeenth line
    // because this archive has it.
    ASSERT_EQ(skin.report().sheets.size(), 17u);
    EXPECT_EQ(skin.report().sheets[16].name, "genex");
    EXPECT_EQ(skin.report().sheets[16].origin, SkinOrigin::skin);
    EXPECT_EQ(skin.report().sheets[2],
              (SkinLoadReport::Sheet{"main", SkinOrigin::skin, "Skin/main.bmp", 275, 116, std::nullopt}));
    // A missing sheet keeps its line, so positions stay fixed, but has no path, size or error.
    EXPECT_EQ(skin.report().sheets[0], (SkinLoadReport::Sheet{"balance", SkinOrigin::missing, std::nullopt,
                                                              std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(skin.report().archiveBytes, std::int64_t(std::filesystem::file_size(dir / "Neon.Retro.wsz")));
    // Without a fallback: the theme's colours, reported missing.
    EXPECT_EQ(skin.report().viscolor, SkinOrigin::missing);
    EXPECT_EQ(skin.report().pledit, SkinOrigin::missing);
    EXPECT_EQ(skin.viscolors(), VardleDarkTheme::palette().viscolors);
    EXPECT_EQ(skin.playlistStyle(), VardleDarkTheme::palette().playlistStyle);

    // Without genex.bmp its line is left out altogether instead of being reported as missing.
    auto plain = SkinLoader::load(skinZip({entry("main.bmp", sheetBMP(2, 2, RGBA::white))}), "p", {}, ZipLimits::skin);
    EXPECT_EQ(plain.skin->report().sheets.size(), 16u);
}

TEST(SkinLoader, EncryptedSheetIsAProblemAndASheetError)
{
    SKIN_REQUIRE_TOOL(zip, "zip");
    testsupport::TempDir dir;
    skintools::writeFile(dir / "src/Skins/X/MAIN.BMP", sheetBMP(275, 116, RGBA::white));
    skintools::writeFile(dir / "src/Skins/X/viscolor.txt", "0,0,0\r\n");
    // Two runs are needed because -e encrypts what the run adds. The first stores the sheet
    // encrypted, the second adds the colour file in the clear, which leaves the archive with one
    // readable skin file and so lets it load.
    ASSERT_EQ(
        skintools::run(zip, {"-q", "-X", "-e", "-P", "x", (dir / "x.wsz").string(), "Skins/X/MAIN.BMP"}, dir / "src")
            .exitCode,
        0);
    ASSERT_EQ(skintools::run(zip, {"-q", "-X", (dir / "x.wsz").string(), "Skins/X/viscolor.txt"}, dir / "src").exitCode,
              0);

    auto result = SkinLoader::load(dir / "x.wsz", ZipLimits::skin, [] { return std::optional<Skin>(fallbackSkin()); });
    ASSERT_TRUE(result.skin);
    const auto& report = result.skin->report();
    ASSERT_EQ(report.problems.size(), 1u);
    // The refusal is recorded twice: here in the list of problems, and below as the error on the
    // sheet's own line.
    EXPECT_EQ(report.problems[0],
              (SkinLoadReport::Problem{"Skins/X/MAIN.BMP", "encrypted", "entry Skins/X/MAIN.BMP is encrypted"}));
    const auto& main = report.sheets[2];
    // The line keeps the error even though the fallback filled the gap. Width 8 is the size of the
    // fallback's sheet, not the 275 of the encrypted one.
    EXPECT_EQ(main.name, "main");
    EXPECT_EQ(main.origin, SkinOrigin::fallback);
    EXPECT_EQ(main.error, "entry Skins/X/MAIN.BMP is encrypted");
    EXPECT_EQ(main.width, 8);
    EXPECT_EQ(report.viscolor, SkinOrigin::skin);
    EXPECT_EQ(report.pledit, SkinOrigin::fallback);
}

TEST(SkinLoader, UndecodableSheetTakesTheFallbackAndProblemsKeepTheirOrder)
{
    // Three outcomes in one archive: a file that unpacks but is no image, a good sheet, and an
    // entry that cannot be unpacked. The titlebar must stay last, because the patch below looks
    // for the last central header.
    std::string zip = skinZip({entry("main.bmp", "not a bitmap"),
                               entry("cbuttons.bmp", sheetBMP(4, 4, RGBA::white)),
                               {"titlebar.bmp", sheetBMP(3, 3, RGBA::black), Method::stored, std::nullopt}});
    // The search runs from the end and so finds the central directory header of the last entry.
    // The compression method lies 10 bytes into that header, low byte first; stored is 0, so
    // setting this one byte makes it 12.
    std::size_t central = zip.rfind("PK\x01\x02");
    zip[central + 10] = 12; // titlebar: unsupported method
    auto result = SkinLoader::load(
        zip, "u", [] { return std::optional<Skin>(fallbackSkin()); }, ZipLimits::skin);
    ASSERT_TRUE(result.skin);
    const auto& report = result.skin->report();
    ASSERT_EQ(report.problems.size(), 2u);
    // The unpacking problem comes first although main.bmp stands earlier in the archive: entries
    // are all unpacked before sheets are decoded.
    EXPECT_EQ(report.problems[0].kind, "unsupportedMethod");
    EXPECT_EQ(report.problems[1], (SkinLoadReport::Problem{"main.bmp", "undecodable", "not a decodable image"}));
    // The path names the skin's own file, which was found, while the size 8 by 4 belongs to the
    // fallback sheet that replaced it. The titlebar below has no path, since its entry never
    // became a file.
    EXPECT_EQ(report.sheets[2],
              (SkinLoadReport::Sheet{"main", SkinOrigin::fallback, "main.bmp", 8, 4, "not a decodable image"}));
    EXPECT_EQ(report.sheets[13].name, "titlebar");
    EXPECT_EQ(report.sheets[13].error, "entry titlebar.bmp uses unsupported method 12");
    EXPECT_EQ(report.sheets[13].path, std::nullopt);
    // Of the 16 reported sheets only cbuttons came from the skin, which leaves 15.
    EXPECT_EQ(report.fallbackSheets().size(), 15u);
    EXPECT_EQ(result.skin->viscolors()[0], RGBA(1, 2, 3, 255)) << "the fallback's colours are the defaults";
}

namespace {

// The built-in skin's own files, less `without`, with `replaced` files in place of its own.
std::string builtInFilesZip(const std::string& without = "", const std::map<std::string, std::string>& replaced = {})
{
    std::vector<ZipWriter::Entry> entries;
    // The loop walks the built-in files, so a name in `replaced` that the built-in skin does not
    // have is ignored, not added.
    for (auto& [name, data] : VardleDark::files()) {
        if (name == without)
            continue;
        const auto other = replaced.find(name);
        entries.push_back(entry(name, other != replaced.end() ? other->second : data));
    }
    return skinZip(entries);
}

} // namespace

TEST(SkinLoader, TheBuiltInFallbackIsMadeOnlyForAnArchiveThatLacksOneOfItsSheetsOrATextFile)
{
    // This fallback names its sheets in advance beside the function that makes the skin. The
    // loader can therefore tell whether the fallback has anything to offer before paying for it.
    const SkinFallback builtIn = SkinLoader::builtInFallback();
    ASSERT_TRUE(builtIn.sheets);
    std::set<std::string> painted;
    // The announced names must equal those of the skin really made. A name left out of the list
    // could leave a sheet missing without the fallback ever being asked.
    for (const auto& [name, sheet] : VardleDark::skin().sheets())
        painted.insert(name);
    EXPECT_EQ(*builtIn.sheets, painted);

    struct Case {
        std::string label;
        std::string zip;
        int made;
    };
    // The undecodable main sheet shows that the choice depends on decoded sheets, not on file
    // names. A colour file with a single line counts as present, so its missing colours do not
    // cause the fallback to be made.
    const std::vector<Case> cases{
        {"every sheet and both text files", builtInFilesZip(), 0},
        {"a colour file of one line", builtInFilesZip("", {{"viscolor.txt", "1,2,3\r\n"}}), 0},
        {"no main sheet", builtInFilesZip("main.bmp"), 1},
        {"a main sheet that does not decode", builtInFilesZip("", {{"main.bmp", "not a bitmap"}}), 1},
        {"no colour file", builtInFilesZip("viscolor.txt"), 1},
        {"no playlist style", builtInFilesZip("pledit.txt"), 1},
    };
    for (const Case& c : cases) {
        int made = 0;
        // The copy keeps the announced sheet names; only the function is wrapped, to count its
        // calls while still returning the real skin.
        SkinFallback counted = builtIn;
        counted.make = [&made, make = builtIn.make] {
            ++made;
            return make();
        };
        auto lean = SkinLoader::load(c.zip, "x", counted, ZipLimits::skin);
        ASSERT_TRUE(lean.skin) << c.label;
        EXPECT_EQ(made, c.made) << c.label;
        // What a load that always makes the fallback gives: only the time taken differs.
        auto full = SkinLoader::load(c.zip, "x", builtIn.make, ZipLimits::skin);
        ASSERT_TRUE(full.skin) << c.label;
        // Skipping the fallback must not show in the result, so each part of the two skins is
        // compared, and not just the reports.
        EXPECT_EQ(lean.skin->sheets(), full.skin->sheets()) << c.label;
        EXPECT_EQ(lean.skin->viscolors(), full.skin->viscolors()) << c.label;
        EXPECT_EQ(lean.skin->playlistStyle(), full.skin->playlistStyle()) << c.label;
        EXPECT_EQ(lean.skin->textColors(), full.skin->textColors()) << c.label;
        EXPECT_EQ(lean.skin->digitSet(), full.skin->digitSet()) << c.label;
        SkinLoadReport leanReport = lean.skin->report();
        SkinLoadReport fullReport = full.skin->report();
        // The load time takes part in report equality, so it is set to the same value on both
        // sides before they are compared.
        leanReport.loadMillis = fullReport.loadMillis = 0;
        EXPECT_EQ(leanReport, fullReport) << c.label;
    }
}

TEST(SkinLoader, OnlyAColourFile)
{
    auto withFallback = SkinLoader::load(
        skinZip({entry("viscolor.txt", "0,0,0\n")}), "v", [] { return std::optional<Skin>(fallbackSkin()); },
        ZipLimits::skin);
    ASSERT_TRUE(withFallback.skin);
    // This compares order as well as names: the fallback list follows the order of the reported
    // sheets.
    EXPECT_EQ(withFallback.skin->report().fallbackSheets(), SkinLoader::reportedSheets());
    // The same archive without a fallback still loads, with its sheets marked missing instead of
    // the load being refused.
    auto alone = SkinLoader::load(skinZip({entry("viscolor.txt", "0,0,0\n")}), "v", {}, ZipLimits::skin);
    for (const auto& line : alone.skin->report().sheets)
        EXPECT_EQ(line.origin, SkinOrigin::missing) << line.name;
    EXPECT_TRUE(alone.skin->report().regionSections.empty());
}

TEST(SkinLoader, RegionsAreRasterisedOnceAtLoad)
{
    auto result =
        SkinLoader::load(skinZip({entry("region.txt", "[Normal]\nNumPoints=4\nPointList=0,0 275,0 275,116 "
                                                      "0,116\n[EqualizerWS]\nNumPoints=3\nPointList=0,0 10,0 0,10\n"),
                                  entry("normal.cur", "c"), entry("close.cur", "c")}),
                         "r", {}, ZipLimits::skin);
    ASSERT_TRUE(result.skin);
    const Skin& skin = *result.skin;
    // Section and cursor names come out sorted, with section names in lower case and cursors
    // without their extension. The archive lists them in the other order.
    EXPECT_EQ(skin.report().regionSections, (std::vector<std::string>{"equalizerws", "normal"}));
    EXPECT_EQ(skin.report().cursors, (std::vector<std::string>{"close", "normal"}));
    const auto& mask = skin.regionMask(WindowKind::main);
    ASSERT_TRUE(mask);
    // The mask has one byte for each pixel of the window, 275 × 116 = 31,900, and 255 marks a
    // pixel inside the region.
    EXPECT_EQ(mask->size(), 275u * 116);
    EXPECT_EQ(mask->front(), 255);
    EXPECT_EQ(&skin.regionMask(WindowKind::main), &mask) << "the stored mask, not a new one";
    // A window without a section of its own has no mask, which differs from an empty one.
    EXPECT_FALSE(skin.regionMask(WindowKind::playlist));
    EXPECT_FALSE(skin.regionMask(WindowKind::shade));
    // The mask has the size of the window, 275 × 14 = 3,850, although the triangle covers no more
    // than a 10 by 10 corner.
    EXPECT_EQ(skin.regionMask(WindowKind::eqShade)->size(), 275u * 14);
}

TEST(SkinLoadReport, ThirteenKeysAndRoundTrip)
{
    auto result = SkinLoader::load(
        skinZip({entry("main.bmp", "junk"), entry("nums_ex.bmp", sheetBMP(108, 13, RGBA::white))}), "r",
        [] { return std::optional<Skin>(fallbackSkin()); }, ZipLimits::skin);
    ASSERT_TRUE(result.skin);
    SkinLoadReport report = result.skin->report();
    EXPECT_EQ(report.digitSet, DigitSet::numsEx);
    EXPECT_EQ(report.limits, SkinLoadReport::Limits::of(ZipLimits::skin));
    EXPECT_GE(report.loadMillis, 0.0);
    // The time is already rounded to one decimal, so rounding again changes nothing and the JSON
    // stays short.
    EXPECT_EQ(std::round(report.loadMillis * 10) / 10, report.loadMillis);
    // A fixed value replaces the measured one, so that the text searched for below is known.
    report.loadMillis = 12.3;

    nlohmann::json json = report.toJson();
    EXPECT_EQ(json.size(), 13u);
    auto text = core::Json::write(json);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("\"loadMillis\":12.3"), std::string::npos);
    auto back = SkinLoadReport::fromJson(nlohmann::json::parse(*text));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, report);
    // A missing sheet writes only its present keys.
    EXPECT_EQ(core::Json::write(report.sheets[0].toJson()).value(),
              R"({"height":4,"name":"balance","origin":"fallback","width":8})");

    SkinLoadReport other = report;
    // A difference in load time alone makes two reports unequal.
    other.loadMillis = 12.4;
    EXPECT_NE(other, report);

    // Reading is strict: a missing key, an unknown origin or an unknown digit set gives no report
    // at all, not one with defaults filled in.
    nlohmann::json withoutMillis = json;
    withoutMillis.erase("loadMillis");
    EXPECT_FALSE(SkinLoadReport::fromJson(withoutMillis));
    nlohmann::json badOrigin = json;
    badOrigin["sheets"][0]["origin"] = "borrowed";
    EXPECT_FALSE(SkinLoadReport::fromJson(badOrigin));
    nlohmann::json badDigits = json;
    // This is the name of the sheet, not the spelling the report uses for the digit set.
    badDigits["digitSet"] = "nums_ex";
    EXPECT_FALSE(SkinLoadReport::fromJson(badDigits));
}
