// An 8-bit sRGB colour with straight alpha (the colour channels keep their values at any alpha).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace skinkit {

struct RGBA {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;

    constexpr RGBA() = default;
    constexpr RGBA(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
        : r(r)
        , g(g)
        , b(b)
        , a(a)
    {
    }

    // 0xRRGGBB, opaque; bits 24-31 are ignored.
    static constexpr RGBA hex(std::uint32_t value)
    {
        return {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
                static_cast<std::uint8_t>(value), 255};
    }

    static const RGBA clear;
    static const RGBA black;
    static const RGBA white;

    // Linear mix towards `other`, t clamped to 0...1, halves rounded away from zero; keeps this alpha.
    RGBA mixed(RGBA other, double t) const;
    constexpr RGBA withAlpha(std::uint8_t alpha) const { return {r, g, b, alpha}; }

    std::string hexString() const;   // "#FF8000"
    std::string description() const; // "#FF8000", or "#FF0000@128" when not opaque

    nlohmann::json toJson() const;
    // All four keys required, each an integer 0...255.
    static std::optional<RGBA> fromJson(const nlohmann::json& json);

    constexpr bool operator==(const RGBA&) const = default;
};

inline constexpr RGBA RGBA::clear{0, 0, 0, 0};
inline constexpr RGBA RGBA::black{0, 0, 0, 255};
inline constexpr RGBA RGBA::white{255, 255, 255, 255};

} // namespace skinkit

template <>
struct std::hash<skinkit::RGBA> {
    std::size_t operator()(const skinkit::RGBA& c) const noexcept
    {
        return std::hash<std::uint32_t>{}((std::uint32_t(c.r) << 24) | (std::uint32_t(c.g) << 16)
                                          | (std::uint32_t(c.b) << 8) | c.a);
    }
};
