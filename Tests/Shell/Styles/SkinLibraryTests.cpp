/*
 * Checks what SkinLibrary lists, imports and loads against what lies on disk. Most tests write
 * files into a temporary tree, call the library, then check the returned entry together with the
 * folder contents, so a right entry with a stray copy still fails. Listing tests get by with
 * one-byte files, because entries come from file names and the museum listing. Import and load
 * tests need real archives from skinArchive, whose variant number changes the bytes.
 */
#include "Shell/Styles/SkinLibrary.hpp"

#include "Core/FileDigest.hpp"
#include "SkinKit/Zip/ZipBomb.hpp"
#include "Styles/SkinFixtures.hpp"
#include "Support/TempDir.hpp"

#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using shell::SkinEntry;
using shell::SkinLibrary;
using skinfixtures::names;
using skinfixtures::skinArchive;
using skinfixtures::write;

// Members are initialised in this order: dir comes first because the paths are built from it, and
// library last because it takes two of them. The folders are not created here, so a missing user
// folder can prove that nothing was copied.
struct Folders {
    testsupport::TempDir dir;
    fs::path shipped = dir / "Resources" / "Skins";
    fs::path user = dir / "profile" / "Skins";
    fs::path outside = dir / "Downloads";
    SkinLibrary library{shipped, user};
};

std::vector<std::string> ids(const std::vector<SkinEntry>& entries)
{
    std::vector<std::string> found;
    for (const SkinEntry& entry : entries)
        found.push_back(entry.id);
    return found;
}

// Keeps the first 64 characters of the output, the length of a SHA-256 digest in hex. md5sum
// prints 32 digits and then the file name, so its caller cuts again. A program that can't start
// gives an empty string.
std::string tool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(20000);
    return process.readAllStandardOutput().left(64).toStdString();
}

TEST(SkinLibrary, WithoutShippedSkinsAndAnEmptyProfileOnlyThePaintedDefaultIsListed)
{
    testsupport::TempDir dir;
    SkinLibrary library(std::nullopt, dir / "Skins");
    const std::vector<SkinEntry> entries = library.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0],
              (SkinEntry{"vardle-dark", "Quillbox Dark", SkinEntry::Origin::builtIn, std::nullopt, std::nullopt}));
    EXPECT_FALSE(SkinLibrary::defaultBundledDirectory().has_value()) << "no skins ship yet";
}

// An id is the lower-cased file name without extension, with user: in front for the user's folder;
// the readable name turns _ and - into spaces. The painted default comes first, then shipped
// skins, then the user's. Sorting file names by byte would put My_Cool-Skin ahead of alpha2, but
// here it follows beta.
TEST(SkinLibrary, ArchivesAreListedByLowerCaseNameWithReadableNamesInLocaleOrder)
{
    Folders f;
    write(f.user / "My_Cool-Skin.WSZ", "x");
    write(f.user / "beta.wsz", "x");
    write(f.user / "Alpha.zip", "x");
    write(f.user / "alpha2.wsz", "x");
    write(f.user / "notes.txt", "x");
    // The prefix keeps this one apart from the painted default, so it is listed as
    // user:vardle-dark.
    write(f.user / "VARDLE-DARK.wsz", "x");
    // A shipped file gets no prefix, so this name lower-cases to the painted default's own id and
    // adds no second entry.
    write(f.shipped / "Vardle-Dark.WSZ", "x");
    write(f.shipped / "Shipped_One.wsz", "x");
    const std::vector<SkinEntry> entries = f.library.entries();
    EXPECT_EQ(ids(entries), (std::vector<std::string>{"vardle-dark", "shipped_one", "user:alpha", "user:alpha2",
                                                      "user:beta", "user:my_cool-skin", "user:vardle-dark"}));
    EXPECT_EQ(entries[1].origin, SkinEntry::Origin::bundled);
    EXPECT_EQ(entries[1].name, "Shipped One");
    const std::optional<SkinEntry> cool = f.library.entry("user:my_cool-skin");
    ASSERT_TRUE(cool);
    EXPECT_EQ(cool->name, "My Cool Skin");
    EXPECT_EQ(cool->url, f.user / "My_Cool-Skin.WSZ");
    EXPECT_EQ(cool->credit, std::nullopt);
}

