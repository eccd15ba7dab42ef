/*
 * Checks and converts single members of a stored JSON record, returning a wrong type or a missing
 * member as an error value instead of letting nlohmann throw. The readers that take a key look the
 * member up through optionalMember, which treats null as absent; the required ones turn that into
 * an "is missing" error, the optional ones into an empty optional. The value then passes a type
 * check before it is converted, and integerValue and dateValue hold the checks that required and
 * optional readers share. Nothing is kept between calls.
 */
#include "Catalog/Curation/RecordJSON.hpp"

#include "Core/Iso8601.hpp"

#include <limits>

namespace curation::RecordJSON {

namespace {

RecordDecodeError recordFieldError(std::string_view key, std::string_view problem)
{
    return RecordDecodeError{"\"" + std::string(key) + "\" " + std::string(problem)};
}

// The pointer leads into `object` and is good only while that value lives unchanged. A null member
// gives the same "is missing" error as an absent one.
Result<const nlohmann::json*> requiredMember(const nlohmann::json& object, std::string_view key)
{
    const auto* member = optionalMember(object, key);
    if (!member)
        return std::unexpected(recordFieldError(key, "is missing"));
    return member;
}

Result<std::int64_t> integerValue(const nlohmann::json& value, std::string_view key)
{
    // nlohmann's is_number_integer is also true for unsigned numbers, the form its parser gives to
    // non-negative literals, so this branch takes the signed ones alone.
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<std::uint64_t>();
        // Up to 9223372036854775807 converts; 9223372036854775808 falls through to the error
        // instead of wrapping to a negative number. A float such as 5.0 ends there too.
        if (unsignedValue <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(unsignedValue);
    }
    return std::unexpected(recordFieldError(key, "must be a whole number"));
}

} // namespace

Result<void> requireObject(const nlohmann::json& value, std::string_view what)
{
    if (!value.is_object())
        return std::unexpected(RecordDecodeError{std::string(what) + " must be an object"});
    return {};
}

const nlohmann::json* optionalMember(const nlohmann::json& object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

Result<std::string> textValue(const nlohmann::json& value, std::string_view key)
{
    if (!value.is_string())
        return std::unexpected(recordFieldError(key, "must be a string"));
    return value.get<std::string>();
}

Result<std::chrono::sys_seconds> dateValue(const nlohmann::json& value, std::string_view key)
{
    if (!value.is_string())
        return std::unexpected(recordFieldError(key, "must be an ISO 8601 date"));
    // get_ref reads the string without copying it and throws on another type, which the check
    // above rules out.
    auto parsed = core::Iso8601::parseSeconds(value.get_ref<const std::string&>());
    if (!parsed)
        return std::unexpected(recordFieldError(key, "must be an ISO 8601 date"));
    return *parsed;
}

Result<std::string> text(const nlohmann::json& object, std::string_view key)
{
    auto member = requiredMember(object, key);
    if (!member)
        return std::unexpected(member.error());
    return textValue(**member, key);
}

Result<bool> boolean(const nlohmann::json& object, std::string_view key)
{
    auto member = requiredMember(object, key);
    if (!member)
        return std::unexpected(member.error());
    if (!(*member)->is_boolean())
        return std::unexpected(recordFieldError(key, "must be true or false"));
    return (*member)->get<bool>();
}

Result<std::int64_t> integer(const nlohmann::json& object, std::string_view key)
{
    auto member = requiredMember(object, key);
    if (!member)
        return std::unexpected(member.error());
    return integerValue(**member, key);
}

Result<double> number(const nlohmann::json& object, std::string_view key)
{
    auto member = requiredMember(object, key);
    if (!member)
        return std::unexpected(member.error());
    // Whole numbers pass as well, so 3 reads as 3.0; integers beyond 2^53 may be rounded.
    if (!(*member)->is_number())
        return std::unexpected(recordFieldError(key, "must be a number"));
    return (*member)->get<double>();
}

Result<std::chrono::sys_seconds> date(const nlohmann::json& object, std::string_view key)
{
    auto member = requiredMember(object, key);
    if (!member)
        return std::unexpected(member.error());
    return dateValue(**member, key);
}

Result<catalog::SourceKind> sourceKind(const nlohmann::json& object, std::string_view key)
{
    auto raw = text(object, key);
    if (!raw)
        return std::unexpected(raw.error());
    auto kind = catalog::sourceKindFromString(*raw);
    // A string that names no known source is an error, not a default kind.
    if (!kind)
        return std::unexpected(recordFieldError(key, "must name a source"));
    return *kind;
}

Result<std::optional<std::int64_t>> optionalInteger(const nlohmann::json& object, std::string_view key)
{
    const auto* member = optionalMember(object, key);
    // Only an absent or null member gives the empty optional; one of the wrong type, such as "7"
    // in quotes, is still an error.
    if (!member)
        return std::optional<std::int64_t>{};
    auto value = integerValue(*member, key);
    if (!value)
        return std::unexpected(value.error());
    return std::optional<std::int64_t>{*value};
}

Result<std::optional<std::chrono::sys_seconds>> optionalDate(const nlohmann::json& object, std::string_view key)
{
    const auto* member = optionalMember(object, key);
    if (!member)
        return std::optional<std::chrono::sys_seconds>{};
    auto value = dateValue(*member, key);
    if (!value)
        return std::unexpected(value.error());
    return std::optional<std::chrono::sys_seconds>{*value};
}

nlohmann::json date(std::chrono::sys_seconds value)
{
    return core::Iso8601::format(value);
}

} // namespace curation::RecordJSON
