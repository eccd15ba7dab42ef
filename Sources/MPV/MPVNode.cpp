/*
 * Moves node trees across the C boundary in both directions. Inbound, MPVNode::fromC walks an
 * mpv_node recursively, passes its texts and keys through sanitizedText, and yields a tree that
 * owns its data. Outbound, CNodeArena::build makes C nodes through fill and makeList, which call
 * each other for nested lists, while allocate records the blocks for the destructor to free. The
 * variant index of value_ doubles as the Kind, so the numbers in std::get and std::get_if, the
 * order of Kind and the order of Value must change together.
 */
#include "MPVNode.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>

#include "Core/Numbers.hpp"
#include "Core/Utf8.hpp"

namespace mpv {

namespace {

// Length of the well-formed UTF-8 sequence at `p`, or 0 when it is not one.
std::size_t sequenceLength(const unsigned char* p, std::size_t available)
{
    const unsigned char b0 = p[0];
    if (b0 < 0x80)
        return 1;
    std::size_t length = 0;
    // Bounds for the second byte, narrowed below for four lead bytes. E0 and F0 raise the low end
    // to refuse overlong forms, ED lowers the high end to refuse surrogates, and F4 lowers it to
    // stay within U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    // C0 and C1 are left out because they could only start overlong forms of ASCII characters.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        if (b0 == 0xE0)
            low = 0xA0;
        if (b0 == 0xED)
            high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0)
            low = 0x90;
        if (b0 == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // Must come before p[1] and later bytes are read, since the text may end inside this sequence.
    if (available < length)
        return 0;
    if (p[1] < low || p[1] > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    }
    return length;
}

// Whether the bytes are UTF-8 as far as they are kept: a text longer than the limit may end inside
// a character where its scan stopped.
bool isUtf8UpToCut(std::string_view bytes, std::size_t limit)
{
    if (core::Utf8::isValid(bytes))
        return true;
    // A text within the limit was not cut, so a broken ending is a real fault in its encoding.
    if (bytes.size() <= limit)
        return false;
    // A cut character leaves at most three of its four bytes behind, so dropping one to three
    // bytes is enough. With limit 4, seven ASCII bytes followed by a lone C3 pass after one drop,
    // while a bad byte near the front fails all three tries.
    for (std::size_t drop = 1; drop <= 3 && drop < bytes.size(); ++drop) {
        if (core::Utf8::isValid(bytes.substr(0, bytes.size() - drop)))
            return true;
    }
    return false;
}

// Mixes the old seed into the result, so the order of the calls matters: [1, 2] and [2, 1] go
// through different steps.
void hashCombine(std::size_t& seed, std::size_t value)
{
    seed ^= value + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2);
}

} // namespace

