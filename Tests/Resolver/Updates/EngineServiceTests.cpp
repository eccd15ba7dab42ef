/*
 * Checks engine readiness, install, repair and rollback as seen through the service, through the
 * plain store provider and through the wiring helper. A test builds a rig, may install or publish
 * builds on its host, then damages files or the current record and asks for readiness again.
 * Results are read from two sides: the returned value, and the metric events or files left behind.
 * Service and updater are built over one store object, so faults given to that store affect both.
 */
#include "Resolver/Updates/EngineService.hpp"

#include <gtest/gtest.h>

#include "Core/FileBytes.hpp"
#include "EngineUpdateRig.hpp"
#include "Resolver/Store/EngineStoreProvider.hpp"
#include "Resolver/Updates/EngineWiring.hpp"

namespace fs = std::filesystem;
using namespace resolver;
using resolvertest::engineFeb01;
using resolvertest::engineJan02;
using updatetest::Rig;
using updatetest::stableRepo;

namespace {

// Adds a scripted canary and a service factory to the shared rig. Host, clock, metrics and layout
// stay those of the rig, so a test can swap the store or the faults and still inspect the same
// folders and events.
struct Serving : Rig {
    std::shared_ptr<updatetest::ScriptedCanary> canary = std::make_shared<updatetest::ScriptedCanary>();

    // The faults given here reach only the service; the updater's release sources are made without
    // them. To simulate a host that is down, pass a store built with that fault as `over`. A null
    // `over` means the rig's own store.
    std::shared_ptr<EngineService> service(EngineFaults faults = {}, std::shared_ptr<EngineStore> over = nullptr)
    {
        if (!over)
            over = store;
        auto updater = std::make_shared<EngineUpdater>(over, releases(stableRepo), releases(updatetest::nightlyRepo),
                                                       canary, time, metrics, false);
        return std::make_shared<EngineService>(over, updater, faults, metrics);
    }

    EngineReadiness readiness() { return testsupport::run(store->readiness()); }

    // Writes the current record as raw text, past the store, so that tests can plant records that
    // do not fit the installed builds.
    void writeCurrent(const std::string& text) { resolvertest::writeFile(layout.currentFile(), text); }
};

// Without a reason the state's description is returned in angle brackets, so a failed prefix check
// prints which state was found instead of an empty text.
std::string corruptReason(const EngineReadiness& readiness)
{
    return readiness.reason().value_or("<" + readiness.description() + ">");
}

// Changes one bit of the middle byte, so the file keeps its size and only a comparison of contents
// can notice. In a 10-byte file byte 5 changes. The file must exist and must not be empty; a
// second call on the same file restores it.
void flipByte(const fs::path& file)
{
    auto bytes = *core::FileBytes::read(file);
    bytes[bytes.size() / 2] ^= 0x01;
    resolvertest::writeFile(file, bytes);
}

} // namespace

// A record that cannot be used counts as missing, the same as no record at all, and not as
// corrupt. The JSON here is well formed but gives the version as a number and lacks the other
// fields.
TEST(EngineReadiness, MissingWithoutAUsableRecord)
{
    Serving rig;
    EXPECT_EQ(rig.readiness(), EngineReadiness::missing());
    rig.writeCurrent("{\"version\": 1}");
    EXPECT_EQ(rig.readiness(), EngineReadiness::missing());
}

// Takes one installed build through three states: ready, one file changed, and file list gone. The
// order matters, because without tree.json there is nothing left to compare the changed file with.
TEST(EngineReadiness, ReadyBuildAndItsCorruptions)
{
    Serving rig;
    REQUIRE_STORE_TOOLS(rig);
    rig.install(engineJan02);
    const auto executable = rig.layout.versionDirectory(engineJan02) / std::string(EngineAsset::executableName);
    const auto ready = rig.readiness();
    EXPECT_EQ(ready, EngineReadiness::ready(engineJan02, executable));
    EXPECT_TRUE(ready.isReady());
    EXPECT_EQ(ready.version(), engineJan02);
    EXPECT_EQ(ready.executable(), executable);

    flipByte(rig.layout.versionDirectory(engineJan02) / "_internal/abc.txt");
    const auto flipped = corruptReason(rig.readiness());
    EXPECT_TRUE(flipped.starts_with("tree.json mismatch: TreeVerification(")) << flipped;
    EXPECT_NE(flipped.find("modified: [\"_internal/abc.txt\"]"), std::string::npos) << flipped;

    // The flipped byte is still in place, yet the reason changes from a mismatch to a read error:
    // a missing list is reported as such before any file difference.
    fs::remove(rig.layout.versionDirectory(engineJan02) / "tree.json");
    const auto unread = corruptReason(rig.readiness());
    EXPECT_TRUE(unread.starts_with("read ")) << unread;
    EXPECT_NE(unread.find("tree.json"), std::string::npos) << unread;
}

