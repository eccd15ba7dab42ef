/*
 * Checks how the text that locks an engine to a version is read and applied. The text is parsed
 * into a list of locks, and an identifier describing the running build is then matched against
 * their patterns to find the tag to stay on. That identifier is either cut out of the engine's
 * verbose output or put together from system facts, and both ways must give the same shape for the
 * patterns to fit. Most tests are tables whose first field names the failing row.
 */
#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "Core/Subprocess.hpp"
#include "Resolver/Store/UpdateSpec.hpp"
#include "ResolverTestSupport.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestSupport.hpp"

using resolver::UpdateSpec;
using resolvertest::stableRepo;

namespace {
// This is exactly what synthesizedIdentifier must return for its first case below, and the text
// the LockedTag patterns are matched against. Changing it means changing both tests.
const std::string linuxID = "linux_dir Python (CPython x86_64 64bit) - Linux-6.1.0-18-amd64-x86_64-with-glibc2.36";
} // namespace

TEST(EngineUpdateSpec, ParsesBothForms)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<UpdateSpec::Lock> locks;
        bool v2;
    };
    // The rows pin down the splitting. Fields are divided by single spaces, so two spaces after
    // "lock" give an empty tag, and the pattern is the rest of the line, spaces included. One
    // complete lockV2 line turns the whole text into version 2 and drops its plain lock lines; a
    // bare "lockV2" does not. U+2028 and U+0085 end a line just as "\n" does.
    const std::vector<Case> cases = {
        {"empty", "", {}, false},
        {"comments", "# a comment\n   \n", {}, false},
        {"v1",
         "# c\nlock 2022.08.18.36 .+ Python 3\\.6\r\nlock 2023.11.16 (?!win_x86_exe).+ Python 3\\.7\n",
         {{std::nullopt, "2022.08.18.36", ".+ Python 3\\.6"},
          {std::nullopt, "2023.11.16", "(?!win_x86_exe).+ Python 3\\.7"}},
         false},
        {"v2 ignores lock",
         "lock 2022.08.18.36 .+\nlockV2 yt-dlp/yt-dlp 2023.11.16 .+ Python 3\\.7\n",
         {{"yt-dlp/yt-dlp", "2023.11.16", ".+ Python 3\\.7"}},
         true},
        {"lockV2 alone is v1", "lockV2\nlock 2024.01.01 .+\n", {{std::nullopt, "2024.01.01", ".+"}}, false},
        {"no pattern", "lock 2023.11.16\n", {}, false},
        {"empty tag", "lock  .+\n", {{std::nullopt, "", ".+"}}, false},
        {"tab is no separator", "lock\t2023.11.16 .+\n", {}, false},
        {"unicode breaks",
         "lock 2024.01.01 a\u2028lock 2024.01.02 b\u0085",
         {{std::nullopt, "2024.01.01", "a"}, {std::nullopt, "2024.01.02", "b"}},
         false},
    };
    for (const auto& c : cases) {
        const auto spec = UpdateSpec::parse(c.text);
        EXPECT_EQ(spec.locks, c.locks) << c.name;
        EXPECT_EQ(spec.isVersion2, c.v2) << c.name;
    }
}

TEST(EngineUpdateSpec, LockedTag)
{
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> expected;
    };
    // A pattern has to match at the start of the identifier but need not reach its end:
    // "linux_dir" locks, while "Python", found only further in, does not. The first match in file
    // order wins, not the newest tag. In the look-ahead row the first pattern fails because the
    // identifier begins with "linux_dir", so the second gives 2024.07.07.
    const std::vector<Case> cases = {
        {"none", "", std::nullopt},
        {"v1 match", "lock 2024.10.22 linux_dir .+glibc2\\.36\n", "2024.10.22"},
        {"prefix match is enough", "lock 2024.10.22 linux_dir\n", "2024.10.22"},
        {"mid-identifier does not lock", "lock 2024.10.22 Python\n", std::nullopt},
        {"earlier wins", "lock 2024.01.01 linux_.+\nlock 2024.02.02 linux_dir.+\n", "2024.01.01"},
        {"bad pattern passed over", "lock 2024.01.01 (unclosed\nlock 2024.02.02 .+\n", "2024.02.02"},
        {"bad tag passed over", "lock nightly .+\nlock 2024.02.02 .+\n", "2024.02.02"},
        {"empty tag never locks", "lock  .+\n", std::nullopt},
        {"v2 other repo", "lockV2 yt-dlp/yt-dlp-nightly-builds 2024.01.01 .+\n", std::nullopt},
        {"v2 this repo", "lockV2 yt-dlp/yt-dlp-nightly-builds 2024.01.01 .+\nlockV2 yt-dlp/yt-dlp 2024.03.03 .+\n",
         "2024.03.03"},
        {"v2 ignores v1 lines", "lock 2024.01.01 .+\nlockV2 other/repo 2024.03.03 .+\n", std::nullopt},
        {"pattern with spaces", "lock 2024.05.05 .+ Python \\(CPython x86_64 .+\n", "2024.05.05"},
        {"look-ahead", "lock 2024.06.06 (?!linux_dir).+\nlock 2024.07.07 (?!win).+\n", "2024.07.07"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UpdateSpec::parse(c.text).lockedTag(linuxID, stableRepo), c.expected) << c.name;
}

