// Retained layers, the stand-ins of the platform's layer classes: records of the properties the
// controls set, painted by LayerPainter inside a LayerHost. Nothing animates implicitly: a new
// value shows in the next frame. Explicit animations are added under the property's key and
// presented over the model value until they finish.
//
// Geometry is the platform's, in a top-left, y-down space: `bounds` is the layer's own coordinate
// rectangle, `position` is where its anchor point (unit coordinates of the bounds, centre by
// default) lies in the superlayer's space, and `transform` turns the layer about that point.
// `sublayerTransform` maps the sublayers' space into the bounds' space about the bounds' origin
// (scaling about the centre is translate, scale, translate back). A mask is a layer in this
// layer's space whose alpha cuts this layer, its sublayers and its shadow. Continuous corners
// are drawn circular.
//
// Keys a LayerHost presents: "position", "position.x", "position.y", "bounds", "opacity",
// "transform", "transform.rotation.z" (radians, clockwise on screen), "transform.translation.x",
// "transform.translation.y", "transform.scale", "transform.scale.x", "transform.scale.y",
// "sublayerTransform", "cornerRadius", "borderWidth", "shadowOpacity", "shadowRadius"; gradients
// add "locations", shapes "strokeStart", "strokeEnd" and "lineWidth". A FadeTransition under any
// key cross-fades the contents; a PushTransition slides them in from the top.
//
// Ownership: a layer holds its sublayers and mask through shared pointers; a control keeps its own
// pointers to the layers it changes. A layer knows its superlayer without owning it.
// Thread: main thread only.
#pragma once

#include "ModernUI/Drawing/ScenePath.hpp"
#include "ModernUI/Motion/AnimationSet.hpp"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

#include <array>
#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace modernui {

class StillLayer;

// What a layer tree tells the widget that shows it. LayerHost implements it.
class LayerTreeObserver {
public:
    virtual void layerTreeChanged() = 0;  // repaint in the next frame
    virtual void layerTreeAnimated() = 0; // an animation was added: drive frames until it ends

protected:
    ~LayerTreeObserver() = default;
};

enum class CornerCurve {
    circular,
    continuous, // drawn circular
};

enum class ContentsGravity {
    resize,
    resizeAspect,
    resizeAspectFill,
    center,
    top,
    bottom,
    left,
    right,
    topLeft,
    topRight,
    bottomLeft,
    bottomRight,
};

enum class ContentsFilter {
    linear,
    nearest,
};

// How a layer (with its sublayers) is composited over what lies beneath it.
enum class CompositingFilter {
    normal,
    screen,    // "screenBlendMode"
    softLight, // "softLightBlendMode"
};

// Which of the classes below a layer is: the painter asks on every frame, and a type test per
// layer per frame costs more than a byte.
enum class LayerKind : std::uint8_t { plain, gradient, shape, text };

class StillLayer : public std::enable_shared_from_this<StillLayer> {
public:
    StillLayer() = default;
    virtual ~StillLayer();
    StillLayer(const StillLayer&) = delete;
    StillLayer& operator=(const StillLayer&) = delete;

    static std::shared_ptr<StillLayer> make() { return std::make_shared<StillLayer>(); }

    LayerKind kind() const { return kind_; }

    // --- Geometry.
    const QRectF& bounds() const { return bounds_; }
    void setBounds(const QRectF& bounds);
    QPointF position() const { return position_; }
    void setPosition(QPointF position);
    QPointF anchorPoint() const { return anchorPoint_; }
    void setAnchorPoint(QPointF anchor);
    // The bounds' size placed at position - anchor x size (ignoring the transform).
    QRectF frame() const;
    // Sets the bounds' size and the position; the bounds' origin is kept.
    void setFrame(const QRectF& frame);
    const QTransform& transform() const { return transform_; }
    void setTransform(const QTransform& transform);
    const QTransform& sublayerTransform() const { return sublayerTransform_; }
    void setSublayerTransform(const QTransform& transform);

