/*
 * Keeps a layer's animations in a list with at most one entry per key, and computes the value a
 * key shows at a given time. add() and remove() change the list, prune() drops what has run out,
 * and presentation() falls back to the model when nothing runs. Each change to the list ends in
 * markKeys(), because lookups trust the marks to skip the search.
 */
#include "ModernUI/Motion/AnimationSet.hpp"

#include "ModernUI/Motion/MotionPreference.hpp"

#include <algorithm>

namespace modernui {

void AnimationSet::add(std::string key, std::shared_ptr<const Animation> animation, double now,
                       const AnimatedValue& model)
{
    if (!animation)
        return;
    if (dynamic_cast<const SpringAnimation*>(animation.get()) && MotionPreference::reduceMotion()) {
        remove(key);
        return;
    }
    auto existing = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
    // A finished entry that was not pruned yet gives no start value; it is only replaced.
    if (existing != entries_.end() && isActive(*existing, now)) {
        const Entry& old = *existing;
        const AnimatedValue shown = old.animation->value(std::max(0.0, now - old.begin), model);
        if (auto started = animation->startingFrom(shown))
            animation = std::move(started);
    }
    // Erasing and appending, rather than overwriting in place, moves a replaced key to the end,
    // which keeps the order forEachRunning() promises.
    if (existing != entries_.end())
        entries_.erase(existing);
    entries_.push_back({std::move(key), std::move(animation), now});
    markKeys();
}

bool AnimationSet::remove(std::string_view key)
{
    const bool removed = std::erase_if(entries_, [&](const Entry& e) { return e.key == key; }) > 0;
    markKeys();
    return removed;
}

void AnimationSet::removeAll()
{
    entries_.clear();
    markKeys();
}

void AnimationSet::markKeys()
{
    // Rebuilt from zero because two keys can share a bit: clearing only a removed key's bit could
    // hide another key still held.
    marks_ = 0;
    for (const Entry& entry : entries_)
        marks_ |= keyMark(entry.key);
}

bool AnimationSet::holds(std::string_view key) const
{
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
}

std::vector<std::string> AnimationSet::keys() const
{
    std::vector<std::string> result;
    result.reserve(entries_.size());
    for (const Entry& entry : entries_)
        result.push_back(entry.key);
    return result;
}

const Animation* AnimationSet::animation(std::string_view key) const
{
    for (const Entry& entry : entries_) {
        if (entry.key == key)
            return entry.animation.get();
    }
    return nullptr;
}

double AnimationSet::elapsed(std::string_view key, double now) const
{
    for (const Entry& entry : entries_) {
        if (entry.key == key)
            return std::max(0.0, now - entry.begin);
    }
    // Found entries are clamped to 0 or more, so a negative result can only mean no entry.
    return -1;
}

AnimatedValue AnimationSet::presentation(std::string_view key, const AnimatedValue& model, double now) const
{
    if ((marks_ & keyMark(key)) == 0)
        return model;
    const Entry* entry = running(key, now);
    if (!entry)
        return model;
    return entry->animation->value(std::max(0.0, now - entry->begin), model);
}

bool AnimationSet::isRunning(double now) const
{
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return isActive(e, now); });
}

bool AnimationSet::prune(double now)
{
    std::erase_if(entries_, [&](const Entry& e) { return !isActive(e, now); });
    markKeys();
    return !entries_.empty();
}

bool AnimationSet::isActive(const Entry& entry, double now)
{
    // The end is exclusive: begun at 10 with a duration of 0.25, an entry is active at 10.2 and
    // finished at 10.25. One whose begin lies after now counts as active, hence the clamps to 0
    // elsewhere.
    return now - entry.begin < entry.animation->activeDuration();
}

const AnimationSet::Entry* AnimationSet::running(std::string_view key, double now) const
{
    for (const Entry& entry : entries_) {
        if (entry.key == key)
            return isActive(entry, now) ? &entry : nullptr;
    }
    return nullptr;
}

} // namespace modernui
