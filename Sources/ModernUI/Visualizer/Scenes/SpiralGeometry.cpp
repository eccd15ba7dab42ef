// The spiral hall's per-pixel geometry: where each view ray meets the hex-tiled wall and where it
// passes close to the strand. Traced once per grid size, in single precision.
#include "ModernUI/Visualizer/Scenes/SpiralScene.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace modernui {

namespace {

constexpr float spiralHalfPi = 1.5707964f;
constexpr float spiralPiF = 3.1415927f;

// The camera's frame: the viewing direction in float, right and up in double.
constexpr float spiralForwardX = -0.5413319f;
constexpr float spiralForwardY = -0.42957455f;
constexpr float spiralForwardZ = -0.72279006f;
constexpr double spiralRight[3] = {-0.5234673915691139, 0.8449023346157771, -0.110099659057771};
constexpr double spiralUp[3] = {-0.6579830364898726, -0.3187565813864371, 0.6822408412828996};

// Rays are followed no further than this value of t. Light and cover fade to 0 on the way there,
// so the cut shows no hard edge.
constexpr float spiralFar = 16.0f;

struct SpiralPoint {
    float r = 0;
    float x = 0;
};

struct SpiralClosest {
    float t = 0;
    float p = 0;
    float d = 0;
};

// The closest point to the origin on the chord from a (at ta, phase pa) to b.
SpiralClosest spiralChord(SpiralPoint a, float ta, float pa, SpiralPoint b, float tb, float pb)
{
    // The strand's centre line sits at the origin, so the foot of the perpendicular on the chord
    // is the closest approach. Time and phase are interpolated with the same share u.
    const float ex = b.r - a.r;
    const float ey = b.x - a.x;
    const float length2 = ex * ex + ey * ey;
    float u = 0;
    // Ends that coincide leave u at 0 and so yield a, without dividing by almost nothing.
    if (length2 > 1e-12f)
        u = std::clamp(-(a.r * ex + a.x * ey) / length2, 0.0f, 1.0f);
    const float r = a.r + u * ex;
    const float x = a.x + u * ey;
    return {ta + u * (tb - ta), pa + u * (pb - pa), std::sqrt(r * r + x * x)};
}

} // namespace

float SpiralScene::atan2Approx(float y, float x)
{
    // The polynomial serves ratios from 0 to 1, so the smaller size is divided by the larger and
    // the octant is restored afterwards. For y = 2 and x = -1 the ratio 0.5 gives about 0.464,
    // then pi/2 - 0.464 = 1.107, then pi - 1.107 = 2.034. The tiny floor makes (0, 0) return 0.
    const float ay = std::abs(y);
    const float ax = std::abs(x);
    const float q = std::min(ay, ax) / std::max({ay, ax, 1e-20f});
    const float q2 = q * q;
    float a = q + q * q2 * (q2 * (q2 * -0.046496473f + 0.15931422f) - 0.32762277f);
    if (ay > ax)
        a = spiralHalfPi - a;
    if (x < 0)
        a = spiralPiF - a;
    if (y < 0)
        a = -a;
    return a;
}

float SpiralScene::asinApprox(float v)
{
    // Needs v from 0 to 1: a larger one would take the root of a negative number, so makeGeometry
    // clamps before calling. At 1 the root vanishes and the result is pi/2.
    return spiralHalfPi - std::sqrt(1 - v) * (1.5707288f - 0.2121144f * v + 0.074261f * v * v - 0.0187293f * v * v * v);
}

SpiralScene::Ray SpiralScene::Ray::from(float dx, float dy, float dz)
{
    // Sets only the coefficients that depend on the direction; D, F and G keep the values a new
    // Ray starts with. A is 0 for a ray parallel to the axis.
    Ray ray;
    ray.A = dx * dx + dy * dy;
    ray.B = 0.95f * dx;
    ray.C = 0.95f * dy;
    ray.E = dz / 0.95f;
    return ray;
}

