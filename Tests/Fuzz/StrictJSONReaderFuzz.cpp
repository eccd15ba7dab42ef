// libFuzzer harness: any bytes through the strict JSON reader. Whatever it takes, nlohmann's reader
// takes too, to the same tree (numbers to the bit, signs of zero included); what it refuses goes to
// nlohmann's reader in JSONValue::parse, so it may refuse more, never less.
#include "Catalog/JSONValue.hpp"
#include "Catalog/StrictJSONReader.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

using namespace catalog;

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto strict = StrictJSONReader::read(text, JSONValue::maxDepth);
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
