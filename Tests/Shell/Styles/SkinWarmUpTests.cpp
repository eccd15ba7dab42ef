/*
 * Checks which launches prepare a skin ahead of time and that the prepared skin is used once.
 * wanted is a plain decision, tested as a table. start, wait and take are static and share one
 * result across calls: start begins the work, wait blocks until it is done, and take hands the
 * skin over, which SkinLibrary relies on when it loads.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Shell/Styles/SkinLibrary.hpp"
#include "Shell/Styles/SkinWarmUp.hpp"
#include "SkinKit/Generator/VardleDark.hpp"
#include "Styles/SkinFixtures.hpp"
#include "Support/TempDir.hpp"

namespace {

// The table fills these by position, so field order matters. The rows fix the precedence: style
// beats scriptStyle, scriptStyle beats skinFiles, and skinFiles beat settings. With plain set,
// even a classic setting wants no warm-up.
struct Case {
    std::string settings;
    std::optional<std::string> style;
    std::vector<std::string> skinFiles;
    bool plain;
    std::optional<std::string> scriptStyle;
    bool wanted;
};

} // namespace

TEST(SkinWarmUp, IsWantedForTheLaunchesThatStartClassic)
{
    const std::vector<Case> cases{
        {"modern", std::nullopt, {}, false, std::nullopt, false},
        {"classic", std::nullopt, {}, false, std::nullopt, true},
        {"classic", std::nullopt, {}, true, std::nullopt, false},
        {"classic", "modern", {}, false, std::nullopt, false},
        {"modern", "classic", {}, false, std::nullopt, true},
        {"modern", std::nullopt, {"a.wsz"}, false, std::nullopt, true},
        {"modern", std::nullopt, {"a.wsz"}, false, "modern", false},
        {"classic", std::nullopt, {}, false, "modern", false},
        {"modern", std::nullopt, {}, false, "classic", true},
        {"classic", "classic", {}, false, "modern", true},
        // A style that is neither is no override.
        {"modern", "fancy", {}, false, std::nullopt, false},
        {"classic", "fancy", {}, false, std::nullopt, true},
    };
    for (const Case& c : cases) {
        shell::ShellArguments arguments;
        arguments.style = c.style;
        arguments.skinFiles = c.skinFiles;
        EXPECT_EQ(shell::SkinWarmUp::wanted(c.settings, arguments, c.plain, c.scriptStyle), c.wanted)
            << "settings " << c.settings << ", style " << c.style.value_or("-") << ", " << c.skinFiles.size()
            << " skin file(s), plain " << c.plain << ", script style " << c.scriptStyle.value_or("-");
    }
}

// The skin is read between start and wait, while the thread may still be painting, so both sides
// can ask for it at once. One build and one address show that they share a single object, and
// repeated calls do no harm.
TEST(SkinWarmUp, TheBuiltInSkinIsPaintedOnceWhateverReadsItFirst)
{
    shell::SkinWarmUp::start();
    shell::SkinWarmUp::start();
    const auto& read = skinkit::VardleDark::skin();
    shell::SkinWarmUp::wait();
    shell::SkinWarmUp::wait();
    EXPECT_EQ(&skinkit::VardleDark::skin(), &read);
    EXPECT_FALSE(read.sheets().empty());
    EXPECT_EQ(skinkit::VardleDark::skinBuilds(), 1u);
}

TEST(SkinWarmUp, TheLibraryTakesTheSkinTheThreadLoadedOnceInsteadOfReadingTheFileAgain)
{
    testsupport::TempDir dir;
    const auto user = dir.path() / "Skins";
    skinfixtures::write(user / "warm.wsz", skinfixtures::skinArchive());
    shell::SkinWarmUp::start(shell::SkinWarmUp::SkinRequest{"user:warm", std::nullopt, user});
    // Without this wait the thread could still be reading when the file is overwritten below.
    shell::SkinWarmUp::wait();
    // The file is no skin any more: only the thread's reading can give one.
    skinfixtures::write(user / "warm.wsz", "not a skin archive");

    shell::SkinLibrary library(std::nullopt, user);
    const auto entry = library.entry("user:warm");
    ASSERT_TRUE(entry.has_value());
    const auto first = library.load(*entry);
    ASSERT_TRUE(first.has_value()) << first.error().message;
    EXPECT_FALSE(first->sheets().empty());
    EXPECT_TRUE(library.cache().contains("user:warm"));

    // Taken once: another library reads the file itself.
    shell::SkinLibrary other(std::nullopt, user);
    EXPECT_FALSE(other.load(*entry).has_value());
}

// A request with the wrong id or file must leave the result in place for the matching one, which
// then uses it up. wait is not called here, so take itself has to wait for the thread.
TEST(SkinWarmUp, ASkinLoadedForAnotherIdOrFileIsNotTaken)
{
    testsupport::TempDir dir;
    const auto user = dir.path() / "Skins";
    skinfixtures::write(user / "warm.wsz", skinfixtures::skinArchive());
    shell::SkinWarmUp::start(shell::SkinWarmUp::SkinRequest{"user:warm", std::nullopt, user});
    EXPECT_FALSE(shell::SkinWarmUp::take("user:cold", user / "warm.wsz").has_value());
    EXPECT_FALSE(shell::SkinWarmUp::take("user:warm", user / "elsewhere.wsz").has_value());
    EXPECT_TRUE(shell::SkinWarmUp::take("user:warm", user / "warm.wsz").has_value());
    EXPECT_FALSE(shell::SkinWarmUp::take("user:warm", user / "warm.wsz").has_value());
}
