/*
 * Checks how SkinArchive sorts the entries of a skin into images, texts and cursors by file name.
 * Most tests write a zip in memory, open it with ZipArchive under given limits and pass it to
 * classify, which returns the sorted files or a ZipError. An entry that cannot be read is listed
 * in entryErrors, while breaking the total limit fails the whole archive.
 */
#include "SkinKit/Archive/SkinArchive.hpp"
#include "SkinKit/Zip/ZipWriter.hpp"

#include <gtest/gtest.h>

using namespace skinkit;
using ZipWriter::Method;

namespace {

// The zip bytes stay in scope until classify has finished, since the archive is opened on a view
// of them. A failed classify is reported by EXPECT and returns an empty SkinArchive, so the
// caller's own checks still run.
SkinArchive classifyEntries(const std::vector<ZipWriter::Entry>& entries)
{
    std::string zip = ZipWriter::archive(entries, "");
    auto archive = ZipArchive::open(std::string_view(zip), ZipLimits::skin);
    EXPECT_TRUE(archive);
    auto classified = SkinArchive::classify(*archive);
    EXPECT_TRUE(classified);
    return classified ? *classified : SkinArchive{};
}

// A path that ends in a slash stands for a directory. The default data serves tests where only the
// name matters.
ZipWriter::Entry file(const std::string& path, const std::string& data = "x")
{
    return {path, data, Method::stored, std::nullopt};
}

} // namespace

