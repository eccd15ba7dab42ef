/*
 * Decides whether the current engine can be used. The recorded installation is checked first,
 * cheaply and on the calling thread; then the folder is compared with its manifest on a worker
 * thread, because that reads and hashes its files. A failed check is returned as a corrupt result
 * carrying a description.
 */
#include <cerrno>

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "Core/FileBytes.hpp"
#include "Resolver/Store/EngineStore.hpp"

namespace fs = std::filesystem;

namespace resolver {
namespace {

// A single folder name: nothing that leaves the engines root.
bool isPlainName(const std::string& name)
{
    // The version becomes a path component, so "", ".", "..", "a/b" and names with an embedded NUL
    // are refused.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos
           && name.find('\0') == std::string::npos;
}

// Reads the manifest, decodes it and verifies the folder against it, stopping at the first step
// that fails. An unreadable file and a mismatch both end as corrupt, differing only in their text.
EngineReadiness checkFolder(const fs::path& folder, const std::string& version, const fs::path& executable)
{
    const auto manifestFile = folder / EngineTree::fileName;
    const auto bytes = core::FileBytes::read(manifestFile);
    if (!bytes)
        return EngineReadiness::corrupt(
            core::FileSystemError{"read", manifestFile, bytes.error().value()}.description());
    const auto tree = EngineTree::decode(*bytes);
    if (!tree)
        return EngineReadiness::corrupt(core::FileSystemError{"decode", manifestFile, EINVAL}.description());
    const auto verification = tree->verify(folder);
    if (!verification)
        return EngineReadiness::corrupt(verification.error().description());
    if (!verification->ok())
        return EngineReadiness::corrupt("tree.json mismatch: " + verification->description());
    return EngineReadiness::ready(version, executable);
}

} // namespace

QCoro::Task<EngineReadiness> EngineStore::readiness() const
{
    const auto installation = current();
    if (!installation)
        co_return EngineReadiness::missing();
    // Only the folder the tree check covers, and the executable it was tested as, may be run.
    if (!isPlainName(installation->version) || installation->directory != installation->version
        || installation->executable != executableName)
        co_return EngineReadiness::corrupt("current.json names a build that was not verified");

    // The folder is derived from the version, which is why the directory had to equal it above.
    const fs::path folder = layout_.versionDirectory(installation->version);
    const fs::path executable = installation->executableURL(layout_);
    const std::string version = installation->version;
    // The lambda captures copies, so the worker does not touch the store while this coroutine is
    // suspended.
    QFuture<EngineReadiness> future =
        QtConcurrent::run([folder, version, executable] { return checkFolder(folder, version, executable); });
    EngineReadiness result = co_await future;
    co_return result;
}

} // namespace resolver
