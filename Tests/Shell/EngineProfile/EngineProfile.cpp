// Test and measurement helper: leaves a profile with the stand-in engine installed by the real
// store, as a returning user's profile has the engine it downloaded once. The release comes from a
// code host on loopback, signed with a throw-away key; the player later checks only the installed
// folder against its tree, so it runs with the engine on and never needs the internet.
//
//   ShellEngineProfile <profile folder>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <QCoreApplication>
#include <qcoro/qcorotask.h>

#include "Core/Download.hpp"
#include "Core/Paths.hpp"
#include "Core/TimeSource.hpp"
#include "Resolver/Store/EngineAsset.hpp"
#include "Resolver/Store/EngineLayout.hpp"
#include "Resolver/Store/EngineStore.hpp"
#include "Resolver/Store/GitHubReleases.hpp"
#include "Resolver/Store/UpdateSpec.hpp"
#include "Support/FakeEngine.hpp"
#include "Support/FakeReleaseHost.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestSigningKey.hpp"

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: ShellEngineProfile <profile folder>\n", stderr);
        return 2;
    }
    QCoreApplication app(argc, argv);
    for (const char* tool : {"/usr/bin/zip", "/usr/bin/unzip", "/usr/bin/gpgv"}) {
        if (!fs::exists(tool)) {
            std::fprintf(stderr, "ShellEngineProfile: %s is missing (make setup)\n", tool);
            return 1;
        }
    }
    testsupport::TestSigningKey key;
    if (!key.available()) {
        std::fprintf(stderr, "ShellEngineProfile: no signing key: %s\n", key.problem().c_str());
        return 1;
    }
    const std::string repo(resolver::GitHubReleases::stableRepo);
    const testsupport::FakeEngine::Options options;
    testsupport::TempDir work;
    const std::string zip = testsupport::FakeEngine::makeZip(work.path(), options);
    if (zip.empty()) {
        std::fputs("ShellEngineProfile: the engine's zip could not be made\n", stderr);
        return 1;
    }
    const std::string asset(resolver::EngineAsset::asset);
    const std::string sums = testsupport::FakeReleaseHost::checksumList({{asset, zip}});
    testsupport::FakeReleaseHost host;
    host.addFile(repo, options.version, asset, zip);
    host.addFile(repo, options.version, "SHA2-256SUMS", sums);
    host.addFile(repo, options.version, "SHA2-256SUMS.sig", key.sign(sums));
    host.setLatest(repo, options.version);

    const core::Paths paths = core::Paths::profile(fs::absolute(argv[1]));
    const resolver::EngineLayout layout(paths);
    auto downloader =
        std::make_shared<const core::HTTPDownloader>(core::HTTPDownloader::Configuration{}, "vardle-test");
    auto releases = std::make_shared<const resolver::GitHubReleases>(repo, downloader, host.baseURL());
    resolver::EngineStore store(layout, releases, nullptr, std::make_shared<const core::SystemTimeSource>(), nullptr,
                                resolver::UpdateSpec::systemIdentifier(), key.publicKey());
    const auto installed = QCoro::waitFor(store.install({}));
    if (!installed) {
        std::fprintf(stderr, "ShellEngineProfile: install failed: %s\n", installed.error().description().c_str());
        return 1;
    }
    // The player's own runs only, from here on.
    std::error_code ignored;
    fs::remove(layout.home / "fake-engine/arguments.log", ignored);
    std::printf("%s\n", options.version.c_str());
    return 0;
}
