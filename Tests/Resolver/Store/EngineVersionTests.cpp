/*
 * Checks the path from version tags to the engine version that gets chosen. Tags are parsed into
 * numbers for ordering but keep their text for equality and output. A policy with an optional pin
 * and a block list is validated against that tag format, and the chooser combines it with the
 * latest release, recent releases and a lock. The JSON forms of policy and choice are compared as
 * exact text, so a renamed key or reason fails here.
 */
#include <gtest/gtest.h>

#include "Resolver/Store/EngineChooser.hpp"
#include "Resolver/Store/EngineInstallPolicy.hpp"
#include "Resolver/Store/EngineVersion.hpp"

using resolver::EngineChoice;
using resolver::EngineInstallPolicy;
using resolver::EngineVersion;
namespace EngineChooser = resolver::EngineChooser;

namespace {
// Validation wants 64 lower-case hex digits; the same length in upper case is refused below.
const std::string goodDigest(64, 'a');
}

TEST(EngineVersion, ParsesDateTagsOnly)
{
    // Only the shape counts: four, two and two digits, then optionally one more group of digits.
    // Month and day are not checked against a calendar, so 2025.13.99 passes.
    for (const char* good : {"2025.01.26", "2025.13.99", "2025.01.02.123456", "0000.00.00", "2025.01.02.0"})
        EXPECT_TRUE(EngineVersion::parse(good)) << good;
    // The nineteen-digit group is refused although its value would fit in an int64_t, so the limit
    // is tighter than the type's.
    for (const char* bad :
         {"2025.1.26", "v2025.01.01", "2025.01.01.", "2025.01", "2025.01.01.1.1", "", "2025..01", "2025.01.0a",
          "+025.01.01", "2025.01.01.-1", "2025.01.01.1234567890123456789", " 2025.01.01", "nightly"})
        EXPECT_FALSE(EngineVersion::parse(bad)) << bad;
    // The number drops leading zeros, 007 becoming 7, while description() gives back the text as
    // it was parsed.
    const auto version = EngineVersion::parse("2025.01.02.007");
    ASSERT_TRUE(version);
    EXPECT_EQ(version->parts, (std::vector<std::int64_t>{2025, 1, 2, 7}));
    EXPECT_EQ(version->description(), "2025.01.02.007");
}

TEST(EngineVersion, SameNumbersAreUnequalButUnordered)
{
    // A missing fourth part is ordered like 0, but equality looks at more than the numbers. Code
    // that sorts versions must not take "neither is less" to mean "equal".
    const auto a = *EngineVersion::parse("2025.01.02");
    const auto b = *EngineVersion::parse("2025.01.02.0");
    EXPECT_NE(a, b);
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_LT(*EngineVersion::parse("2025.01.02"), *EngineVersion::parse("2025.01.02.1"));
    EXPECT_LT(*EngineVersion::parse("2024.12.31.99"), *EngineVersion::parse("2025.01.01"));
    EXPECT_GT(*EngineVersion::parse("2025.02.01"), *EngineVersion::parse("2025.01.31"));
}

TEST(EngineInstallPolicy, ValidationRejectsBadPinAndBlockEntries)
{
    const std::string upper(64, 'A');
    const EngineInstallPolicy policy{EngineInstallPolicy::Pin{"2025.01.26", upper},
                                     {"2025.01.20", "latest", "2025.1.26"}};
    // validated() returns a cleaned policy along with the entries it dropped, the pin first and
    // then the block entries in their order.
    const auto [config, rejected] = policy.validated();
    EXPECT_FALSE(config.pin);
    EXPECT_EQ(config.block, std::vector<std::string>{"2025.01.20"});
    EXPECT_EQ(rejected, (std::vector<std::string>{"pin 2025.01.26", "block latest", "block 2025.1.26"}));

    // isBlocked is asked of the unvalidated policy here and compares plain text. The malformed
    // "2025.1.26" therefore blocks itself but not "2025.01.26", though both have the same numbers.
    EXPECT_FALSE(policy.isBlocked("2025.01.26")) << "exact text only";
    EXPECT_TRUE(policy.isBlocked("2025.1.26"));
}

TEST(EngineInstallPolicy, FromFeedAndJSON)
{
    catalog::EngineConfig feed;
    feed.pin = catalog::EnginePin{"2025.01.02", goodDigest};
    feed.block = {"2024.12.30"};
    const EngineInstallPolicy policy(feed);
    EXPECT_EQ(policy, (EngineInstallPolicy{EngineInstallPolicy::Pin{"2025.01.02", goodDigest}, {"2024.12.30"}}));

    // nlohmann::json sorts object keys by default, which makes the dumped text stable enough to
    // compare.
    const nlohmann::json json = policy;
    EXPECT_EQ(json.dump(),
              R"({"block":["2024.12.30"],"pin":{"sha256":")" + goodDigest + R"(","version":"2025.01.02"}})");
    EXPECT_EQ(json.get<EngineInstallPolicy>(), policy);
    // A missing pin is left out rather than written as null, whereas the block list is written
    // even when empty.
    EXPECT_EQ(nlohmann::json(EngineInstallPolicy{}).dump(), R"({"block":[]})");
    EXPECT_ANY_THROW(nlohmann::json::parse(R"({"pin":null})").get<EngineInstallPolicy>());
    EXPECT_ANY_THROW(
        nlohmann::json::parse(R"({"block":[],"pin":{"version":"2025.01.02"}})").get<EngineInstallPolicy>());
}

