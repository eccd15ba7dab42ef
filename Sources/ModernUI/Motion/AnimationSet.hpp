// The running animations of one layer, keyed by the property names the controls use ("position",
// "opacity", "sublayerTransform", "transform.rotation.z", "locations", ...). Adding under a key
// replaces what runs there; a layer shows presentation(key, model, now) for each property.
//
// Times are media time in seconds (MediaClock). Finished animations stay until prune() drops them,
// but are not presented. Main thread only; owned by its layer.
#pragma once

#include "ModernUI/Motion/Animation.hpp"

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace modernui {

class AnimationSet {
public:
    // Starts `animation` under `key` at `now`, replacing a running one. An animation without a
    // start value starts from the value the replaced one presents at `now` (`model` is the
    // layer's model value, for a replaced animation that ends at the model). Under Reduce Motion
    // (MotionPreference) a spring is not started: the key is cleared and the model shows at once.
    void add(std::string key, std::shared_ptr<const Animation> animation, double now,
             const AnimatedValue& model = AnimatedValue(0.0));
    template <typename A>
    requires std::derived_from<A, Animation>
    void add(std::string key, A animation, double now, const AnimatedValue& model = AnimatedValue(0.0))
    {
        add(std::move(key), std::shared_ptr<const Animation>(std::make_shared<const A>(std::move(animation))), now,
            model);
    }

    // Whether something was removed.
    bool remove(std::string_view key);
    void removeAll();

    // Whether an animation is held under the key (finished or not, until pruned).
    bool has(std::string_view key) const { return (marks_ & keyMark(key)) != 0 && holds(key); }
    bool isEmpty() const { return entries_.empty(); }
    // Whether every animation held is under `key` (none held: true).
    bool holdsOnly(std::string_view key) const
    {
        return std::all_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
    }
    std::vector<std::string> keys() const;
    const Animation* animation(std::string_view key) const;
    // Seconds since the animation under `key` began, or a negative number when there is none.
    double elapsed(std::string_view key, double now) const;

    // The value on screen: the running animation's value, else the model.
    AnimatedValue presentation(std::string_view key, const AnimatedValue& model, double now) const;
    template <typename T>
    T presentation(std::string_view key, const T& model, double now) const
    {
        // Most layers animate nothing, and most keys asked of a layer that animates run nothing:
        // asked for every property on every frame, they answer here without a search.
        if ((marks_ & keyMark(key)) == 0)
            return model;
        const Entry* entry = running(key, now);
        if (!entry)
            return model;
        return animatedAs<T>(entry->animation->value(std::max(0.0, now - entry->begin), AnimatedValue(model)), model);
    }

    // Whether any animation has not finished at `now`.
    bool isRunning(double now) const;
    // Drops finished animations; answers whether any remain.
    bool prune(double now);

    // Calls f(key, animation, elapsed) for each animation running at `now`, in the order added.
    template <typename F>
    void forEachRunning(double now, F&& f) const
    {
        for (const Entry& entry : entries_) {
            if (isActive(entry, now))
                f(std::string_view(entry.key), *entry.animation, now - entry.begin);
        }
    }

private:
    struct Entry {
        std::string key;
        std::shared_ptr<const Animation> animation;
        double begin = 0;
    };

    // One bit of 64 for a key, from its length and its ends: no key held under a bit, no search.
    static constexpr std::uint64_t keyMark(std::string_view key)
    {
        const std::size_t ends =
            key.empty() ? 0 : static_cast<unsigned char>(key.front()) + 3 * static_cast<unsigned char>(key.back());
        return std::uint64_t{1} << ((7 * key.size() + ends) & 63);
    }
    static bool isActive(const Entry& entry, double now);
    bool holds(std::string_view key) const;
    const Entry* running(std::string_view key, double now) const;
    void markKeys();

    std::vector<Entry> entries_;
    std::uint64_t marks_ = 0; // keyMark of every key held
};

} // namespace modernui
