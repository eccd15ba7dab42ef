/*
 * Resets, grows and closes the reused element list; the inline calls in the header append to it.
 */
#include "ModernUI/Drawing/PathElements.hpp"

#include <algorithm>
#include <cmath>

namespace modernui {

void PathElements::clear()
{
    // Only the count drops, so the storage serves the next shape.
    size_ = 0;
    start_ = 0;
    requireMove_ = false;
    valid_ = true;
}

bool PathElements::isEmpty() const
{
    return size_ == 0 || (size_ == 1 && elements_.front().isMoveTo());
}

void PathElements::grow()
{
    // Room goes 0, 64, 128 and so on, with held elements kept.
    elements_.resize(std::max<std::size_t>(64, 2 * elements_.size()));
    room_ = elements_.size();
}

void PathElements::closeSubpath()
{
    if (isEmpty())
        return;
    // Set even when no line is added, so a following line starts a new subpath.
    requireMove_ = true;
    const Element first = elements_[start_];
    Element& last = back();
    if (first.x == last.x && first.y == last.y)
        return;
    if (qFuzzyCompare(first.x, last.x) && qFuzzyCompare(first.y, last.y)) {
        last.x = first.x;
        last.y = first.y;
    } else {
        append(first.x, first.y, QPainterPath::LineToElement);
    }
}

} // namespace modernui