    // --- Visibility and shape.
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    double opacity() const { return opacity_; }
    void setOpacity(double opacity); // held to 0...1; NaN counts as 0
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool masks);
    // An invalid or fully transparent colour paints nothing.
    const QColor& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const QColor& color);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    CornerCurve cornerCurve() const { return cornerCurve_; }
    void setCornerCurve(CornerCurve curve);
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double width);
    const QColor& borderColor() const { return borderColor_; }
    void setBorderColor(const QColor& color);

    // --- Shadow: cast by what the layer draws (or by shadowPath), blurred by the drawing
    // context's blur. Offsets follow the y-down space: positive y moves the shadow down. A layer
    // that masks to its bounds casts none, as on the platform.
    const QColor& shadowColor() const { return shadowColor_; }
    void setShadowColor(const QColor& color);
    double shadowOpacity() const { return shadowOpacity_; }
    void setShadowOpacity(double opacity);
    double shadowRadius() const { return shadowRadius_; }
    void setShadowRadius(double radius);
    QSizeF shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(QSizeF offset);
    const std::optional<ScenePath>& shadowPath() const { return shadowPath_; }
    void setShadowPath(std::optional<ScenePath> path);

    // --- Mask and compositing.
    const std::shared_ptr<StillLayer>& mask() const { return mask_; }
    void setMask(std::shared_ptr<StillLayer> mask);
    CompositingFilter compositingFilter() const { return compositingFilter_; }
    void setCompositingFilter(CompositingFilter filter);

    // --- Contents: an image drawn in the bounds by gravity; its size in points is its pixels
    // divided by contentsScale.
    const QImage& contents() const { return contents_; }
    void setContents(const QImage& image); // a null image shows none
    ContentsGravity contentsGravity() const { return contentsGravity_; }
    void setContentsGravity(ContentsGravity gravity);
    double contentsScale() const { return contentsScale_; }
    void setContentsScale(double scale);
    ContentsFilter magnificationFilter() const { return magnificationFilter_; }
    void setMagnificationFilter(ContentsFilter filter);
    ContentsFilter minificationFilter() const { return minificationFilter_; }
    void setMinificationFilter(ContentsFilter filter);

    // --- The tree. Adding a layer that has a superlayer moves it.
    const std::vector<std::shared_ptr<StillLayer>>& sublayers() const { return sublayers_; }
    void addSublayer(std::shared_ptr<StillLayer> layer);
    void insertSublayer(std::shared_ptr<StillLayer> layer, std::size_t index);
    void removeFromSuperlayer();
    StillLayer* superlayer() const { return isMask_ ? nullptr : parent_; }

    // --- Animations, in media time (MediaClock::shared()). A FadeTransition or PushTransition
    // added here takes the current contents as the picture it leaves.
    void addAnimation(std::string key, std::shared_ptr<const Animation> animation);
    template <typename A>
    requires std::derived_from<A, Animation>
    void addAnimation(std::string key, A animation)
    {
        addAnimation(std::move(key), std::shared_ptr<const Animation>(std::make_shared<A>(std::move(animation))));
    }
    void removeAnimation(std::string_view key);
    void removeAllAnimations();
    const AnimationSet& animations() const { return animations_; }
    // Drops this tree's finished animations; answers whether any still run.
    bool pruneAnimations(double now);

    // The model value under a presented key, none for keys this layer does not present.
    virtual std::optional<AnimatedValue> modelValue(std::string_view key) const;
    // The value on screen at `now`: a running animation's, else the model's.
    template <typename T>
    T presented(std::string_view key, const T& model, double now) const
    {
        return animations_.presentation(key, model, now);
    }

    // The root of a tree tells this observer (LayerHost) about changes; none for a detached tree.
    void setObserver(LayerTreeObserver* observer) { observer_ = observer; }
    // Counts the changes of this layer's own properties and sublayers (not its animations' frames).
    std::uint64_t changes() const { return changes_; }

    // What the painter worked out from this layer's own values alone, kept with the layer while
    // changes() holds: a picture painted on every tick would work it out again each time.
    struct PaintMemo {
        std::uint64_t placedAt = ~std::uint64_t(0); // placements() when `placed` was found
        std::array<double, 4> placedBounds{};       // for these bounds, bit for bit
        QTransform placed;                          // the layer's space in its superlayer's
        // The layer's entries in the painter's caches, each found while its cache was in
        // `generation` (0: none).
        struct KeptEntry {
            std::uint64_t generation = 0;
            void* entry = nullptr;
        };
        std::array<KeptEntry, 4> kept{};
        // Whether a shared pointer was seen to own the layer: one that does owns it for good.
        bool owned = false;
        std::uint64_t serial = 0; // the painter's number for the layer (0: none yet)
    };
    PaintMemo& paintMemo() const { return paintMemo_; }
    // Counts the changes of what places the layer in its superlayer: its position, anchor point
    // and transform (its bounds are the painter's to compare).
    std::uint64_t placements() const { return placements_; }

