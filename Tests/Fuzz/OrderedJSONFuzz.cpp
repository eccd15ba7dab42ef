// libFuzzer harness: any bytes through the order-preserving JSON parser. Every input parses or fails
// with one of the fixed messages at an offset within the input, and a parsed value printed either
// way parses back to an equal value.
#include "Catalog/Curation/OrderedJSON.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using curation::OrderedJSON;

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

bool isFixedMessage(std::string_view message)
{
    for (std::string_view fixed :
         {"unexpected end", "nested too deeply", "invalid literal", "invalid value", "expected a key", "expected ':'",
          "expected ',' or '}'", "expected ',' or ']'", "unterminated string", "control character in string",
          "invalid UTF-8", "invalid escape", "invalid \\u escape", "unpaired surrogate", "trailing characters"}) {
        if (message == fixed)
            return true;
    }
    return message.starts_with("duplicate key \"") && message.ends_with('"') && message.size() >= 16;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto parsed = OrderedJSON::parse(bytes);
    if (!parsed) {
        const auto& error = parsed.error();
        require(isFixedMessage(error.message));
        require(error.offset >= 0 && static_cast<std::size_t>(error.offset) <= size);
        return 0;
    }
    const OrderedJSON& value = *parsed;
    auto compact = OrderedJSON::parse(value.compact());
    require(compact && *compact == value);
    auto pretty = OrderedJSON::parse(value.pretty(0));
    require(pretty && *pretty == value);
    (void)value.jsonValue();
    (void)value.intLiteral();
    return 0;
}
