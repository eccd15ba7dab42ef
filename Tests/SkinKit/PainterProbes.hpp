// Pixel checks shared by the painter tests: the dark theme, colour counts and probes that name
// the image and position when they fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#include "SkinKit/Generator/SkinTheme.hpp"
#include "SkinKit/Generator/VardleDarkTheme.hpp"
#include "SkinKit/Image/Bitmap.hpp"
#include "SkinKit/Image/RGBA.hpp"

namespace paintertest {

inline const skinkit::SkinTheme& theme()
{
    return skinkit::VardleDarkTheme::theme();
}

// The number of pixels of the colour.
inline std::size_t count(const skinkit::Bitmap& image, skinkit::RGBA color)
{
    std::size_t n = 0;
    for (std::int64_t y = 0; y < image.height(); ++y)
        for (std::int64_t x = 0; x < image.width(); ++x)
            n += image.pixel(x, y) == color;
    return n;
}

struct Probe {
    std::int64_t x, y;
    skinkit::RGBA color;
};

inline void expectPixels(const skinkit::Bitmap& image, std::initializer_list<Probe> probes, const std::string& what)
{
    for (const Probe& p : probes)
        EXPECT_EQ(image.pixel(p.x, p.y), p.color)
            << what << " (" << p.x << ", " << p.y << ") is " << image.pixel(p.x, p.y).description();
}

} // namespace paintertest
