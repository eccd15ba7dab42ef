/*
 * Turns a JSON tree into text and outside text into a tree, reporting failures as JsonError
 * values. Writing is a recursive walk in which writeValue appends to one shared string and stops
 * at the first value that JSON cannot express. Reading runs two cheap scans, for NUL bytes and for
 * nesting, before the parser sees the text. A tree that may hold ill-formed UTF-8 has to go
 * through repairUTF8 before write, which refuses such text rather than mending it.
 */
#include "Core/Json.hpp"

#include "Core/Numbers.hpp"
#include "Core/Utf8.hpp"

#include <unicode/unistr.h>

#include <cmath>

namespace core {

std::string description(JsonError error)
{
    switch (error) {
    case JsonError::nonFinite:
        return "JSON cannot hold a non-finite number";
    case JsonError::invalidUTF8:
        return "JSON text is not valid UTF-8";
    case JsonError::parse:
        return "not valid JSON";
    case JsonError::tooDeep:
        return "JSON nesting is too deep";
    }
    // Reached only by a value that is none of the enumerators.
    return "JSON error";
}

namespace {

// Quotes and escapes text without validating it; writeValue checks keys and strings first.
void writeString(std::string& out, std::string_view text, const JsonWriteOptions& options)
{
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    for (const char ch : text) {
        // Where char is signed, a byte such as 0xC3 would be negative, fall below 0x20 and be
        // escaped as a control character. As unsigned, the bytes of multi-byte characters are
        // copied unchanged.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '/':
            if (options.escapeSlash)
                out += "\\/";
            else
                out.push_back('/');
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 0xF]);
            } else {
                out.push_back(ch);
            }
        }
    }
    out.push_back('"');
}

// Does nothing in compact mode, so callers need not test the option. At depth 2 the new line
// starts with four spaces.
void newLine(std::string& out, const JsonWriteOptions& options, int depth)
{
    if (!options.indented)
        return;
    out.push_back('\n');
    out.append(static_cast<size_t>(depth) * 2, ' ');
}

// Appends one value and recurses once per nesting level, so stack use follows the depth of the
// tree. On failure out keeps what was already appended, and the caller must discard it.
std::expected<void, JsonError> writeValue(std::string& out, const nlohmann::json& value,
                                          const JsonWriteOptions& options, int depth)
{
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
    case Type::null:
        out += "null";
        return {};
    case Type::boolean:
        out += value.get<bool>() ? "true" : "false";
        return {};
    case Type::number_integer:
        out += Numbers::format(value.get<std::int64_t>());
        return {};
    case Type::number_unsigned:
        out += Numbers::format(value.get<std::uint64_t>());
        return {};
    case Type::number_float: {
        const double d = value.get<double>();
        if (!std::isfinite(d))
            return std::unexpected(JsonError::nonFinite);
        out += Numbers::format(d);
        return {};
    }
    case Type::string: {
        const auto& s = value.get_ref<const std::string&>();
        if (!Utf8::isValid(s))
            return std::unexpected(JsonError::invalidUTF8);
        writeString(out, s, options);
        return {};
    }
    case Type::array: {
        out.push_back('[');
        bool first = true;
        for (const auto& element : value) {
            if (!first)
                out.push_back(',');
            first = false;
            newLine(out, options, depth + 1);
            if (auto r = writeValue(out, element, options, depth + 1); !r)
                return r;
        }
        // If first is still true there were no elements, and the brackets stay together as "[]"
        // even when indented. Otherwise the closing bracket returns to the depth of the opening
        // one.
        if (!first)
            newLine(out, options, depth);
        out.push_back(']');
        return {};
    }
    case Type::object: {
        // nlohmann's object is a std::map: iteration is already in byte order.
        out.push_back('{');
        bool first = true;
        for (const auto& [key, element] : value.items()) {
            if (!first)
                out.push_back(',');
            first = false;
            if (!Utf8::isValid(key))
                return std::unexpected(JsonError::invalidUTF8);
            newLine(out, options, depth + 1);
            writeString(out, key, options);
            out += options.indented ? ": " : ":";
            if (auto r = writeValue(out, element, options, depth + 1); !r)
                return r;
        }
        if (!first)
            newLine(out, options, depth);
        out.push_back('}');
        return {};
    }
    // Neither kind has a JSON text form, so both are reported as errors.
    case Type::binary:
    case Type::discarded:
        return std::unexpected(JsonError::parse);
    }
    return std::unexpected(JsonError::parse);
}

} // namespace

namespace Json {

std::expected<std::string, JsonError> write(const nlohmann::json& value, JsonWriteOptions options)
{
    std::string out;
    // The partial text in out is dropped here, so callers get a complete document or an error.
    if (auto r = writeValue(out, value, options, 0); !r)
        return std::unexpected(r.error());
    return out;
}

static std::string repairedUTF8(const std::string& text)
{
    std::string out;
    icu::UnicodeString::fromUTF8(text).toUTF8String(out);
    return out;
}

void repairUTF8(nlohmann::json& value)
{
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        // text refers into value itself. That works because the repaired copy is complete before
        // the assignment replaces the old string.
        if (!Utf8::isValid(text))
            value = repairedUTF8(text);
    } else if (value.is_array()) {
        for (auto& element : value)
            repairUTF8(element);
    } else if (value.is_object()) {
        // Keys of a map cannot be changed in place, so the object is rebuilt. Keys "a\xFE" and
        // "a\xFF" both become "a" plus U+FFFD, and the second assignment overwrites the first.
        nlohmann::json repaired = nlohmann::json::object();
        for (auto& [key, member] : value.items()) {
            repairUTF8(member);
            repaired[Utf8::isValid(key) ? key : repairedUTF8(key)] = std::move(member);
        }
        value = std::move(repaired);
    }
}

// A raw NUL is never valid JSON text, and nlohmann would stop reading at it.
static bool hasNul(std::string_view bytes)
{
    return bytes.find('\0') != std::string_view::npos;
}

// Nesting is measured by one linear scan first: nlohmann's parse callback rescans the parent
// container at every nested end, which makes wide documents quadratic.
bool nestingWithin(std::string_view bytes, int maxDepth)
{
    // Tracks strings only as far as needed to ignore brackets in them; whether brackets match is
    // left to the parser. With maxDepth 2, "[[1]]" passes and "[[[" fails at the third bracket.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : bytes) {
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string, and the second of two backslashes does not escape what follows.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

std::expected<nlohmann::json, JsonError> parse(std::string_view bytes, int maxDepth)
{
    if (hasNul(bytes))
        return std::unexpected(JsonError::parse);
    // Runs before the parser, so a text that is too deep is refused before any tree is built for
    // it.
    if (!nestingWithin(bytes, maxDepth))
        return std::unexpected(JsonError::tooDeep);
    try {
        return nlohmann::json::parse(bytes.begin(), bytes.end());
    } catch (const nlohmann::json::exception&) {
        return std::unexpected(JsonError::parse);
    }
}

} // namespace Json
} // namespace core