protected:
    explicit StillLayer(LayerKind kind)
        : kind_(kind)
    {
    }
    // Tells the tree's observer that something changed (and, with `animated`, that it moves).
    void changed(bool animated = false);
    // Whether the field changed.
    template <typename T>
    bool assign(T& field, const T& value)
    {
        if (field == value)
            return false;
        field = value;
        changed();
        return true;
    }

private:
    bool treeHasAnimations() const;
    void adopt(StillLayer& child, bool asMask);
    void release(StillLayer& child);

    QRectF bounds_;
    QPointF position_;
    QPointF anchorPoint_{0.5, 0.5};
    QTransform transform_;
    QTransform sublayerTransform_;
    bool hidden_ = false;
    LayerKind kind_ = LayerKind::plain;
    double opacity_ = 1;
    bool masksToBounds_ = false;
    QColor backgroundColor_;
    double cornerRadius_ = 0;
    CornerCurve cornerCurve_ = CornerCurve::circular;
    double borderWidth_ = 0;
    QColor borderColor_{0, 0, 0};
    QColor shadowColor_{0, 0, 0};
    double shadowOpacity_ = 0;
    double shadowRadius_ = 3;
    QSizeF shadowOffset_{0, -3};
    std::optional<ScenePath> shadowPath_;
    std::shared_ptr<StillLayer> mask_;
    CompositingFilter compositingFilter_ = CompositingFilter::normal;
    QImage contents_;
    ContentsGravity contentsGravity_ = ContentsGravity::resize;
    double contentsScale_ = 1;
    ContentsFilter magnificationFilter_ = ContentsFilter::linear;
    ContentsFilter minificationFilter_ = ContentsFilter::linear;
    std::vector<std::shared_ptr<StillLayer>> sublayers_;
    StillLayer* parent_ = nullptr;
    bool isMask_ = false;
    AnimationSet animations_;
    LayerTreeObserver* observer_ = nullptr;
    std::uint64_t changes_ = 0;
    std::uint64_t placements_ = 0;
    mutable PaintMemo paintMemo_;
};

enum class GradientType {
    axial,
    radial, // an ellipse about startPoint reaching endPoint's x and y distances
    conic,  // about startPoint, from the direction of endPoint, clockwise on screen
};

// A gradient filling the bounds (rounded by the corner radius). Points are unit coordinates of
// the bounds with (0, 0) at the top left. Without locations the colours are spread evenly.
class StillGradientLayer : public StillLayer {
public:
    StillGradientLayer()
        : StillLayer(LayerKind::gradient)
    {
    }
    static std::shared_ptr<StillGradientLayer> make() { return std::make_shared<StillGradientLayer>(); }
    static constexpr LayerKind layerKind = LayerKind::gradient;

    GradientType type() const { return type_; }
    void setType(GradientType type);
    const std::vector<QColor>& colors() const { return colors_; }
    void setColors(std::vector<QColor> colors);
    const std::vector<double>& locations() const { return locations_; }
    void setLocations(std::vector<double> locations);
    QPointF startPoint() const { return startPoint_; }
    void setStartPoint(QPointF point);
    QPointF endPoint() const { return endPoint_; }
    void setEndPoint(QPointF point);

