// The raster engine's arithmetic on premultiplied ARGB32 pixels, for frames that are written
// without a painter and must come out as the painter's.
#pragma once

#include <cstdint>

namespace modernui {

// Each of the four channels of `x` times `a` (0...255), rounded as Qt does.
inline std::uint32_t pixelMul(std::uint32_t x, std::uint32_t a)
{
    std::uint32_t t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = x + ((x >> 8) & 0xff00ff) + 0x800080;
    x &= 0xff00ff00;
    return x | t;
}

// `source` drawn over `destination`, as drawing an image does.
inline std::uint32_t sourceOver(std::uint32_t destination, std::uint32_t source)
{
    if (source >= 0xff000000U)
        return source;
    if (source == 0)
        return destination;
    return source + pixelMul(destination, 255 - (source >> 24));
}

} // namespace modernui