// Readiness must not follow paths taken from the record on trust. The files of the build stay
// intact throughout, so each corrupt result comes from the record alone.
TEST(EngineReadiness, OnlyTheVerifiedFolderAndExecutableCount)
{
    Serving rig;
    REQUIRE_STORE_TOOLS(rig);
    rig.install(engineJan02);
    const auto record = *rig.store->current();
    const std::string exe(EngineAsset::executableName);
    struct Case {
        std::string directory;
        std::string executable;
    };
    // The first two cases change the folder, the last two the executable, while the version stays
    // the installed one. "other" and "sh" contain no parent steps, which shows that the names must
    // match the verified build exactly and that staying inside the store is not enough.
    for (const auto& c :
         std::vector<Case>{{"../x", exe}, {"other", exe}, {engineJan02, "../../bin/sh"}, {engineJan02, "sh"}}) {
        auto changed = record;
        changed.directory = c.directory;
        changed.executable = c.executable;
        rig.writeCurrent(changed.encoded());
        EXPECT_EQ(rig.readiness(), EngineReadiness::corrupt("current.json names a build that was not verified"))
            << c.directory << " " << c.executable;
    }
    // Version and folder agree with each other here, so comparing the two would find nothing
    // wrong; the version itself has to be refused. Only the corrupt state is checked, not the
    // wording.
    auto outside = record;
    outside.version = "..";
    outside.directory = "..";
    rig.writeCurrent(outside.encoded());
    EXPECT_TRUE(rig.readiness().isCorrupt());
}

// With the corrupt switch on, the first readiness request damages one file of the installed build
// and records its path relative to the version folder. Later requests must find that same damage
// and add none.
TEST(EngineService, CorruptionSwitchFlipsOnce)
{
    Serving rig;
    REQUIRE_STORE_TOOLS(rig);
    rig.install(engineJan02);
    EngineFaults faults;
    faults.corrupt = true;
    const auto service = rig.service(faults);
    const auto first = testsupport::run(service->readiness());
    EXPECT_TRUE(corruptReason(first).starts_with("tree.json mismatch: ")) << first.description();
    const auto flips = rig.events("fault.engineCorrupt");
    ASSERT_EQ(flips.size(), 1U);
    EXPECT_TRUE(flips[0]["path"].get<std::string>().starts_with("_internal/"));

    // Read after the first flip, so equal bytes at the end prove that the second request left the
    // file alone.
    const auto before =
        *core::FileBytes::read(rig.layout.versionDirectory(engineJan02) / flips[0]["path"].get<std::string>());
    // Still the one flipped file; the second request flips nothing.
    const auto second = corruptReason(testsupport::run(service->readiness()));
    EXPECT_NE(second.find("modified: [\"" + flips[0]["path"].get<std::string>() + "\"]"), std::string::npos) << second;
    EXPECT_EQ(rig.events("fault.engineCorrupt").size(), 1U);
    EXPECT_EQ(*core::FileBytes::read(rig.layout.versionDirectory(engineJan02) / flips[0]["path"].get<std::string>()),
              before);
}

// The remembered reason belongs to the latest install call, not to the build on disk. The first
// call picks the newest release and stores `latest`; the second finds a ready build, chooses
// nothing and leaves the reason empty.
TEST(EngineService, InstallRemembersTheReason)
{
    Serving rig;
    REQUIRE_STORE_TOOLS(rig);
    rig.publish(stableRepo, engineJan02);
    const auto service = rig.service();
    const auto installed = testsupport::run(service->install({}));
    ASSERT_TRUE(installed) << installed.error().description();
    EXPECT_EQ(installed->version(), engineJan02);
    EXPECT_EQ(testsupport::run(service->lastInstallReason()), EngineChoice::Reason::latest);

    const auto again = testsupport::run(service->install({}));
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->isReady());
    EXPECT_FALSE(testsupport::run(service->lastInstallReason()));
}

