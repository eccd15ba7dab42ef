/*
 * Looks up members of stored JSON records and checks their types before converting, so a mismatch
 * comes back as a DecodeError instead of a nlohmann type exception. The lookups return pointers
 * into the caller's document, which must outlive them; the typed readers return values of their
 * own.
 */
#include "Picker/JsonFields.hpp"

#include <limits>

#include "Core/Iso8601.hpp"

namespace picker::JsonFields {

namespace {

DecodeError wrongType(std::string_view key, std::string_view expected)
{
    return DecodeError{"expected " + std::string(expected) + " for \"" + std::string(key) + "\""};
}

} // namespace

// Has to run before the lookups: find on a non-object gives end(), so the wrong shape would be
// reported as a missing key.
std::expected<void, DecodeError> requireObject(const nlohmann::json& value, std::string_view what)
{
    if (!value.is_object())
        return std::unexpected(DecodeError{"expected an object for " + std::string(what)});
    return {};
}

std::expected<const nlohmann::json*, DecodeError> required(const nlohmann::json& object, std::string_view key)
{
    // A null member counts as present here, so it is the typed reader that refuses it, with a
    // wrong-type error.
    const auto it = object.find(key);
    if (it == object.end())
        return std::unexpected(DecodeError{"missing key \"" + std::string(key) + "\""});
    return &*it;
}

const nlohmann::json* optional(const nlohmann::json& object, std::string_view key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

std::expected<std::int64_t, DecodeError> integer(const nlohmann::json& value, std::string_view key)
{
    // is_number_integer is also true for unsigned values, so those are held back for the range
    // check below.
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        // 9223372036854775807 still fits; 9223372036854775808 falls through to the error instead
        // of wrapping to a negative number. A float such as 3.0 matches neither branch and is
        // refused too.
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(u);
    }
    return std::unexpected(wrongType(key, "an integer"));
}

std::expected<double, DecodeError> number(const nlohmann::json& value, std::string_view key)
{
    // Integers pass as well: 5 reads as 5.0.
    if (!value.is_number())
        return std::unexpected(wrongType(key, "a number"));
    return value.get<double>();
}

std::expected<bool, DecodeError> boolean(const nlohmann::json& value, std::string_view key)
{
    if (!value.is_boolean())
        return std::unexpected(wrongType(key, "a Boolean"));
    return value.get<bool>();
}

std::expected<std::string, DecodeError> text(const nlohmann::json& value, std::string_view key)
{
    if (!value.is_string())
        return std::unexpected(wrongType(key, "a string"));
    return value.get<std::string>();
}

std::expected<core::Date, DecodeError> date(const nlohmann::json& value, std::string_view key)
{
    if (!value.is_string())
        return std::unexpected(wrongType(key, "a date text"));
    const auto& text = value.get_ref<const std::string&>();
    auto parsed = core::Iso8601::parse(text, core::Iso8601::ParseMode::wholeSeconds);
    if (!parsed)
        return std::unexpected(DecodeError{"invalid date \"" + text + "\" for \"" + std::string(key) + "\""});
    return *parsed;
}

nlohmann::json date(core::Date value)
{
    return core::Iso8601::format(value);
}

std::expected<catalog::StreamID, DecodeError> streamID(const nlohmann::json& value)
{
    auto id = catalog::StreamID::decode(value);
    if (!id)
        return std::unexpected(DecodeError{id.error().description()});
    return *id;
}

std::expected<catalog::GenreID, DecodeError> genreID(const nlohmann::json& value)
{
    auto id = catalog::GenreID::decode(value);
    if (!id)
        return std::unexpected(DecodeError{id.error().description()});
    return *id;
}

std::expected<std::vector<catalog::StreamID>, DecodeError> streamIDs(const nlohmann::json& value, std::string_view key)
{
    if (!value.is_array())
        return std::unexpected(wrongType(key, "an array"));
    // Order and duplicates are kept, and one bad element fails the whole list.
    std::vector<catalog::StreamID> ids;
    ids.reserve(value.size());
    for (const auto& element : value) {
        auto id = streamID(element);
        if (!id)
            return std::unexpected(id.error());
        ids.push_back(std::move(*id));
    }
    return ids;
}

} // namespace picker::JsonFields