float SpiralScene::Ray::rho2(float t) const
{
    // The squared distance from the axis. Setting this quadratic equal to a constant gives the
    // cylinder crossings in makeGeometry and the turning points in passes.
    return D + t * (2 * B + t * A);
}

float SpiralScene::Ray::theta(float t) const
{
    return atan2Approx(C * t, D + B * t);
}

float SpiralScene::Ray::phase(float t) const
{
    return F + E * t + G * theta(t);
}

void SpiralScene::Ray::passes(float from, float to, float near, float tube, float lean, float pitch, Passes& into) const
{
    // Appends the strands met between the two parameters to `into`, near to far, with at most four
    // over all calls for a ray. The negated test also turns away a bound that is not a number.
    if (!(from < to))
        return;
    std::array<float, 4> cuts{from, 0, 0, 0};
    int cutCount = 1;
    // The phase changes at the rate E + G * C / rho2(t), which is zero where rho2 equals l.
    // Cutting the stretch there leaves pieces on which the phase only rises or only falls, as the
    // search below requires.
    const float l = E != 0 ? -G * C / E : 0.0f;
    if (E != 0 && A > 1e-7f && l > 0) {
        const float disc = B * B - A * (D - l);
        if (disc > 0) {
            const float root = std::sqrt(disc);
            for (const float t : {(-B - root) / A, (root - B) / A}) {
                // The smaller root comes first and a cut must lie beyond the previous one, so the
                // pieces stay ordered and none is empty. The start, two roots and the end fill the
                // four places.
                if (t > from && t < to && t > cuts[static_cast<std::size_t>(cutCount - 1)])
                    cuts[static_cast<std::size_t>(cutCount++)] = t;
            }
        }
    }
    cuts[static_cast<std::size_t>(cutCount)] = to;

    bool recorded = false;
    double lastStrand = 0;
    const float axial = lean * pitch;
    for (int piece = 0; piece < cutCount; ++piece) {
        const float s = cuts[static_cast<std::size_t>(piece)];
        const float e = cuts[static_cast<std::size_t>(piece + 1)];
        const float phaseS = phase(s);
        const float phaseE = phase(e);
        const bool rising = phaseE >= phaseS;
        const float low = std::min(phaseS, phaseE);
        const float high = std::max(phaseS, phaseE);
        // Strands sit at whole phases, and only those within `near` of the piece can matter.
        // Phases 0.9 to 2.1 with near 0.2555 give 1 and 2.
        const double first = std::ceil(low - near);
        const double last = std::floor(high + near);
        if (!std::isfinite(first) || !std::isfinite(last) || last - first > 1e6)
            continue;
        const double count = last - first + 1;
        // The parameter where the phase is p, by one Newton step from the linear estimate.
        const auto solve = [&](float p) {
            // Answering for the ends directly also covers a piece whose two phases are equal,
            // where the estimate below would divide 0 by 0.
            if (p == phaseS)
                return s;
            if (p == phaseE)
                return e;
            float t = s + (e - s) * (p - phaseS) / (phaseE - phaseS);
            t -= (phase(t) - p) / (E + G * C / std::max(rho2(t), 1e-6f));
            return std::clamp(t, s, e);
        };
        const auto point = [&](float t, float p, float strand) {
            return SpiralPoint{std::sqrt(std::max(rho2(t), 0.0f)) - 1, axial * (p - strand)};
        };
        for (double k = 0; k < count; ++k) {
            // On a falling piece the strands are counted downwards, so they are met in the order
            // the ray reaches them.
            const double strand = rising ? first + k : last - k;
            const auto h = static_cast<float>(strand);
            // The window is the part of the piece within `near` of this strand. Its ends are then
            // swapped on a falling piece, so that tM comes before tN.
            const float windowLow = std::max(h - near, low);
            const float windowHigh = std::min(h + near, high);
            if (!(windowLow <= windowHigh))
                continue;
            const float pL = rising ? windowLow : windowHigh;
            const float pI = rising ? windowHigh : windowLow;
            const float tM = solve(pL);
            const float tN = solve(pI);
            const SpiralPoint a = point(tM, pL, h);
            const SpiralPoint b = point(tN, pI, h);
            SpiralClosest best;
            // A short window is close enough to a straight chord; a longer one is split in the
            // middle, and the nearer of the two chords wins.
            if (tN - tM < 0.2f) {
                best = spiralChord(a, tM, pL, b, tN, pI);
            } else {
                const float tW = (tM + tN) / 2;
                const float pW = phase(tW);
                const SpiralPoint w = point(tW, pW, h);
                const SpiralClosest one = spiralChord(a, tM, pL, w, tW, pW);
                const SpiralClosest two = spiralChord(w, tW, pW, b, tN, pI);
                best = two.d < one.d ? two : one;
            }
            // Distance in tube radii. Values a little past 1 are kept because a pixel centred just
            // outside the edge may still be partly covered.
            const float v = best.d / tube;
            if (!(v < 1.2f) || into.count >= 4)
                continue;
            const std::array<float, 3> record{best.t, v, best.p - h};
            // A turning point can split one strand's window over two pieces. The second meeting
            // then replaces the first if it is closer, instead of taking another place.
            if (!recorded || strand != lastStrand) {
                into.entries[static_cast<std::size_t>(into.count++)] = record;
                recorded = true;
                lastStrand = strand;
                if (into.count == 4)
                    return;
            } else if (v < into.entries[static_cast<std::size_t>(into.count - 1)][1]) {
                into.entries[static_cast<std::size_t>(into.count - 1)] = record;
            }
        }
    }
}