// Repair first tries to reinstall and falls back to the previous build only when that fails. Two
// installs are needed, January then February, so that the damaged current build has a predecessor.
TEST(EngineService, RepairWithTheHostDownRollsBack)
{
    Serving rig;
    REQUIRE_STORE_TOOLS(rig);
    rig.install(engineJan02);
    rig.install(engineFeb01);
    flipByte(rig.layout.versionDirectory(engineFeb01) / "_internal/abc.txt");
    EngineFaults down;
    down.unreachable = true;
    // Only this store sees the host as down. The builds were installed earlier through the rig's
    // own store, and both use the same layout.
    const auto service = rig.service({}, rig.makeStore(down));
    const auto repaired = testsupport::run(service->repair({}));
    EXPECT_EQ(repaired.version(), engineJan02);

    // One event per attempt, in the order tried: the failed reinstall with its error, then the
    // rollback with its target.
    const auto repairs = rig.events("engine.repair");
    ASSERT_EQ(repairs.size(), 2U);
    EXPECT_EQ(repairs[0]["how"], "reinstall");
    EXPECT_EQ(repairs[0]["ok"], false);
    EXPECT_TRUE(repairs[0]["error"].get<std::string>().starts_with("release host unreachable: "));
    EXPECT_EQ(repairs[1]["how"], "rollback");
    EXPECT_EQ(repairs[1]["to"], engineJan02);
    EXPECT_EQ(repairs[1]["ok"], true);
}

// With no earlier build there is no rollback to attempt, so a single event is recorded and the
// state stays missing.
TEST(EngineService, RepairWithoutPreviousBuildRecordsOnce)
{
    Serving rig;
    EngineFaults down;
    down.unreachable = true;
    const auto service = rig.service({}, rig.makeStore(down));
    EXPECT_EQ(testsupport::run(service->repair({})), EngineReadiness::missing());
    EXPECT_EQ(rig.events("engine.repair").size(), 1U);
}

// A warm-up without an identifier must not even create the state file, and a known identifier must
// not cause another write.
TEST(EngineService, NoteWarmUpWritesANewIdentifierOnly)
{
    Serving rig;
    const auto service = rig.service();
    testsupport::run(service->noteWarmUp(EngineWarmUp{engineJan02, 5, true, std::nullopt, std::nullopt}));
    EXPECT_FALSE(fs::exists(rig.layout.updatesFile()));
    testsupport::run(service->noteWarmUp(EngineWarmUp{engineJan02, 5, true, std::string("linux_dir Python"), 7.0}));
    EXPECT_EQ(rig.store->updateState().identifier, "linux_dir Python");
    // The file is removed and saved afresh with the identifier already in it, so its write time is
    // a fixed mark. The last warm-up reports the same identifier and must leave that time
    // unchanged.
    fs::remove(rig.layout.updatesFile());
    EngineUpdateState state;
    state.identifier = "linux_dir Python";
    rig.store->saveUpdateState(state);
    const auto before = fs::last_write_time(rig.layout.updatesFile());
    testsupport::run(service->noteWarmUp(EngineWarmUp{engineJan02, 5, true, std::string("linux_dir Python"), 7.0}));
    EXPECT_EQ(fs::last_write_time(rig.layout.updatesFile()), before);
}

// No switch has been recorded, so the updater declines and the service passes the empty result on.
TEST(EngineService, DeclinedRollbackGivesNone)
{
    Serving rig;
    EXPECT_FALSE(testsupport::run(rig.service()->rollbackAfterEngineFailures()));
}

