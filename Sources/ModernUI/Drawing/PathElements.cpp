#include "ModernUI/Drawing/PathElements.hpp"

#include <cmath>

namespace modernui {

void PathElements::clear()
{
    elements_.clear();
    start_ = 0;
    requireMove_ = false;
    valid_ = true;
}

bool PathElements::isEmpty() const
{
    return elements_.empty() || (elements_.size() == 1 && elements_.front().isMoveTo());
}

void PathElements::closeSubpath()
{
    if (isEmpty())
        return;
    requireMove_ = true;
    const Element first = elements_[start_];
    Element& last = elements_.back();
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
