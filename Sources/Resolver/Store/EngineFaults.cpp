/*
 * Turns a comma-separated text into fault switches and applies them to what the engine store works
 * with: releases wraps the release source, freeSpace replaces the disk probe, and applyCorruption
 * damages an installed file. With its switch off, each of these hands back what it was given or
 * does nothing. FaultInjectingReleases answers with ordinary transport errors, so callers go down
 * their usual failure path. Its static aborted flag is shared by all instances and, once set, lets
 * later downloads through.
 */
#include "Resolver/Store/EngineFaults.hpp"

#include <algorithm>
#include <cerrno>

#include <QNetworkReply>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Core/Numbers.hpp"
#include "Resolver/Store/EngineText.hpp"
#include "Resolver/Store/EngineTree.hpp"

namespace fs = std::filesystem;

namespace resolver {
namespace {

EngineReleaseFailure cannotConnect()
{
    return core::HTTPFailure(
        core::HTTPTransportError::network(QNetworkReply::ConnectionRefusedError, "Connection refused"));
}

EngineReleaseFailure connectionLost()
{
    return core::HTTPFailure(
        core::HTTPTransportError::network(QNetworkReply::RemoteHostClosedError, "Remote host closed the connection"));
}

} // namespace

EngineFaults EngineFaults::from(const core::Environment&)
{
    return none();
}

EngineFaults EngineFaults::parse(std::string_view text)
{
    constexpr std::string_view abortPrefix = "engine:abort-at=";
    EngineFaults faults;
    std::size_t start = 0;
    // In "disk:full,engine:corrupt" the pieces begin at 0 and 10. After the last piece start is
    // set one past the size, which ends the loop; a trailing comma leaves start equal to the size
    // and gives one empty piece, which is skipped.
    while (start <= text.size()) {
        const auto comma = text.find(',', start);
        const auto raw = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        start = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
        if (raw.empty())
            continue;
        const auto piece = EngineText::trimHorizontal(raw);
        if (piece == "engine:unreachable") {
            faults.unreachable = true;
        } else if (piece == "disk:full") {
            faults.diskFull = true;
        } else if (piece == "engine:corrupt") {
            faults.corrupt = true;
        } else if (piece == "engine:bad-update") {
            faults.badUpdate = true;
        } else if (piece.starts_with(abortPrefix)) {
            const auto percent = core::Numbers::parseSignedInteger(piece.substr(abortPrefix.size()));
            // A percentage that is unreadable or out of range leaves the switch as it was: 0 and
            // 100 set nothing. Of several valid ones the last wins.
            if (percent && *percent >= 1 && *percent <= 99)
                faults.abortAtPercent = static_cast<int>(*percent);
        }
    }
    return faults;
}

std::shared_ptr<const EngineReleaseSource>
EngineFaults::releases(std::shared_ptr<const EngineReleaseSource> source) const
{
    if (!unreachable && !abortAtPercent)
        return source;
    // The wrapper takes its own copy of the switches, so later changes to this object do not reach
    // it.
    return std::make_shared<FaultInjectingReleases>(std::move(source), *this);
}

EngineStore::FreeSpace EngineFaults::freeSpace(EngineStore::FreeSpace probe) const
{
    if (!diskFull)
        return probe;
    // The answer is 0 rather than none because EngineStore::stage skips its space check when the
    // probe gives no answer, while 0 fails it as long as any bytes are still needed.
    return [](const fs::path&) -> std::optional<std::int64_t> { return 0; };
}

std::optional<std::string> EngineFaults::applyCorruption(const EngineLayout& layout,
                                                         const std::optional<EngineInstallation>& current) const
{
    if (!corrupt || !current)
        return std::nullopt;
    const auto root = layout.enginesRoot / current->directory;
    auto paths = EngineTree::relativePaths(root);
    if (!paths)
        return std::nullopt;
    // Sorting makes the choice of file repeatable, whatever order the folder listing has.
    std::sort(paths->begin(), paths->end());
    for (const auto& path : *paths) {
        if (!path.starts_with("_internal/"))
            continue;
        const auto full = root / path;
        struct stat status { };
        // lstat does not follow links, so a link is skipped rather than its target damaged. An
        // empty file has no byte to change.
        if (::lstat(full.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size == 0)
            continue;
        const int fd = ::open(full.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        // A 5-byte file gives offset 2, and a byte 0x0F there becomes 0xF0. The size stays the
        // same, so a check has to read the contents to notice. A second run on the same file
        // restores the byte.
        const off_t offset = status.st_size / 2;
        unsigned char byte = 0;
        bool done = false;
        if (::pread(fd, &byte, 1, offset) == 1) {
            byte = static_cast<unsigned char>(~byte);
            done = ::pwrite(fd, &byte, 1, offset) == 1;
        }
        ::close(fd);
        // A failed open, read or write moves on to the next file, so a returned path means its
        // byte really was changed.
        if (done)
            return path;
    }
    return std::nullopt;
}

std::atomic<bool> FaultInjectingReleases::aborted{false};

FaultInjectingReleases::FaultInjectingReleases(std::shared_ptr<const EngineReleaseSource> base, EngineFaults faults)
    : base_(std::move(base))
    , faults_(faults)
{
}

QCoro::Task<EngineReleaseSource::Result<std::string>> FaultInjectingReleases::latestVersion() const
{
    if (faults_.unreachable)
        co_return std::unexpected(cannotConnect());
    auto result = co_await base_->latestVersion();
    co_return result;
}

QCoro::Task<EngineReleaseSource::Result<std::vector<std::string>>> FaultInjectingReleases::recentVersions() const
{
    if (faults_.unreachable)
        co_return std::unexpected(cannotConnect());
    auto result = co_await base_->recentVersions();
    co_return result;
}

QCoro::Task<EngineReleaseSource::Result<std::optional<std::string>>> FaultInjectingReleases::updateSpec() const
{
    if (faults_.unreachable)
        co_return std::unexpected(cannotConnect());
    auto result = co_await base_->updateSpec();
    co_return result;
}

QCoro::Task<EngineReleaseSource::Result<std::string>> FaultInjectingReleases::checksums(std::string version) const
{
    if (faults_.unreachable)
        co_return std::unexpected(cannotConnect());
    auto result = co_await base_->checksums(std::move(version));
    co_return result;
}

QCoro::Task<EngineReleaseSource::Result<std::optional<std::string>>>
FaultInjectingReleases::checksumSignature(std::string version) const
{
    if (faults_.unreachable)
        co_return std::unexpected(cannotConnect());
    auto result = co_await base_->checksumSignature(std::move(version));
    co_return result;
}

QCoro::Task<EngineReleaseSource::Result<core::DownloadOutcome>>
FaultInjectingReleases::download(std::string asset, std::string version, std::filesystem::path destination,
                                 Progress progress, core::CancellationToken token) const
{
    if (faults_.unreachable)
        co_return std::unexpected(cannotConnect());
    // Once the abort has fired in this process, downloads go straight to the base source, so a
    // retry can run to its end.
    if (!faults_.abortAtPercent || aborted.load()) {
        auto result = co_await base_->download(std::move(asset), std::move(version), std::move(destination),
                                               std::move(progress), std::move(token));
        co_return result;
    }
    const auto percent = static_cast<std::int64_t>(*faults_.abortAtPercent);
    // Cancelled by the abort, or by the caller's own token.
    core::LinkedCancellation cancellation(token);
    // Shared by the progress callback and this frame. It tells a cancellation made here from one
    // made through the caller's token.
    auto fired = std::make_shared<std::atomic<bool>>(false);
    auto source = cancellation.source;
    Progress watching = [progress, fired, source, percent](std::int64_t onDisk,
                                                           std::optional<std::int64_t> expected) mutable {
        if (progress)
            progress(onDisk, expected);
        // Multiplying avoids a rounded division: with 40 percent of 1000 expected bytes, 399 * 100
        // stays below 40000 and 400 * 100 reaches it. Nothing fires while the total is unknown,
        // and exchange lets only the first crossing cancel.
        if (expected && *expected >= 1 && onDisk * 100 >= *expected * percent && !fired->exchange(true))
            source.cancel();
    };
    auto result = co_await base_->download(std::move(asset), std::move(version), std::move(destination),
                                           std::move(watching), cancellation.token());
    // The flag decides, not the result: whether the base source reports a cancellation or had
    // already finished, the caller sees a lost connection.
    if (fired->load()) {
        aborted.store(true);
        co_return std::unexpected(connectionLost());
    }
    co_return result;
}

} // namespace resolver