std::string sanitizedText(std::string_view bytes, std::size_t limit, LegacyText legacy)
{
    // One bad sequence makes the whole text count as Windows-1252: "Caf" plus the byte E9 becomes
    // "Café" instead of ending in U+FFFD. The inner call uses the default mode, so it goes only
    // one level deep, and it applies the limit again because converted characters can take more
    // bytes.
    if (legacy == LegacyText::windows1252 && !isUtf8UpToCut(bytes, limit))
        return sanitizedText(core::Utf8::fromUtf8OrWindows1252(bytes), limit);
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(std::min(bytes.size(), limit));
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t n = sequenceLength(p + i, bytes.size() - i);
        const std::size_t add = n == 0 ? replacement.size() : n;
        // Counts the bytes about to be written, not those read, since one bad byte grows to three.
        // With limit 4, "ab" plus a bad byte would need 5, so the result is "ab". It may thus end
        // below the limit but never inside a character.
        if (out.size() + add > limit)
            break;
        if (n == 0) {
            out.append(replacement);
            // Skips a single byte, so that a good character right after a broken start survives:
            // E2 followed by "A" gives U+FFFD and then "A".
            i += 1;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

MPVNode MPVNode::fromStrings(const std::vector<std::string>& texts)
{
    Array elements;
    elements.reserve(texts.size());
    for (const auto& text : texts)
        elements.push_back(fromString(text));
    return fromArray(std::move(elements));
}

MPVNode MPVNode::fromC(const mpv_node& node, LegacyText legacy)
{
    return fromC(node, 0, legacy);
}

// The root has depth 0 and each list adds one. Arrays and maps at depth 64 become none, which
// bounds the recursion; plain values at that depth are still copied.
MPVNode MPVNode::fromC(const mpv_node& node, int depth, LegacyText legacy)
{
    switch (node.format) {
    case MPV_FORMAT_STRING:
    case MPV_FORMAT_OSD_STRING: {
        if (!node.u.string)
            return {};
        // Bounded scan: a missing terminator inside the limit still ends the copy.
        const char* s = node.u.string;
        const std::size_t length = strnlen(s, maxStringBytes + 4);
        return fromString(sanitizedText(std::string_view(s, length), maxStringBytes, legacy));
    }
    case MPV_FORMAT_FLAG:
        return fromFlag(node.u.flag != 0);
    case MPV_FORMAT_INT64:
        return fromInt(node.u.int64);
    case MPV_FORMAT_DOUBLE:
        return fromDouble(node.u.double_);
    case MPV_FORMAT_NODE_ARRAY: {
        if (depth >= maxDepth)
            return {};
        Array elements;
        const mpv_node_list* list = node.u.list;
        // An empty or null list is still an array, so callers can tell it from none. The map case
        // does the same.
        if (!list || !list->values || list->num <= 0)
            return fromArray(std::move(elements));
        elements.reserve(static_cast<std::size_t>(list->num));
        for (int i = 0; i < list->num; ++i)
            elements.push_back(fromC(list->values[i], depth + 1, legacy));
        return fromArray(std::move(elements));
    }
    case MPV_FORMAT_NODE_MAP: {
        if (depth >= maxDepth)
            return {};
        Map entries;
        const mpv_node_list* list = node.u.list;
        if (!list || !list->values || !list->keys || list->num <= 0)
            return fromMap(std::move(entries));
        for (int i = 0; i < list->num; ++i) {
            const char* key = list->keys[i];
            // An entry without a key has no place in the map and is dropped, so the result can be
            // smaller than num.
            if (!key)
                continue;
            const std::size_t length = strnlen(key, maxStringBytes + 4);
            // When keys repeat, or become equal once sanitized, the last entry wins.
            entries.insert_or_assign(sanitizedText(std::string_view(key, length), maxStringBytes, legacy),
                                     fromC(list->values[i], depth + 1, legacy));
        }
        return fromMap(std::move(entries));
    }
    default:
        return {};
    }
}

std::optional<std::string> MPVNode::string() const
{
    if (const auto* s = std::get_if<1>(&value_))
        return *s;
    return std::nullopt;
}

std::optional<bool> MPVNode::boolValue() const
{
    if (const auto* b = std::get_if<2>(&value_))
        return *b;
    return std::nullopt;
}

std::optional<int64_t> MPVNode::intValue() const
{
    if (const auto* i = std::get_if<3>(&value_))
        return *i;
    if (const auto* d = std::get_if<4>(&value_)) {
        // The bound lies below 2^63, about 9.22e18, so the cast cannot overflow. 3.0 gives 3,
        // while 3.5, NaN and infinity give nullopt.
        if (std::isfinite(*d) && std::trunc(*d) == *d && std::fabs(*d) < 9e18)
            return static_cast<int64_t>(*d);
    }
    return std::nullopt;
}

std::optional<double> MPVNode::doubleValue() const
{
    if (const auto* d = std::get_if<4>(&value_))
        return *d;
    // Integers beyond 2^53 may be rounded here.
    if (const auto* i = std::get_if<3>(&value_))
        return static_cast<double>(*i);
    return std::nullopt;
}

const MPVNode* MPVNode::subscript(std::string_view key) const
{
    const Map* entries = map();
    if (!entries)
        return nullptr;
    // The map's std::less<> compares a string_view directly, without building a string. The
    // pointer returned lasts only as long as the entry in this node.
    auto it = entries->find(key);
    return it == entries->end() ? nullptr : &it->second;
}

// Meant for reading, not for parsing: strings are not quoted, so the array of "a, b" and the array
// of "a" and "b" both print as [a, b].
std::string MPVNode::description() const
{
    switch (kind()) {
    case Kind::none:
        return "none";
    case Kind::string:
        return std::get<1>(value_);
    case Kind::flag:
        return std::get<2>(value_) ? "yes" : "no";
    case Kind::int64:
        return core::Numbers::format(std::get<3>(value_));
    case Kind::double64:
        return core::Numbers::format(std::get<4>(value_));
    case Kind::array: {
        std::string text = "[";
        bool first = true;
        for (const auto& element : std::get<5>(value_)) {
            if (!first)
                text += ", ";
            first = false;
            text += element.description();
        }
        return text + "]";
    }
    case Kind::map: {
        std::string text = "{";
        bool first = true;
        for (const auto& [key, element] : std::get<6>(value_)) {
            if (!first)
                text += ", ";
            first = false;
            text += key;
            text += ": ";
            text += element.description();
        }
        return text + "}";
    }
    }
    return "none";
}

std::size_t MPVNode::hash() const
{
    std::size_t seed = 0;
    // Mixing in the kind first separates values that look alike, such as the integer 1 and the
    // flag yes, which operator== also treats as different.
    hashCombine(seed, value_.index());
    switch (kind()) {
    case Kind::none:
        break;
    case Kind::string:
        hashCombine(seed, std::hash<std::string>{}(std::get<1>(value_)));
        break;
    case Kind::flag:
        hashCombine(seed, std::get<2>(value_) ? 1 : 0);
        break;
    case Kind::int64:
        hashCombine(seed, std::hash<int64_t>{}(std::get<3>(value_)));
        break;
    case Kind::double64: {
        double d = std::get<4>(value_);
        // The two zeros compare equal, so equal nodes would otherwise risk different hashes and be
        // lost in a hash table.
        if (d == 0.0)
            d = 0.0; // -0.0 hashes as 0.0
        hashCombine(seed, std::hash<double>{}(d));
        break;
    }
    case Kind::array:
        hashCombine(seed, std::get<5>(value_).size());
        for (const auto& element : std::get<5>(value_))
            hashCombine(seed, element.hash());
        break;
    case Kind::map:
        // Sorted keys, so equal maps hash alike.
        hashCombine(seed, std::get<6>(value_).size());
        for (const auto& [key, element] : std::get<6>(value_)) {
            hashCombine(seed, std::hash<std::string>{}(key));
            hashCombine(seed, element.hash());
        }
        break;
    }
    return seed;
}

// MARK: - CNodeArena

CNodeArena::~CNodeArena()
{
    // Blocks are freed from the flat list, without walking the tree. They come from calloc, so a
    // built tree must not go to mpv_free_node_contents.
    for (void* block : allocations_)
        std::free(block);
}

void* CNodeArena::allocate(std::size_t count, std::size_t size)
{
    // Zero filling is relied upon elsewhere: it ends the strings made by duplicate and leaves the
    // keys of a plain array null.
    void* block = std::calloc(count, size);
    if (!block)
        std::abort(); // out of memory while building a command
    allocations_.push_back(block);
    return block;
}

mpv_node* CNodeArena::allocateNodes(std::size_t count)
{
    return static_cast<mpv_node*>(allocate(count < 1 ? 1 : count, sizeof(mpv_node)));
}

char* CNodeArena::duplicate(std::string_view text)
{
    // The extra byte stays zero and terminates the copy. An empty text therefore still gets a
    // valid one-byte block.
    auto* copy = static_cast<char*>(allocate(text.size() + 1, 1));
    if (!text.empty())
        std::memcpy(copy, text.data(), text.size());
    return copy;
}

// Writes only into the target, which the caller has allocated; strings and lists get blocks of
// their own from this arena.
void CNodeArena::fill(mpv_node* target, const MPVNode& value)
{
    switch (value.kind()) {
    case MPVNode::Kind::none:
        target->format = MPV_FORMAT_NONE;
        break;
    case MPVNode::Kind::string:
        target->format = MPV_FORMAT_STRING;
        target->u.string = duplicate(std::get<1>(value.value_));
        break;
    case MPVNode::Kind::flag:
        target->format = MPV_FORMAT_FLAG;
        target->u.flag = std::get<2>(value.value_) ? 1 : 0;
        break;
    case MPVNode::Kind::int64:
        target->format = MPV_FORMAT_INT64;
        target->u.int64 = std::get<3>(value.value_);
        break;
    case MPVNode::Kind::double64:
        target->format = MPV_FORMAT_DOUBLE;
        target->u.double_ = std::get<4>(value.value_);
        break;
    case MPVNode::Kind::array: {
        // Pointers avoid copying whole subtrees. They refer into value, which must not change
        // until makeList returns.
        std::vector<const MPVNode*> values;
        for (const auto& element : std::get<5>(value.value_))
            values.push_back(&element);
        target->format = MPV_FORMAT_NODE_ARRAY;
        target->u.list = makeList(values, nullptr);
        break;
    }
    case MPVNode::Kind::map: {
        std::vector<const MPVNode*> values;
        std::vector<std::string_view> keys;
        for (const auto& [key, element] : std::get<6>(value.value_)) { // ascending keys
            keys.push_back(key);
            values.push_back(&element);
        }
        target->format = MPV_FORMAT_NODE_MAP;
        target->u.list = makeList(values, &keys);
        break;
    }
    }
}

mpv_node_list* CNodeArena::makeList(const std::vector<const MPVNode*>& values,
                                    const std::vector<std::string_view>* keys)
{
    auto* list = static_cast<mpv_node_list*>(allocate(1, sizeof(mpv_node_list)));
    // mpv_node_list counts with an int, so the size is capped before it is narrowed.
    const std::size_t count = std::min<std::size_t>(values.size(), std::numeric_limits<int>::max());
    mpv_node* nodes = allocateNodes(count);
    for (std::size_t i = 0; i < count; ++i)
        fill(&nodes[i], *values[i]);
    list->num = static_cast<int>(count);
    list->values = nodes;
    if (keys) {
        // As in allocateNodes, an empty map gets one slot, so its key array is never null.
        auto* keyArray = static_cast<char**>(allocate(count < 1 ? 1 : count, sizeof(char*)));
        for (std::size_t i = 0; i < count && i < keys->size(); ++i)
            keyArray[i] = duplicate((*keys)[i]);
        list->keys = keyArray;
    }
    return list;
}

mpv_node* CNodeArena::build(const MPVNode& value)
{
    mpv_node* root = allocateNodes(1);
    fill(root, value);
    return root;
}

} // namespace mpv
