/*
 * Reads typed values out of JSON and reports problems as DecodingError values instead of
 * exceptions. The free decode functions each turn one value into a type or an error, and
 * JsonReader applies such conversions to the members of one object. Its getters look a key up,
 * convert what they find and return a placeholder on failure, while fail stores the first problem
 * with the type and key. A caller can therefore read all its fields in a row and check once at the
 * end. JsonCoding chooses the date form and whether non-finite numbers may appear as texts.
 */
#include "Playback/JsonReader.hpp"

#include <limits>

#include "Core/Iso8601.hpp"

namespace playback {

namespace {

// Beyond this a date in seconds would overflow the clock's nanosecond count.
constexpr double maxDateSeconds = 9.0e9;

// The spellings match those nonFiniteToStrings writes, so the two must change together. The
// comparison is exact: "NaN" or "+inf" gives nothing.
std::optional<double> nonFiniteFromString(const std::string& text)
{
    if (text == "nan")
        return std::numeric_limits<double>::quiet_NaN();
    if (text == "inf")
        return std::numeric_limits<double>::infinity();
    if (text == "-inf")
        return -std::numeric_limits<double>::infinity();
    return std::nullopt;
}

std::optional<std::int64_t> integerValue(const nlohmann::json& value)
{
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
    case Type::number_integer:
        return value.get<std::int64_t>();
    case Type::number_unsigned: {
        const auto u = value.get<std::uint64_t>();
        // The library keeps non-negative parsed integers as unsigned, so values above the signed
        // maximum do arrive here and would turn negative in the cast.
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    case Type::number_float: {
        // An integral double such as 3.0 is still an integer; 3.5 is not.
        const double d = value.get<double>();
        // The bounds sit just inside the 64-bit range (about 9.22e18), because casting a double
        // outside it is undefined. Infinity has to be ruled out as well, since truncating it gives
        // infinity again.
        if (!std::isfinite(d) || std::trunc(d) != d || d < -9.2e18 || d > 9.2e18)
            return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    default:
        return std::nullopt;
    }
}

DecodingError error(std::string message)
{
    return DecodingError{std::move(message)};
}

} // namespace

nlohmann::json encodeDate(core::Date date, const JsonCoding& coding)
{
    switch (coding.dates) {
    case DateForm::secondsSince1970:
        return core::secondsSince1970(date);
    case DateForm::iso8601:
        return core::Iso8601::format(date);
    }
    // Reached only when the enum holds neither listed value; seconds are then the fallback,
    // whereas decodeDate answers the same case with an error.
    return core::secondsSince1970(date);
}

std::expected<core::Date, DecodingError> decodeDate(const nlohmann::json& value, const JsonCoding& coding)
{
    switch (coding.dates) {
    case DateForm::secondsSince1970: {
        if (!value.is_number())
            return std::unexpected(error("expected a date as a number"));
        const double seconds = value.get<double>();
        // Checked before the conversion: 9.0e9 seconds are 9.0e18 nanoseconds, just under the
        // signed 64-bit limit. NaN needs its own test because it compares false with any limit.
        if (!std::isfinite(seconds) || std::abs(seconds) > maxDateSeconds)
            return std::unexpected(error("date out of range"));
        return core::dateFromSeconds(seconds);
    }
    case DateForm::iso8601: {
        if (!value.is_string())
            return std::unexpected(error("expected a date as an ISO 8601 text"));
        // get_ref reads the text without copying it, but throws on any other type, so the string
        // check above must come first.
        auto date = core::Iso8601::parse(value.get_ref<const std::string&>());
        if (!date)
            return std::unexpected(error("invalid ISO 8601 date"));
        return *date;
    }
    }
    return std::unexpected(error("unknown date form"));
}

// Rewrites the tree in place, because JSON has no notation for these numbers and the library would
// print them as null, which JsonReader takes for an absent member. Reading the texts back needs
// nonFiniteStrings in the coding.
void nonFiniteToStrings(nlohmann::json& value)
{
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (std::isnan(d))
            value = "nan";
        else if (std::isinf(d))
            value = d > 0 ? "inf" : "-inf";
        return;
    }
    if (value.is_structured()) {
        // Iterates by reference, so that nested members are changed themselves and not copies of
        // them.
        for (auto& member : value)
            nonFiniteToStrings(member);
    }
}

std::expected<catalog::StreamID, DecodingError> decodeStreamID(const nlohmann::json& value, const JsonCoding&)
{
    auto id = catalog::StreamID::decode(value);
    // The identifier type reports its own kind of error; only its description is carried over.
    if (!id)
        return std::unexpected(error(id.error().description()));
    return *id;
}

std::expected<catalog::GenreID, DecodingError> decodeGenreID(const nlohmann::json& value, const JsonCoding&)
{
    auto id = catalog::GenreID::decode(value);
    if (!id)
        return std::unexpected(error(id.error().description()));
    return *id;
}

std::expected<catalog::SourceKind, DecodingError> decodeSourceKind(const nlohmann::json& value, const JsonCoding&)
{
    if (!value.is_string())
        return std::unexpected(error("expected a source kind text"));
    auto kind = catalog::sourceKindFromString(value.get_ref<const std::string&>());
    // The message quotes the refused text, so a value "abc" reads: unknown source kind "abc".
    if (!kind)
        return std::unexpected(error("unknown source kind \"" + value.get<std::string>() + "\""));
    return *kind;
}

std::expected<catalog::StreamKind, DecodingError> decodeStreamKind(const nlohmann::json& value, const JsonCoding&)
{
    if (!value.is_string())
        return std::unexpected(error("expected a stream kind text"));
    auto kind = catalog::streamKindFromString(value.get_ref<const std::string&>());
    if (!kind)
        return std::unexpected(error("unknown stream kind \"" + value.get<std::string>() + "\""));
    return *kind;
}

std::expected<std::string, DecodingError> decodeString(const nlohmann::json& value, const JsonCoding&)
{
    if (!value.is_string())
        return std::unexpected(error("expected a text"));
    return value.get<std::string>();
}

std::expected<double, DecodingError> decodeNumber(const nlohmann::json& value, const JsonCoding& coding)
{
    if (value.is_number())
        return value.get<double>();
    // Without nonFiniteStrings a text is refused even when it says "nan", so a strict document
    // cannot bring in non-finite values this way.
    if (coding.nonFiniteStrings && value.is_string()) {
        if (auto d = nonFiniteFromString(value.get_ref<const std::string&>()))
            return *d;
    }
    return std::unexpected(error("expected a number"));
}

std::expected<std::int64_t, DecodingError> decodeInteger(const nlohmann::json& value, const JsonCoding&)
{
    // Accepts 3 and 3.0 alike and refuses 3.5, and the text "inf" is refused whatever the coding
    // says.
    if (auto i = integerValue(value))
        return *i;
    return std::unexpected(error("expected an integer"));
}

JsonReader::JsonReader(const nlohmann::json& value, std::string_view type, JsonCoding coding)
    : value_(value)
    , type_(type)
    , coding_(coding)
{
    // Recorded rather than thrown. Every later lookup then finds nothing, and the "missing"
    // failures that follow do not replace this message.
    if (!value_.is_object())
        error_ = DecodingError{type_ + ": expected an object"};
}

const nlohmann::json* JsonReader::find(std::string_view key) const
{
    if (!value_.is_object())
        return nullptr;
    auto it = value_.find(key);
    // An explicit null counts as absent: required getters report it as "missing" and optional ones
    // return nothing without an error.
    if (it == value_.end() || it->is_null())
        return nullptr;
    return &*it;
}

void JsonReader::fail(std::string_view key, std::string_view problem)
{
    // The first problem wins; later ones are often mere consequences of it. The path is built from
    // type and key, as in "AppUIDebugInfo.Window.open: missing".
    if (error_)
        return;
    error_ = DecodingError{type_ + "." + std::string(key) + ": " + std::string(problem)};
}

std::optional<bool> JsonReader::readBoolean(std::string_view key, const nlohmann::json& value)
{
    if (!value.is_boolean()) {
        fail(key, "expected a Boolean");
        return std::nullopt;
    }
    return value.get<bool>();
}

std::optional<double> JsonReader::readNumber(std::string_view key, const nlohmann::json& value)
{
    // Goes through decodeNumber with the reader's coding, so members and array elements follow the
    // same rule for non-finite texts.
    auto d = decodeNumber(value, coding_);
    if (!d) {
        fail(key, d.error().message);
        return std::nullopt;
    }
    return *d;
}

std::optional<std::int64_t> JsonReader::readInteger(std::string_view key, const nlohmann::json& value)
{
    auto i = integerValue(value);
    if (!i)
        fail(key, "expected an integer");
    return i;
}

std::optional<std::string> JsonReader::readString(std::string_view key, const nlohmann::json& value)
{
    if (!value.is_string()) {
        fail(key, "expected a text");
        return std::nullopt;
    }
    return value.get<std::string>();
}

std::optional<core::Date> JsonReader::readDate(std::string_view key, const nlohmann::json& value)
{
    auto date = decodeDate(value, coding_);
    if (!date) {
        fail(key, date.error().message);
        return std::nullopt;
    }
    return *date;
}

// The required getters share this pattern: a missing or mistyped member records an error and
// returns a neutral value. That false looks like a real one, so the result counts only once the
// reader is known to have no error.
bool JsonReader::boolean(std::string_view key)
{
    const nlohmann::json* value = find(key);
    if (!value) {
        fail(key, "missing");
        return false;
    }
    return readBoolean(key, *value).value_or(false);
}

double JsonReader::number(std::string_view key)
{
    const nlohmann::json* value = find(key);
    if (!value) {
        fail(key, "missing");
        return 0;
    }
    return readNumber(key, *value).value_or(0);
}

std::int64_t JsonReader::integer(std::string_view key)
{
    const nlohmann::json* value = find(key);
    if (!value) {
        fail(key, "missing");
        return 0;
    }
    return readInteger(key, *value).value_or(0);
}

std::uint64_t JsonReader::unsignedInteger(std::string_view key)
{
    const nlohmann::json* value = find(key);
    if (!value) {
        fail(key, "missing");
        return 0;
    }
    // Taken directly to keep the full unsigned range: 18446744073709551615 passes here, while
    // integerValue would refuse it.
    if (value->is_number_unsigned())
        return value->get<std::uint64_t>();
    auto i = integerValue(*value);
    // Covers values not stored as unsigned: 3.0 becomes 3, while -1 and 3.5 are refused.
    if (!i || *i < 0) {
        fail(key, "expected an unsigned integer");
        return 0;
    }
    return static_cast<std::uint64_t>(*i);
}

std::string JsonReader::string(std::string_view key)
{
    const nlohmann::json* value = find(key);
    if (!value) {
        fail(key, "missing");
        return {};
    }
    return readString(key, *value).value_or(std::string());
}

core::Date JsonReader::date(std::string_view key)
{
    const nlohmann::json* value = find(key);
    if (!value) {
        fail(key, "missing");
        return {};
    }
    // The default date is only a placeholder beside a recorded error.
    return readDate(key, *value).value_or(core::Date{});
}

// The optional getters return nothing in two cases: an absent or null member, which is fine, and
// one of the wrong type, which also records an error. Only the reader's error tells them apart.
std::optional<bool> JsonReader::optionalBoolean(std::string_view key)
{
    const nlohmann::json* value = find(key);
    return value ? readBoolean(key, *value) : std::nullopt;
}

std::optional<double> JsonReader::optionalNumber(std::string_view key)
{
    const nlohmann::json* value = find(key);
    return value ? readNumber(key, *value) : std::nullopt;
}

std::optional<std::int64_t> JsonReader::optionalInteger(std::string_view key)
{
    const nlohmann::json* value = find(key);
    return value ? readInteger(key, *value) : std::nullopt;
}

std::optional<std::string> JsonReader::optionalString(std::string_view key)
{
    const nlohmann::json* value = find(key);
    return value ? readString(key, *value) : std::nullopt;
}

std::optional<core::Date> JsonReader::optionalDate(std::string_view key)
{
    const nlohmann::json* value = find(key);
    // The same date form applies as for required dates, so a number is an error when the coding
    // asks for ISO 8601.
    return value ? readDate(key, *value) : std::nullopt;
}

} // namespace playback
