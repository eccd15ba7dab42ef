#include "Catalog/JSONValue.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "Catalog/StrictJSONReader.hpp"
#include "Core/Json.hpp"
#include "Core/Utf8.hpp"

namespace catalog {

std::string JSONParseError::description() const
{
    switch (kind) {
    case Kind::invalidUTF8:
        return "JSON text is not valid UTF-8";
    case Kind::syntax:
        return "JSON syntax error";
    case Kind::tooDeep:
        return "JSON nesting is too deep";
    case Kind::notRepresentable:
        return "JSON number out of range";
    case Kind::notAJSONValue:
        return "not a JSON value";
    }
    return "not a JSON value";
}

// MARK: - Objects

namespace {

bool nameLess(const JSONObject::value_type& a, const JSONObject::value_type& b)
{
    return a.first < b.first;
}

// Sorts by name, stably, and keeps the last of each run of equal names.
void sortAndDropRepeats(std::vector<JSONObject::value_type>& members)
{
    // Objects of a feed hold a handful of members: a stable insertion sort needs no buffer, where
    // std::stable_sort would allocate one for every object.
    constexpr std::size_t fewMembers = 16;
    if (std::is_sorted(members.begin(), members.end(), nameLess)) {
        // Nothing to move.
    } else if (members.size() <= fewMembers) {
        for (auto it = members.begin(); it != members.end(); ++it) {
            auto place = it;
            while (place != members.begin() && nameLess(*it, *std::prev(place)))
                --place;
            std::rotate(place, it, std::next(it));
        }
    } else {
        std::stable_sort(members.begin(), members.end(), nameLess);
    }
    auto out = members.begin();
    for (auto it = members.begin(); it != members.end(); ++it) {
        auto next = std::next(it);
        if (next != members.end() && next->first == it->first)
            continue;
        if (out != it)
            *out = std::move(*it);
        ++out;
    }
    members.erase(out, members.end());
}

} // namespace

JSONObject::JSONObject(std::vector<value_type> members)
    : members_(std::move(members))
{
    sortAndDropRepeats(members_);
}

JSONObject::JSONObject(std::initializer_list<value_type> members)
    : JSONObject(std::vector<value_type>(members))
{
}

JSONObject::const_iterator JSONObject::find(std::string_view name) const
{
    const auto it = std::lower_bound(members_.begin(), members_.end(), name,
                                     [](const value_type& member, std::string_view key) { return member.first < key; });
    return it != members_.end() && it->first == name ? it : members_.end();
}

namespace {

// Builds the tree in the one pass of nlohmann's SAX reader, without a tree of its own first.
class TreeBuilder {
public:
    using json = nlohmann::json;

    bool null() { return put(JSONValue()); }
    bool boolean(bool value) { return put(JSONValue(value)); }
    bool number_integer(json::number_integer_t value) { return put(JSONValue(static_cast<double>(value))); }
    bool number_unsigned(json::number_unsigned_t value) { return put(JSONValue(static_cast<double>(value))); }
    bool number_float(json::number_float_t value, const json::string_t&)
    {
        // The reader itself refuses 1e400; this keeps any other non-finite value out too.
        if (!std::isfinite(value))
            return fail(JSONParseError::Kind::notRepresentable);
        return put(JSONValue(value));
    }
    // Copied, not moved: the reader reuses its buffer, and a copy is allocated at its exact size.
    bool string(json::string_t& value) { return put(JSONValue(std::string(value))); }
    bool binary(json::binary_t&) { return fail(JSONParseError::Kind::notAJSONValue); }

    bool start_object(std::size_t) { return open(true); }
    bool key(json::string_t& name)
    {
        frames_[depth_ - 1].key.assign(name);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(false); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return refuse(); }
    bool refuse() { return fail(JSONParseError::Kind::syntax); }

    std::expected<JSONValue, JSONParseError> result()
    {
        if (error_)
            return std::unexpected(JSONParseError{*error_});
        if (!root_ || depth_ != 0)
            return std::unexpected(JSONParseError{JSONParseError::Kind::syntax});
        return std::move(*root_);
    }

private:
    struct Frame {
        bool isObject = false;
        JSONValue::Array array;
        std::vector<JSONObject::value_type> members;
        std::string key;
    };

    bool fail(JSONParseError::Kind kind)
    {
        if (!error_)
            error_ = kind;
        return false;
    }

    bool open(bool isObject)
    {
        if (depth_ >= static_cast<std::size_t>(JSONValue::maxDepth))
            return fail(JSONParseError::Kind::tooDeep);
        if (depth_ == frames_.size())
            frames_.emplace_back();
        frames_[depth_++].isObject = isObject;
        return true;
    }

    // Each level's buffers are reused from one container to the next, and every container is
    // made at its exact size.
    template <typename T>
    static std::vector<T> takeExact(std::vector<T>& buffer)
    {
        std::vector<T> exact(std::make_move_iterator(buffer.begin()), std::make_move_iterator(buffer.end()));
        buffer.clear();
        return exact;
    }

    bool close()
    {
        Frame& frame = frames_[depth_ - 1];
        JSONValue value =
            frame.isObject ? JSONValue(JSONObject(takeExact(frame.members))) : JSONValue(takeExact(frame.array));
        --depth_;
        return put(std::move(value));
    }

    bool put(JSONValue&& value)
    {
        if (depth_ == 0) {
            root_.emplace(std::move(value));
            return true;
        }
        Frame& frame = frames_[depth_ - 1];
        if (frame.isObject)
            frame.members.emplace_back(frame.key, std::move(value));
        else
            frame.array.push_back(std::move(value));
        return true;
    }

