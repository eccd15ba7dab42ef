// libFuzzer harness: any bytes through the strict JSON reader. Whatever it takes, nlohmann's reader
// takes too, to the same tree (numbers to the bit, signs of zero included); what it refuses goes to
// nlohmann's reader in JSONValue::parse, so it may refuse more, never less. Read with a tap on
// catalog.streams, it takes the same texts, and the tree and the elements the tap was given make
// the plain read's tree again.
#include "Catalog/JSONValue.hpp"
#include "Catalog/StrictJSONReader.hpp"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

using namespace catalog;

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

class Collect final : public StrictJSONReader::ArrayTap {
public:
    std::span<const std::string_view> path() const override { return names; }
    void begin(std::span<const JSONObject::value_type>) override { ++begun; }
    void element(JSONValue&& value) override { elements.push_back(std::move(value)); }
    void repeatedName() override { repeated = true; }

    static constexpr std::string_view names[] = {"catalog", "streams"};
    int begun = 0;
    bool repeated = false;
    JSONValue::Array elements;
};

// The object with the member's value swapped for another.
JSONValue replaced(const JSONValue& object, std::string_view name, JSONValue value)
{
    std::vector<JSONObject::value_type> members;
    for (const auto& [key, member] : *object.objectValue())
        members.emplace_back(key, key == name ? value : member);
    return JSONValue(JSONObject(std::move(members)));
}

void checkTapped(std::string_view text, const std::optional<JSONValue>& plain)
{
    Collect tap;
    const auto tapped = StrictJSONReader::read(text, JSONValue::maxDepth, tap);
    require(tapped.has_value() == plain.has_value());
    if (!plain || tap.repeated)
        return;
    if (tap.begun == 0) {
        require(*tapped == *plain);
        return;
    }
    require(tap.begun == 1);
    const JSONValue* catalog = tapped->member("catalog");
    require(catalog && catalog->member("streams") && *catalog->member("streams") == JSONValue(JSONValue::Array{}));
    const JSONValue whole =
        replaced(*tapped, "catalog", replaced(*catalog, "streams", JSONValue(std::move(tap.elements))));
    require(whole == *plain);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto strict = StrictJSONReader::read(text, JSONValue::maxDepth);
    checkTapped(text, strict);
    if (!strict)
        return 0;
    require(text.find('\0') == std::string_view::npos);
    const auto json = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    require(!json.is_discarded());
    const auto reference = JSONValue::fromJson(json);
    require(reference.has_value());
    require(*reference == *strict);
    require(reference->toJson().dump() == strict->toJson().dump());
    const auto parsed = JSONValue::parse(text);
    require(parsed && *parsed == *strict);
    return 0;
}
