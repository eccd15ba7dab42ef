#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Shell/Styles/SkinWarmUp.hpp"
#include "SkinKit/Generator/VardleDark.hpp"

namespace {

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
