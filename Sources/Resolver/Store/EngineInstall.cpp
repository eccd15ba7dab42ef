// EngineStore: choosing, staging and installing a release.
#include "Resolver/Store/EngineStore.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "Core/AtomicFile.hpp"
#include "Core/FileBytes.hpp"
#include "Core/FileDigest.hpp"
#include "Core/Graphemes.hpp"
#include "Resolver/Store/ChecksumSignature.hpp"
#include "Resolver/Store/EngineText.hpp"
#include "Resolver/Store/EngineTree.hpp"
#include "Resolver/Store/Quarantine.hpp"
#include "Resolver/Store/SHA256Sums.hpp"
#include "Resolver/Store/UpdateSpec.hpp"

namespace fs = std::filesystem;

namespace resolver {
namespace {

using Clock = std::chrono::steady_clock;

// The steady clock keeps durations right when the system time is changed during an install.
double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void report(const EngineInstallProgress& progress, EngineInstallPhase::Kind kind)
{
    if (progress)
        progress(EngineInstallPhase::of(kind));
}

// sha256sum lines, sorted.
std::string normalised(const SHA256Sums& sums)
{
    // Each line begins with its digest, so the order is by digest and not by name: a line starting
    // "0a" for z.zip comes before one starting "f3" for a.zip.
    std::vector<std::string> lines;
    for (const auto& [name, digest] : sums.entries)
        lines.push_back(digest + "  " + name + "\n");
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const auto& line : lines)
        text += line;
    return text;
}

// A failed open or write leaves the stream in a failed state, so the one test after flush covers
// every step. Streams need not set errno, hence EIO when it is 0. The file is truncated first, so
// a failure can leave it partly written.
std::expected<void, core::FileSystemError> writePlain(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush())
        return std::unexpected(core::FileSystemError{"write", path, errno ? errno : EIO});
    return {};
}

// A link whose target leaves the tree: absolute, or climbing above the root with "..".
std::optional<std::string> escapingLink(const fs::path& root)
{
    auto paths = EngineTree::relativePaths(root);
    if (!paths)
        return std::nullopt;
    // Sorted so that the same tree names the same link in the error each time.
    std::sort(paths->begin(), paths->end());
    for (const auto& path : *paths) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(root / path, error)))
            continue;
        const auto target = fs::read_symlink(root / path, error);
        // A link that cannot be read is treated as one that leaves the tree, and is reported by
        // its path alone.
        if (error)
            return path;
        if (target.is_absolute())
            return path + " → " + target.string();
        // The target counts from the link's own folder and is resolved as text, without touching
        // the disk. A link lib/a to ../b becomes b and passes; to ../../b it becomes ../b and is
        // refused.
        const auto resolved = (fs::path(path).parent_path() / target).lexically_normal();
        if (resolved.empty() || *resolved.begin() == "..")
            return path + " → " + target.string();
    }
    return std::nullopt;
}

// unzip writes its warnings ("skipped \"../\" path component(s)") to standard output; they
// stand in for an empty standard error.
std::string unzipReason(const core::SubprocessResult& result)
{
    // Any text on standard error is used as it is; standard output is consulted only when there is
    // none.
    auto text = result.stderrString();
    if (!text.empty())
        return text;
    for (const auto line : EngineText::lines(result.stdoutString()))
        if (const auto trimmed = EngineText::trimHorizontal(line);
            trimmed.starts_with("warning") || trimmed.starts_with("error"))
            text += std::string(trimmed) + "\n";
    return text;
}

// Marks a version as being staged for as long as the object lives. In stage it sits in the
// coroutine frame, so the mark holds across each co_await and goes on every return. The set is a
// multiset and the erase goes by iterator, so when two stagings of one version overlap, the first
// to end removes only its own entry. The set must outlive this object.
struct StagingMark {
    std::multiset<std::string>& stagings;
    std::multiset<std::string>::iterator it;
    StagingMark(std::multiset<std::string>& set, const std::string& version)
        : stagings(set)
        , it(set.insert(version))
    {
    }
    ~StagingMark() { stagings.erase(it); }
};

} // namespace

