// Reading and writing the playback records' JSON: one reader for required, optional and typed
// keys, and the date form that the enclosing file chooses.
//
// Records decode with the accumulating reader: every read records the first failure and hands
// back a placeholder, and finish() builds the record only when every read succeeded.
//
//   JsonReader r(json, "TTFAInfo", coding);
//   auto ms = r.number("ms");
//   auto tier = r.optionalInteger("tier");
//   auto id = r.required("streamId", decodeStreamID);
//   return r.finish([&] { return TTFAInfo{ms, ..., *id, tier, ...}; });
//
// A missing key or null reads as absent; a missing or mistyped required key fails the record;
// unknown keys are ignored.
#pragma once

#include <cmath>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Catalog/Identifiers.hpp"
#include "Catalog/SourceKind.hpp"
#include "Catalog/StreamKind.hpp"
#include "Core/TimeSource.hpp"

namespace playback {

enum class DateForm {
    secondsSince1970, // a number; "debug/state.json"
    iso8601,          // a text; the state files
};

struct JsonCoding {
    DateForm dates = DateForm::secondsSince1970;
    // Doubles may be the texts "nan", "inf" and "-inf" ("debug/state.json" writes them so).
    bool nonFiniteStrings = false;

    static JsonCoding debugState() { return {DateForm::secondsSince1970, true}; }
    static JsonCoding stateFile() { return {DateForm::iso8601, false}; }
};

struct DecodingError {
    std::string message;

    const std::string& description() const { return message; }
    bool operator==(const DecodingError&) const = default;
};

nlohmann::json encodeDate(core::Date date, const JsonCoding& coding);
std::expected<core::Date, DecodingError> decodeDate(const nlohmann::json& value, const JsonCoding& coding);

// Writes the value under the key only when it is present.
template <typename T>
void putOptional(nlohmann::json& object, const char* key, const std::optional<T>& value)
{
    if (value)
        object[key] = *value;
}

// Replaces every non-finite double in the tree by "nan", "inf" or "-inf".
void nonFiniteToStrings(nlohmann::json& value);

// Decoders of the catalogue values the records hold.
std::expected<catalog::StreamID, DecodingError> decodeStreamID(const nlohmann::json& value, const JsonCoding&);
std::expected<catalog::GenreID, DecodingError> decodeGenreID(const nlohmann::json& value, const JsonCoding&);
std::expected<catalog::SourceKind, DecodingError> decodeSourceKind(const nlohmann::json& value, const JsonCoding&);
std::expected<catalog::StreamKind, DecodingError> decodeStreamKind(const nlohmann::json& value, const JsonCoding&);

template <typename Decode>
using DecodedType = typename std::invoke_result_t<Decode, const nlohmann::json&, const JsonCoding&>::value_type;

class JsonReader {
public:
    // `type` names the record in failure texts.
    JsonReader(const nlohmann::json& value, std::string_view type, JsonCoding coding = {});
    // The reader keeps a reference: the value must outlive it.
    JsonReader(nlohmann::json&& value, std::string_view type, JsonCoding coding = {}) = delete;

    bool ok() const { return !error_; }
    const std::optional<DecodingError>& error() const { return error_; }
    const JsonCoding& coding() const { return coding_; }

    // Required keys: a failure is recorded and a placeholder returned.
    bool boolean(std::string_view key);
    double number(std::string_view key);
    std::int64_t integer(std::string_view key);
    std::uint64_t unsignedInteger(std::string_view key);
    std::string string(std::string_view key);
    core::Date date(std::string_view key);

    // Optional keys: missing or null give absent; a value of the wrong type fails the record.
    std::optional<bool> optionalBoolean(std::string_view key);
    std::optional<double> optionalNumber(std::string_view key);
    std::optional<std::int64_t> optionalInteger(std::string_view key);
    std::optional<std::string> optionalString(std::string_view key);
    std::optional<core::Date> optionalDate(std::string_view key);

    // Nested values through a decoder (const nlohmann::json&, const JsonCoding&) -> std::expected<T, DecodingError>.
    template <typename Decode>
    auto required(std::string_view key, Decode decode) -> std::optional<DecodedType<Decode>>
    {
        const nlohmann::json* value = find(key);
        if (!value) {
            fail(key, "missing");
            return std::nullopt;
        }
        return decodeValue(key, *value, decode);
    }

    template <typename Decode>
    auto optional(std::string_view key, Decode decode) -> std::optional<DecodedType<Decode>>
    {
        const nlohmann::json* value = find(key);
        if (!value)
            return std::nullopt;
        return decodeValue(key, *value, decode);
    }

    // Arrays of nested values; a failing element fails the record.
    template <typename Decode>
    auto requiredArray(std::string_view key, Decode decode) -> std::vector<DecodedType<Decode>>
    {
        const nlohmann::json* value = find(key);
        if (!value) {
            fail(key, "missing");
            return {};
        }
        return decodeArray(key, *value, decode).value_or(std::vector<DecodedType<Decode>>{});
    }

    template <typename Decode>
    auto optionalArray(std::string_view key, Decode decode) -> std::optional<std::vector<DecodedType<Decode>>>
    {
        const nlohmann::json* value = find(key);
        if (!value)
            return std::nullopt;
        return decodeArray(key, *value, decode);
    }

    // The record built by `build`, or the first failure.
    template <typename Build>
    auto finish(Build build) -> std::expected<std::invoke_result_t<Build>, DecodingError>
    {
        if (error_)
            return std::unexpected(*error_);
        return build();
    }

    // The present, non-null value under the key.
    const nlohmann::json* find(std::string_view key) const;
    void fail(std::string_view key, std::string_view problem);

private:
    template <typename Decode>
    auto decodeValue(std::string_view key, const nlohmann::json& value, Decode& decode)
        -> std::optional<DecodedType<Decode>>
    {
        if (error_)
            return std::nullopt;
        auto decoded = std::invoke(decode, value, coding_);
        if (!decoded) {
            fail(key, decoded.error().message);
            return std::nullopt;
        }
        return std::move(*decoded);
    }

    template <typename Decode>
    auto decodeArray(std::string_view key, const nlohmann::json& value, Decode& decode)
        -> std::optional<std::vector<DecodedType<Decode>>>
    {
        if (!value.is_array()) {
            fail(key, "expected an array");
            return std::nullopt;
        }
        std::vector<DecodedType<Decode>> out;
        out.reserve(value.size());
        for (const auto& element : value) {
            auto decoded = decodeValue(key, element, decode);
            if (!decoded)
                return std::nullopt;
            out.push_back(std::move(*decoded));
        }
        return out;
    }

    std::optional<bool> readBoolean(std::string_view key, const nlohmann::json& value);
    std::optional<double> readNumber(std::string_view key, const nlohmann::json& value);
    std::optional<std::int64_t> readInteger(std::string_view key, const nlohmann::json& value);
    std::optional<std::string> readString(std::string_view key, const nlohmann::json& value);
    std::optional<core::Date> readDate(std::string_view key, const nlohmann::json& value);

    const nlohmann::json& value_;
    std::string type_;
    JsonCoding coding_;
    std::optional<DecodingError> error_;
};

// Decoders for plain values, for arrays and nested optionals.
std::expected<std::string, DecodingError> decodeString(const nlohmann::json& value, const JsonCoding&);
std::expected<double, DecodingError> decodeNumber(const nlohmann::json& value, const JsonCoding& coding);
std::expected<std::int64_t, DecodingError> decodeInteger(const nlohmann::json& value, const JsonCoding&);

} // namespace playback
