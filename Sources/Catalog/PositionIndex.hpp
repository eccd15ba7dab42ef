// A hash index of positions in a list, found by the text each position names.
//
// The list holds the texts; the index keeps only positions and hashes in one flat block, so
// building it copies no text and a lookup touches one slot and the text it compares. The caller
// passes how a position names its text (keyOf), and must keep those texts where they are.
//
//   PositionIndex index(streams.size());
//   auto keyOf = [&](std::uint32_t i) -> std::string_view { return streams[i].id().rawValue(); };
//   for (std::uint32_t i = 0; i < streams.size(); ++i)
//       index.insert(i, keyOf);                  // false when an earlier position has that text
//   index.find("yt:jfKfPfyJRdk", keyOf);         // its position, or PositionIndex::none
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace catalog {

class PositionIndex {
public:
    static constexpr std::uint32_t none = UINT32_MAX;

    PositionIndex() = default;
    explicit PositionIndex(std::size_t expected) { reserve(expected); }

    std::size_t size() const { return size_; }

    // Inserts position under keyOf(position) unless a position with an equal text is there already.
    template <typename KeyOf>
    bool insert(std::uint32_t position, const KeyOf& keyOf)
    {
        return insert(position, hashOf(keyOf(position)), keyOf);
    }

    // The same with the key's hashOf, already known.
    template <typename KeyOf>
    bool insert(std::uint32_t position, std::uint32_t hash, const KeyOf& keyOf)
    {
        if ((size_ + 1) * 2 > slots_.size())
            reserve(size_ + 1);
        const std::string_view key = keyOf(position);
        for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
            Slot& slot = slots_[i];
            if (slot.position == none) {
                slot = {hash, position};
                ++size_;
                return true;
            }
            if (slot.hash == hash && keyOf(slot.position) == key)
                return false;
        }
    }

    template <typename KeyOf>
    std::uint32_t find(std::string_view key, const KeyOf& keyOf) const
    {
        return find(key, hashOf(key), keyOf);
    }

    template <typename KeyOf>
    std::uint32_t find(std::string_view key, std::uint32_t hash, const KeyOf& keyOf) const
    {
        if (size_ == 0)
            return none;
        for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (slot.position == none)
                return none;
            if (slot.hash == hash && keyOf(slot.position) == key)
                return slot.position;
        }
    }

    static std::uint32_t hashOf(std::string_view key)
    {
        const std::size_t h = std::hash<std::string_view>()(key);
        return static_cast<std::uint32_t>(h ^ (h >> 32));
    }

    // Starts fetching the slot where an insert or find of a key of that hash begins, so that a
    // caller with other work to do meanwhile does not wait for it on a large index.
    void prefetch(std::uint32_t hash) const
    {
        if (!slots_.empty())
            __builtin_prefetch(&slots_[hash & mask_]);
    }

private:
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t position = none;
    };

    // Room for `count` positions at most half full; the stored hashes place them again.
    void reserve(std::size_t count)
    {
        std::size_t capacity = 16;
        while (capacity < count * 2)
            capacity *= 2;
        if (capacity <= slots_.size())
            return;
        std::vector<Slot> old(capacity);
        old.swap(slots_);
        mask_ = capacity - 1;
        for (const Slot& slot : old) {
            if (slot.position == none)
                continue;
            std::size_t i = slot.hash & mask_;
            while (slots_[i].position != none)
                i = (i + 1) & mask_;
            slots_[i] = slot;
        }
    }

    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    std::size_t size_ = 0;
};

} // namespace catalog