// Asks the source for as little as it can: the update spec first, then the latest tag, then the
// recent tags, running EngineChooser again after each answer. The spec cannot be skipped even for
// a pin, because its lock may rule the pin out. A failed request ends the choice with that error.
QCoro::Task<EngineStore::Result<EngineStore::ChooseResult>> EngineStore::choose(EngineInstallPolicy config)
{
    const auto policy = config.validated().config;
    auto specText = co_await releases_->updateSpec();
    if (!specText)
        co_return std::unexpected(fromRelease(specText.error()));
    UpdateSpecInfo info{specText->has_value(), identifier_, std::nullopt};
    if (*specText)
        info.lockedTag = UpdateSpec::parse(**specText).lockedTag(identifier_, releases_->name());

    // With neither latest nor recent tags known, the chooser may still offer the locked tag. Only
    // a pin is final at this point; any other result waits for the latest tag.
    auto choice = EngineChooser::choose(policy, std::nullopt, {}, info.lockedTag);
    if (choice && choice->reason == EngineChoice::Reason::pin)
        co_return ChooseResult{*choice, info};

    auto latest = co_await releases_->latestVersion();
    if (!latest)
        co_return std::unexpected(fromRelease(latest.error()));
    // Accepted only when it is the latest tag itself. If that tag is blocked or above the lock,
    // the result could be an older locked version while a recent tag is newer, so the recent tags
    // are needed too.
    choice = EngineChooser::choose(policy, *latest, {}, info.lockedTag);
    if (choice && choice->version == *latest)
        co_return ChooseResult{*choice, info};

    auto recent = co_await releases_->recentVersions();
    if (!recent)
        co_return std::unexpected(fromRelease(recent.error()));
    choice = EngineChooser::choose(policy, *latest, *recent, info.lockedTag);
    if (!choice)
        co_return std::unexpected(EngineStoreError::noAllowedVersion());
    co_return ChooseResult{*choice, info};
}

