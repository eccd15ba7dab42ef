/*
 * Holds the state of a retained layer tree and reports each change to whoever shows it. Most
 * setters clean their value, compare it with the stored one through assign() and, if it differs,
 * end in changed(), which counts the change on the layer and walks the parent links up to the
 * root's observer. Tree edits keep two sides in step: the shared pointer in the parent and the
 * plain back link in the child. Animations sit beside the stored values and leave them untouched;
 * modelValue() supplies the value under a key, with gradient and shape layers answering their own
 * keys before falling back to the base.
 */
#include "ModernUI/Components/Layers/StillLayer.hpp"

#include "ModernUI/Motion/MediaClock.hpp"

#include <algorithm>
#include <cmath>

namespace modernui {

namespace {

// Infinity gives 0 as NaN does, not 1, while a finite 1.7 gives 1. A NaN let through would differ
// from itself, so assign() would report a change on every call.
double layerUnitValue(double value)
{
    return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
}

double layerNonNegative(double value)
{
    return std::isfinite(value) && value > 0 ? value : 0.0;
}

// Four entries give 0, 1/3, 2/3 and 1. A single entry stays at 0, because the loop is skipped
// before it could divide by count - 1 = 0.
std::vector<double> evenlySpreadLocations(std::size_t count)
{
    std::vector<double> result(count, 0.0);
    for (std::size_t i = 0; i < count && count > 1; ++i)
        result[i] = static_cast<double>(i) / static_cast<double>(count - 1);
    return result;
}

} // namespace

// Children may outlive this layer through pointers held elsewhere, so their back links are cleared
// here; otherwise their next change would climb into a destroyed parent. The observer is not told.
StillLayer::~StillLayer()
{
    for (const auto& child : sublayers_)
        child->parent_ = nullptr;
    if (mask_) {
        mask_->parent_ = nullptr;
        mask_->isMask_ = false;
    }
}

void StillLayer::setBounds(const QRectF& bounds)
{
    assign(bounds_, bounds);
}

void StillLayer::setPosition(QPointF position)
{
    if (assign(position_, position))
        ++placements_;
}

// Position stays put, so the frame moves: a 20 x 10 layer at (50, 40) has its frame's corner at
// (40, 35) with anchor (0.5, 0.5), and at (50, 40) with anchor (0, 0).
void StillLayer::setAnchorPoint(QPointF anchor)
{
    if (assign(anchorPoint_, anchor))
        ++placements_;
}

QRectF StillLayer::frame() const
{
    const QSizeF size = bounds_.size();
    return QRectF(position_.x() - anchorPoint_.x() * size.width(), position_.y() - anchorPoint_.y() * size.height(),
                  size.width(), size.height());
}

// The inverse of frame(): with a centred anchor, the frame (40, 35, 20, 10) gives position (50,
// 40). Both fields are written before the one changed(), so the observer hears once and never sees
// the new size with the old position.
void StillLayer::setFrame(const QRectF& frame)
{
    const QRectF bounds(bounds_.topLeft(), frame.size());
    const QPointF position(frame.x() + anchorPoint_.x() * frame.width(), frame.y() + anchorPoint_.y() * frame.height());
    if (bounds == bounds_ && position == position_)
        return;
    bounds_ = bounds;
    position_ = position;
    ++placements_;
    changed();
}

void StillLayer::setTransform(const QTransform& transform)
{
    if (assign(transform_, transform))
        ++placements_;
}

// Leaves placements_ alone, since this moves the sublayers and not the layer itself.
void StillLayer::setSublayerTransform(const QTransform& transform)
{
    assign(sublayerTransform_, transform);
}

void StillLayer::setHidden(bool hidden)
{
    assign(hidden_, hidden);
}

// The value is clamped before it is compared, so setting 1.4 on a layer already at 1 changes
// nothing and tells nobody.
void StillLayer::setOpacity(double opacity)
{
    assign(opacity_, layerUnitValue(opacity));
}

void StillLayer::setMasksToBounds(bool masks)
{
    assign(masksToBounds_, masks);
}

void StillLayer::setBackgroundColor(const QColor& color)
{
    assign(backgroundColor_, color);
}

void StillLayer::setCornerRadius(double radius)
{
    assign(cornerRadius_, layerNonNegative(radius));
}

void StillLayer::setCornerCurve(CornerCurve curve)
{
    assign(cornerCurve_, curve);
}

void StillLayer::setBorderWidth(double width)
{
    assign(borderWidth_, layerNonNegative(width));
}

void StillLayer::setBorderColor(const QColor& color)
{
    assign(borderColor_, color);
}

void StillLayer::setShadowColor(const QColor& color)
{
    assign(shadowColor_, color);
}

void StillLayer::setShadowOpacity(double opacity)
{
    assign(shadowOpacity_, layerUnitValue(opacity));
}

void StillLayer::setShadowRadius(double radius)
{
    assign(shadowRadius_, layerNonNegative(radius));
}

void StillLayer::setShadowOffset(QSizeF offset)
{
    assign(shadowOffset_, offset);
}

// Every call counts as a change, even with an equal path, because nothing is compared.
void StillLayer::setShadowPath(std::optional<ScenePath> path)
{
    shadowPath_ = std::move(path);
    changed();
}

void StillLayer::setMask(std::shared_ptr<StillLayer> mask)
{
    if (mask == mask_)
        return;
    // The old mask is released while mask_ still holds it; the assignment below may drop its last
    // owner.
    if (mask_)
        release(*mask_);
    mask_ = std::move(mask);
    if (mask_)
        adopt(*mask_, true);
    changed();
}

void StillLayer::setCompositingFilter(CompositingFilter filter)
{
    assign(compositingFilter_, filter);
}

void StillLayer::setContents(const QImage& image)
{
    // Compares cache keys rather than pixels: a copy sharing the same data is no change, while a
    // separate image with equal pixels is one.
    if (image.cacheKey() == contents_.cacheKey() && image.isNull() == contents_.isNull())
        return;
    contents_ = image;
    changed();
}

void StillLayer::setContentsGravity(ContentsGravity gravity)
{
    assign(contentsGravity_, gravity);
}

void StillLayer::setContentsScale(double scale)
{
    // Falls back to 1 rather than 0 because the image's pixel size is divided by this.
    assign(contentsScale_, std::isfinite(scale) && scale > 0 ? scale : 1.0);
}

void StillLayer::setMagnificationFilter(ContentsFilter filter)
{
    assign(magnificationFilter_, filter);
}

void StillLayer::setMinificationFilter(ContentsFilter filter)
{
    assign(minificationFilter_, filter);
}

void StillLayer::addSublayer(std::shared_ptr<StillLayer> layer)
{
    insertSublayer(std::move(layer), sublayers_.size());
}

void StillLayer::insertSublayer(std::shared_ptr<StillLayer> layer, std::size_t index)
{
    if (!layer || layer.get() == this)
        return;
    // Detaching comes first, so that a layer is never listed under two parents, and the index then
    // counts in the list without it. Moving A to index 3 in A, B, C leaves B, C, clamps the index
    // to 2 and gives B, C, A.
    if (layer->parent_)
        layer->removeFromSuperlayer();
    adopt(*layer, false);
    // Asked before the pointer is moved away. A subtree that brings animations with it must start
    // the frames, not just one repaint.
    const bool animated = layer->treeHasAnimations();
    sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(std::min(index, sublayers_.size())),
                      std::move(layer));
    changed(animated);
}