// Both names come down to user:twin, and entry() looks skins up by id, so a second one could not
// be reached. Twin.wsz is the one kept.
TEST(SkinLibrary, TwoArchivesWithOneIdAreListedOnce)
{
    Folders f;
    write(f.user / "Twin.wsz", "x");
    write(f.user / "twin.zip", "x");
    const std::vector<SkinEntry> entries = f.library.entries();
    ASSERT_EQ(ids(entries), (std::vector<std::string>{"vardle-dark", "user:twin"}));
    EXPECT_EQ(entries[1].url, f.user / "Twin.wsz");
}

// Two of the five records survive. The others break one rule each: an MD5 of 31 digits, one of 32
// characters ending in g, and a good MD5 with no archive on disk. The upper-case MD5 matches a
// lower-case file name and gives a lower-case id.
TEST(SkinLibrary, MuseumRecordsNeedThirtyTwoHexDigitsAndTheirArchive)
{
    Folders f;
    const fs::path museum = f.shipped / "Museum";
    const std::string good(32, 'a');
    const std::string upper = "0123456789ABCDEF0123456789ABCDEF";
    write(museum / (good + ".wsz"), "x");
    write(museum / "0123456789abcdef0123456789abcdef.wsz", "x");
    // This archive and the next exist under the names their records give, so only the malformed
    // MD5 can keep them out.
    write(museum / (std::string(31, 'b') + ".wsz"), "x");
    write(museum / (std::string(31, 'c') + "g.wsz"), "x");
    write(museum / "museum.json", R"({"skins":[
        {"md5":")" + good + R"(","file":"zebra.wsz","name":"Zebra"},
        {"md5":")" + upper + R"(","file":"apple.wsz","name":"apple"},
        {"md5":")" + std::string(31, 'b')
                                      + R"(","file":"short.wsz","name":"Short"},
        {"md5":")" + std::string(31, 'c')
                                      + R"(g","file":"g.wsz","name":"G"},
        {"md5":")" + std::string(32, 'd')
                                      + R"(","file":"gone.wsz","name":"Gone"}],"other":1})");
    const std::vector<SkinEntry> entries = SkinLibrary::museumEntries(f.shipped);
    ASSERT_EQ(ids(entries), (std::vector<std::string>{"museum:0123456789abcdef0123456789abcdef", "museum:" + good}));
    EXPECT_EQ(entries[0].name, "apple");
    EXPECT_EQ(entries[0].origin, SkinEntry::Origin::museum);
    ASSERT_TRUE(entries[1].credit);
    EXPECT_TRUE(entries[1].credit->starts_with("zebra.wsz")) << *entries[1].credit;
    EXPECT_NE(entries[1].credit->find(SkinLibrary::museumSite()), std::string::npos);
}

// Covers text that is not JSON, an object where the array belongs, a record without a name, and a
// number as the MD5. The archive on disk has a well-formed name, yet without a usable record it is
// not listed.
TEST(SkinLibrary, AMalformedMuseumListingGivesNoMuseumSkins)
{
    for (const std::string& listing :
         {std::string("not json"), std::string(R"({"skins":{}})"), std::string(R"({"skins":[{"md5":"x","file":"f"}]})"),
          std::string(R"({"skins":[{"md5":1,"file":"f","name":"n"}]})")}) {
        Folders f;
        write(f.shipped / "Museum" / (std::string(32, 'a') + ".wsz"), "x");
        write(f.shipped / "Museum" / "museum.json", listing);
        EXPECT_TRUE(SkinLibrary::museumEntries(f.shipped).empty()) << listing;
    }
}