    std::vector<Frame> frames_;
    std::size_t depth_ = 0;
    std::optional<JSONValue> root_;
    std::optional<JSONParseError::Kind> error_;
};

} // namespace

std::expected<JSONValue, JSONParseError> JSONValue::parse(std::string_view bytes)
{
    // Most text is plain JSON, which the strict reader reads in a fraction of nlohmann's time;
    // whatever it does not take goes the long way, which also finds what is wrong with it.
    if (auto quick = StrictJSONReader::read(bytes, maxDepth))
        return std::move(*quick);
    // The reader takes a raw NUL for the end of input; it never stands in JSON text.
    const bool hasNul = bytes.find('\0') != std::string_view::npos;
    TreeBuilder builder;
    if (!hasNul) {
        try {
            nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &builder);
        } catch (const nlohmann::json::exception&) {
            builder.refuse();
        }
        auto value = builder.result();
        // The reader checks UTF-8 in strings and refuses every other byte above 0x7f, so text it
        // accepts is valid UTF-8, and the nesting was checked on the way.
        if (value)
            return value;
    }
    // Refusals in a fixed order, whatever the reader met first.
    if (!core::Utf8::isValid(bytes))
        return std::unexpected(JSONParseError{JSONParseError::Kind::invalidUTF8});
    if (hasNul)
        return std::unexpected(JSONParseError{JSONParseError::Kind::syntax});
    // Checked over the whole text first, as core::Json::parse does, so that a text both too deep
    // and broken further on is reported as too deep.
    if (!core::Json::nestingWithin(bytes, maxDepth))
        return std::unexpected(JSONParseError{JSONParseError::Kind::tooDeep});
    return builder.result();
}

namespace {

using Kind = JSONParseError::Kind;

// Fills `out` in place (no expected<JSONValue> per level: cheaper, and GCC 12 warns spuriously
// about moved variants inside expected).
std::optional<Kind> convert(const nlohmann::json& json, JSONValue& out)
{
    using Type = nlohmann::json::value_t;
    switch (json.type()) {
    case Type::null:
        out = JSONValue();
        return std::nullopt;
    case Type::boolean:
        out = JSONValue(json.get<bool>());
        return std::nullopt;
    case Type::number_integer:
        out = JSONValue(static_cast<double>(json.get<std::int64_t>()));
        return std::nullopt;
    case Type::number_unsigned:
        out = JSONValue(static_cast<double>(json.get<std::uint64_t>()));
        return std::nullopt;
    case Type::number_float: {
        // The reader turns 1e400 into infinity; no double holds it, so the text is refused.
        const double d = json.get<double>();
        if (!std::isfinite(d))
            return Kind::notRepresentable;
        out = JSONValue(d);
        return std::nullopt;
    }
    case Type::string:
        out = JSONValue(json.get<std::string>());
        return std::nullopt;
    case Type::array: {
        JSONValue::Array array(json.size());
        std::size_t i = 0;
        for (const auto& element : json)
            if (auto error = convert(element, array[i++]))
                return error;
        out = JSONValue(std::move(array));
        return std::nullopt;
    }
    case Type::object: {
        std::vector<JSONObject::value_type> members(json.size());
        std::size_t i = 0;
        for (const auto& [name, element] : json.items()) {
            members[i].first = name;
            if (auto error = convert(element, members[i++].second))
                return error;
        }
        out = JSONValue(JSONObject(std::move(members)));
        return std::nullopt;
    }
    case Type::binary:
    case Type::discarded:
        break;
    }
    return Kind::notAJSONValue;
}

} // namespace

std::expected<JSONValue, JSONParseError> JSONValue::fromJson(const nlohmann::json& json)
{
    JSONValue value;
    if (auto error = convert(json, value))
        return std::unexpected(JSONParseError{*error});
    return value;
}

nlohmann::json JSONValue::toJson() const
{
    return std::visit(
        [](const auto& v) -> nlohmann::json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) {
                return nullptr;
            } else if constexpr (std::is_same_v<T, Array>) {
                nlohmann::json array = nlohmann::json::array();
                for (const auto& element : v)
                    array.push_back(element.toJson());
                return array;
            } else if constexpr (std::is_same_v<T, Object>) {
                nlohmann::json object = nlohmann::json::object();
                for (const auto& [name, element] : v)
                    object[name] = element.toJson();
                return object;
            } else {
                return nlohmann::json(v);
            }
        },
        value_);
}

std::optional<bool> JSONValue::boolValue() const
{
    if (const auto* b = std::get_if<bool>(&value_))
        return *b;
    return std::nullopt;
}

std::optional<double> JSONValue::doubleValue() const
{
    if (const auto* d = std::get_if<double>(&value_))
        return *d;
    return std::nullopt;
}

std::optional<std::int64_t> JSONValue::intValue() const
{
    const auto* d = std::get_if<double>(&value_);
    if (!d || !std::isfinite(*d) || std::trunc(*d) != *d)
        return std::nullopt;
    constexpr double limit = 9007199254740992.0; // 2^53
    if (std::fabs(*d) > limit)
        return std::nullopt;
    return static_cast<std::int64_t>(*d);
}

const std::string* JSONValue::stringValue() const
{
    return std::get_if<std::string>(&value_);
}
const JSONValue::Array* JSONValue::arrayValue() const
{
    return std::get_if<Array>(&value_);
}
const JSONValue::Object* JSONValue::objectValue() const
{
    return std::get_if<Object>(&value_);
}

const JSONValue* JSONValue::member(std::string_view name) const
{
    const auto* object = std::get_if<Object>(&value_);
    if (!object)
        return nullptr;
    auto it = object->find(name);
    return it == object->end() ? nullptr : &it->second;
}

} // namespace catalog
