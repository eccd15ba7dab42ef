/*
 * Checks how a checksum list is parsed into a map from file name to lower-case digest, and how
 * names are looked up in it. One test feeds the parser the output of the installed sha256sum tool,
 * the others use hand-made lines with odd spacing, line ends and bytes. Lines that do not fit are
 * left out of the map without an error.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "Core/Subprocess.hpp"
#include "Resolver/Store/SHA256Sums.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestSupport.hpp"

using resolver::SHA256Sums;

namespace {
// SHA-256 of empty input, which is why the test with the real tool hashes an empty file.
const std::string digest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

std::string upper(std::string text)
{
    for (auto& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}
} // namespace

TEST(EngineSHA256Sums, RealSha256sumOutput)
{
    if (!std::filesystem::exists("/usr/bin/sha256sum"))
        GTEST_SKIP() << "no /usr/bin/sha256sum";
    testsupport::TempDir dir;
    // The temporary stream is closed at the end of this statement, so the empty file exists before
    // the tool runs.
    std::ofstream(dir / "f") << "";
    // With -b the tool marks the name with an asterisk; both forms must give the same entry.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"f"}, std::vector<std::string>{"-b", "f"}}) {
        core::SubprocessSpec spec{"/usr/bin/sha256sum", arguments, {{"LANG", "C"}}, dir.path(), {}, 4096};
        const auto result = testsupport::run(core::Subprocess::run(spec));
        ASSERT_TRUE(result && result->succeeded());
        const auto sums = SHA256Sums::parse(result->stdout);
        EXPECT_EQ(sums.entries, (std::map<std::string, std::string>{{"f", digest}})) << result->stdout;
    }
}

TEST(EngineSHA256Sums, LineForms)
{
    // A second valid digest of 64 characters, so a case can show which line an entry came from.
    const auto d2 = std::string(63, '1') + "2";
    struct Case {
        std::string text;
        std::map<std::string, std::string> expected;
    };
    // Digests are lowered, one asterisk before the name is dropped and blanks at the end are
    // trimmed, while blanks inside a name stay. For a repeated name the later line wins. Digests
    // of 63 or 65 characters, or with a "g", drop their line. The long case ends lines with
    // Unicode separators, vertical tab and form feed. Bytes that are not UTF-8 stay in the name.
    const std::vector<Case> cases = {
        {upper(digest) + "  *yt-dlp_linux.zip\n" + digest + " yt-dlp_linux.zip\n", {{"yt-dlp_linux.zip", digest}}},
        {digest + "  *a\r\n" + d2 + " b\r\n", {{"a", digest}, {"b", d2}}},
        {digest + " * spaced\n", {{" spaced", digest}}},
        {digest + "\t  name with  spaces \t\n", {{"name with  spaces", digest}}},
        {digest + "\n\n   \n  " + digest + "\n", {}},
        {digest + " a\n" + d2 + " a\n", {{"a", d2}}},
        {digest.substr(1) + " short\n" + digest + "0 long\n" + "g" + digest.substr(1) + " hexg\n", {}},
        {"  " + digest + " lead\u2028" + d2 + "\u00a0nbsp\u2029" + digest + " nel\u0085" + d2 + " ff\v" + digest
             + "\u0085x\f",
         {{"lead", digest}, {"nbsp", d2}, {"nel", digest}, {"ff", d2}}},
        {"", {}},
        {"\xff\xfe garbage\n" + digest + " ok\xff\n", {{"ok\xff", digest}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SHA256Sums::parse(c.text).entries, c.expected) << c.text;
}

TEST(EngineSHA256Sums, LookupIsExact)
{
    const auto sums = SHA256Sums::parse(digest + " yt-dlp_linux.zip\n");
    EXPECT_EQ(sums.digest("yt-dlp_linux.zip"), digest);
    EXPECT_FALSE(sums.digest("YT-DLP_linux.zip"));
    EXPECT_FALSE(sums.digest("./yt-dlp_linux.zip"));
}