    std::optional<AnimatedValue> modelValue(std::string_view key) const override;

private:
    GradientType type_ = GradientType::axial;
    std::vector<QColor> colors_;
    std::vector<double> locations_;
    QPointF startPoint_{0.5, 0};
    QPointF endPoint_{0.5, 1};
};

// A path in the layer's space, filled and stroked. The fill is opaque black by default and the
// stroke absent; an invalid colour draws nothing. strokeStart and strokeEnd (0...1) stroke only
// that share of the path's length.
class StillShapeLayer : public StillLayer {
public:
    StillShapeLayer()
        : StillLayer(LayerKind::shape)
    {
    }
    static std::shared_ptr<StillShapeLayer> make() { return std::make_shared<StillShapeLayer>(); }
    static constexpr LayerKind layerKind = LayerKind::shape;

    const ScenePath& path() const { return path_; }
    void setPath(ScenePath path);
    const QColor& fillColor() const { return fillColor_; }
    void setFillColor(const QColor& color);
    FillRule fillRule() const { return fillRule_; }
    void setFillRule(FillRule rule);
    const QColor& strokeColor() const { return strokeColor_; }
    void setStrokeColor(const QColor& color);
    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double width);
    LineCap lineCap() const { return lineCap_; }
    void setLineCap(LineCap cap);
    LineJoin lineJoin() const { return lineJoin_; }
    void setLineJoin(LineJoin join);
    double strokeStart() const { return strokeStart_; }
    void setStrokeStart(double start);
    double strokeEnd() const { return strokeEnd_; }
    void setStrokeEnd(double end);
    // Dash and gap lengths in points; empty draws solid lines.
    const std::vector<double>& lineDashPattern() const { return lineDashPattern_; }
    void setLineDashPattern(std::vector<double> pattern);

    std::optional<AnimatedValue> modelValue(std::string_view key) const override;

private:
    ScenePath path_;
    QColor fillColor_{0, 0, 0};
    FillRule fillRule_ = FillRule::winding;
    QColor strokeColor_;
    double lineWidth_ = 1;
    LineCap lineCap_ = LineCap::butt;
    LineJoin lineJoin_ = LineJoin::miter;
    double strokeStart_ = 0;
    double strokeEnd_ = 1;
    std::vector<double> lineDashPattern_;
};

enum class TextAlignment {
    natural,
    left,
    right,
    center,
    justified,
};

enum class TextTruncation {
    none,
    start,
    middle,
    end,
};

// Text drawn in the bounds from the top. fontSize is in points (device-independent pixels).
class StillTextLayer : public StillLayer {
public:
    StillTextLayer()
        : StillLayer(LayerKind::text)
    {
    }
    static std::shared_ptr<StillTextLayer> make() { return std::make_shared<StillTextLayer>(); }
    static constexpr LayerKind layerKind = LayerKind::text;

    const std::string& string() const { return string_; }
    void setString(std::string text);
    const QFont& font() const { return font_; }
    void setFont(const QFont& font);
    double fontSize() const { return fontSize_; }
    void setFontSize(double size);
    const QColor& foregroundColor() const { return foregroundColor_; }
    void setForegroundColor(const QColor& color);
    TextAlignment alignment() const { return alignment_; }
    void setAlignment(TextAlignment alignment);
    TextTruncation truncation() const { return truncation_; }
    void setTruncation(TextTruncation truncation);
    bool isWrapped() const { return wrapped_; }
    void setWrapped(bool wrapped);

private:
    std::string string_;
    QFont font_;
    double fontSize_ = 36;
    QColor foregroundColor_{255, 255, 255};
    TextAlignment alignment_ = TextAlignment::natural;
    TextTruncation truncation_ = TextTruncation::none;
    bool wrapped_ = false;
};

// The layer as one of its kinds, or null: a test of kind() instead of a type test.
template <typename L>
const L* layerAs(const StillLayer& layer)
{
    return layer.kind() == L::layerKind ? static_cast<const L*>(&layer) : nullptr;
}

} // namespace modernui
