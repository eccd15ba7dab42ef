// A quick reader for JSON text that keeps strictly to the grammar, for large feeds.
//
// It gives a tree only for text that nlohmann's reader also takes and reads to the same tree, and
// nothing for anything else it is not sure of (a byte order mark, a number no double holds, nesting
// deeper than the limit, any fault): JSONValue::parse then asks nlohmann's reader, which also says
// what was wrong. It reads each value once, straight into the tree.
//
// With an ArrayTap, the elements of one array (named by the member names leading to it from the
// top-level object) go to the tap one at a time as they are read, and the tree holds an empty
// array in its place: a large list is then never held whole. The tap is told when an object on
// that path repeats a member name, since the tree keeps only the last of them while the tap may
// have seen another.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "Catalog/JSONValue.hpp"

namespace catalog::StrictJSONReader {

class ArrayTap {
public:
    virtual ~ArrayTap() = default;
    // Member names from the top-level object down to the array; at least one.
    virtual std::span<const std::string_view> path() const = 0;
    // The array starts; membersBefore are those of the array's object read before it, in text order.
    virtual void begin(std::span<const JSONObject::value_type> membersBefore) = 0;
    // One element, in order. Called only between begin and the end of the text.
    virtual void element(JSONValue&& value) = 0;
    // In place of element, for an element that is an object: its members in text order, repeated
    // names and all (the last of them is the one a tree keeps), which the tap may move from. The
    // reader reuses their block for the next element. By default they become a value for element.
    virtual void elementMembers(std::span<JSONObject::value_type> members);
    // An object on the path (the top-level one included) holds a name twice.
    virtual void repeatedName() = 0;
};

std::optional<JSONValue> read(std::string_view text, int maxDepth);
std::optional<JSONValue> read(std::string_view text, int maxDepth, ArrayTap& tap);

} // namespace catalog::StrictJSONReader