SpiralScene::PixelRay SpiralScene::pixelRay(int cols, int rows, int column, int row)
{
    // Scales pixels to the viewing plane by the shorter side, so a pixel 0.34 of that side from
    // the centre lies one unit off the forward direction. Half-pixel offsets aim at pixel centres,
    // and py grows upwards.
    const double k = 1 / (0.34 * std::min(cols, rows));
    const float px = (static_cast<float>(column) + 0.5f) - static_cast<float>(cols) / 2;
    const float py = static_cast<float>(rows) / 2 - static_cast<float>(row) - 0.5f;
    const auto x = static_cast<float>(spiralForwardX + k * (px * spiralRight[0] + py * spiralUp[0]));
    const auto y = static_cast<float>(spiralForwardY + k * (px * spiralRight[1] + py * spiralUp[1]));
    const auto z = static_cast<float>(spiralForwardZ + k * (px * spiralRight[2] + py * spiralUp[2]));
    const float n = 1 / std::sqrt(x * x + y * y + z * z);
    const double right =
        std::sqrt(spiralRight[0] * spiralRight[0] + spiralRight[1] * spiralRight[1] + spiralRight[2] * spiralRight[2]);
    // The last value is the width of a pixel per unit of t; multiplied by t it gives the size a
    // pixel covers at that distance.
    return {x * n, y * n, z * n, static_cast<float>(n * k * right)};
}

