// Premultiplied pixel arithmetic four pixels at a time in SSE2 lanes (and sixteen in AVX-512's, for
// callers that pick those at run time), rounded as the scalar helpers of PixelRuns round, so every
// way gives the same bytes.
#pragma once

#ifdef __SSE2__
#include <emmintrin.h>

namespace modernui::pixellanes {

// x * a / 255 in each 16-bit lane holding a byte, rounded as byteMul rounds it.
inline __m128i laneMul(__m128i x, __m128i a)
{
    __m128i t = _mm_mullo_epi16(x, a);
    t = _mm_add_epi16(t, _mm_srli_epi16(t, 8));
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_set1_epi16(0x80)), 8);
}

// Four pixels times their own `a` (each 0...255 in both 16-bit halves of its pixel): pixelMul of each.
inline __m128i mulFour(__m128i x, __m128i a)
{
    const __m128i low = _mm_set1_epi32(0x00ff00ff);
    const __m128i rb = laneMul(_mm_and_si128(x, low), a);
    const __m128i ag = laneMul(_mm_and_si128(_mm_srli_epi32(x, 8), low), a);
    return _mm_or_si128(rb, _mm_slli_epi32(ag, 8));
}

// sourceOver of four pixels `s` over `d`: s + d (255 - sa) / 255 gives sourceOver's pixel in both
// of its shortcuts too (an opaque s leaves s, a clear one d).
inline __m128i overFour(__m128i s, __m128i d)
{
    __m128i inverse = _mm_sub_epi32(_mm_set1_epi32(255), _mm_srli_epi32(s, 24));
    inverse = _mm_or_si128(inverse, _mm_slli_epi32(inverse, 16));
    return _mm_add_epi32(s, mulFour(d, inverse));
}

} // namespace modernui::pixellanes

#endif

#if defined(__x86_64__)
#include <immintrin.h>

#include <cstdint>

namespace modernui::pixellanes {

// Sixteen pixels' words and their 16-bit halves. (Shifts as vector arithmetic: GCC 12's shift
// intrinsics warn of their own undefined lanes.)
using WideWords = std::uint32_t __attribute__((vector_size(64)));
using WideHalves = std::uint16_t __attribute__((vector_size(64)));

// laneMul in each 16-bit lane of sixteen pixels.
__attribute__((target("avx512f,avx512bw"))) inline WideWords laneMulWide(WideWords x, WideWords a)
{
    auto t =
        reinterpret_cast<WideHalves>(_mm512_mullo_epi16(reinterpret_cast<__m512i>(x), reinterpret_cast<__m512i>(a)));
    t += t >> 8;
    return reinterpret_cast<WideWords>((t + 0x80) >> 8);
}

} // namespace modernui::pixellanes

#endif
