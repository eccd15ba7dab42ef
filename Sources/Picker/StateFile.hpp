// Versioned JSON state files ("session.json", "library.json", "settings.json", "found-songs.json").
//
//   auto library = StateFile::load<Library>(path, Library::currentVersion);
//   if (auto saved = StateFile::save(library, path); !saved) log.error(saved.error().description());
//
// A record type has `nlohmann::json encode() const` and `static std::expected<R, E> decode(const
// nlohmann::json&)` where E has description(). Files are written indented, keys sorted, "/" plain,
// atomically, after creating the parent folders.
//
// Loading never fails: it gives nothing for a missing file, and for one that cannot be read, is not
// a document of the record, or whose "version" is above maxVersion (a missing or non-integer
// "version" alone never rejects a file). A file that exists but gives nothing is renamed aside in
// its folder as "<name>.unreadable-<time>" with one error line naming both files, so the owner's
// next save cannot destroy bytes it could not read.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "Core/FileSystemError.hpp"
#include "Core/Json.hpp"
#include "Core/TimeSource.hpp"

namespace picker {

template <typename R>
concept StateRecord = requires(const R& record, const nlohmann::json& json)
{
    {
        record.encode()
        } -> std::convertible_to<nlohmann::json>;
    {
        R::decode(json).has_value()
        } -> std::convertible_to<bool>;
    {
        R::decode(json).error().description()
        } -> std::convertible_to<std::string>;
};

// A failed save: a folder or file operation, or a record the writer refused.
struct StateFileError {
    std::variant<core::FileSystemError, core::JsonError> cause;
    std::string description() const;
    bool operator==(const StateFileError&) const = default;
};

namespace StateFile {

namespace detail {

struct Missing { };
struct Unusable {
    std::string reason;
};

// The document, or why there is none; the file is not moved yet.
std::variant<Missing, Unusable, nlohmann::json> read(const std::filesystem::path& path, std::int64_t maxVersion);
// Renames the file aside and logs one line; a missing path or a folder is left alone.
void setAside(const std::filesystem::path& path, const std::string& reason, core::Date now);

std::expected<void, StateFileError> write(const nlohmann::json& document, const std::filesystem::path& path);

const core::TimeSource& systemClock();

} // namespace detail

// "library.json.unreadable-2025-03-01T18:04:05Z" for the file and the instant.
std::filesystem::path asideName(const std::filesystem::path& path, core::Date now);

template <StateRecord R>
std::optional<R> load(const std::filesystem::path& path, std::int64_t maxVersion, const core::TimeSource& clock)
{
    auto read = detail::read(path, maxVersion);
    if (std::holds_alternative<detail::Missing>(read))
        return std::nullopt;
    std::string reason;
    if (auto* document = std::get_if<nlohmann::json>(&read)) {
        auto record = R::decode(*document);
        if (record.has_value())
            return std::optional<R>(std::move(*record));
        reason = record.error().description();
    } else {
        reason = std::get<detail::Unusable>(read).reason;
    }
    detail::setAside(path, reason, clock.now());
    return std::nullopt;
}

template <StateRecord R>
std::optional<R> load(const std::filesystem::path& path, std::int64_t maxVersion)
{
    return load<R>(path, maxVersion, detail::systemClock());
}

// A record already encoded: for a caller that also keeps the encoding, so it is made once.
inline std::expected<void, StateFileError> save(const nlohmann::json& document, const std::filesystem::path& path)
{
    return detail::write(document, path);
}

template <StateRecord R>
std::expected<void, StateFileError> save(const R& record, const std::filesystem::path& path)
{
    return detail::write(record.encode(), path);
}

} // namespace StateFile

} // namespace picker