void StillLayer::removeFromSuperlayer()
{
    // Kept in a local because release() clears parent_, and the former parent still has to report
    // the change: from here the way to the root is already cut.
    StillLayer* parent = parent_;
    if (!parent)
        return;
    // Keeps this layer alive while the parent lets go of it.
    const auto self = shared_from_this();
    if (isMask_) {
        parent->mask_.reset();
    } else {
        std::erase_if(parent->sublayers_, [this](const auto& child) { return child.get() == this; });
    }
    parent->release(*this);
    parent->changed();
}

bool StillLayer::treeHasAnimations() const
{
    if (!animations_.isEmpty() || (mask_ && mask_->treeHasAnimations()))
        return true;
    return std::any_of(sublayers_.begin(), sublayers_.end(), [](const auto& c) { return c->treeHasAnimations(); });
}

// Sets the back links only; the caller stores the shared pointer and reports the change.
void StillLayer::adopt(StillLayer& child, bool asMask)
{
    child.parent_ = this;
    child.isMask_ = asMask;
}

void StillLayer::release(StillLayer& child)
{
    child.parent_ = nullptr;
    child.isMask_ = false;
}

void StillLayer::addAnimation(std::string key, std::shared_ptr<const Animation> animation)
{
    if (!animation)
        return;
    // The picture is taken at this moment, so a transition must be added before setContents()
    // brings the new image. The animation is shared and const, hence the filled copy; one that
    // already carries a picture is used as it is.
    if (const auto* fade = dynamic_cast<const FadeTransition*>(animation.get()); fade && fade->fromContents.isNull()) {
        auto filled = std::make_shared<FadeTransition>(*fade);
        filled->fromContents = contents_;
        animation = std::move(filled);
    } else if (const auto* push = dynamic_cast<const PushTransition*>(animation.get());
               push && push->fromContents.isNull()) {
        auto filled = std::make_shared<PushTransition>(*push);
        filled->fromContents = contents_;
        animation = std::move(filled);
    }
    // Must run before the key is moved into the set. A key without a model value, such as a
    // transition's arbitrary name, gets 0.
    const AnimatedValue model = modelValue(key).value_or(AnimatedValue(0.0));
    animations_.add(std::move(key), std::move(animation), MediaClock::shared().now(), model);
    changed(true);
}

void StillLayer::removeAnimation(std::string_view key)
{
    if (animations_.remove(key))
        changed();
}

void StillLayer::removeAllAnimations()
{
    if (animations_.isEmpty())
        return;
    animations_.removeAll();
    changed();
}

