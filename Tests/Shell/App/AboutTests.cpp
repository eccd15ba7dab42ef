/*
 * Checks the content behind the About window and the lookup of the three documents it offers,
 * without opening a window. AboutContent::current builds a plain value from an optional skin and
 * optional version strings, and the tests compare its parts directly. The document tests build
 * small folder trees in a temporary directory, describe them with an AboutDocumentSearch, and ask
 * url for the path and text for the contents. The last test runs the same search over the real
 * source tree.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Shell/App/AboutContent.hpp"
#include "Shell/App/AboutDocument.hpp"
#include "Support/TempDir.hpp"

using shell::AboutContent;
using shell::AboutDocument;
using shell::AboutDocumentSearch;
namespace fs = std::filesystem;

TEST(AboutContent, VersionLineAndSkinCredit)
{
    const auto plain = AboutContent::current(std::nullopt);
    EXPECT_EQ(plain.appName, "Quillbox");
    EXPECT_EQ(plain.versionLine(), "Version 0.1.0-dev");
    EXPECT_EQ(plain.credits.size(), 10u);
    for (const auto& row : plain.credits)
        EXPECT_FALSE(row.name.empty() || row.by.empty() || row.role.empty() || row.licence.empty() || row.url.empty());
    EXPECT_EQ(AboutContent::current(std::nullopt, "1.2", "").versionLine(), "Version 1.2");
    EXPECT_EQ(AboutContent::current(std::nullopt, "1.2", "1.2").versionLine(), "Version 1.2");
    // The build number is shown when it adds something: an empty build, or one equal to the
    // version, leaves just "Version 1.2", while "345" is appended in brackets.
    EXPECT_EQ(AboutContent::current(std::nullopt, "1.2", "345").versionLine(), "Version 1.2 (build 345)");

    // A skin without a credit leaves currentSkin empty, so its name does not reach the content and
    // two such skins compare equal.
    EXPECT_FALSE(AboutContent::current(AboutContent::Skin{"Base", std::nullopt}).currentSkin);
    EXPECT_EQ(AboutContent::current(AboutContent::Skin{"Base", std::nullopt}),
              AboutContent::current(AboutContent::Skin{"Other", std::nullopt})); // one window serves both
    EXPECT_EQ(AboutContent::current(AboutContent::Skin{"Neon", "by Ada"}).currentSkin, "Neon \u2013 by Ada");
}

TEST(AboutDocument, NamesAndTitles)
{
    EXPECT_EQ(shell::toString(AboutDocument::licence), "LICENSE");
    EXPECT_EQ(shell::aboutDocumentFromString("CREDITS.md"), AboutDocument::credits);
    EXPECT_FALSE(shell::aboutDocumentFromString("credits.md"));
    EXPECT_EQ(shell::windowTitle(AboutDocument::notices), "Third-Party Notices");
    EXPECT_EQ(shell::buttonTitle(AboutDocument::licence), "Licence\u2026");
}

TEST(AboutDocument, FoundInTheInstallOrTheSourceTreeAboveTheBuild)
{
    testsupport::TempDir dir;
    const fs::path source = dir / "src";
    const fs::path exe = source / "build" / "Sources" / "vardle" / "vardle";
    fs::create_directories(exe.parent_path());
    std::ofstream(exe) << "";
    std::ofstream(source / "LICENSE") << "GPL text";
    std::ofstream(source / "CMakeLists.txt") << "";
    // The executable's own folder holds CREDITS.md but no CMakeLists.txt, so the walk must not
    // accept it. The folder with the manifest, src, has no CREDITS.md, and the lookup ends empty.
    std::ofstream(exe.parent_path() / "CREDITS.md") << "no manifest beside it";

    const AboutDocumentSearch fromBuild{std::nullopt, {exe}};
    EXPECT_EQ(shell::url(AboutDocument::licence, fromBuild), source / "LICENSE");
    EXPECT_EQ(shell::text(AboutDocument::licence, fromBuild), "GPL text");
    EXPECT_FALSE(shell::url(AboutDocument::credits, fromBuild));

    // Beyond eight folders the walk gives up.
    const fs::path deep = source / "a" / "b" / "c" / "d" / "e" / "f" / "g" / "h" / "tool";
    // Counting h as the first folder above the tool, a is the eighth and src the ninth, just out
    // of reach.
    fs::create_directories(deep.parent_path());
    EXPECT_FALSE(shell::url(AboutDocument::licence, {std::nullopt, {deep}}));

    const fs::path install = dir / "prefix" / "share" / "quillbox";
    fs::create_directories(install);
    std::ofstream(install / "LICENSE") << "installed";
    // Both places hold a LICENSE here; the install folder wins over the walk up from the
    // executable.
    EXPECT_EQ(shell::text(AboutDocument::licence, {install, {exe}}), "installed");

    fs::remove(source / "LICENSE");
    EXPECT_EQ(shell::text(AboutDocument::licence, fromBuild),
              "LICENSE is not included in this build. It is part of Quillbox's source release.");
    // The byte 0xff cannot occur in UTF-8, so the file exists but text falls back to the same
    // notice as for a missing one.
    std::ofstream(source / "LICENSE") << "\xff\xfe bad";
    EXPECT_EQ(shell::text(AboutDocument::licence, fromBuild),
              "LICENSE is not included in this build. It is part of Quillbox's source release.");
}

TEST(AboutDocument, TheRepositoryShipsAllThree)
{
    const AboutDocumentSearch search{std::nullopt, {fs::path(VARDLE_SOURCE_DIR) / "Sources"}};
    for (auto document : {AboutDocument::notices, AboutDocument::licence, AboutDocument::credits})
        EXPECT_EQ(shell::url(document, search), fs::path(VARDLE_SOURCE_DIR) / std::string(shell::toString(document)));
    EXPECT_NE(shell::text(AboutDocument::licence, search).find("GNU GENERAL PUBLIC LICENSE"), std::string::npos);
}
