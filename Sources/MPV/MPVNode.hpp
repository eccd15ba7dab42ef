// MPVNode: an owned copy of a libmpv node tree; CNodeArena: the C memory of a
// node tree handed to libmpv for the length of one call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <mpv/client.h>

namespace mpv {

// How a text from libmpv that is not UTF-8 is read: its bad sequences replaced by U+FFFD, or, for
// the tags of a stream (which many servers send in Latin-1), the whole text as Windows-1252.
enum class LegacyText { replaced, windows1252 };

class MPVNode {
public:
    enum class Kind { none, string, flag, int64, double64, array, map };
    using Array = std::vector<MPVNode>;
    using Map = std::map<std::string, MPVNode, std::less<>>;

    // Limits for trees that come from libmpv: deeper subtrees become none,
    // longer texts are cut at a character boundary.
    static constexpr int maxDepth = 64;
    static constexpr std::size_t maxStringBytes = 1 << 20;

    MPVNode() = default;
    static MPVNode fromString(std::string text) { return MPVNode(Value(std::in_place_index<1>, std::move(text))); }
    static MPVNode fromFlag(bool value) { return MPVNode(Value(std::in_place_index<2>, value)); }
    static MPVNode fromInt(int64_t value) { return MPVNode(Value(std::in_place_index<3>, value)); }
    static MPVNode fromDouble(double value) { return MPVNode(Value(std::in_place_index<4>, value)); }
    static MPVNode fromArray(Array elements) { return MPVNode(Value(std::in_place_index<5>, std::move(elements))); }
    static MPVNode fromMap(Map entries) { return MPVNode(Value(std::in_place_index<6>, std::move(entries))); }
    static MPVNode fromStrings(const std::vector<std::string>& texts);

    // Deep copy of a C node; the C node stays the caller's.
    static MPVNode fromC(const mpv_node& node, LegacyText legacy = LegacyText::replaced);

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    bool isNone() const { return kind() == Kind::none; }

    std::optional<std::string> string() const;
    std::optional<bool> boolValue() const;
    // Integral doubles below 9e18 in magnitude count as integers.
    std::optional<int64_t> intValue() const;
    std::optional<double> doubleValue() const;
    const Array* array() const { return std::get_if<5>(&value_); }
    const Map* map() const { return std::get_if<6>(&value_); }
    // The value under `key` of a map node; null for a missing key or any other node.
    const MPVNode* subscript(std::string_view key) const;

    std::string description() const;
    std::size_t hash() const;

    bool operator==(const MPVNode& other) const { return value_ == other.value_; }

private:
    using Value = std::variant<std::monostate, std::string, bool, int64_t, double, Array, Map>;
    explicit MPVNode(Value value)
        : value_(std::move(value))
    {
    }
    static MPVNode fromC(const mpv_node& node, int depth, LegacyText legacy);
    friend class CNodeArena;

    Value value_;
};

// Owns every block of one C node tree. Not shared between threads.
class CNodeArena {
public:
    CNodeArena() = default;
    ~CNodeArena();
    CNodeArena(const CNodeArena&) = delete;
    CNodeArena& operator=(const CNodeArena&) = delete;

    // Zero-filled; room for at least one node.
    mpv_node* allocateNodes(std::size_t count);
    void fill(mpv_node* target, const MPVNode& value);
    char* duplicate(std::string_view text);
    mpv_node_list* makeList(const std::vector<const MPVNode*>& values, const std::vector<std::string_view>* keys);

    // Builds the root node of `value`; valid while the arena lives.
    mpv_node* build(const MPVNode& value);

    const std::vector<void*>& allocations() const { return allocations_; }

private:
    void* allocate(std::size_t count, std::size_t size);
    std::vector<void*> allocations_;
};

// Turns outside bytes into valid UTF-8 of at most `limit` bytes (bad sequences become U+FFFD, or
// the text is read as Windows-1252; the cut never splits a character).
std::string sanitizedText(std::string_view bytes, std::size_t limit, LegacyText legacy = LegacyText::replaced);

} // namespace mpv

template <>
struct std::hash<mpv::MPVNode> {
    std::size_t operator()(const mpv::MPVNode& node) const { return node.hash(); }
};