bool StillLayer::pruneAnimations(double now)
{
    bool running = animations_.prune(now);
    if (mask_)
        running = mask_->pruneAnimations(now) || running;
    for (const auto& child : sublayers_)
        running = child->pruneAnimations(now) || running;
    return running;
}

std::optional<AnimatedValue> StillLayer::modelValue(std::string_view key) const
{
    if (key == "position")
        return position_;
    if (key == "position.x")
        return position_.x();
    if (key == "position.y")
        return position_.y();
    if (key == "bounds")
        return bounds_;
    if (key == "opacity")
        return opacity_;
    if (key == "transform")
        return transform_;
    if (key == "sublayerTransform")
        return sublayerTransform_;
    // These parts are neutral values, not read out of transform_: a layer whose transform scales
    // by 2 still answers 1 for "transform.scale".
    if (key == "transform.rotation.z" || key == "transform.translation.x" || key == "transform.translation.y")
        return 0.0;
    if (key == "transform.scale" || key == "transform.scale.x" || key == "transform.scale.y")
        return 1.0;
    if (key == "cornerRadius")
        return cornerRadius_;
    if (key == "borderWidth")
        return borderWidth_;
    if (key == "shadowOpacity")
        return shadowOpacity_;
    if (key == "shadowRadius")
        return shadowRadius_;
    return std::nullopt;
}

// Only this layer's own count grows, not its ancestors'. The walk passes through masks too, since
// they have parent_ set, and only the root's observer is asked; in a detached tree the change is
// counted and nobody is told.
void StillLayer::changed(bool animated)
{
    ++changes_;
    StillLayer* root = this;
    while (root->parent_)
        root = root->parent_;
    if (!root->observer_)
        return;
    if (animated)
        root->observer_->layerTreeAnimated();
    else
        root->observer_->layerTreeChanged();
}

void StillGradientLayer::setType(GradientType type)
{
    assign(type_, type);
}

void StillGradientLayer::setColors(std::vector<QColor> colors)
{
    assign(colors_, colors);
}

void StillGradientLayer::setLocations(std::vector<double> locations)
{
    assign(locations_, locations);
}

void StillGradientLayer::setStartPoint(QPointF point)
{
    assign(startPoint_, point);
}

void StillGradientLayer::setEndPoint(QPointF point)
{
    assign(endPoint_, point);
}

std::optional<AnimatedValue> StillGradientLayer::modelValue(std::string_view key) const
{
    // Gives an animation one starting number per colour even when no locations were set: three
    // colours yield 0, 0.5 and 1.
    if (key == "locations")
        return locations_.empty() ? evenlySpreadLocations(colors_.size()) : locations_;
    return StillLayer::modelValue(key);
}

// Like setShadowPath(), reports a change on every call without comparing.
void StillShapeLayer::setPath(ScenePath path)
{
    path_ = std::move(path);
    changed();
}

void StillShapeLayer::setFillColor(const QColor& color)
{
    assign(fillColor_, color);
}

void StillShapeLayer::setFillRule(FillRule rule)
{
    assign(fillRule_, rule);
}

void StillShapeLayer::setStrokeColor(const QColor& color)
{
    assign(strokeColor_, color);
}

void StillShapeLayer::setLineWidth(double width)
{
    assign(lineWidth_, layerNonNegative(width));
}

void StillShapeLayer::setLineCap(LineCap cap)
{
    assign(lineCap_, cap);
}

void StillShapeLayer::setLineJoin(LineJoin join)
{
    assign(lineJoin_, join);
}

// Clamped on its own, without regard to strokeEnd_, so the two can be set in either order.
void StillShapeLayer::setStrokeStart(double start)
{
    assign(strokeStart_, layerUnitValue(start));
}

void StillShapeLayer::setStrokeEnd(double end)
{
    assign(strokeEnd_, layerUnitValue(end));
}

void StillShapeLayer::setLineDashPattern(std::vector<double> pattern)
{
    assign(lineDashPattern_, pattern);
}

std::optional<AnimatedValue> StillShapeLayer::modelValue(std::string_view key) const
{
    if (key == "strokeStart")
        return strokeStart_;
    if (key == "strokeEnd")
        return strokeEnd_;
    if (key == "lineWidth")
        return lineWidth_;
    return StillLayer::modelValue(key);
}

void StillTextLayer::setString(std::string text)
{
    assign(string_, text);
}

void StillTextLayer::setFont(const QFont& font)
{
    assign(font_, font);
}

// Stored apart from font_, which keeps whatever size it carries. Text layers add no keys of their
// own, so modelValue() has none for the font size.
void StillTextLayer::setFontSize(double size)
{
    assign(fontSize_, layerNonNegative(size));
}

void StillTextLayer::setForegroundColor(const QColor& color)
{
    assign(foregroundColor_, color);
}

void StillTextLayer::setAlignment(TextAlignment alignment)
{
    assign(alignment_, alignment);
}

void StillTextLayer::setTruncation(TextTruncation truncation)
{
    assign(truncation_, truncation);
}

void StillTextLayer::setWrapped(bool wrapped)
{
    assign(wrapped_, wrapped);
}

} // namespace modernui