TEST(EngineChoice, JSONFormAndUnknownReason)
{
    const EngineChoice choice{"2025.01.02", EngineChoice::Reason::updateSpecLock, std::nullopt};
    const nlohmann::json json = choice;
    EXPECT_EQ(json.dump(), R"({"reason":"updateSpecLock","version":"2025.01.02"})");
    EXPECT_EQ(json.get<EngineChoice>(), choice);
    // An unknown reason must throw, not turn silently into some default reason.
    EXPECT_ANY_THROW(nlohmann::json::parse(R"({"reason":"newest","version":"2025.01.02"})").get<EngineChoice>());
}

// One call of the chooser: the four middle fields are its arguments in order. An empty expected
// value means that no version can be chosen.
struct ChooserCase {
    const char* name;
    EngineInstallPolicy policy;
    std::optional<std::string> latest;
    std::vector<std::string> recent;
    std::optional<std::string> lock;
    std::optional<EngineChoice> expected;
};

TEST(EngineChooser, Cases)
{
    using R = EngineChoice::Reason;
    const EngineInstallPolicy none;
    const EngineInstallPolicy pinned{EngineInstallPolicy::Pin{"2025.01.10", goodDigest}, {}};
    // A valid, unblocked pin wins unless it lies above the lock. Otherwise the newest valid,
    // unblocked version not above the lock is taken, and the lock's own tag is a candidate too:
    // with lock 2025.01.15, latest 2025.02.01 and recent 2025.01.20 and 2025.01.10, the result is
    // 2025.01.15, which neither source lists. The reason is "latest" whenever the winner is the
    // latest release, even if it equals the lock. Only a pin brings a digest along.
    const std::vector<ChooserCase> cases = {
        {"latest", none, "2025.02.01", {"2025.01.20"}, {}, EngineChoice{"2025.02.01", R::latest, {}}},
        {"latest blocked",
         {std::nullopt, {"2025.02.01"}},
         "2025.02.01",
         {"2025.01.20"},
         {},
         EngineChoice{"2025.01.20", R::newestNonBlocked, {}}},
        {"lock below latest",
         none,
         "2025.02.01",
         {"2025.01.20", "2025.01.10"},
         "2025.01.15",
         EngineChoice{"2025.01.15", R::updateSpecLock, {}}},
        {"lock without latest", none, {}, {}, "2025.01.15", EngineChoice{"2025.01.15", R::newestNonBlocked, {}}},
        {"latest equals lock", none, "2025.01.15", {}, "2025.01.15", EngineChoice{"2025.01.15", R::latest, {}}},
        {"nothing", none, {}, {}, {}, std::nullopt},
        {"unparsable latest", none, "nightly", {"2025.01.01"}, {}, EngineChoice{"2025.01.01", R::newestNonBlocked, {}}},
        {"only unparsable", none, "nightly", {"2025.1.1"}, "x", std::nullopt},
        {"pin", pinned, "2025.02.01", {}, {}, EngineChoice{"2025.01.10", R::pin, goodDigest}},
        {"pin blocked", {pinned.pin, {"2025.01.10"}}, "2025.02.01", {}, {}, EngineChoice{"2025.02.01", R::latest, {}}},
        {"pin above lock",
         pinned,
         "2025.02.01",
         {"2025.01.05"},
         "2025.01.06",
         EngineChoice{"2025.01.06", R::updateSpecLock, {}}},
        {"upper-case pin",
         {EngineInstallPolicy::Pin{"2025.01.26", std::string(64, 'A')}, {}},
         "2025.02.01",
         {},
         {},
         EngineChoice{"2025.02.01", R::latest, {}}},
        {"pin only", pinned, {}, {}, {}, EngineChoice{"2025.01.10", R::pin, goodDigest}},
        {"invalid block entry ignored",
         {std::nullopt, {"latest"}},
         "2025.02.01",
         {},
         {},
         EngineChoice{"2025.02.01", R::latest, {}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EngineChooser::choose(c.policy, c.latest, c.recent, c.lock), c.expected) << c.name;
}

TEST(EngineChooser, UnorderedTwinsGiveEither)
{
    // These two tags are unequal but neither is less, so the maximum depends on the order of
    // comparison. The test accepts both and leaves the chooser free.
    const auto choice = EngineChooser::choose({}, std::nullopt, {"2025.01.26", "2025.01.26.0"}, std::nullopt);
    ASSERT_TRUE(choice);
    EXPECT_TRUE(choice->version == "2025.01.26" || choice->version == "2025.01.26.0");
    EXPECT_EQ(choice->reason, EngineChoice::Reason::newestNonBlocked);
}