TEST(SkinArchive, ClassifiesNames)
{
    using Kind = SkinArchive::Kind;
    struct Case {
        const char* name;
        std::optional<Kind> kind;
    };
    // Case is ignored, but name and extension must fit together: genex is an image as .bmp and
    // nothing as .txt. The last extension decides, so VISCOLOR.txt.bak is no text file. nullopt
    // means the entry is ignored.
    const Case cases[] = {
        {"Main.BMP", Kind{SkinArchive::ImageKind{"main"}}},
        {"titlebar.png", Kind{SkinArchive::ImageKind{"titlebar"}}},
        {"genex.bmp", Kind{SkinArchive::ImageKind{"genex"}}},
        {"nums_ex.bmp", Kind{SkinArchive::ImageKind{"nums_ex"}}},
        {"genex.txt", std::nullopt},
        {"readme.txt", std::nullopt},
        {"viscolor.TXT", Kind{SkinArchive::TextKind{SkinTextFile::viscolor}}},
        {"VISCOLOR.txt.bak", std::nullopt},
        {"normal.cur", Kind{SkinArchive::CursorKind{"normal"}}},
        {"arrow.cur", std::nullopt},
        {"normal.ani", std::nullopt},
        {"MAIN", std::nullopt},
        {".bmp", std::nullopt},
        {"main.jpg", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SkinArchive::classify(std::string(c.name)), c.kind) << c.name;
    EXPECT_EQ(SkinArchive::imageNames().size(), 17u);
    EXPECT_EQ(SkinArchive::cursorNames().size(), 24u);
}

TEST(SkinArchive, KeepsPathsAndAppliesTheDuplicateRules)
{
    SkinArchive classified = classifyEntries({
        file("SkinName/"),
        file("SkinName/Main.BMP", "bmp"),
        file("skin\\titlebar.png", "tb"),
        file("a/pledit.txt", "first pledit"),
        file("b/pledit.txt", "second pledit"),
        file("a/region.txt", "first region"),
        file("b/region.txt", "second region"),
        file("cbuttons.bmp", "c1"),
        file("x/CBUTTONS.png", "c2"),
        file("readme.txt"),
        file("normal.cur", "cur"),
    });
    // The directory counts as an entry but not as ignored, which leaves readme.txt as the one
    // ignored file.
    EXPECT_EQ(classified.entryCount, 11);
    EXPECT_EQ(classified.ignoredCount, 1);
    EXPECT_EQ(classified.images.at("main"), (SkinFile{"SkinName/Main.BMP", "bmp"}));
    EXPECT_EQ(classified.images.at("titlebar").path, "skin\\titlebar.png");
    // Duplicates are matched by name without folder, case or image extension. The later image and
    // the later region.txt win, but for pledit.txt the first one stays.
    EXPECT_EQ(classified.images.at("cbuttons").data, "c2");
    EXPECT_EQ(classified.texts.at(SkinTextFile::pledit).data, "first pledit");
    EXPECT_EQ(classified.texts.at(SkinTextFile::region).data, "second region");
    EXPECT_EQ(classified.cursors.at("normal").data, "cur");
    EXPECT_TRUE(classified.entryErrors.empty());
}

TEST(SkinArchive, DirectoryAndUnknownOnly)
{
    SkinArchive classified = classifyEntries({file("Skin/"), file("notes.doc")});
    EXPECT_TRUE(classified.images.empty());
    EXPECT_TRUE(classified.texts.empty());
    EXPECT_TRUE(classified.cursors.empty());
    EXPECT_EQ(classified.ignoredCount, 1);
    EXPECT_EQ(classified.entryCount, 2);
}

TEST(SkinArchive, AnUnreadableEntryIsListedAndTheRestRead)
{
    std::string zip = ZipWriter::archive({file("main.bmp", "main"), file("cbuttons.bmp", "cb")}, "");
    // Method 12 on the second central header.
    std::size_t central = zip.find("PK\x01\x02");
    // Searching from central + 1 steps past the first header to the second. The method field
    // starts 10 bytes into a central header, and its low byte is changed from 0, stored, to 12.
    // The local header still says stored, so the test also fixes that the central one counts.
    central = zip.find("PK\x01\x02", central + 1);
    zip[central + 10] = 12;
    auto archive = ZipArchive::open(std::string_view(zip), ZipLimits::skin);
    auto classified = SkinArchive::classify(*archive);
    ASSERT_TRUE(classified);
    EXPECT_EQ(classified->images.size(), 1u);
    EXPECT_EQ(classified->images.at("main").data, "main");
    ASSERT_EQ(classified->entryErrors.size(), 1u);
    EXPECT_EQ(classified->entryErrors[0],
              (SkinEntryError{"cbuttons.bmp", ZipError::unsupportedMethod("cbuttons.bmp", 12)}));
}

TEST(SkinArchive, LimitsHoldOverTheKeptEntriesOnly)
{
    std::string zip =
        ZipWriter::archive({file("main.bmp", std::string(60, 'm')), file("big.doc", std::string(500, 'b')),
                            file("cbuttons.bmp", std::string(60, 'c'))},
                           "");
    // The two kept files total 60 + 60 = 120 bytes, over the limit of 100. The error must say 120,
    // not 620, which shows that big.doc was left out of the sum; raising only the second limit to
    // 200 lets the same zip through.
    auto archive = ZipArchive::open(std::string_view(zip), ZipLimits{100, 100, 10, 10'000});
    auto classified = SkinArchive::classify(*archive);
    ASSERT_FALSE(classified);
    EXPECT_EQ(classified.error(), ZipError::totalTooLarge(120));
    auto roomy = ZipArchive::open(std::string_view(zip), ZipLimits{100, 200, 10, 10'000});
    EXPECT_TRUE(SkinArchive::classify(*roomy)) << "the ignored 500-byte file is never read";
}

TEST(SkinArchive, InMemoryFiles)
{
    SkinArchive classified =
        SkinArchive::fromFiles({{"main.bmp/", "first"}, {"main.bmp", "second"}, {"/", "x"}, {"pledit.txt", "p"}});
    // The first two names differ only in a trailing slash, and the later one supplies both data
    // and path. fromFiles returns the archive itself, so there is no error to test first.
    EXPECT_EQ(classified.images.at("main").data, "second");
    EXPECT_EQ(classified.images.at("main").path, "main.bmp");
    EXPECT_EQ(classified.texts.at(SkinTextFile::pledit).data, "p");
    EXPECT_EQ(classified.entryCount, 4);
    EXPECT_EQ(classified.ignoredCount, 1);
}
