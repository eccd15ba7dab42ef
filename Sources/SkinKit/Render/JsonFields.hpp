// Tolerant reading of one JSON object into record fields: a missing key or null keeps the field's
// default, a present key of the wrong type records the first error (naming the key) and the
// reader stops taking values.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace skinkit {

// Reads fields by key from one JSON object through a shared pattern: find looks the key up, the
// typed method checks the value, and fail records a problem under its dotted path. The first error
// is kept and makes find return null from then on, so a caller can list its reads in a row and
// test error once at the end. Fields read before the error keep their new values, so the record
// should be used only if error is empty. Only a pointer to the JSON is stored, so the document
// must outlive the reader.
class JsonFields {
public:
    // When the JSON is not an object, object_ stays null and the error is set at once, so all
    // later reads leave their fields alone.
    JsonFields(const nlohmann::json& json, std::string path)
        : path_(std::move(path))
    {
        if (json.is_object())
            object_ = &json;
        else
            fail(path_, "is not an object");
    }

    std::optional<std::string> error;

    // The value under the key, or null when missing, null, or after an error.
    const nlohmann::json* find(std::string_view key)
    {
        // This single test is what stops reading after an error; the typed methods rely on it
        // instead of checking for themselves.
        if (error || !object_)
            return nullptr;
        const auto it = object_->find(key);
        if (it == object_->end() || it->is_null())
            return nullptr;
        // Points into the caller's document, so it is valid only while that value stays in place.
        return &*it;
    }

    std::string keyPath(std::string_view key) const
    {
        // Key "b" under path "a" becomes "a.b"; at the root, with an empty path, it is just "b".
        return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
    }

    // Takes the name to print as it is, so callers pass keyPath(key) rather than the bare key.
    // Later problems are dropped in favour of the first.
    void fail(std::string_view key, std::string_view problem)
    {
        if (!error)
            error = "\"" + std::string(key) + "\" " + std::string(problem);
    }

    void boolean(std::string_view key, bool& field)
    {
        if (const auto* v = find(key)) {
            if (v->is_boolean())
                field = v->get<bool>();
            else
                fail(keyPath(key), "is not a Boolean");
        }
    }

    static std::optional<std::int64_t> integerValue(const nlohmann::json& v)
    {
        // True for signed and unsigned JSON integers alike.
        if (v.is_number_integer())
            return v.get<std::int64_t>();
        if (v.is_number_float()) {
            const double d = v.get<double>();
            // Accepts whole floats, so 3.0 reads as 3 and 3.5 is refused. The bound lies just
            // below 2^63, about 9.223e18, beyond which the cast would be undefined.
            if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18)
                return static_cast<std::int64_t>(d);
        }
        return std::nullopt;
    }

    template <typename Int>
    void integer(std::string_view key, Int& field)
    {
        if (const auto* v = find(key)) {
            if (auto n = integerValue(*v))
                field = static_cast<Int>(*n);
            else
                fail(keyPath(key), "is not an integer");
        }
    }

    template <typename Int>
    void integer(std::string_view key, std::optional<Int>& field)
    {
        if (const auto* v = find(key)) {
            if (auto n = integerValue(*v))
                field = static_cast<Int>(*n);
            else
                fail(keyPath(key), "is not an integer");
        }
    }

    void real(std::string_view key, double& field)
    {
        if (const auto* v = find(key)) {
            // Integers count as numbers too, so 3 is read as 3.0.
            if (v->is_number())
                field = v->get<double>();
            else
                fail(keyPath(key), "is not a number");
        }
    }

    void real(std::string_view key, std::optional<double>& field)
    {
        // Reads into a local through the plain overload, so a value of the wrong type leaves the
        // optional as it was. find returned a value, so no error existed before; one seen
        // afterwards comes from this read.
        double value = 0;
        if (find(key)) {
            real(key, value);
            if (!error)
                field = value;
        }
    }

    void text(std::string_view key, std::string& field)
    {
        if (const auto* v = find(key)) {
            if (v->is_string())
                field = v->get<std::string>();
            else
                fail(keyPath(key), "is not a string");
        }
    }

    void text(std::string_view key, std::optional<std::string>& field)
    {
        if (find(key)) {
            // Same detour as the optional real: the field is assigned only after the read
            // succeeded.
            std::string value;
            text(key, value);
            if (!error)
                field = std::move(value);
        }
    }

    template <typename Int>
    void integers(std::string_view key, std::vector<Int>& field)
    {
        if (const auto* v = find(key)) {
            if (!v->is_array())
                return fail(keyPath(key), "is not an array");
            // Collected aside and moved in at the end, so one bad item leaves the default list
            // whole. An empty array does replace the default with an empty list.
            std::vector<Int> values;
            for (const auto& item : *v) {
                // A null inside the list is an error here, unlike a null under the key, which
                // keeps the default.
                auto n = integerValue(item);
                if (!n)
                    return fail(keyPath(key), "holds a value that is not an integer");
                values.push_back(static_cast<Int>(*n));
            }
            field = std::move(values);
        }
    }

    void reals(std::string_view key, std::vector<double>& field)
    {
        if (const auto* v = find(key)) {
            if (!v->is_array())
                return fail(keyPath(key), "is not an array");
            std::vector<double> values;
            for (const auto& item : *v) {
                // As for integers, a null item fails the whole list.
                if (!item.is_number())
                    return fail(keyPath(key), "holds a value that is not a number");
                values.push_back(item.get<double>());
            }
            field = std::move(values);
        }
    }

    // A raw-value string of an enumeration.
    template <typename Enum, typename Parse>
    void enumeration(std::string_view key, Enum& field, Parse parse)
    {
        if (const auto* v = find(key)) {
            if (!v->is_string())
                return fail(keyPath(key), "is not a string");
            // parse must return something like an optional, empty for an unknown name. With
            // controlFromString, "band10" ends in the error and the field keeps its value.
            if (auto value = parse(v->get_ref<const std::string&>()))
                field = *value;
            else
                fail(keyPath(key), "has an unknown value \"" + v->get<std::string>() + "\"");
        }
    }

    template <typename Enum, typename Parse>
    void enumeration(std::string_view key, std::optional<Enum>& field, Parse parse)
    {
        if (find(key)) {
            // The placeholder value is never stored unless parsing succeeded, because a failure
            // sets error.
            Enum value{};
            enumeration(key, value, parse);
            if (!error)
                field = value;
        }
    }

    // A nested record read by its own `read(json, path)` returning expected<T, string>.
    template <typename T, typename Read>
    void record(std::string_view key, T& field, Read read)
    {
        if (const auto* v = find(key)) {
            // The nested reader receives the full path, so its message already names the place and
            // is taken over without a further prefix.
            auto value = read(*v, keyPath(key));
            if (value)
                field = std::move(*value);
            else if (!error)
                error = value.error();
        }
    }

private:
    std::string path_;
    // Not owned; null marks input that was not an object.
    const nlohmann::json* object_ = nullptr;
};

} // namespace skinkit
