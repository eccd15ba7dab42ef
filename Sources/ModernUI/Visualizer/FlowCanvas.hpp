// The low-resolution floating-point feedback picture behind the liquid-light scenes. A scene sets
// a flow field, paints light (spots, splats, poly-lines), and every step carries the whole picture
// back along the field, turns, zooms and shifts it, keeps it by a factor and fades it, so that
// light smears into trails and swirls. A new field can be morphed in over several steps. For
// display the picture becomes an image through a FlowRamp or three colour tints.
//
// Coordinates. Pixel (col, row) has its centre at (col + 0.5, row + 0.5). Field coordinates put
// the origin in the middle and use unit() = width / 2 pixels as 1, y growing downwards:
//   x = (col + 0.5 - width / 2) / unit,   col = x x unit + width / 2 - 0.5 (pixel-index space,
//   y = (row + 0.5 - height / 2) / unit,  row = y x unit + height / 2 - 0.5  centres at integers)
// so x runs from about -1 to 1 across the width. spot, path, carried and the field take field
// coordinates; splat takes pixel-index coordinates.
//
// Values: width x height x channels floats, row by row, channels interleaved. They stay at or
// above 0 for lights that are not negative, and are not bounded above.
//
// Numbers are single precision throughout and every formula keeps its operation order (the
// module builds without contraction), so a scene's frames are equal on every machine.
//
// Owned by one scene; main thread only.
#pragma once

#include "ModernUI/Model/ModernTheme.hpp"
#include "ModernUI/Visualizer/FlowRamp.hpp"

#include <QImage>
#include <QSizeF>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace modernui {

class DrawContext;

struct FlowVector {
    float dx = 0;
    float dy = 0;
};

struct FlowPoint {
    float x = 0;
    float y = 0;
};

// Field coordinates to a displacement in field units. An empty function is no field (no
// displacement anywhere); a component that is not finite counts as 0.
using FlowField = std::function<FlowVector(float x, float y)>;

// Light for channels 0, 1 and 2; a one-channel canvas uses the first. Not negative.
struct FlowLight {
    float c0 = 0;
    float c1 = 0;
    float c2 = 0;

    constexpr FlowLight() = default;
    constexpr FlowLight(float c0, float c1, float c2)
        : c0(c0)
        , c1(c1)
        , c2(c2)
    {
    }
    // The same light on every channel.
    explicit constexpr FlowLight(float all)
        : FlowLight(all, all, all)
    {
    }
};

class FlowCanvas {
public:
    enum class Blend {
        max, // the larger of the old value and the light (some scenes call it lighten)
        add, // the old value plus the light
    };

    // A new field whose back-offset tables are being filled, `rows` rows so far; the old field
    // stays in use meanwhile.
    struct PendingField {
        FlowField field;
        std::vector<float> x;
        std::vector<float> y;
        int rows = 0;
    };
    // A new field with complete tables, blended in by morph().
    struct NextField {
        FlowField field;
        std::vector<float> x;
        std::vector<float> y;
    };
    // The last step's transform, for carried(): the turned zoom (a, b) = z x (cos, sin), the
    // shift in pixels and the amount.
    struct Transform {
        float a = 1;
        float b = 0;
        float ox = 0;
        float oy = 0;
        float amount = 0;
    };
    struct PixelSize {
        int width;
        int height;
    };

    // 3 channels when asked for 3, otherwise 1; all values 0; no field; morphs over 30 units of
    // step amount. Then resize(width, height).
    FlowCanvas(int channels, int width, int height);

    int channels() const { return channels_; }
    int width() const { return width_; }
    int height() const { return height_; }
    float unit() const { return unit_; } // pixels per field unit: width / 2
    std::span<const float> pixels() const { return pixels_; }
    // Per pixel, the current field's back-offset in pixels: -dx x unit, -dy x unit.
    std::span<const float> backX() const { return backX_; }
    std::span<const float> backY() const { return backY_; }
    const FlowField& field() const { return field_; }
    // A scene tests these to know that a morph is under way.
    const std::optional<PendingField>& pending() const { return pending_; }
    const std::optional<NextField>& next() const { return next_; }
    float morph() const { return morph_; } // 0...1 from the current field towards next()
    float morphSteps() const { return morphSteps_; }
    int rowsPerStep() const { return rowsPerStep_; }
    bool changed() const { return changed_; } // since the last image
    const Transform& last() const { return last_; }

    // Sides below 8 become 8; an unchanged size does nothing. Otherwise the picture is resampled
    // bilinearly, unit = width / 2, the tables are rebuilt for the new size, a pending field is
    // completed at once and becomes next() (morph() kept), and the cached image is dropped.
    void resize(int width, int height);
    // `field` at once: any pending or next field is dropped, morph() = 0, every table filled.
    void setField(FlowField field);
    // Blends towards `field` over `steps` units of step amount (at least 1). Without a current
    // field it is setField. Otherwise a blend under way is baked into the current tables first;
    // then the new tables are filled a few rows per step (4 below 32 rows, else height / 8), so
    // that a new field never stalls a frame, and the blend runs once they are complete.
    void morph(FlowField field, float steps);

