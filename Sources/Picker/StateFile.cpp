/*
 * Turns state files into JSON documents and back, and moves files that cannot be used out of the
 * way. The load template calls read first; a Missing result ends there, while an Unusable one, or
 * a document the record type refuses, goes on to setAside with its reason. Saving goes through
 * write, which prepares the folder and the text before it touches the target. The functions share
 * no mutable state, so the path alone links a load to a later save.
 */
#include "Picker/StateFile.hpp"

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "Core/AtomicFile.hpp"
#include "Core/FileBytes.hpp"
#include "Core/Iso8601.hpp"
#include "Core/Log.hpp"
#include "Picker/JsonFields.hpp"

namespace picker {

namespace fs = std::filesystem;

std::string StateFileError::description() const
{
    // The variant has two alternatives, so once the first is ruled out std::get finds the JSON
    // error.
    if (const auto* file = std::get_if<core::FileSystemError>(&cause))
        return file->description();
    return "encode: " + core::description(std::get<core::JsonError>(cause));
}

namespace StateFile {

fs::path asideName(const fs::path& path, core::Date now)
{
    return fs::path(path).concat(".unreadable-" + core::Iso8601::format(now));
}

namespace detail {

std::variant<Missing, Unusable, nlohmann::json> read(const fs::path& path, std::int64_t maxVersion)
{
    auto bytes = core::FileBytes::read(path);
    if (!bytes) {
        // Only an absent file counts as Missing. Other read errors, such as denied permission,
        // become Unusable, so load tries to rename that file instead of treating it as a first
        // run.
        if (bytes.error() == std::errc::no_such_file_or_directory)
            return Missing{};
        return Unusable{"cannot be read: " + bytes.error().message()};
    }
    auto document = core::Json::parse(*bytes);
    if (!document)
        return Unusable{core::description(document.error())};
    // The probe: a newer generation is ignored rather than misread. Anything else about
    // "version" is the record's own business.
    if (document->is_object()) {
        // With maxVersion 1, a document with version 2 is refused here, before the record's decode
        // sees it.
        if (const auto it = document->find("version"); it != document->end()) {
            if (auto version = JsonFields::integer(*it, "version"); version && *version > maxVersion)
                return Unusable{fmt::format("version {} is newer than {}", *version, maxVersion)};
        }
    }
    return std::move(*document);
}

void setAside(const fs::path& path, const std::string& reason, core::Date now)
{
    static const core::Logger log = core::Log::logger("state");
    std::error_code error;
    // symlink_status does not follow links, so a dangling link still counts as existing and the
    // link itself is renamed.
    const auto status = fs::symlink_status(path, error);
    if (error || !fs::exists(status))
        return;
    if (fs::is_directory(status)) {
        log.error(fmt::format("state file {} is a folder, left in place: {}", path.string(), reason));
        return;
    }
    // Never replace an earlier set-aside copy.
    fs::path aside = asideName(path, now);
    // Names have limited time resolution, so a second copy with the same stamp gets "-2", the next
    // "-3".
    for (int n = 2; fs::exists(fs::symlink_status(aside, error)) && n < 1000; ++n)
        aside = fs::path(asideName(path, now)).concat(fmt::format("-{}", n));
    fs::rename(path, aside, error);
    if (error) {
        log.error(fmt::format("state file {} is unusable ({}) and could not be moved to {}: {}", path.string(), reason,
                              aside.string(), error.message()));
        return;
    }
    log.error(fmt::format("state file {} is unusable ({}); moved to {}", path.string(), reason, aside.string()));
}

std::expected<void, StateFileError> write(const nlohmann::json& document, const fs::path& path)
{
    const auto folder = path.parent_path();
    // A bare file name has an empty parent path, and there is nothing to create.
    if (!folder.empty()) {
        std::error_code error;
        fs::create_directories(folder, error);
        if (!error && !fs::is_directory(folder, error))
            error = std::make_error_code(std::errc::not_a_directory);
        if (error)
            return std::unexpected(StateFileError{core::FileSystemError{"create folder", folder, error.value()}});
    }
    // The whole text is built first, so a refused record leaves the existing file as it was.
    auto text = core::Json::write(document, {.escapeSlash = false, .indented = true});
    if (!text)
        return std::unexpected(StateFileError{text.error()});
    if (auto written = core::AtomicFile::write(path, *text); !written)
        return std::unexpected(StateFileError{core::FileSystemError{"write", path, written.error().value()}});
    return {};
}

const core::TimeSource& systemClock()
{
    static const core::SystemTimeSource clock;
    return clock;
}

} // namespace detail

} // namespace StateFile

} // namespace picker