// A provider with only a store never finds an update due, not even for the manual trigger, and
// answers a check with `notDue` and a fixed reason instead of an error.
TEST(EngineStoreProvider, DefaultsOfTheStoreAlone)
{
    Serving rig;
    EngineStoreProvider provider(rig.store);
    EXPECT_EQ(testsupport::run(provider.readiness()), EngineReadiness::missing());
    EXPECT_FALSE(testsupport::run(provider.updateDue(EngineUpdateTrigger::manual)));
    EXPECT_FALSE(testsupport::run(provider.lastInstallReason()));
    EXPECT_FALSE(testsupport::run(provider.rollbackAfterEngineFailures()));
    const auto outcome = testsupport::run(provider.checkForUpdate(
        EngineUpdateRequest{EngineUpdateTrigger::daily, {}, true, {}, ResolverSettings::standard()}));
    EXPECT_EQ(outcome,
              EngineUpdateOutcome(EngineUpdateTrigger::daily, EngineUpdateOutcome::Result::notDue, std::nullopt,
                                  std::nullopt, std::nullopt, std::nullopt, std::string("updates unsupported")));
    EXPECT_TRUE(outcome.canary.empty());
    EXPECT_EQ(outcome.ms, 0);
}

// Without an updater behind it, repair amounts to an install attempt. When that fails and nothing
// is installed, repair reports the state as missing, while install hands back the error.
TEST(EngineStoreProvider, RepairByDefaultReinstalls)
{
    Serving rig;
    EngineFaults down;
    down.unreachable = true;
    EngineStoreProvider provider(rig.makeStore(down));
    EXPECT_EQ(testsupport::run(provider.repair({})), EngineReadiness::missing());
    EXPECT_FALSE(testsupport::run(provider.install({})));
}

// Covers both directions of the encoding. Unset optional fields are left out, but the empty canary
// list and a zero `ms` are still written; decoding refuses a text without `ms` and an unknown
// result name.
TEST(EngineUpdateOutcome, JSONRoundTrip)
{
    EngineUpdateOutcome outcome(EngineUpdateTrigger::engineFailures, EngineUpdateOutcome::Result::switched, engineJan02,
                                engineFeb01, engineFeb01, std::string("stable"),
                                std::string("stable 2025.02.01 passed the canary"));
    outcome.canary.push_back(updatetest::failing(engineFeb01, "botCheck"));
    outcome.ms = 12;
    const auto text = outcome.encoded();
    EXPECT_EQ(EngineUpdateOutcome::decode(text), outcome);
    EXPECT_NE(text.find(R"("trigger":"engineFailures")"), std::string::npos) << text;

    const EngineUpdateOutcome bare(EngineUpdateTrigger::launch, EngineUpdateOutcome::Result::notDue);
    EXPECT_EQ(bare.encoded(), R"({"canary":[],"ms":0,"result":"notDue","trigger":"launch"})");
    EXPECT_FALSE(EngineUpdateOutcome::decode(R"({"canary":[],"result":"notDue","trigger":"launch"})"));
    EXPECT_FALSE(EngineUpdateOutcome::decode(R"({"canary":[],"ms":0,"result":"maybe","trigger":"launch"})"));
}

// The newer build is published only in the nightly repository and the request does not allow
// escalation, so ending on the nightly channel is the effect of the `badUpdate` switch alone.
TEST(EngineWiring, BadUpdateReachesTheNightlyRepositoryOfTheSameHost)
{
    Serving rig;
    REQUIRE_STORE_TOOLS(rig);
    rig.install(engineJan02);
    rig.publish(updatetest::nightlyRepo, engineFeb01);
    EngineFaults faults;
    faults.badUpdate = true;
    const auto sources = EngineWiring::releases(rig.downloader, faults, rig.host.baseURL());
    EXPECT_EQ(sources.stable->name(), stableRepo);
    EXPECT_EQ(sources.nightly->name(), updatetest::nightlyRepo);
    const auto service = EngineWiring::service(rig.store, sources, rig.canary, rig.time, rig.metrics, faults);
    EXPECT_TRUE(testsupport::run(service->updateDue(EngineUpdateTrigger::daily)));
    const auto outcome = testsupport::run(service->checkForUpdate(
        EngineUpdateRequest{EngineUpdateTrigger::daily, {}, false, {}, ResolverSettings::standard()}));
    EXPECT_EQ(outcome.result, EngineUpdateOutcome::Result::switched);
    EXPECT_EQ(outcome.channel, "nightly");
    EXPECT_EQ(testsupport::run(service->readiness()).version(), engineFeb01);
}
