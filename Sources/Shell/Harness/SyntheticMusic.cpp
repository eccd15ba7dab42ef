#include "Shell/Harness/SyntheticMusic.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace shell {

namespace {

constexpr double syntheticTwoPi = 2 * std::numbers::pi;
// Bass roots by bar mod 4, in Hz.
constexpr std::array<double, 4> syntheticBassRoots{55.0, 55.0, 65.4, 49.0};
// The pad's partials as angular speeds (220 Hz, 277.2 Hz and 1318 Hz), in radians per second.
constexpr double syntheticPadLow = 1382.300767579509;
constexpr double syntheticPadMiddle = 1741.6989671501813;
constexpr double syntheticPadHigh = 8281.238234862694;

// Qt's GUI start (seen with the offscreen platform) leaves the upper halves of the vector
// registers dirty, and plain SSE arithmetic then runs about ten times slower until some AVX code
// clears them. The track is rendered in one go on the main thread, so clear them first.
void syntheticClearUpperVectorState()
{
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx"))
        asm volatile("vzeroupper" ::: "memory");
#endif
}

} // namespace

double SyntheticMusic::nextNoise()
{
    noise ^= noise << 13;
    noise ^= noise >> 7;
    noise ^= noise << 17;
    return static_cast<double>(static_cast<std::int64_t>(noise)) / 9223372036854775808.0;
}

bool SyntheticMusic::isBreakdown(double t)
{
    const auto barIndex = static_cast<std::int64_t>(t / bar);
    return ((barIndex % 16) & ~std::int64_t{3}) == 8;
}

double SyntheticMusic::kick(double t)
{
    if (isBreakdown(t))
        return 0;
    const double p = std::fmod(t, beat);
    return 0.55 * std::exp(-9 * p) * std::sin(p * syntheticTwoPi * (45 + 90 * std::exp(-30 * p)));
}

double SyntheticMusic::padLevel(double t)
{
    if (isBreakdown(t))
        return 0.08;
    return 0.08 * (0.5 + 0.5 * std::sin(syntheticTwoPi * 0.125 * t));
}

float SyntheticMusic::sample(std::int64_t n)
{
    const double t = static_cast<double>(n) / sampleRate;
    const auto barIndex = static_cast<std::int64_t>(t / bar);
    // Held to 0...3 even for an index before the start.
    const double root = syntheticBassRoots[static_cast<std::size_t>(((barIndex % 4) + 4) % 4)];
    const double v = nextNoise();
    const double hiHat = v * 0.18 * std::exp(-40 * std::fmod(t, halfBeat));
    const double q = std::fmod(t + halfBeat, beat);
    const double gate = q < bassGate ? 1.0 : 0.2;
    const double bass = gate * 0.5 * std::sin(syntheticTwoPi * root * t) * std::exp(-5 * q);
    const double pad =
        (std::sin(syntheticPadLow * t) + std::sin(syntheticPadMiddle * t) + 0.6 * std::sin(syntheticPadHigh * t))
        * padLevel(t);

    const double s = ((kick(t) + bass) + hiHat) + pad;
    return static_cast<float>(s >= 1 ? 1.0 : std::max(s, -1.0));
}

float SyntheticMusic::next()
{
    const float value = sample(position);
    ++position;
    return value;
}

std::vector<float> SyntheticMusic::render(std::size_t count)
{
    syntheticClearUpperVectorState();
    std::vector<float> samples;
    samples.reserve(count);
    for (std::size_t index = 0; index < count; ++index)
        samples.push_back(next());
    return samples;
}

} // namespace shell