// Builds a checked, tested engine tree in the version's partial folder without activating it. The
// order carries the guarantees: the expected digest is settled before the download, the archive
// must match it before unpacking, and the unpacked tree is inspected before its executable runs.
// An error at any step returns at once, and most of them leave the partial folder in place for a
// later attempt.
QCoro::Task<EngineStore::Result<StagedEngine>>
EngineStore::stage(EngineChoice choice, std::shared_ptr<const EngineReleaseSource> from, EngineInstallProgress progress)
{
    const auto source = from ? from : releases_;
    const std::string version = choice.version;
    const auto start = Clock::now();
    if (auto created = layout_.createDirectories(); !created)
        co_return std::unexpected(created.error());
    EngineInstallReport result(version, choice.reason, source->name());
    // Pruning spares this staging folder while it is in use.
    StagingMark mark(stagings_, version);

    const auto partial = layout_.partialDirectory(version);
    std::error_code error;
    fs::create_directories(partial, error);
    if (error)
        co_return std::unexpected(core::FileSystemError{"create folder", partial, error.value()});
    const auto archive = partial / std::string(asset);

    struct stat archiveStatus { };
    const std::int64_t onDisk = ::stat(archive.c_str(), &archiveStatus) == 0 ? archiveStatus.st_size : 0;
    result.freeBytes = freeSpace_ ? freeSpace_(layout_.enginesRoot) : std::nullopt;
    // Bytes already on disk from an earlier attempt lower the demand: with 60,000,000 present,
    // 120,000,000 must be free. The clamp covers an archive larger than the whole allowance. When
    // the free space is unknown, the check is skipped.
    const auto needed = std::max<std::int64_t>(0, requiredFreeBytes - onDisk);
    if (result.freeBytes && *result.freeBytes < needed)
        co_return std::unexpected(EngineStoreError::insufficientSpace(*result.freeBytes, needed));

    auto listText = co_await source->checksums(version);
    if (!listText)
        co_return std::unexpected(fromRelease(listText.error()));
    const auto sums = SHA256Sums::parse(*listText);
    // Only this stored copy is normalised. The signature covers the exact bytes the source sent,
    // so the verification below must be given the raw listText.
    if (auto written = writePlain(partial / std::string(checksumsAsset), normalised(sums)); !written)
        co_return std::unexpected(written.error());
    result.upstreamSHA256 = sums.digest(std::string(asset));

    if (choice.expectedSHA256) {
        // The pin comes from the signed feed: it is the authority.
        result.expectedSHA256 = *choice.expectedSHA256;
        result.verifiedAgainst = "pin";
    } else {
        // Without a pin the list is trusted only when its signature verifies.
        auto signature = co_await source->checksumSignature(version);
        if (!signature)
            co_return std::unexpected(fromRelease(signature.error()));
        if (!*signature)
            co_return std::unexpected(EngineStoreError::signatureUnverified("the release has no signature"));
        auto verified =
            co_await ChecksumSignature::verify(*listText, **signature, signingKey_, layout_.tmp, runs_.runner);
        if (!verified)
            co_return std::unexpected(EngineStoreError::signatureUnverified(verified.error()));
        if (!result.upstreamSHA256)
            co_return std::unexpected(EngineStoreError::checksumMissing(std::string(asset)));
        result.expectedSHA256 = *result.upstreamSHA256;
        result.verifiedAgainst = "upstream";
    }

    const auto downloadStart = Clock::now();
    // Stays empty when the caller wants no progress, so the source gets no callback to call.
    EngineReleaseSource::Progress forward;
    if (progress)
        forward = [progress](std::int64_t bytes, std::optional<std::int64_t> expected) {
            progress(EngineInstallPhase::downloading(bytes, expected));
        };
    auto outcome = co_await source->download(std::string(asset), version, archive, std::move(forward));
    if (!outcome)
        co_return std::unexpected(fromRelease(outcome.error()));
    result.download = DownloadInfo{outcome->bytesOnDisk, outcome->resumedFrom, outcome->sentRange, outcome->httpStatus,
                                   millisecondsSince(downloadStart)};
    if (outcome->sentRange) {
        log_.info(fmt::format("engine download resumed with Range at {} (HTTP {})", outcome->resumedFrom,
                              outcome->httpStatus));
        record("engine.download.resume", {{"from", outcome->resumedFrom}, {"status", outcome->httpStatus}});
    }

    report(progress, EngineInstallPhase::Kind::verifying);
    // Hashes the finished file on disk, so bytes kept from an earlier, resumed attempt are covered
    // as well as the new ones.
    auto digest = co_await core::FileDigest::sha256Async(archive);
    if (!digest)
        co_return std::unexpected(digest.error());
    result.zipSHA256 = *digest;
    // For the report only. With a pin, the upstream list may lack the asset or disagree, and the
    // install still goes by the pin.
    result.upstreamMatch = result.upstreamSHA256 && *result.upstreamSHA256 == *digest;
    if (*digest != result.expectedSHA256) {
        // The bad archive must go, or the next attempt would find it on disk and could resume from
        // its wrong bytes.
        fs::remove(archive, error);
        co_return std::unexpected(EngineStoreError::checksumMismatch(result.expectedSHA256, *digest));
    }

    report(progress, EngineInstallPhase::Kind::unpacking);
    const auto unpacked = partial / "unpacked";
    // Files left from an earlier unpack would otherwise mix with the new ones and be recorded as
    // part of the engine.
    fs::remove_all(unpacked, error);
    core::SubprocessSpec unzip{"/usr/bin/unzip",
                               // Not quiet: with -q or -qq, Debian's unzip strips "../" and
                               // absolute names silently and exits 0; without, it exits 1.
                               {"-o", archive.string(), "-d", unpacked.string()},
                               {{"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}},
                               std::nullopt,
                               runs_.unpack,
                               core::Subprocess::defaultOutputLimit};
    auto unzipped = co_await runs_.runner(unzip, {});
    if (!unzipped)
        co_return std::unexpected(unzipped.error());
    // Names that unzip had to strip are caught here through its exit status. The reason is cut to
    // 500 characters.
    if (!unzipped->succeeded())
        co_return std::unexpected(EngineStoreError::unpackFailed(
            unzipped->termination.description() + ": " + core::Graphemes::prefix(unzipReason(*unzipped), 500)));
    result.unpackMs = std::chrono::duration<double, std::milli>(unzipped->elapsed).count();

    // Nothing from the archive runs before the tree is checked: a real executable file at the root,
    // and no link that leads outside the tree.
    const auto executable = unpacked / std::string(executableName);
    // lstat looks at the entry itself, so a link in the executable's place is refused even if it
    // points to a real program. One execute bit, for owner, group or others, is enough.
    struct stat executableStatus { };
    if (::lstat(executable.c_str(), &executableStatus) != 0 || !S_ISREG(executableStatus.st_mode)
        || (executableStatus.st_mode & 0111) == 0)
        co_return std::unexpected(EngineStoreError::noExecutable());
    if (const auto link = escapingLink(unpacked))
        co_return std::unexpected(EngineStoreError::badLayout("link leaves the engine folder: " + *link));

    // Must come before the smoke test, which is the first time anything from the archive runs.
    result.quarantined = Quarantine::scan(unpacked);
    if (!result.quarantined.empty())
        co_return std::unexpected(EngineStoreError::quarantined(result.quarantined));

    report(progress, EngineInstallPhase::Kind::recording);
    const auto treeStart = Clock::now();
    const auto now = time_->now();
    // The scan runs on a thread pool, so the calling thread is not blocked while the tree is read.
    // The lambda owns copies of the path, version and time and uses nothing of the store.
    QFuture<std::expected<EngineTree, core::FileSystemError>> scanning =
        QtConcurrent::run([unpacked, version, now] { return EngineTree::scan(unpacked, version, now); });
    std::expected<EngineTree, core::FileSystemError> tree = co_await scanning;
    if (!tree)
        co_return std::unexpected(tree.error());
    // Written after the scan, so the record does not try to describe the manifest being made from
    // it.
    const auto manifest = unpacked / std::string(EngineTree::fileName);
    if (auto written = core::AtomicFile::write(manifest, tree->encoded()); !written)
        co_return std::unexpected(core::FileSystemError{"write", manifest, written.error().value()});
    result.files = tree->fileCount();
    result.treeBytes = tree->totalBytes();
    result.treeMs = millisecondsSince(treeStart);

    report(progress, EngineInstallPhase::Kind::testing);
    // The tree is already recorded by now, so anything the test run leaves in the folder is not
    // taken for part of the release.
    auto smoke = co_await smokeTest(executable, version, 3);
    if (!smoke)
        co_return std::unexpected(smoke.error());
    result.smoke = *smoke;
    result.totalMs = millisecondsSince(start);
    co_return StagedEngine{version, unpacked, executable, *digest, std::move(result)};
}

// Runs the whole update: choose a version, stop early if it is already installed and intact,
// otherwise stage it and switch to it. The switch comes last, so an error from choose or stage
// returns before activate is called.
QCoro::Task<EngineStore::Result<EngineInstallReport>> EngineStore::install(EngineInstallPolicy config,
                                                                           EngineInstallProgress progress)
{
    const auto start = Clock::now();
    if (auto created = layout_.createDirectories(); !created)
        co_return std::unexpected(created.error());
    report(progress, EngineInstallPhase::Kind::choosing);
    auto chosen = co_await choose(config);
    if (!chosen)
        co_return std::unexpected(chosen.error());
    const auto choice = chosen->choice;
    const auto reasonText = std::string(toString(choice.reason));
    record("engine.choose", {{"version", choice.version}, {"reason", reasonText}});
    log_.info("engine choose " + core::Log::pub(choice.version) + " (" + reasonText + ")");
    // choose validates the policy for itself and does not pass on what was rejected, so it is
    // validated again here for the report.
    const auto rejected = config.validated().rejected;

    // Already installed and intact: nothing to fetch. A pinned digest must match the installed
    // archive's, or the pin would be ignored.
    if (const auto installed = current();
        installed && installed->version == choice.version
        && (!choice.expectedSHA256 || *choice.expectedSHA256 == installed->zipSHA256)) {
        // A damaged tree, or a check that could not be carried out, is not an error here: control
        // falls through to stage, which installs the same version afresh as a repair.
        auto verification = co_await verifyTree(choice.version);
        if (verification && verification->ok()) {
            EngineInstallReport done(choice.version, choice.reason, releases_->name());
            done.alreadyInstalled = true;
            done.rejectedConfig = rejected;
            done.updateSpec = chosen->updateSpec;
            done.zipSHA256 = installed->zipSHA256;
            done.previous = installed->previous;
            done.files = verification->checked;
            done.path = installed->directoryURL(layout_).string();
            done.totalMs = millisecondsSince(start);
            co_return done;
        }
    }

    auto staged = co_await stage(choice, releases_, progress);
    if (!staged)
        co_return std::unexpected(staged.error());
    // A copy, because activate still needs the staged engine. The fields set below are those that
    // stage cannot know.
    auto result = staged->report;
    result.rejectedConfig = rejected;
    result.updateSpec = chosen->updateSpec;
    report(progress, EngineInstallPhase::Kind::switching);
    auto installation = activate(*staged);
    if (!installation)
        co_return std::unexpected(installation.error());
    result.path = installation->directoryURL(layout_).string();
    result.previous = installation->previous;
    // Replaces the total from stage, which left out the time for choosing and switching.
    result.totalMs = millisecondsSince(start);
    record("engine.install", {{"version", choice.version}, {"ms", std::round(result.totalMs)}});
    log_.info(fmt::format("engine installed {} in {:.0f} ms", choice.version, result.totalMs));
    co_return result;
}

} // namespace resolver