TEST(SkinLibrary, DigestsEqualTheSystemTools)
{
    Folders f;
    const fs::path file = f.outside / "skin.wsz";
    write(file, skinArchive());
    EXPECT_EQ(SkinLibrary::digest(file), tool("sha256sum", {QString::fromStdString(file.string())}));
    EXPECT_EQ(SkinLibrary::md5(file), tool("md5sum", {QString::fromStdString(file.string())}).substr(0, 32));
    EXPECT_EQ(SkinLibrary::digest(f.outside / "missing.wsz"), std::nullopt);
    EXPECT_EQ(SkinLibrary::md5(f.outside / "missing.wsz"), std::nullopt);
}

TEST(SkinLibrary, AnOutsideFileImportedTwiceIsCopiedOnce)
{
    Folders f;
    const fs::path file = f.outside / "Neon_Night.wsz";
    write(file, skinArchive());
    const auto first = f.library.importSkin(file);
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(first->entry, (SkinEntry{"user:neon_night", "Neon Night", SkinEntry::Origin::user,
                                       f.user / "Neon_Night.wsz", std::nullopt}));
    const auto second = f.library.importSkin(file);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->entry, first->entry);
    EXPECT_EQ(names(f.user), (std::vector<std::string>{"Neon_Night.wsz"}));
    EXPECT_EQ(skinfixtures::readAll(f.user / "Neon_Night.wsz"), skinArchive());
    EXPECT_TRUE(f.library.cache().contains("user:neon_night"));
}

TEST(SkinLibrary, AFileInTheSkinsFolderIsFoundWhereItIs)
{
    Folders f;
    write(f.user / "Here.wsz", skinArchive());
    const auto imported = f.library.importSkin(f.user / "." / "Here.wsz");
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->entry.id, "user:here");
    EXPECT_EQ(names(f.user), (std::vector<std::string>{"Here.wsz"}));
}

// The copies have other file names than the originals, so the match has to come from content.
// Variants 1 and 2 keep the two archives apart. The user folder is still missing at the end
// because both imports return an existing entry.
TEST(SkinLibrary, ByteCopiesOfShippedAndMuseumArchivesReturnThoseEntries)
{
    Folders f;
    write(f.shipped / "Shipped.wsz", skinArchive(1));
    write(f.outside / "copy-of-shipped.wsz", skinArchive(1));
    write(f.outside / "from-the-museum.wsz", skinArchive(2));
    const std::string md5 = *SkinLibrary::md5(f.outside / "from-the-museum.wsz");
    write(f.shipped / "Museum" / (md5 + ".wsz"), skinArchive(2));
    write(f.shipped / "Museum" / "museum.json",
          R"({"skins":[{"md5":")" + md5 + R"(","file":"museum.wsz","name":"Museum Piece"}]})");

    const auto shipped = f.library.importSkin(f.outside / "copy-of-shipped.wsz");
    ASSERT_TRUE(shipped);
    EXPECT_EQ(shipped->entry.id, "shipped");
    const auto museum = f.library.importSkin(f.outside / "from-the-museum.wsz");
    ASSERT_TRUE(museum);
    EXPECT_EQ(museum->entry.id, "museum:" + md5);
    EXPECT_FALSE(fs::exists(f.user));
}

TEST(SkinLibrary, AMuseumIdWhoseContentDiffersIsNotTakenForTheMuseumSkin)
{
    // The listing fixes the MD5; a file with that MD5 but other bytes is a collision, not a copy.
    Folders f;
    write(f.outside / "lookalike.wsz", skinArchive(3));
    const std::string md5 = *SkinLibrary::md5(f.outside / "lookalike.wsz");
    // The name is the MD5 of variant 3 but the content is variant 4, so a lookup by MD5 alone
    // would hand back the museum entry.
    write(f.shipped / "Museum" / (md5 + ".wsz"), skinArchive(4));
    write(f.shipped / "Museum" / "museum.json", R"({"skins":[{"md5":")" + md5 + R"(","file":"m.wsz","name":"M"}]})");
    const auto imported = f.library.importSkin(f.outside / "lookalike.wsz");
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->entry.id, "user:lookalike");
}