TEST(EngineUpdateSpec, CatastrophicPatternEndsWithoutLock)
{
    // The closing "!" keeps (a+)+$ from matching, yet 64 letters can be split into groups in 2^63
    // ways, all of which a plain backtracking matcher would try. The second lock, a+!, fits the
    // whole identifier.
    const std::string identifier = std::string(64, 'a') + "!";
    const auto spec = UpdateSpec::parse("lock 2024.01.01 (a+)+$\nlock 2024.02.02 a+!\n");
    // A backtracking match of the first pattern would not end: that the answer comes at all is the check.
    EXPECT_EQ(spec.lockedTag(identifier, stableRepo), "2024.02.02");
    // With no other lock to fall back on, the abandoned pattern must give an empty result and not
    // an exception.
    EXPECT_FALSE(UpdateSpec::parse("lock 2024.01.01 (a+)+$\n").lockedTag(identifier, stableRepo));
}

TEST(EngineUpdateSpec, IdentifierFromVerbose)
{
    const std::string python = "Python 3.11.2 (CPython x86_64 64bit) - Linux-6.1.0-x86_64-with-glibc2.36";
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> expected;
    };
    // The identifier is the word in the closing parentheses of the version line, a space, and the
    // Python line without its "[debug] " prefix. A variant that is empty or holds a space or "*"
    // does not count. In "later lines win" the line with "(c d)" is therefore passed over and
    // leaves "b" standing, while "Python 2" replaces "Python 1".
    const std::vector<Case> cases = {
        {"both", "[debug] yt-dlp version stable@2025.01.02 [abc] (linux_dir)\n[debug] " + python + "\n",
         "linux_dir " + python},
        {"trimmed", "  \t[debug] yt-dlp version stable@2025.01.02 (linux_dir)  \r\n  [debug] " + python + "\t\n",
         "linux_dir " + python},
        {"two words", "[debug] yt-dlp version 2025.01.02 (linux exe)\n[debug] " + python + "\n", std::nullopt},
        {"star", "[debug] yt-dlp version 2025.01.02 (debian*)\n[debug] " + python + "\n", std::nullopt},
        {"no python", "[debug] yt-dlp version 2025.01.02 (linux_dir)\n", std::nullopt},
        {"later lines win",
         "[debug] yt-dlp version 1 (a)\n[debug] Python 1\n[debug] yt-dlp version 2 (b)\n"
         "[debug] yt-dlp version 3 (c d)\n[debug] Python 2\n",
         "b Python 2"},
        {"empty variant", "[debug] yt-dlp version 2025.01.02 ()\n[debug] " + python + "\n", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UpdateSpec::identifier(c.text), c.expected) << c.name;
}

TEST(EngineUpdateSpec, IdentifierFromDebiansEngine)
{
    if (!std::filesystem::exists("/usr/bin/yt-dlp"))
        GTEST_SKIP() << "Debian's yt-dlp is not installed (make setup)";
    // A fresh HOME keeps the configuration and cache of whoever runs the test from changing the
    // output.
    testsupport::TempDir home;
    const core::Environment environment{
        {"HOME", home.path().string()}, {"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}, {"YTDLP_NO_PLUGINS", "1"}};
    const auto result =
        testsupport::run(core::Subprocess::run("/usr/bin/yt-dlp", {"-v"}, environment, std::chrono::seconds(60)));
    ASSERT_TRUE(result);
    const auto stderrText = result->stderrString();
    // Has to be an ASSERT: the replace below would throw if the text were not found.
    ASSERT_NE(stderrText.find("(debian*)"), std::string::npos) << stderrText;
    EXPECT_FALSE(UpdateSpec::identifier(stderrText)) << "the variant holds a '*'";

    auto renamed = stderrText;
    // 9 is the length of "(debian*)". Only the variant is exchanged, so the rest is still real
    // engine output.
    renamed.replace(renamed.find("(debian*)"), 9, "(linux_dir)");
    const auto pythonStart = renamed.find("[debug] Python ");
    ASSERT_NE(pythonStart, std::string::npos);
    // 8 is the length of "[debug] ", so the piece starts at "Python" and stops before the line
    // break.
    const auto pythonLine = renamed.substr(pythonStart + 8, renamed.find('\n', pythonStart) - pythonStart - 8);
    EXPECT_EQ(UpdateSpec::identifier(renamed), "linux_dir " + pythonLine);
}

TEST(EngineUpdateSpec, SynthesizedIdentifier)
{
    EXPECT_EQ(UpdateSpec::synthesizedIdentifier("6.1.0-18-amd64", "x86_64", "2.36"), linuxID);
    // The architecture appears in the variant for aarch64 but not for x86_64, whose variant is
    // plain "linux_dir".
    EXPECT_EQ(UpdateSpec::synthesizedIdentifier("6.1.0", "aarch64", "2.36"),
              "linux_aarch64_dir Python (CPython aarch64 64bit) - Linux-6.1.0-aarch64-with-glibc2.36");
    // Kernel and glibc versions differ between machines, so only the parts that hold on each
    // supported host are compared.
    const auto system = UpdateSpec::systemIdentifier();
    EXPECT_TRUE(system.starts_with("linux_")) << system;
    EXPECT_NE(system.find(std::string(UpdateSpec::machine) + "-with-glibc"), std::string::npos) << system;
}
