/*
 * Advances, lights and colours a floating-point picture held in pixels_. A step first moves a
 * field change forward, then looks up every pixel's source through the tables backX_ and backY_,
 * writes the result to spare_ and swaps the two buffers. The painting methods write straight into
 * pixels_, with path laying its light through splat. Both image methods turn pixels_ into 32-bit
 * words and end in finishImage, which caches the result and clears changed_; steps, painting,
 * dimming and resizing set it again. At most one of pending_ and next_ is set at a time: a new
 * field waits in pending_ until its tables are full, then moves to next_ to be blended in.
 */
#include "ModernUI/Visualizer/FlowCanvas.hpp"

#include "ModernUI/Drawing/DrawContext.hpp"
#include "ModernUI/Drawing/PixelWords.hpp"
#include "ModernUI/SaturatingCast.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <utility>

namespace modernui {

namespace {

// With both sides at least this long, unit_ is at least 4, so the divisions by unit_ and by the
// sides need no check for zero.
constexpr int flowMinimumSide = 8;
constexpr float flowSampleSpacing = 0.6f; // pixels between splats along a path, and between lanes

// 0...1 with NaN as 0.
float flowUnitClamp(float value)
{
    // Written as a negated comparison because NaN fails every comparison and so lands here too.
    if (!(value > 0))
        return 0;
    return value < 1 ? value : 1;
}

// Floor of a value known to lie in (-1, INT_MAX), without a library call in the inner loops.
int flowFloor(float value)
{
    // The cast cuts towards zero, so -0.25 becomes 0; since 0 is greater than -0.25, the next line
    // steps down to -1.
    const auto truncated = static_cast<int>(value);
    return static_cast<float>(truncated) > value ? truncated - 1 : truncated;
}

// The easing of image(tints:ink:), 4 x 1024 words: with e(i) = 1 - exp(-5.6 i / 1023), the
// colour bytes round(255 e), their alpha round(255 e) << 24, then the ink pair: a dimmer colour
// round(0.45 x 255 e) and a lighter cover round(0.9 x 255 e) << 24.
const std::array<std::uint32_t, 4096>& flowEasingTable()
{
    // Built on the first call and shared by all canvases afterwards. The last entry has e =
    // 0.9963, so full level gives byte 254 rather than 255; the ink pair ends at 114 and 229.
    static const std::array<std::uint32_t, 4096> table = [] {
        std::array<std::uint32_t, 4096> words{};
        for (int i = 0; i < 1024; ++i) {
            const double e = 1 - std::exp(-5.6 * i / 1023);
            const auto u = static_cast<std::size_t>(i);
            words[u] = static_cast<std::uint32_t>(std::round(255 * e));
            words[1024 + u] = static_cast<std::uint32_t>(std::round(255 * e)) << 24;
            words[2048 + u] = static_cast<std::uint32_t>(std::round(0.45 * 255 * e));
            words[3072 + u] = static_cast<std::uint32_t>(std::round(0.9 * 255 * e)) << 24;
        }
        return words;
    }();
    return table;
}

// A tint level to its easing index: 1023 at 4 and above, int(level x 255.75) below (0 for NaN
// and negative levels).
int flowLevelIndex(float level)
{
    if (!(level > 0))
        return 0;
    // Tested before the cast below, as converting infinity or a huge float to int is undefined.
    if (level >= 4)
        return 1023;
    return static_cast<int>(level * 255.75f); // below 1023
}

// 0 for a component that is not finite, as the tables store it.
FlowVector flowFinite(FlowVector v)
{
    return {std::isfinite(v.dx) ? v.dx : 0, std::isfinite(v.dy) ? v.dy : 0};
}

int flowSide(std::int64_t side)
{
    // The limit is applied in 64 bits, before narrowing to int, so a huge side becomes INT_MAX
    // instead of wrapping.
    return side < flowMinimumSide ? flowMinimumSide : static_cast<int>(std::min<std::int64_t>(side, INT_MAX));
}

} // namespace

FlowCanvas::FlowCanvas(int channels, int width, int height)
    : channels_(channels == 3 ? 3 : 1)
{
    // width_ and height_ are still 0 here and the requested sides become at least 8, so this call
    // gets past the unchanged-size test, skips the resampling and allocates all buffers at 0.
    resize(width, height);
}

// --- Size and fields

void FlowCanvas::resize(int width, int height)
{
    width = std::max(width, flowMinimumSide);
    height = std::max(height, flowMinimumSide);
    // Leaving early keeps the cached image and any morph under way, which makes it cheap to call
    // with the same size on every draw.
    if (width == width_ && height == height_)
        return;
    const auto count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<float> resampled(count * static_cast<std::size_t>(channels_), 0.0f);
    if (width_ > 0 && height_ > 0 && !pixels_.empty()) {
        const auto c = static_cast<std::size_t>(channels_);
        const auto oldW = static_cast<std::size_t>(width_);
        const auto at = [&](std::size_t col, std::size_t row, std::size_t channel) {
            return pixels_[(row * oldW + col) * c + channel];
        };
        for (int row = 0; row < height; ++row) {
            // Maps the centre of the new row to a row position in the old picture. Going from 16
            // rows to 8, row 0 gives 2 x 0.5 - 0.5 = 0.5, an even mix of old rows 0 and 1. From 8
            // to 16 it gives -0.25, held to 0, so the border repeats instead of darkening.
            const float oy = std::clamp(
                static_cast<float>(height_) / static_cast<float>(height) * (static_cast<float>(row) + 0.5f) - 0.5f,
                0.0f, static_cast<float>(height_ - 1));
            const auto j = static_cast<std::size_t>(oy);
            const float fy = oy - static_cast<float>(j);
            // On the last old row the second neighbour is that row itself, which keeps the read
            // inside the buffer; fy is 0 there, so the result is unaffected.
            const std::size_t j1 = std::min(j + 1, static_cast<std::size_t>(height_ - 1));
            for (int col = 0; col < width; ++col) {
                const float ox = std::clamp(
                    static_cast<float>(width_) / static_cast<float>(width) * (static_cast<float>(col) + 0.5f) - 0.5f,
                    0.0f, static_cast<float>(width_ - 1));
                const auto i = static_cast<std::size_t>(ox);
                const float fx = ox - static_cast<float>(i);
                const std::size_t i1 = std::min(i + 1, oldW - 1);
                float* target = &resampled[(static_cast<std::size_t>(row) * static_cast<std::size_t>(width)
                                            + static_cast<std::size_t>(col))
                                           * c];
                for (std::size_t k = 0; k < c; ++k) {
                    const float p00 = at(i, j, k);
                    const float p10 = at(i1, j, k);
                    const float p01 = at(i, j1, k);
                    const float p11 = at(i1, j1, k);
                    target[k] = (1 - fy) * (p00 + fx * (p10 - p00)) + fy * (p01 + fx * (p11 - p01));
                }
            }
        }
    }
    // The members change only now, because the resampling above reads the old size and pixels.
    // They have to be set before fillTables, which takes width_, height_ and unit_ from the
    // canvas.
    width_ = width;
    height_ = height;
    unit_ = static_cast<float>(width) / 2;
    pixels_ = std::move(resampled);
    // Must match pixels_ in size, since carry writes a value for every pixel here and then swaps
    // the two.
    spare_.assign(pixels_.size(), 0.0f);
    backX_.assign(count, 0.0f);
    backY_.assign(count, 0.0f);
    fillTables(field_, backX_, backY_, 0, height);
    if (next_) {
        next_->x.assign(count, 0.0f);
        next_->y.assign(count, 0.0f);
        fillTables(next_->field, next_->x, next_->y, 0, height);
    }
    // morph_ is 0 while a field is pending, so the completed field enters next_ at the very start
    // of its blend.
    if (pending_) {
        // A new size must not leave a field half tabulated: it is blended in from here.
        NextField done{std::move(pending_->field), std::vector<float>(count, 0.0f), std::vector<float>(count, 0.0f)};
        fillTables(done.field, done.x, done.y, 0, height);
        next_ = std::move(done);
        pending_.reset();
    }
    changed_ = true;
    cached_.reset();
}

// Fills rows fromRow up to but not including toRow, so that a morph can spread the work over
// several steps. x and y must already hold width x height entries; entries of other rows are left
// alone.
void FlowCanvas::fillTables(const FlowField& field, std::vector<float>& x, std::vector<float>& y, int fromRow,
                            int toRow) const
{
    const float halfWidth = static_cast<float>(width_) / 2;
    const float halfHeight = static_cast<float>(height_) / 2;
    for (int row = fromRow; row < toRow; ++row) {
        // Rows are divided by unit_ too, which is half the width, so field units are square: y
        // reaches about height / width either way, not 1.
        const float fy = (static_cast<float>(row) + 0.5f - halfHeight) / unit_;
        for (int col = 0; col < width_; ++col) {
            const auto i =
                static_cast<std::size_t>(row) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(col);
            if (!field) {
                x[i] = 0;
                y[i] = 0;
                continue;
            }
            const float fx = (static_cast<float>(col) + 0.5f - halfWidth) / unit_;
            const FlowVector v = field(fx, fy);
            // The sign is reversed because carry asks where a pixel's content comes from. With
            // unit 8, a displacement of 0.1 to the right is stored as -0.8: the pixel reads 0.8
            // pixels to its left.
            const float bx = -v.dx * unit_;
            const float by = -v.dy * unit_;
            // Tested after the multiplication, so a finite displacement that overflows when scaled
            // to pixels is dropped as well. One bad component leaves the other in use.
            x[i] = std::isfinite(bx) ? bx : 0;
            y[i] = std::isfinite(by) ? by : 0;
        }
    }
}

// The picture is not touched and changed_ stays as it is; the new field shows from the next step
// on.
void FlowCanvas::setField(FlowField field)
{
    field_ = std::move(field);
    pending_.reset();
    next_.reset();
    morph_ = 0;
    fillTables(field_, backX_, backY_, 0, height_);
}

// An empty field is a valid goal: its tables fill with 0, so the present flow dies away over the
// blend. A field still pending from an earlier call is replaced, together with the rows it had
// filled.
void FlowCanvas::morph(FlowField field, float steps)
{
    if (!field_) {
        setField(std::move(field));
        return;
    }
    if (next_) {
        // The blend so far stays: the new morph starts from what is on screen.
        for (std::size_t i = 0; i < backX_.size(); ++i) {
            // With a current offset of 2, a next offset of 4 and morph_ at 0.25, the new starting
            // offset is 2.5, which is what carry was using; the movement does not jump.
            backX_[i] += morph_ * (next_->x[i] - backX_[i]);
            backY_[i] += morph_ * (next_->y[i] - backY_[i]);
        }
        next_.reset();
    }
    morph_ = 0;
    // NaN also fails the comparison and gives 1, so the division in advanceMorph has a divisor of
    // at least 1.
    morphSteps_ = steps > 1 ? steps : 1;
    const std::size_t count = backX_.size();
    pending_ = PendingField{std::move(field), std::vector<float>(count, 0.0f), std::vector<float>(count, 0.0f), 0};
    // At height 100 this is 12 rows, so the tables are complete after 9 steps; at height 8 it is 4
    // rows and 2 steps.
    rowsPerStep_ = height_ < 32 ? 4 : height_ / 8;
}

// Has two phases: while a field is pending, each call tabulates some rows and does not blend,
// whatever the amount; after that, each call raises morph_ in proportion to the amount.
void FlowCanvas::advanceMorph(float amount)
{
    if (pending_) {
        const int to = std::min(height_, pending_->rows + rowsPerStep_);
        fillTables(pending_->field, pending_->x, pending_->y, pending_->rows, to);
        if (to >= height_) {
            // The finished tables are moved, not copied. The step that completes them still shows
            // the old field, because morph_ is 0 until the next call.
            next_ = NextField{std::move(pending_->field), std::move(pending_->x), std::move(pending_->y)};
            pending_.reset();
            morph_ = 0;
        } else {
            pending_->rows = to;
        }
        return;
    }
    if (!next_)
        return;
    // With morphSteps_ at 30 and steps of amount 0.5, morph_ grows by 1/60 per step, so the blend
    // takes about 60 steps.
    morph_ = std::min(morph_ + amount / morphSteps_, 1.0f);
    if (morph_ >= 1) {
        // The new field takes over as the current one, and with next_ empty carry no longer has to
        // mix two tables.
        field_ = std::move(next_->field);
        backX_ = std::move(next_->x);
        backY_ = std::move(next_->y);
        next_.reset();
        morph_ = 0;
    }
}

// --- Steps

void FlowCanvas::step(float amount, float keep, float fadeBy, float turn, float zoom, FlowPoint shift)
{
    const float a = std::isfinite(amount) && amount >= 0 ? std::min(amount, 4.0f) : 0;
    // Returns before changed_ and last_ are touched, so a paused scene keeps its cached image and
    // carried goes on using the last real step.
    if (a <= 0.0001f)
        return;
    // Has to come before carry, which reads morph_ and next_; carried then sees the same blend
    // that moved the picture.
    advanceMorph(a);
    carry(a, keep, fadeBy, turn, zoom, shift);
    changed_ = true;
}

// Works backwards: for every target pixel it computes the source position and samples there, so
// the result has no holes and no pixel is written twice. a must be above 0, as step ensures.
void FlowCanvas::carry(float a, float keep, float fadeBy, float turn, float zoom, FlowPoint shift)
{
    // The picture grows when sources lie nearer the centre: amount 2 and zoom 0.05 give z = 1 /
    // 1.1 = 0.909, an enlargement by 1.1. The floor of 0.2 keeps z positive and at most 5 when a
    // negative zoom would bring the divisor to 0 or below.
    const float z = 1 / std::max(a * zoom + 1, 0.2f);
    const float zc = z * std::cos(turn * a);
    const float zs = z * std::sin(turn * a);
    // As a power, the decay depends on the total amount and not on the number of steps: two steps
    // of 0.5 with keep 0.9 multiply to 0.9, the same as one step of 1.
    const float k = std::pow(flowUnitClamp(keep), a);
    const float f = fadeBy * a;
    const float ox = -(shift.x * a) * unit_;
    const float oy = -(shift.y * a) * unit_;
    const float cx = static_cast<float>(width_) / 2;
    const float cy = static_cast<float>(height_) / 2;
    const float w = static_cast<float>(width_);
    const float h = static_cast<float>(height_);

    // zc x (px - cx) and zs x (px - cx) of every column: the same products as per pixel.
    columnTerms_.resize(static_cast<std::size_t>(width_) * 2);
    for (int col = 0; col < width_; ++col) {
        const float dx = static_cast<float>(col) + 0.5f - cx;
        columnTerms_[static_cast<std::size_t>(col) * 2] = zc * dx;
        columnTerms_[static_cast<std::size_t>(col) * 2 + 1] = zs * dx;
    }

    const auto c = static_cast<std::size_t>(channels_);
    const std::size_t stride = static_cast<std::size_t>(width_) * c;
    // Reading and writing need separate buffers, because a pixel may sample neighbours that have
    // already been given their new value.
    const float* source = pixels_.data();
    float* target = spare_.data();
    const float* nextX = next_ ? next_->x.data() : nullptr;
    const float* nextY = next_ ? next_->y.data() : nullptr;
    const float blend = morph_;
    const int lastCol = width_ - 1;
    const int lastRow = height_ - 1;

    for (int row = 0; row < height_; ++row) {
        const float dy = static_cast<float>(row) + 0.5f - cy;
        const float rowS = zs * dy;
        const float rowC = zc * dy;
        for (int col = 0; col < width_; ++col) {
            const std::size_t i =
                static_cast<std::size_t>(row) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(col);
            float bx = backX_[i];
            float by = backY_[i];
            if (nextX) {
                bx = backX_[i] + blend * (nextX[i] - backX_[i]);
                by = backY_[i] + blend * (nextY[i] - backY_[i]);
            }
            // These two lines turn and zoom the offset from the centre, then add the field and the
            // shift. The final -0.5 goes from positions with centres at halves to pixel-index
            // space, where a whole number is a pixel centre.
            const float sx = cx + columnTerms_[static_cast<std::size_t>(col) * 2] + rowS + a * bx + ox - 0.5f;
            const float sy = cy + rowC - columnTerms_[static_cast<std::size_t>(col) * 2 + 1] + a * by + oy - 0.5f;
            float* out = target + i * c;
            // The negated test also catches NaN. It limits the floors below to -1 up to the last
            // column or row, which flowFloor and the neighbour tests rely on. Zeros must be
            // written out, since spare_ still holds an older picture.
            if (!(sx > -1 && sy > -1 && sx < w && sy < h)) {
                for (std::size_t k2 = 0; k2 < c; ++k2)
                    out[k2] = 0;
                continue;
            }
            const int x0 = flowFloor(sx);
            const int y0 = flowFloor(sy);
            const float fx = sx - static_cast<float>(x0);
            const float fy = sy - static_cast<float>(y0);
            const float w00 = (1 - fx) * (1 - fy);
            const float w10 = fx * (1 - fy);
            const float w01 = (1 - fx) * fy;
            const float w11 = fx * fy;
            // Neighbours outside the canvas count as 0.
            const bool left = x0 >= 0;
            // At x0 = -1 just the right-hand neighbours count, and at the last column just the
            // left-hand ones, so the picture fades to 0 across the border and no read leaves the
            // buffer.
            const bool right = x0 < lastCol;
            const bool top = y0 >= 0;
            const bool bottom = y0 < lastRow;
            // Index of (x0, y0)'s first channel; -1 - stride at worst, never used there.
            const std::ptrdiff_t at00 = static_cast<std::ptrdiff_t>(y0) * static_cast<std::ptrdiff_t>(stride)
                                        + static_cast<std::ptrdiff_t>(x0) * static_cast<std::ptrdiff_t>(c);
            const auto cs = static_cast<std::ptrdiff_t>(c);
            const auto rs = static_cast<std::ptrdiff_t>(stride);
            for (std::ptrdiff_t ch = 0; ch < cs; ++ch) {
                const float v00 = left && top ? source[at00 + ch] : 0.0f;
                const float v10 = right && top ? source[at00 + cs + ch] : 0.0f;
                const float v01 = left && bottom ? source[at00 + rs + ch] : 0.0f;
                const float v11 = right && bottom ? source[at00 + rs + cs + ch] : 0.0f;
                const float sample = w00 * v00 + w10 * v10 + w01 * v01 + w11 * v11;
                // Keeping is proportional but the fade is a fixed subtraction, so with a positive
                // fadeBy faint trails reach exactly 0 instead of lingering as ever smaller values.
                out[ch] = std::max(k * sample - f, 0.0f);
            }
        }
    }
    // The new picture becomes pixels_ without a copy; the old one is left in spare_ to be
    // overwritten by the next step.
    std::swap(pixels_, spare_);
    last_ = {zc, zs, ox, oy, a};
}

// Inverts the transform of carry, which maps target to source, so that a point moves forwards. The
// field is evaluated at the point's starting position, while carry uses the value at the target
// pixel, so in a field that varies the two agree approximately.
FlowPoint FlowCanvas::carried(FlowPoint point) const
{
    if (!(last_.amount > 0))
        return point;
    const float a = last_.a;
    const float b = last_.b;
    // Equals z squared, as a and b are z times cosine and sine; dividing by it undoes both the
    // turn and the zoom.
    const float h = a * a + b * b;
    if (!(h > 0))
        return point;
    FlowVector d = field_ ? flowFinite(field_(point.x, point.y)) : FlowVector{};
    if (next_ && morph_ > 0) {
        const FlowVector n = next_->field ? flowFinite(next_->field(point.x, point.y)) : FlowVector{};
        d.dx += morph_ * (n.dx - d.dx);
        d.dy += morph_ * (n.dy - d.dy);
    }
    // last_.ox already holds the negated shift, so subtracting it adds the shift. Without field,
    // turn or zoom, a shift of 0.1 and amount 1 move x from 0.2 to 0.3.
    const float o = point.x + d.dx * last_.amount - last_.ox / unit_;
    const float l = point.y + d.dy * last_.amount - last_.oy / unit_;
    return {(a * o - b * l) / h, (a * l + b * o) / h};
}

void FlowCanvas::dim(float factor)
{
    const float f = flowUnitClamp(factor);
    for (float& value : pixels_)
        value *= f;
    changed_ = true;
}

// --- Light

void FlowCanvas::splat(float x, float y, const FlowLight& light, Blend blend)
{
    // Same limits as in carry: NaN is rejected, and the floors start at -1, where a neighbour can
    // still lie on the canvas.
    if (!(x > -1 && y > -1 && x < static_cast<float>(width_) && y < static_cast<float>(height_)))
        return;
    const int x0 = flowFloor(x);
    const int y0 = flowFloor(y);
    const float fx = x - static_cast<float>(x0);
    const float fy = y - static_cast<float>(y0);
    // The order matches n below: bit 0 of n picks the column and bit 1 the row. At x = 3.25, y =
    // 5, pixel (3, 5) gets 0.75, pixel (4, 5) gets 0.25 and the lower two get nothing.
    const float weights[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
    const float lights[3] = {light.c0, light.c1, light.c2};
    const auto c = static_cast<std::size_t>(channels_);
    for (int n = 0; n < 4; ++n) {
        const int col = x0 + (n & 1);
        const int row = y0 + (n >> 1);
        const float w = weights[n];
        if (col < 0 || row < 0 || col >= width_ || row >= height_ || !(w > 0))
            continue;
        float* p =
            &pixels_[(static_cast<std::size_t>(row) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(col))
                     * c];
        for (std::size_t ch = 0; ch < c; ++ch) {
            const float v = lights[ch] * w;
            // With max, overlapping splats do not build up, so a path is no brighter where its
            // samples meet; with add they sum without an upper limit.
            p[ch] = blend == Blend::max ? std::max(p[ch], v) : p[ch] + v;
        }
    }
    changed_ = true;
}

void FlowCanvas::spot(float x, float y, float radius, const FlowLight& light, Blend blend)
{
    const float cxp = x * unit_ + static_cast<float>(width_) / 2 - 0.5f;
    const float cyp = y * unit_ + static_cast<float>(height_) / 2 - 0.5f;
    const float r = std::max(radius * unit_, 0.5f);
    // int() of each end (towards zero), held to the canvas; an empty range when it misses.
    const auto first = [](float v, int side) {
        // May return side itself, one past the last index; the end is at most side - 1, so a spot
        // beyond the right or bottom edge loops zero times.
        return static_cast<int>(std::clamp<std::int64_t>(saturatingInt64(v), 0, side));
    };
    const auto last = [](float v, int side) {
        // The 1 makes up for the cut fraction. At side 16, an end of 9.7 gives 10, 40 gives 14 + 1
        // = 15, and -5 gives -2 + 1 = -1, which is before any start and so leaves the range empty.
        return static_cast<int>(std::clamp<std::int64_t>(saturatingInt64(v), -2, side - 2) + 1);
    };
    const int col0 = first(cxp - r, width_);
    const int col1 = last(cxp + r, width_);
    const int row0 = first(cyp - r, height_);
    const int row1 = last(cyp + r, height_);
    const float rr = r * r;
    const float lights[3] = {light.c0, light.c1, light.c2};
    const auto c = static_cast<std::size_t>(channels_);
    for (int row = row0; row <= row1; ++row) {
        for (int col = col0; col <= col1; ++col) {
            const float dx = static_cast<float>(col) - cxp;
            const float dy = static_cast<float>(row) - cyp;
            const float t = (dx * dx + dy * dy) / rr;
            // The loops cover the square around the spot, and this drops its corners.
            if (!(t < 1))
                continue;
            // Falls smoothly to 0 at the rim: at half the radius t is 0.25 and the factor is 0.75
            // x 0.75 = 0.5625.
            const float fall = (1 - t) * (1 - t);
            float* p = &pixels_[(static_cast<std::size_t>(row) * static_cast<std::size_t>(width_)
                                 + static_cast<std::size_t>(col))
                                * c];
            for (std::size_t ch = 0; ch < c; ++ch) {
                const float v = lights[ch] * fall;
                p[ch] = blend == Blend::max ? std::max(p[ch], v) : p[ch] + v;
            }
        }
    }
    changed_ = true;
}

void FlowCanvas::path(std::span<const FlowPoint> points, const FlowLight& light, bool closed, Blend blend,
                      float lineWidth)
{
    if (points.empty())
        return;
    const float halfWidth = static_cast<float>(width_) / 2;
    const float halfHeight = static_cast<float>(height_) / 2;
    const auto toPixels = [&](FlowPoint p) {
        return FlowPoint{p.x * unit_ + halfWidth - 0.5f, p.y * unit_ + halfHeight - 0.5f};
    };
    if (points.size() == 1) {
        const FlowPoint p = toPixels(points[0]);
        splat(p.x, p.y, light, blend);
        return;
    }

    // Lanes across the line, g apart and centred on it.
    const float spread = lineWidth - 1;
    // One pixel is taken off the width because a splat already covers about that much. Width 3 has
    // spread 2, so 3 + 1 = 4 lanes with a gap of 2/3, at offsets -1, -1/3, 1/3 and 1. Width 1.5
    // still comes to one lane, and laned then avoids dividing by lanes - 1 = 0.
    const std::int64_t lanes = lineWidth > 1.2f ? saturatingInt64(spread / flowSampleSpacing) + 1 : 1;
    const bool laned = lanes >= 2;
    const float gap = laned ? spread / static_cast<float>(lanes - 1) : 0;
    const float middle = laned ? static_cast<float>(lanes - 1) / 2 : 0;
    FlowLight laneLight = light;
    if (laned && blend == Blend::add) {
        const float scale = std::min(gap, 1.0f);
        laneLight = {light.c0 * scale, light.c1 * scale, light.c2 * scale};
    }
    // Bounds the work: without a limit, one far-off point would cost a huge number of splats that
    // miss the canvas.
    const float longest = static_cast<float>(width_ + height_) * 4;

    // Samples at j / s of the way for j = 0...s, both ends, so corners are splatted twice; a lane's
    // sample is start + t x vector + offset x normal.
    const auto segment = [&](FlowPoint from, FlowPoint to) {
        const FlowPoint p = toPixels(from);
        const FlowPoint q = toPixels(to);
        const float vx = q.x - p.x;
        const float vy = q.y - p.y;
        const float length = std::sqrt(vx * vx + vy * vy);
        if (!std::isfinite(length) || length >= longest)
            return;
        // The quotient is cut to a whole number, so a segment of length 5 gets 8 steps 0.625
        // apart, and one of length 1 gets a single step. At least 1 is needed for the divisions by
        // steps.
        const std::int64_t steps = std::max<std::int64_t>(1, saturatingInt64(length / flowSampleSpacing));
        FlowLight sampleLight = laneLight;
        if (blend == Blend::add) {
            // For length 5 this is 0.625, the distance one sample stands for. Two equal points
            // give 0, so they add no light in add mode, while max mode still marks the spot.
            const float scale = std::min(length / static_cast<float>(steps), 1.0f);
            sampleLight = {laneLight.c0 * scale, laneLight.c1 * scale, laneLight.c2 * scale};
        }
        // The direction turned by a quarter, at length 1, along which the lanes are offset. A
        // segment without length has no direction, so its lanes all fall on the point.
        const float nx = length > 0 ? -vy / length : 0;
        const float ny = length > 0 ? vx / length : 0;
        for (std::int64_t lane = 0; lane < lanes; ++lane) {
            const float offset = laned ? gap * (static_cast<float>(lane) - middle) : 0;
            for (std::int64_t j = 0; j <= steps; ++j) {
                const float t = static_cast<float>(j) / static_cast<float>(steps);
                splat(p.x + vx * t + nx * offset, p.y + vy * t + ny * offset, sampleLight, blend);
            }
        }
    };
    for (std::size_t i = 1; i < points.size(); ++i)
        segment(points[i - 1], points[i]);
    // With just two points this runs back over the same segment, which lays its light twice in add
    // mode.
    if (closed)
        segment(points.back(), points.front());
}

// --- Images

QImage FlowCanvas::image(const FlowRamp& ramp)
{
    // The tinted flag is compared as well, because a ramp's identity and a tint hash are unrelated
    // numbers that could happen to be equal.
    if (!changed_ && cached_ && !cached_->tinted && cached_->key == ramp.identity())
        return cached_->image;
    const std::vector<std::uint32_t>& colours = ramp.colours();
    // Must come before the next line, where size() - 1 would wrap around for an empty list.
    if (colours.empty())
        return {};
    const float top = static_cast<float>(colours.size() - 1);
    const float reach = ramp.reach();
    const std::size_t count = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    out_.resize(count);
    const float* p = pixels_.data();
    for (std::size_t i = 0; i < count; ++i) {
        const float v = channels_ == 3 ? std::max(std::max(p[i * 3], p[i * 3 + 1]), p[i * 3 + 2]) : p[i];
        // NaN picks the last colour, as min(top, NaN) is top; negative values the first.
        const std::int64_t index = saturatingInt64(std::min(top, v * top / reach));
        // With 256 colours, a reach of 2 and a value of 1, the index is int(127.5) = 127.
        out_[i] = colours[static_cast<std::size_t>(index > 0 ? index : 0)];
    }
    return finishImage(ramp.identity(), false);
}

QImage FlowCanvas::image(std::span<const RGB> tints, bool ink)
{
    if (channels_ != 3 || tints.empty())
        return {};
    const RGB& t0 = tints[0];
    const RGB& t1 = tints.size() > 1 ? tints[1] : t0;
    // With two tints, the second serves channels 1 and 2; with one, all three channels share it.
    const RGB& t2 = tints[std::min<std::size_t>(tints.size() - 1, 2)];
    // Ordered by colour component, three channel weights for red, then green, then blue, so each
    // output level below is a sum over three neighbouring entries.
    const float tint[9] = {static_cast<float>(t0.r), static_cast<float>(t1.r), static_cast<float>(t2.r),
                           static_cast<float>(t0.g), static_cast<float>(t1.g), static_cast<float>(t2.g),
                           static_cast<float>(t0.b), static_cast<float>(t1.b), static_cast<float>(t2.b)};
    // ink and all nine weights go into the key, so changing any of them is meant to miss the cache
    // even when the picture has not changed.
    FlowHasher hasher;
    hasher.add(ink ? 1 : 0);
    for (const float component : tint)
        hasher.add(std::bit_cast<std::uint32_t>(component == 0 ? 0.0f : component)); // -0 as 0
    const std::uint64_t key = hasher.value;
    if (!changed_ && cached_ && cached_->tinted && cached_->key == key)
        return cached_->image;

    const std::array<std::uint32_t, 4096>& easing = flowEasingTable();
    // Picks the table pair: colour and alpha start at words 0 and 1024, or at 2048 and 3072 for
    // ink.
    const std::uint32_t* colour = easing.data() + (ink ? 2048 : 0);
    const std::uint32_t* alpha = easing.data() + (ink ? 3072 : 1024);
    const std::size_t count = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    out_.resize(count);
    const float* p = pixels_.data();
    for (std::size_t i = 0; i < count; ++i) {
        const float c0 = p[i * 3];
        const float c1 = p[i * 3 + 1];
        const float c2 = p[i * 3 + 2];
        const int r = flowLevelIndex(c0 * tint[0] + c1 * tint[1] + c2 * tint[2]);
        const int g = flowLevelIndex(c0 * tint[3] + c1 * tint[4] + c2 * tint[5]);
        const int b = flowLevelIndex(c0 * tint[6] + c1 * tint[7] + c2 * tint[8]);
        // Alpha follows the strongest level, so no colour byte exceeds it, as premultiplied pixels
        // require. In plain mode, full red alone gives 254 in both the red and the alpha byte;
        // with ink it gives 114 and 229.
        out_[i] = colour[r] | colour[g] << 8 | colour[b] << 16 | alpha[std::max({r, g, b})];
    }
    return finishImage(key, true);
}

QImage FlowCanvas::finishImage(std::uint64_t key, bool tinted)
{
    QImage made = PixelWords::image(out_, width_, height_);
    if (made.isNull())
        return {};
    // There is one cache slot for both kinds of image, so a scene that alternates between ramps or
    // tints rebuilds the image on every call.
    cached_ = CachedImage{made, key, tinted};
    changed_ = false;
    return made;
}

std::uint32_t FlowCanvas::pack(float r, float g, float b, float a)
{
    const float alpha = flowUnitClamp(a);
    const auto byte = [alpha](float v) {
        // Colour is capped at alpha to stay valid as premultiplied: r = 1 with a = 0.5 is held to
        // 0.5, and both bytes become int(128.0) = 128.
        const float held = v > 0 ? std::min(v, alpha) : 0; // NaN as 0
        return static_cast<std::uint32_t>(held * 255 + 0.5f);
    };
    return byte(r) | byte(g) << 8 | byte(b) << 16 | byte(alpha) << 24;
}

FlowCanvas::PixelSize FlowCanvas::pixelSize(QSizeF size, const DrawContext& context, double maxScale)
{
    // maxScale has the last word, even below 1. A 400 x 3 size at device scale 2 and maxScale 1.5
    // gives 600 x 4.5; the height rounds to 5 and is then raised to 8.
    const double s = std::min(maxScale, std::max(context.deviceScale(), 1.0));
    return {flowSide(saturatingInt64(std::round(size.width() * s))),
            flowSide(saturatingInt64(std::round(size.height() * s)))};
}

} // namespace modernui
