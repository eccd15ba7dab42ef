// Whole-pixel geometry of the classic skins: x grows right, y grows down, (0, 0) is the
// top-left pixel, and a rectangle covers x <= px < x + width, y <= py < y + height.
//
//   IntRect(0, 0, 10, 10).intersection(IntRect(20, 5, 5, 5))  // 20,5 0x5: empty
//
// Nothing normalises a rectangle: a negative extent stays negative and the rectangle is empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace skinkit {

// Used both for a pixel position and for a rectangle's origin; negative coordinates are valid.
struct IntPoint {
    std::int64_t x = 0;
    std::int64_t y = 0;

    constexpr IntPoint() = default;
    constexpr IntPoint(std::int64_t x, std::int64_t y)
        : x(x)
        , y(y)
    {
    }

    // Only declared here: the type is incomplete inside its own body, so the constexpr definition
    // has to follow the struct.
    static const IntPoint zero;

    std::string description() const; // "(3,-4)"
    nlohmann::json toJson() const;
    // Both keys required, integer values; unknown keys are ignored.
    static std::optional<IntPoint> fromJson(const nlohmann::json& json);

    constexpr bool operator==(const IntPoint&) const = default;
};

inline constexpr IntPoint IntPoint::zero{0, 0};

// Extents are stored as given, with no check for negative values, so code that needs an area has
// to test them first.
struct IntSize {
    std::int64_t width = 0;
    std::int64_t height = 0;

    constexpr IntSize() = default;
    constexpr IntSize(std::int64_t width, std::int64_t height)
        : width(width)
        , height(height)
    {
    }

    std::string description() const; // "275x116"
    nlohmann::json toJson() const;
    static std::optional<IntSize> fromJson(const nlohmann::json& json);

    constexpr bool operator==(const IntSize&) const = default;
};

// Stores the origin and the extents; the far edges are computed on demand. Origin plus extent must
// therefore fit in 64 signed bits, or maxX() and maxY() overflow.
struct IntRect {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;

    constexpr IntRect() = default;
    constexpr IntRect(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height)
        : x(x)
        , y(y)
        , width(width)
        , height(height)
    {
    }
    constexpr IntRect(IntPoint origin, IntSize size)
        : x(origin.x)
        , y(origin.y)
        , width(size.width)
        , height(size.height)
    {
    }

    constexpr std::int64_t minX() const { return x; }
    constexpr std::int64_t minY() const { return y; }
    // Exclusive: the first column and row outside.
    constexpr std::int64_t maxX() const { return x + width; }
    constexpr std::int64_t maxY() const { return y + height; }
    constexpr IntPoint origin() const { return {x, y}; }
    constexpr IntSize size() const { return {width, height}; }
    // One extent at or below zero is enough: 5x0 and -3x8 are both empty.
    constexpr bool isEmpty() const { return width <= 0 || height <= 0; }

    // Each extent is clamped to zero on its own, so disjoint rectangles keep the larger origin.
    constexpr IntRect intersection(const IntRect& other) const
    {
        // The overlap starts at the larger of the two near edges and stops at the smaller of the
        // two far edges. For 0,0 10x10 and 5,5 10x10 that is left 5, top 5, right 10, bottom 10,
        // so the result is 5,5 5x5.
        std::int64_t left = x > other.x ? x : other.x;
        std::int64_t top = y > other.y ? y : other.y;
        std::int64_t right = maxX() < other.maxX() ? maxX() : other.maxX();
        std::int64_t bottom = maxY() < other.maxY() ? maxY() : other.maxY();
        // Without the clamp, disjoint inputs would give a negative extent: with right 10 and left
        // 20 the width would be -10 instead of 0.
        return {left, top, right - left > 0 ? right - left : 0, bottom - top > 0 ? bottom - top : 0};
    }
    constexpr bool intersects(const IntRect& other) const
    {
        // Both extents must be positive, so rectangles that merely touch do not intersect: 0,0
        // 10x10 and 10,0 5x5 share the edge at 10 and overlap with width 0. An empty rectangle
        // intersects nothing.
        IntRect overlap = intersection(other);
        return overlap.width > 0 && overlap.height > 0;
    }
    constexpr bool contains(IntPoint point) const
    {
        // The far edges are exclusive: 0,0 10x10 contains (9,9) but not (10,10). An empty
        // rectangle contains no point.
        return x <= point.x && y <= point.y && point.x < maxX() && point.y < maxY();
    }
    constexpr bool contains(const IntRect& rect) const
    {
        // Compares edges only, so an empty rectangle on the far edge still counts as contained:
        // 10,10 0x0 lies in 0,0 10x10, although the point (10,10) does not.
        return rect.x >= x && rect.y >= y && rect.maxX() <= maxX() && rect.maxY() <= maxY();
    }
    constexpr IntRect offsetBy(std::int64_t dx, std::int64_t dy) const { return {x + dx, y + dy, width, height}; }
    // An absent extent keeps the current one.
    constexpr IntRect with(std::optional<std::int64_t> newWidth, std::optional<std::int64_t> newHeight) const
    {
        // Given values are taken as they are, zero and negative ones included; only nullopt falls
        // back to the current extent.
        return {x, y, newWidth.value_or(width), newHeight.value_or(height)};
    }

    std::string description() const; // "10,20 30x40"
    nlohmann::json toJson() const;
    static std::optional<IntRect> fromJson(const nlohmann::json& json);

    // Compares all four fields, so two empty rectangles at different places are not equal.
    constexpr bool operator==(const IntRect&) const = default;
};

namespace detail {
// Folds one more value into a running hash. The seed enters through its shifted copies as well, so
// the order of the values matters and (1,2) and (2,1) normally hash differently. The unsigned sums
// wrap around, which is well defined.
inline std::size_t hashCombine(std::size_t seed, std::uint64_t value)
{
    return seed ^ (std::hash<std::uint64_t>{}(value) + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2));
}
} // namespace detail

} // namespace skinkit

template <>
struct std::hash<skinkit::IntPoint> {
    std::size_t operator()(const skinkit::IntPoint& p) const noexcept
    {
        using skinkit::detail::hashCombine;
        // The cast is well defined for negative coordinates, which wrap modulo 2^64, and equal
        // points still give equal hashes.
        return hashCombine(hashCombine(0, static_cast<std::uint64_t>(p.x)), static_cast<std::uint64_t>(p.y));
    }
};

template <>
struct std::hash<skinkit::IntSize> {
    std::size_t operator()(const skinkit::IntSize& s) const noexcept
    {
        using skinkit::detail::hashCombine;
        return hashCombine(hashCombine(0, static_cast<std::uint64_t>(s.width)), static_cast<std::uint64_t>(s.height));
    }
};

template <>
struct std::hash<skinkit::IntRect> {
    std::size_t operator()(const skinkit::IntRect& r) const noexcept
    {
        using skinkit::detail::hashCombine;
        // Chains the same four fields that operator== compares. Unordered containers rely on this:
        // equal rectangles must hash alike, so nothing that equality ignores may be mixed in.
        std::size_t seed = hashCombine(0, static_cast<std::uint64_t>(r.x));
        seed = hashCombine(seed, static_cast<std::uint64_t>(r.y));
        seed = hashCombine(seed, static_cast<std::uint64_t>(r.width));
        return hashCombine(seed, static_cast<std::uint64_t>(r.height));
    }
};
