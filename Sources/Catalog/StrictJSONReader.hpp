// A quick reader for JSON text that keeps strictly to the grammar, for large feeds.
//
// It gives a tree only for text that nlohmann's reader also takes and reads to the same tree, and
// nothing for anything else it is not sure of (a byte order mark, a number no double holds, nesting
// deeper than the limit, any fault): JSONValue::parse then asks nlohmann's reader, which also says
// what was wrong. It reads each value once, straight into the tree.
#pragma once

#include <optional>
#include <string_view>

#include "Catalog/JSONValue.hpp"

namespace catalog::StrictJSONReader {

std::optional<JSONValue> read(std::string_view text, int maxDepth);

} // namespace catalog::StrictJSONReader