SpiralScene::Geometry SpiralScene::makeGeometry(int cols, int rows)
{
    Geometry geometry;
    geometry.cols = std::max(cols, 0);
    geometry.rows = std::max(rows, 0);
    geometry.data.assign(static_cast<std::size_t>(geometry.cols) * static_cast<std::size_t>(geometry.rows) * blockSize,
                         0.0f);
    for (int i = 0; i < geometry.rows; ++i) {
        for (int j = 0; j < geometry.cols; ++j) {
            // Block layout: four wall values, the number of stored passes, then eight floats for
            // each pass. Four passes need 5 + 8 x 4 = 37 floats. pack reads the same positions, so
            // both must change together.
            float* block =
                geometry.data.data()
                + (static_cast<std::size_t>(i) * static_cast<std::size_t>(geometry.cols) + static_cast<std::size_t>(j))
                      * blockSize;
            const PixelRay pr = pixelRay(geometry.cols, geometry.rows, j, i);
            const Ray ray = Ray::from(pr.dx, pr.dy, pr.dz);
            const float A = ray.A;
            const float B = ray.B;

            if (A > 1e-7f) {
                // The forward root of A t^2 + 2 B t = 5.857499, where the ray meets the wall. A
                // ray that hits nothing in range keeps its zeros, and zero light makes renderRows
                // paint the abyss alone.
                const float tw = (std::sqrt(B * B + 5.857499f * A) - B) / A;
                if (tw < spiralFar) {
                    const float zw = pr.dz * tw;
                    const float fog = zw < 0 ? 1 / (1 + 0.2f * (-zw)) : 1 / (1 + 0.08f * zw);
                    const float fade = std::clamp((spiralFar - tw) / 6.4f, 0.0f, 1.0f);
                    block[0] = ray.theta(tw) * 36 / 6.283185f;
                    block[1] = (zw + 0.4f) / 0.3929898f;
                    // The pixel's width in tiles, stretched as the ray runs more nearly along the
                    // wall; the floor of 0.05 limits the stretch.
                    block[2] = pr.spread * tw / (std::max(std::sqrt(A), 0.05f) * 0.45378557f);
                    block[3] = fade * fade / (1 + 0.012f * tw * tw) * fog * fog;
                }
            }

            Passes passes;
            // This is tube / (lean * pitch) = 0.24 / 0.9393: further than that from a whole phase,
            // the lengthwise distance alone exceeds the tube radius.
            constexpr float near = 0.25550294f;
            constexpr float tube = 0.24f;
            constexpr float lean = 0.98876196f;
            constexpr float pitch = 0.95f;
            if (A <= 1e-7f) {
                ray.passes(0, spiralFar, near, tube, lean, pitch, passes);
            } else {
                // Only the ring between two cylinders can hold the strand. In squared distance
                // they lie 0.6351 above and 0.3249 below the start, together 0.96 = 1.24^2 -
                // 0.76^2, a tube of 0.24 around radius 1.
                const float outer = B * B + 0.63510007f * A;
                const float to = outer > 0 ? (std::sqrt(outer) - B) / A : spiralFar;
                const float tMax = std::min(to, spiralFar);
                const float inner = B * B - 0.32489997f * A;
                // A ray heading inwards may cross the hollow core, where no strand runs, so that
                // part is left out and the ring is searched before and after it.
                if (B < 0 && inner > 0) {
                    const float root = std::sqrt(inner);
                    const float tIn = (-B - root) / A;
                    const float tEx = (root - B) / A;
                    const float firstEnd = std::min(tIn, tMax);
                    if (firstEnd > 0)
                        ray.passes(0, firstEnd, near, tube, lean, pitch, passes);
                    if (tEx < tMax)
                        ray.passes(tEx, tMax, near, tube, lean, pitch, passes);
                } else if (tMax > 0) {
                    ray.passes(0, tMax, near, tube, lean, pitch, passes);
                }
            }

            int stored = 0;
            for (int p = 0; p < passes.count; ++p) {
                const auto& [t, V, offset] = passes.entries[static_cast<std::size_t>(p)];
                const float w = pr.spread * t / 0.24f;
                // A soft edge one pixel wide: a pixel centred exactly on the rim, V = 1, gets half
                // cover. Passes without cover are not stored, hence the separate count.
                float cover = (1 - V) / std::max(w, 0.0001f) + 0.5f;
                if (!(cover > 0))
                    continue;
                cover = std::min(cover, 1.0f);
                const float v = std::min(V, 1.0f);
                // Angle across the tube in twelve bands, 0 at the centre line and 12 at the rim.
                // Its whole part becomes the band number and its fraction places the stripe.
                const float b = asinApprox(v) * 12 * 0.63662f;
                const float s = std::sqrt(std::max(1 - V * V, 0.0f));
                const float fade = std::clamp((spiralFar - t) / 6.4f, 0.0f, 1.0f);
                const float w2 = w * 12 * 0.63662f / std::max(s, 0.2f) + 0.1f;
                float* slot = block + 5 + 8 * stored;
                slot[0] = ((offset * 0.95f - 0.4f) - pr.dz * t) * 6.283185f / 0.95f;
                slot[1] = fade * fade / (1 + 0.05f * t + 0.15f * std::max(-pr.dz * t, 0.0f));
                slot[2] = fade * cover;
                slot[3] = (1 - s) * (1 - s);
                // The line's strength drops as the pixel outgrows it, so distant outlines grow
                // faint instead of thick. With w = 0.27 the first factor is 0.18 / 0.36 = 0.5.
                slot[4] = std::min(0.18f / (w + 0.09f), 1.0f) * std::max(1 - (1 - V) / (w + 0.09f), 0.0f);
                const float fraction = b - std::floor(b);
                slot[5] = std::min(0.2f / w2, 1.0f) * std::max(1 - std::abs(fraction - 0.5f) / w2, 0.0f);
                slot[6] = std::floor(b);
                slot[7] = w * 0.24f * 36 / 6;
                ++stored;
            }
            block[4] = static_cast<float>(stored);
        }
    }
    return geometry;
}

