/*
 * Checks the stored and reported data of the engine store: the JSON of the install record, update
 * state, warm-up, smoke test and install report, and the texts of its errors. Most tests decode or
 * build a value, encode it and compare the text or decode it again. The exact layout matters where
 * records are written to disk, and the decoders differ in strictness: a bad install record or
 * report gives no value, while a bad update state gives an empty one.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Core/Json.hpp"
#include "Resolver/Store/EngineAsset.hpp"
#include "Resolver/Store/EngineInstallReport.hpp"
#include "Resolver/Store/EngineRecords.hpp"
#include "Resolver/Store/EngineStoreError.hpp"

using namespace resolver;

// A record needs all its required keys with the right types. Optional keys may be null or absent,
// and unknown ones are accepted but lost on the next write.
TEST(EngineRecords, CurrentJSONRequiredKeys)
{
    // Holds every required key except installedAt, so each case below can add, omit or spoil that
    // one.
    const std::string base =
        R"("version":"2025.01.02","directory":"2025.01.02","executable":"yt-dlp_linux","zipSHA256":"ab")";
    const auto record =
        EngineInstallation::decode("{" + base + R"(,"installedAt":1700000000.5,"previous":null,"extra":1})");
    ASSERT_TRUE(record);
    EXPECT_DOUBLE_EQ(record->installedAt, 1700000000.5);
    EXPECT_FALSE(record->previous);
    EXPECT_FALSE(record->previousZipSHA256);
    const auto text = record->encoded();
    EXPECT_EQ(text.find("previous"), std::string::npos) << text;
    EXPECT_EQ(text.find("extra"), std::string::npos) << text;
    // Pins the written form: keys in alphabetical order, two spaces of indent, absent values left
    // out and a newline at the end.
    EXPECT_EQ(text, "{\n  \"directory\": \"2025.01.02\",\n  \"executable\": \"yt-dlp_linux\",\n"
                    "  \"installedAt\": 1700000000.5,\n  \"version\": \"2025.01.02\",\n  \"zipSHA256\": \"ab\"\n}\n");
    EXPECT_EQ(EngineInstallation::decode(text), record);

    EXPECT_FALSE(EngineInstallation::decode("{" + base + "}"));
    EXPECT_FALSE(EngineInstallation::decode("{" + base + R"(,"installedAt":"1700000000"})"));
    // An optional key may be missing, but one that is present with the wrong type spoils the whole
    // record.
    EXPECT_FALSE(EngineInstallation::decode("{" + base + R"(,"installedAt":1,"previous":3})"));
    EXPECT_FALSE(EngineInstallation::decode("nope"));

    auto withPrevious = *record;
    withPrevious.previous = "2024.12.30";
    withPrevious.previousZipSHA256 = "cd";
    EXPECT_EQ(EngineInstallation::decode(withPrevious.encoded()), withPrevious);
}

// The directory "v" differs from the version on purpose, which shows that paths are built from the
// directory field.
TEST(EngineRecords, Locations)
{
    const EngineLayout layout(core::Paths::profile("/p"));
    const EngineInstallation record{"2025.01.02", "v", "e", "", 0, {}, {}};
    EXPECT_EQ(record.directoryURL(layout), std::filesystem::path("/p/engines/yt-dlp/v"));
    EXPECT_EQ(record.executableURL(layout), std::filesystem::path("/p/engines/yt-dlp/v/e"));
}

// Unreadable text, or a missing or mistyped rejected map, gives the default state instead of an
// error. The rest is then dropped too: the valid lastCheckAt in the second case doesn't survive.
TEST(EngineRecords, UpdatesJSON)
{
    EXPECT_EQ(EngineUpdateState::decode(R"({"rejected":{}})"), EngineUpdateState{});
    EXPECT_EQ(EngineUpdateState::decode(R"({"lastCheckAt":1700000000})"), EngineUpdateState{})
        << "rejected is required";
    EXPECT_EQ(EngineUpdateState::decode(R"({"rejected":[]})"), EngineUpdateState{});
    EXPECT_EQ(EngineUpdateState::decode(""), EngineUpdateState{});

    const auto state = EngineUpdateState::decode(
        R"({"rejected":{"2025.01.02":1700000600.25},"lastCheckAt":1700000000.5,"switchedTo":"2025.01.03","x":true})");
    EXPECT_EQ(state.lastCheckAt, core::dateFromSeconds(1700000000.5));
    EXPECT_EQ(state.switchedTo, "2025.01.03");
    ASSERT_EQ(state.rejected.size(), 1U);
    const auto text = state.encoded();
    EXPECT_EQ(text.find("\"x\""), std::string::npos);
    // Fractions of a second must be kept, or the decoded state would no longer equal the one
    // written.
    EXPECT_NE(text.find("\"2025.01.02\": 1700000600.25"), std::string::npos) << text;
    EXPECT_EQ(EngineUpdateState::decode(text), state);
    EXPECT_EQ(EngineUpdateState{}.encoded(), "{\n  \"rejected\": {}\n}\n");
}

// The stored time is the end of a rejection. A version counts as rejected while that time is later
// than now, so "b", which ends exactly now, is free again and just "c" remains.
TEST(EngineRecords, RejectedVersions)
{
    const auto now = core::dateFromSeconds(1'700'000'000);
    EngineUpdateState state;
    state.rejected = {{"a", core::addSeconds(now, -1)}, {"b", now}, {"c", core::addSeconds(now, 1)}};
    EXPECT_EQ(state.rejectedVersions(now), std::vector<std::string>{"c"});
    // The result isn't in numeric version order, in which 2025.9.01 would come before 2025.10.01.
    state.rejected = {{"2025.10.01", core::addSeconds(now, 5)}, {"2025.9.01", core::addSeconds(now, 9)}};
    EXPECT_EQ(state.rejectedVersions(now), (std::vector<std::string>{"2025.10.01", "2025.9.01"}));
}

// Takes the element at index n / 2 of the sorted times. {30, 10} becomes 10, 30 and index 1 gives
// 30, so an even count yields the upper middle value, not an average. {5, 1, 3} gives 3, and no
// runs at all give 0.
TEST(EngineRecords, WarmMedian)
{
    const std::vector<std::pair<std::vector<double>, double>> cases = {
        {{}, 0}, {{30}, 30}, {{30, 10}, 30}, {{5, 1, 3}, 3}};
    for (const auto& [warm, median] : cases)
        EXPECT_EQ((EngineSmokeTest{"", 0, warm}.warmMedianMs()), median);
}

// Absent optionals leave no key behind and read back as absent. A smoke test without its warm
// times is refused by an exception, since this conversion has no other way to report failure.
TEST(EngineRecords, WarmUpAndSmokeJSON)
{
    const EngineWarmUp warm{"2025.01.02", 120, true, std::nullopt, std::nullopt};
    EXPECT_EQ(core::Json::write(nlohmann::json(warm)), R"({"ok":true,"version":"2025.01.02","versionMs":120})");
    EXPECT_EQ(nlohmann::json(warm).get<EngineWarmUp>(), warm);
    EXPECT_ANY_THROW(nlohmann::json::parse(R"({"output":"x","coldMs":1})").get<EngineSmokeTest>());
}

// Separates the optional keys, left out when unset, from the required ones, written even when
// empty. The second half fills the optional fields and checks that they survive a round trip.
TEST(EngineInstallReport, AlreadyInstalledJSONLeavesOutAbsentKeys)
{
    EngineInstallReport report("2025.01.02", EngineChoice::Reason::latest, "yt-dlp/yt-dlp");
    report.alreadyInstalled = true;
    report.updateSpec = UpdateSpecInfo{true, "linux_dir x", std::nullopt};
    report.files = 12;
    const auto json = nlohmann::json::parse(report.encoded());
    for (const char* key : {"download", "smoke", "upstreamSHA256", "freeBytes", "previous"})
        EXPECT_FALSE(json.contains(key)) << key;
    for (const char* key : {"version", "reason", "origin", "alreadyInstalled", "rejectedConfig", "expectedSHA256",
                            "verifiedAgainst", "zipSHA256", "upstreamMatch", "unpackMs", "quarantined", "files",
                            "treeBytes", "treeMs", "path", "totalMs", "updateSpec"})
        EXPECT_TRUE(json.contains(key)) << key;
    EXPECT_FALSE(json["updateSpec"].contains("lockedTag"));

    auto full = report;
    full.download = DownloadInfo{100, 40, true, 206, 1.5};
    full.smoke = EngineSmokeTest{"2025.01.02", 10.5, {1, 2}};
    full.upstreamSHA256 = "ab";
    full.freeBytes = 5;
    full.previous = "2024.12.30";
    const auto decoded = EngineInstallReport::decode(full.encoded());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->download, full.download);
    EXPECT_EQ(decoded->smoke, full.smoke);
    EXPECT_EQ(decoded->previous, full.previous);
    // Comparing the encoded texts also covers the fields not compared one by one above.
    EXPECT_EQ(decoded->encoded(), full.encoded());

    EXPECT_TRUE(EngineInstallReport::decode(report.encoded()));
    // Removing a single required key is enough for the whole report to be refused, and so is a
    // reason outside the known set.
    auto withoutTreeMs = json;
    withoutTreeMs.erase("treeMs");
    EXPECT_FALSE(EngineInstallReport::decode(withoutTreeMs.dump()));
    auto badReason = json;
    badReason["reason"] = "newest";
    EXPECT_FALSE(EngineInstallReport::decode(badReason.dump()));
}

// An unknown total isn't the same as a total equal to the bytes received so far. Phases without
// numbers differ by their kind.
TEST(EngineInstallPhase, Equality)
{
    EXPECT_NE(EngineInstallPhase::downloading(10, std::nullopt), EngineInstallPhase::downloading(10, 10));
    EXPECT_EQ(EngineInstallPhase::downloading(10, 10), EngineInstallPhase::downloading(10, 10));
    EXPECT_NE(EngineInstallPhase::of(EngineInstallPhase::Kind::testing),
              EngineInstallPhase::of(EngineInstallPhase::Kind::recording));
}

// Fixes the wording of the messages, including odd input: a negative byte count is printed as it
// is.
TEST(EngineStoreError, Texts)
{
    using E = EngineStoreError;
    const std::string exe(EngineAsset::executableName);
    // In the quarantine message the count covers all paths, but just the first three are quoted:
    // five paths give "5 paths" and "a", "b\"", "c", with the inner quote escaped.
    const std::vector<std::pair<E, std::string>> cases = {
        {E::insufficientSpace(1000, 180000000), "not enough free space: 1000 bytes available, 180000000 needed"},
        {E::insufficientSpace(-1, 0), "not enough free space: -1 bytes available, 0 needed"},
        {E::unreachable("timed out"), "release host unreachable: timed out"},
        {E::checksumMissing(std::string(EngineAsset::asset)), "SHA2-256SUMS has no entry for yt-dlp_linux.zip"},
        {E::checksumMismatch("aa", "bb"), "SHA-256 mismatch: expected aa, got bb"},
        {E::unpackFailed("exit 1: x"), "unpack failed: exit 1: x"},
        {E::noExecutable(), "unexpected engine layout: no executable yt-dlp_linux at the zip root"},
        {E::quarantined({"a", "b\"", "c", "d", "e"}),
         "quarantine attribute found on 5 paths, e.g. [\"a\", \"b\\\"\", \"c\"]"},
        {E::quarantined({"."}), "quarantine attribute found on 1 paths, e.g. [\".\"]"},
        {E::smokeTestFailed("exit 1: boom"), "--version smoke test failed: exit 1: boom"},
        {E::noAllowedVersion(), "no release satisfies pin/block/_update_spec"},
        {E::notInstalled(), "no engine installed"},
        {E::noPrevious(), "no verified previous build to roll back to"},
        {E::signatureUnverified("BAD"), "SHA2-256SUMS signature check failed: BAD"},
    };
    for (const auto& [error, text] : cases)
        EXPECT_EQ(error.description(), text);
#if !defined(__aarch64__)
    EXPECT_EQ(exe, "yt-dlp_linux");
#endif
    // Equality needs both the same kind and the same detail: one text under two kinds differs, and
    // so do two texts under one kind.
    EXPECT_EQ(E::noPrevious(), E::noPrevious());
    EXPECT_NE(E::noPrevious(), E::notInstalled());
    EXPECT_NE(E::unreachable("a"), E::unreachable("b"));
    EXPECT_NE(E::unreachable("a"), E::unpackFailed("a"));
}