TEST(SkinLibrary, ADifferentSkinUnderATakenNameGetsASuffixAndBothStayListed)
{
    Folders f;
    write(f.outside / "a" / "Twin.wsz", skinArchive(1));
    write(f.outside / "b" / "Twin.wsz", skinArchive(2));
    ASSERT_TRUE(f.library.importSkin(f.outside / "a" / "Twin.wsz"));
    const auto second = f.library.importSkin(f.outside / "b" / "Twin.wsz");
    ASSERT_TRUE(second);
    // names() sorts by byte and the hyphen comes before the dot, so the suffixed file is files[0]
    // and Twin.wsz is files[1]. substr(5, 6) takes the six characters after "Twin-", and the
    // pattern below requires them to be lower-case hex digits.
    const std::vector<std::string> files = names(f.user);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], "Twin-" + files[0].substr(5, 6) + ".wsz");
    EXPECT_TRUE(std::regex_match(files[0], std::regex("Twin-[0-9a-f]{6}\\.wsz"))) << files[0];
    EXPECT_EQ(second->entry.url, f.user / files[0]);
    EXPECT_EQ(skinfixtures::readAll(f.user / files[0]), skinArchive(2));
    EXPECT_EQ(f.library.entries().size(), 3u);
}

// In the first pass the file at the name has the right length but one flipped bit, which a size
// check would miss. In the second a link leads to identical bytes, but reusing it would make the
// skin depend on a file outside the folder. Both times the import writes its own copy under a
// suffixed name.
TEST(SkinLibrary, OnlyARegularFileWithTheSameBytesAtTheNameIsReused)
{
    const std::string archive = skinArchive(1);
    std::string sameSize = archive;
    sameSize[sameSize.size() / 2] ^= 0x01;
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "a link to an equal copy" : "a file of equal size");
        Folders f;
        const fs::path elsewhere = f.dir / "elsewhere" / "Same.wsz";
        write(elsewhere, archive);
        if (link) {
            fs::create_directories(f.user);
            fs::create_symlink(elsewhere, f.user / "Same.wsz");
        } else {
            write(f.user / "Same.wsz", sameSize);
        }
        write(f.outside / "Same.wsz", archive);
        const auto imported = f.library.importSkin(f.outside / "Same.wsz");
        ASSERT_TRUE(imported);
        ASSERT_TRUE(imported->entry.url);
        EXPECT_TRUE(std::regex_match(imported->entry.url->filename().string(), std::regex("Same-[0-9a-f]{6}\\.wsz")));
        EXPECT_EQ(skinfixtures::readAll(*imported->entry.url), archive);
        EXPECT_EQ(skinfixtures::readAll(elsewhere), archive);
    }
}

// fs::exists follows links, so a dangling one makes the name look free, and opening it for writing
// would create the file at the other end. symlink_status looks at the path itself, which the
// checks below need.
TEST(SkinLibrary, ADanglingLinkAtTheTargetIsNeverWrittenThrough)
{
    Folders f;
    fs::create_directories(f.user);
    const fs::path elsewhere = f.dir / "elsewhere" / "evil.wsz";
    // The link's target folder has to exist. Otherwise writing through the link would fail by
    // itself and the test would pass for the wrong reason.
    fs::create_directories(elsewhere.parent_path());
    fs::create_symlink(elsewhere, f.user / "evil.wsz");
    write(f.outside / "evil.wsz", skinArchive());
    const auto imported = f.library.importSkin(f.outside / "evil.wsz");
    ASSERT_TRUE(imported);
    EXPECT_FALSE(fs::exists(fs::symlink_status(elsewhere)));
    ASSERT_TRUE(imported->entry.url);
    EXPECT_TRUE(std::regex_match(imported->entry.url->filename().string(), std::regex("evil-[0-9a-f]{6}\\.wsz")));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(*imported->entry.url)));
}

struct Refusal {
    const char* name;
    std::string bytes;
    const char* reason;
    const char* messageStart;
};

// Runs the system zip inside the "in" folder, so the entry is plain main.bmp with no folder in
// front. If zip can't run, readAll finds no archive and the result is an empty string.
std::string encryptedArchive(const fs::path& work)
{
    write(work / "in" / "main.bmp", "BM not really a bitmap");
    QProcess zip;
    zip.setWorkingDirectory(QString::fromStdString((work / "in").string()));
    zip.start("zip", {"-q", "-P", "secret", "../enc.zip", "main.bmp"});
    zip.waitForFinished(20000);
    return skinfixtures::readAll(work / "enc.zip");
}