    // Advances the picture by `amount` (clamped to 0...4; not finite counts as 0; at most 0.0001
    // does nothing at all). Each pixel takes the old picture sampled bilinearly at its position
    // carried back along the field by amount, turned by turn x amount radians about the centre,
    // zoomed by 1 / max(1 + amount x zoom, 0.2) and moved by -shift x amount field units (so the
    // picture drifts by +shift x amount); it becomes max(keep^amount x sample - fadeBy x amount, 0),
    // keep clamped to 0...1. A sample outside the canvas gives 0.
    void step(float amount, float keep, float fadeBy, float turn, float zoom, FlowPoint shift);
    // Where the last step carries a point (field coordinates), for particles that move with the
    // picture; the point itself before any step.
    FlowPoint carried(FlowPoint point) const;
    // Every value times the factor clamped to 0...1 (NaN counts as 0); 0 clears.
    void dim(float factor);

    // Light at one point in pixel-index coordinates, spread bilinearly over the four pixels around
    // it. Nothing unless -1 < x < width and -1 < y < height; neighbours outside are skipped.
    void splat(float x, float y, const FlowLight& light, Blend blend);
    // A soft round spot: every pixel whose centre lies within r = max(radius x unit, 0.5) pixels
    // of (x, y) gets light x (1 - d^2 / r^2)^2.
    void spot(float x, float y, float radius, const FlowLight& light, Blend blend);
    // A poly-line through points in field coordinates (closed: back to the first too), walked in
    // splats at most 0.6 pixel apart; `lineWidth` in pixels, above 1.2 laid as parallel lanes about
    // 0.6 pixel apart. In add mode the light is scaled by the lane and sample spacing (each at most
    // 1), so that the light laid does not depend on how densely it is sampled. One point is one
    // splat with the light unscaled. A segment that is not finite or at least 4 x (width + height)
    // pixels long is skipped.
    void path(std::span<const FlowPoint> points, const FlowLight& light, bool closed, Blend blend, float lineWidth);

    // The picture through the ramp: each pixel's value (the largest of the three channels on a
    // three-channel canvas) picks colour int(min(n - 1, v x (n - 1) / reach)). The cached image
    // (same cacheKey()) while nothing changed and the ramp's identity is the same. A null image
    // when it cannot be made; the canvas tries again next time.
    QImage image(const FlowRamp& ramp);
    // A three-channel picture through three tints (tints[0], tints[1] or the first again,
    // tints[min(count - 1, 2)]): each colour level is the sum of channel x tint component, eased
    // through 1 - exp(-5.6 x level / 4) (4 and above saturate). `ink` gives dimmer colour over a
    // lighter cover, for light palettes. Cached as image(ramp); null for one channel or no tints.
    QImage image(std::span<const RGB> tints, bool ink);

    // One premultiplied word, red in the low byte: a clamped to 0...1, r, g, b to 0...a (NaN is
    // 0), each byte the integer part of value x 255 + 0.5.
    static std::uint32_t pack(float r, float g, float b, float a);
    // The canvas size for `size` points drawn in `context`: size x min(maxScale, max(d, 1)), d the
    // context's device scale, rounded half away from zero, at least 8 each way. Scenes call it on
    // every draw and pass it to resize.
    static PixelSize pixelSize(QSizeF size, const DrawContext& context, double maxScale);

private:
    struct CachedImage {
        QImage image;
        std::uint64_t key;
        bool tinted;
    };

    void fillTables(const FlowField& field, std::vector<float>& x, std::vector<float>& y, int fromRow, int toRow) const;
    void advanceMorph(float amount);
    void carry(float amount, float keep, float fadeBy, float turn, float zoom, FlowPoint shift);
    QImage finishImage(std::uint64_t key, bool tinted);

    int channels_;
    int width_ = 0;
    int height_ = 0;
    float unit_ = 0;
    std::vector<float> pixels_;
    std::vector<float> spare_;
    std::vector<float> backX_;
    std::vector<float> backY_;
    FlowField field_;
    std::optional<PendingField> pending_;
    std::optional<NextField> next_;
    float morph_ = 0;
    float morphSteps_ = 30;
    int rowsPerStep_ = 12;
    bool changed_ = true;
    std::optional<CachedImage> cached_;
    std::vector<std::uint32_t> out_;
    Transform last_;
    // zc x (px - cx) and zs x (px - cx) per column, for the step.
    std::vector<float> columnTerms_;
};

} // namespace modernui
