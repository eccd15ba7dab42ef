// Reading and writing the members of the maintenance library's stored records (nlohmann).
//
// Keys equal the field names; a null member reads as absent; unknown members are ignored. Dates
// are strict "2026-12-15T04:00:34Z" texts. Pure functions.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Catalog/SourceKind.hpp"

namespace curation {

// A stored record that does not decode; the message names the key at fault.
struct RecordDecodeError {
    std::string message;
    const std::string& description() const { return message; }
    bool operator==(const RecordDecodeError&) const = default;
};

namespace RecordJSON {

template <typename T>
using Result = std::expected<T, RecordDecodeError>;

Result<void> requireObject(const nlohmann::json& value, std::string_view what);
// The member, or nothing when it is missing or null. `object` must be an object.
const nlohmann::json* optionalMember(const nlohmann::json& object, std::string_view key);

Result<std::string> text(const nlohmann::json& object, std::string_view key);
Result<bool> boolean(const nlohmann::json& object, std::string_view key);
Result<std::int64_t> integer(const nlohmann::json& object, std::string_view key);
Result<double> number(const nlohmann::json& object, std::string_view key);
Result<std::chrono::sys_seconds> date(const nlohmann::json& object, std::string_view key);
Result<catalog::SourceKind> sourceKind(const nlohmann::json& object, std::string_view key);

Result<std::optional<std::int64_t>> optionalInteger(const nlohmann::json& object, std::string_view key);
Result<std::optional<std::chrono::sys_seconds>> optionalDate(const nlohmann::json& object, std::string_view key);

// Readers of a value that is already at hand; `key` only names it in messages.
Result<std::string> textValue(const nlohmann::json& value, std::string_view key);
Result<std::chrono::sys_seconds> dateValue(const nlohmann::json& value, std::string_view key);

nlohmann::json date(std::chrono::sys_seconds value);

} // namespace RecordJSON

} // namespace curation