// The size case asks for 1LL << 30, or 1,073,741,824 bytes, under the name main.bmp, so it is
// refused for its size. Each case has its own Folders, so nothing left by one can hide a copy or
// cache entry made by another.
TEST(SkinLibrary, RefusedFilesSayWhyAndCopyNothing)
{
    testsupport::TempDir work;
    const std::vector<Refusal> cases{
        {"x.wsz", "just some text\n", "notAZip", "It is not a ZIP archive, so it can't be a classic .wsz skin."},
        {"empty.wsz", skinkit::ZipWriter::archive({{"readme.md", "hello", skinkit::ZipWriter::Method::stored, {}}}, ""),
         "notASkin", "It is a ZIP archive, but it holds none of the files a classic skin has."},
        {"huge.wsz", skinkit::ZipBomb::make("main.bmp", 1LL << 30), "entryTooLarge",
         "It is larger than any classic skin ("},
        {"locked.wsz", encryptedArchive(work.path()), "encrypted", "It uses a ZIP feature classic skins never do ("},
    };
    for (const Refusal& refusal : cases) {
        Folders f;
        write(f.outside / refusal.name, refusal.bytes);
        const auto imported = f.library.importSkin(f.outside / refusal.name);
        ASSERT_FALSE(imported) << refusal.name;
        EXPECT_EQ(imported.error().reason, refusal.reason) << refusal.name;
        EXPECT_TRUE(imported.error().message.starts_with(refusal.messageStart)) << imported.error().message;
        EXPECT_EQ(imported.error().file, refusal.name);
        EXPECT_FALSE(fs::exists(f.user)) << refusal.name;
        EXPECT_TRUE(f.library.cache().empty());
    }
}

TEST(SkinLibrary, WhenNothingCanBeWrittenTheSkinServesFromWhereItIs)
{
    Folders f;
    // A folder nobody can write into, root included.
    SkinLibrary library(std::nullopt, "/proc/self/fdinfo");
    write(f.outside / "Stay_Here.wsz", skinArchive());
    const auto imported = library.importSkin(f.outside / "Stay_Here.wsz");
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->entry, (SkinEntry{"user:stay_here", "Stay Here", SkinEntry::Origin::user,
                                          f.outside / "Stay_Here.wsz", std::nullopt}));
}

// entry() reads the folder, so it stops finding the skin once the file is removed, while load()
// answers from the cache for an entry fetched earlier. The first load has to come before the
// removal.
TEST(SkinLibrary, ALoadedSkinStaysCachedAfterItsFileIsGone)
{
    Folders f;
    write(f.user / "Fleeting.wsz", skinArchive());
    const std::optional<SkinEntry> entry = f.library.entry("user:fleeting");
    ASSERT_TRUE(entry);
    ASSERT_TRUE(f.library.load(*entry));
    fs::remove(f.user / "Fleeting.wsz");
    EXPECT_TRUE(f.library.load(*entry));
    EXPECT_FALSE(f.library.entry("user:fleeting"));

    const SkinEntry noFile{"user:nofile", "No File", SkinEntry::Origin::user, std::nullopt, std::nullopt};
    const auto refused = f.library.load(noFile);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), (shell::SkinRejection{"unreadable", "no file", "No File"}));
}

TEST(SkinLibrary, TheDebugDescriptionOfThePaintedDefaultHasNoPathOrFallbacks)
{
    Folders f;
    const SkinEntry entry = SkinLibrary::defaultEntry();
    const auto skin = f.library.load(entry);
    ASSERT_TRUE(skin);
    const playback::AppSkinDebugInfo info = SkinLibrary::debugInfo(entry, *skin);
    EXPECT_EQ(info.id, "vardle-dark");
    EXPECT_EQ(info.origin, "builtIn");
    EXPECT_EQ(info.path, std::nullopt);
    EXPECT_TRUE(info.fallbackSheets.empty());
}

} // namespace
