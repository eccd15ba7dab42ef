/*
 * Tracks the active engine build by renaming version folders and rewriting a small record that
 * names one of them. Activation moves a staged build into place, records it, then prunes; rollback
 * checks the previous build's tree before the record is pointed back at it. In both, the record is
 * written before pruning, because pruning spares only the finished version folders it is told to
 * keep. Tree checks run on a worker thread; the other file work here runs on the caller's.
 */
#include "Resolver/Store/EngineStore.hpp"

#include <cerrno>

#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "Core/AtomicFile.hpp"
#include "Core/FileBytes.hpp"
#include "Resolver/Store/EngineVersion.hpp"

namespace fs = std::filesystem;

namespace resolver {
namespace {

std::expected<void, core::FileSystemError> move(const fs::path& from, const fs::path& to)
{
    std::error_code error;
    // A rename needs both paths on one file system and fails if the target is a folder with
    // content, which is why activate() clears the destination first.
    fs::rename(from, to, error);
    if (error)
        return std::unexpected(core::FileSystemError{"move", from, error.value()});
    return {};
}

void removeQuietly(const fs::path& path)
{
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

// An error means the check could not be made: the manifest was unreadable, did not decode (EINVAL)
// or could not be verified. A folder that was compared but differs comes back as a result whose
// ok() is false, so callers must test both.
EngineStore::Result<TreeVerification> verifyFolder(const fs::path& root)
{
    const auto manifestFile = root / EngineTree::fileName;
    const auto bytes = core::FileBytes::read(manifestFile);
    if (!bytes)
        return std::unexpected(core::FileSystemError{"read", manifestFile, bytes.error().value()});
    const auto tree = EngineTree::decode(*bytes);
    if (!tree)
        return std::unexpected(core::FileSystemError{"decode", manifestFile, EINVAL});
    auto verification = tree->verify(root);
    if (!verification)
        return std::unexpected(verification.error());
    return *verification;
}

} // namespace

EngineStore::EngineStore(EngineLayout layout, std::shared_ptr<const EngineReleaseSource> releases, FreeSpace freeSpace,
                         std::shared_ptr<const core::TimeSource> time, std::shared_ptr<core::MetricsLog> metrics,
                         std::string identifier, std::string signingKey, Runs runs)
    : layout_(std::move(layout))
    , releases_(std::move(releases))
    , freeSpace_(std::move(freeSpace))
    , time_(std::move(time))
    , metrics_(std::move(metrics))
    , identifier_(std::move(identifier))
    , signingKey_(std::move(signingKey))
    , runs_(std::move(runs))
    , log_(core::Log::logger("engine"))
{
}

void EngineStore::record(std::string_view event, const nlohmann::json& fields) const
{
    if (metrics_)
        metrics_->record(event, fields);
}

double EngineStore::nowSeconds() const
{
    return core::secondsSince1970(time_->now());
}

std::optional<EngineInstallation> EngineStore::current() const
{
    // Read from disk on each call, with no cached copy. A file that is absent, unreadable or
    // undecodable gives none, which callers treat as not installed.
    const auto bytes = core::FileBytes::read(layout_.currentFile());
    if (!bytes)
        return std::nullopt;
    return EngineInstallation::decode(*bytes);
}

EngineStore::Result<void> EngineStore::writeCurrent(const EngineInstallation& installation) const
{
    const auto path = layout_.currentFile();
    if (auto written = core::AtomicFile::write(path, installation.encoded()); !written)
        return std::unexpected(core::FileSystemError{"write", path, written.error().value()});
    return {};
}

EngineStore::Result<EngineInstallation> EngineStore::activate(const StagedEngine& staged)
{
    const auto& version = staged.version;
    const auto destination = layout_.versionDirectory(version);

    // An old build of the same version (a repair) is set aside, not deleted, until the new one is
    // in place and recorded, so a failed move never leaves "current.json" naming a missing folder.
    std::optional<fs::path> setAside;
    std::error_code error;
    // symlink_status does not follow links, so a dangling link at the destination also counts as
    // present and is moved aside.
    if (fs::exists(fs::symlink_status(destination, error))) {
        // The UUID keeps repeated repairs from meeting on one name, and staying under the engines
        // root keeps the move a plain rename.
        const auto aside =
            layout_.enginesRoot
            / ("." + version + ".replaced-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString());
        if (auto moved = move(destination, aside); !moved)
            return std::unexpected(moved.error());
        setAside = aside;
    }
    // Its own failure is ignored because the caller is already returning the error that led here.
    const auto restore = [&] {
        if (setAside)
            (void)move(*setAside, destination);
    };

    if (auto moved = move(staged.directory, destination); !moved) {
        restore();
        return std::unexpected(moved.error());
    }

    // Must be read before writeCurrent() replaces it, as it supplies the previous version.
    const auto old = current();
    EngineInstallation installation{
        version, version, std::string(executableName), staged.zipSHA256, nowSeconds(), std::nullopt, std::nullopt};
    // Repairing B whose previous is A keeps A; otherwise B would become its own previous and there
    // would be nothing to roll back to. Installing C over B records B, and A's folder is then
    // pruned.
    if (old && old->version == version) {
        installation.previous = old->previous;
        installation.previousZipSHA256 = old->previousZipSHA256;
    } else if (old) {
        installation.previous = old->version;
        installation.previousZipSHA256 = old->zipSHA256;
    }
    if (auto written = writeCurrent(installation); !written) {
        if (setAside) {
            // Back to how it was: the staged build to its folder, the old build to its place.
            (void)move(destination, staged.directory);
            restore();
        }
        return std::unexpected(written.error());
    }
    if (setAside)
        removeQuietly(*setAside);

    // Removed directly, because prune() passes over a staging folder while its version is listed
    // in stagings_.
    removeQuietly(layout_.partialDirectory(version));
    std::vector<std::string> keep{version};
    if (installation.previous)
        keep.push_back(*installation.previous);
    prune(keep);
    return installation;
}

void EngineStore::discard(const StagedEngine& staged)
{
    removeQuietly(layout_.partialDirectory(staged.version));
}

QCoro::Task<EngineStore::Result<EngineInstallation>> EngineStore::rollback()
{
    const auto old = current();
    if (!old || !old->previous)
        co_return std::unexpected(EngineStoreError::noPrevious());
    const auto target = *old->previous;
    const auto verification = co_await verifyTree(target);
    // A failed check and a mismatch both end as noPrevious, before anything has been changed.
    if (!verification || !verification->ok())
        co_return std::unexpected(EngineStoreError::noPrevious());

    // The new record has no previous, so rollback goes back one step only; calling it again gives
    // noPrevious.
    const EngineInstallation installation{
        target,       target,      std::string(executableName), old->previousZipSHA256.value_or(""), nowSeconds(),
        std::nullopt, std::nullopt};
    if (auto written = writeCurrent(installation); !written)
        co_return std::unexpected(written.error());
    // This deletes the folder of the build just left, so returning to it takes a new install.
    prune({target});
    record("engine.rollback", {{"from", old->version}, {"to", target}});
    log_.notice("engine rolled back " + core::Log::pub(old->version) + " \u2192 " + core::Log::pub(target));
    co_return installation;
}

QCoro::Task<EngineStore::Result<TreeVerification>> EngineStore::verifyTree(std::optional<std::string> version) const
{
    std::string name;
    if (version) {
        name = *version;
    } else {
        const auto installation = current();
        if (!installation)
            co_return std::unexpected(EngineStoreError::notInstalled());
        // The version doubles as the folder name; activate() and rollback() write the same text to
        // both fields.
        name = installation->version;
    }
    fs::path root = layout_.versionDirectory(name);
    // The lambda copies the path and does not capture the store, so the worker shares no state
    // with it.
    QFuture<Result<TreeVerification>> future = QtConcurrent::run([root] { return verifyFolder(root); });
    Result<TreeVerification> result = co_await future;
    co_return result;
}

EngineUpdateState EngineStore::updateState() const
{
    const auto bytes = core::FileBytes::read(layout_.updatesFile());
    if (!bytes)
        return {};
    return EngineUpdateState::decode(*bytes);
}

void EngineStore::saveUpdateState(const EngineUpdateState& state) const
{
    std::error_code error;
    // The folder may not exist yet if nothing was ever installed; an existing one is not an error.
    fs::create_directories(layout_.enginesRoot, error);
    if (!error) {
        if (auto written = core::AtomicFile::write(layout_.updatesFile(), state.encoded()); !written)
            error = written.error();
    }
    if (error)
        log_.error("cannot save updates.json: " + core::Log::pub(error.message()));
}

void EngineStore::prune(const std::vector<std::string>& keeping)
{
    std::error_code error;
    fs::directory_iterator listing(layout_.enginesRoot, error);
    if (error)
        return;
    // Collected first and deleted afterwards, since removing entries during a listing leaves it
    // unspecified what the iterator still sees.
    std::vector<fs::path> doomed;
    for (const auto& item : listing) {
        const auto name = item.path().filename().string();
        // The suffix is 8 characters long: "2025.01.02.partial" gives the stem "2025.01.02".
        const auto stem = name.ends_with(".partial") ? name.substr(0, name.size() - 8) : name;
        if (!EngineVersion::isValid(stem))
            continue;
        // Compares the full name, so keeping "2025.01.02" does not by itself keep
        // "2025.01.02.partial".
        if (std::find(keeping.begin(), keeping.end(), name) != keeping.end())
            continue;
        // A staging still in progress (the updater's, say, during a repair) is not ours to delete.
        if (name != stem && stagings_.contains(stem))
            continue;
        doomed.push_back(item.path());
    }
    for (const auto& path : doomed)
        removeQuietly(path);
}

} // namespace resolver