SpiralScene::PackedGeometry SpiralScene::pack(const Geometry& geometry)
{
    PackedGeometry packed;
    const std::size_t count =
        static_cast<std::size_t>(std::max(geometry.cols, 0)) * static_cast<std::size_t>(std::max(geometry.rows, 0));
    // Data of the wrong length yields the untouched default, whose size render compares with the
    // one it asked for before shading.
    if (geometry.data.size() != count * blockSize)
        return packed;
    packed.cols = std::max(geometry.cols, 0);
    packed.rows = std::max(geometry.rows, 0);
    packed.walls.resize(count);
    packed.passCounts.resize(count);
    // One entry for each row and a closing one, so a thread can start at any row's first pass
    // without counting through the rows above.
    packed.rowPasses.reserve(static_cast<std::size_t>(packed.rows) + 1);
    std::size_t index = 0;
    for (int row = 0; row < packed.rows; ++row) {
        packed.rowPasses.push_back(static_cast<std::uint32_t>(packed.passes.size()));
        for (int column = 0; column < packed.cols; ++column, ++index) {
            const float* P = geometry.data.data() + index * blockSize;
            PackedWall& wall = packed.walls[index];
            wall.u = P[0];
            wall.v = P[1];
            wall.foot = P[2];
            wall.light = P[3];
            wall.edgeWidth = P[2] + 0.06f;
            wall.sharp = std::min(0.12f / wall.edgeWidth, 1.0f);
            const int passes = std::clamp(static_cast<int>(P[4]), 0, 4);
            packed.passCounts[index] = static_cast<std::uint8_t>(passes);
            // Far to near, as they are laid over the wall.
            for (int j = passes - 1; j >= 0; --j) {
                const float* Q = P + 5 + 8 * j;
                // The inverse of the table position in prepareGlows, where entry i stands for i /
                // 40 - 2 pi. An `along` of 0 gives entry 251, thus float 753. The cap of 1758 must
                // stay inside that table.
                const float slot = 40 * (Q[0] + 6.283185f);
                PackedPass pass;
                pass.along = Q[0];
                pass.alongNoise = 25.46479f * Q[0];
                pass.stripeNoise = Q[6] * 37;
                pass.glowAt = 3 * (slot > 0 ? static_cast<std::uint32_t>(std::min(slot, 1758.0f)) : 0u);
                pass.attenuation = Q[1];
                pass.cover = Q[2];
                pass.rim = Q[3];
                pass.outline = Q[4];
                pass.stripe = Q[5];
                pass.footprint = Q[7];
                packed.passes.push_back(pass);
            }
        }
    }
    packed.rowPasses.push_back(static_cast<std::uint32_t>(packed.passes.size()));
    return packed;
}

} // namespace modernui
