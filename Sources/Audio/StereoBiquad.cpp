#include "Audio/StereoBiquad.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace audio {
namespace {

// Left and right in one register. Each lane does the same IEEE operations, in the same order,
// as the scalar form would, so the result does not depend on the vector width.
using StereoLanes = double __attribute__((vector_size(2 * sizeof(double))));

StereoLanes loadFrame(const double* at) noexcept
{
    StereoLanes v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

void storeFrame(double* at, StereoLanes v) noexcept
{
    std::memcpy(at, &v, sizeof v);
}

// A peaking section has b1 = a1 (both are -2 cos w0 / a0), so its first memory takes one
// product fewer: a1 (x - y) + z2.
bool isPeaking(const StereoBiquad& s) noexcept
{
    return s.b1 == s.a1;
}

StereoLanes both(double x) noexcept
{
    return StereoLanes{x, x};
}

// N sections in a wavefront: at step n, section k works on frame n - k, and hands its output to
// section k + 1 for the next step. The N updates of one step are independent, so the processor
// overlaps them; run one section after another over the block and each frame waits on the
// previous one's result. The section's state and coefficients are locals indexed by constants,
// which lets the compiler keep what fits in registers.
template <int N, bool AllPeaking>
class Wavefront {
public:
    explicit Wavefront(std::span<StereoBiquad* const> sections) noexcept
    {
        load(sections, std::make_integer_sequence<int, N>{});
    }

    void storeState(std::span<StereoBiquad* const> sections) const noexcept
    {
        store(sections, std::make_integer_sequence<int, N>{});
    }

    void run(double* samples, int frames) noexcept
    {
        // The first and last N - 1 steps have sections with no frame to work on.
        const int steps = frames + N - 1;
        const int fullFrom = std::min(N - 1, steps);
        const int fullTo = std::max(fullFrom, frames);
        int n = 0;
        for (; n < fullFrom; ++n)
            step<true>(samples, frames, n, std::make_integer_sequence<int, N>{});
        for (; n < fullTo; ++n)
            step<false>(samples, frames, n, std::make_integer_sequence<int, N>{});
        for (; n < steps; ++n)
            step<true>(samples, frames, n, std::make_integer_sequence<int, N>{});
    }

private:
    // Unrolled, so that every index is a constant.
    template <int... K>
    [[gnu::always_inline]] void load(std::span<StereoBiquad* const> sections, std::integer_sequence<int, K...>) noexcept
    {
        (load(K, *sections[K]), ...);
    }

    [[gnu::always_inline]] void load(int k, const StereoBiquad& s) noexcept
    {
        b0_[k] = both(s.b0);
        b1_[k] = both(s.b1);
        b2_[k] = both(s.b2);
        a1_[k] = both(s.a1);
        a2_[k] = both(s.a2);
        peaking_[k] = isPeaking(s);
        z1_[k] = StereoLanes{s.z1[0], s.z1[1]};
        z2_[k] = StereoLanes{s.z2[0], s.z2[1]};
    }

    template <int... K>
    [[gnu::always_inline]] void store(std::span<StereoBiquad* const> sections,
                                      std::integer_sequence<int, K...>) const noexcept
    {
        (store(K, *sections[K]), ...);
    }

    [[gnu::always_inline]] void store(int k, StereoBiquad& s) const noexcept
    {
        s.z1[0] = z1_[k][0];
        s.z1[1] = z1_[k][1];
        s.z2[0] = z2_[k][0];
        s.z2[1] = z2_[k][1];
    }

    // Last section first, so that each one takes its input before the one before it replaces it.
    template <bool Partial, int... K>
    [[gnu::always_inline]] void step(double* samples, int frames, int n, std::integer_sequence<int, K...>) noexcept
    {
        (section<N - 1 - K, Partial>(samples, frames, n), ...);
    }

    template <int k, bool Partial>
    [[gnu::always_inline]] void section(double* samples, int frames, int n) noexcept
    {
        const int frame = n - k;
        if (Partial && (frame < 0 || frame >= frames))
            return;
        const StereoLanes x = k == 0 ? loadFrame(samples + 2 * frame) : pending_[k];
        const StereoLanes y = b0_[k] * x + z1_[k];
        if (AllPeaking || peaking_[k])
            z1_[k] = a1_[k] * (x - y) + z2_[k];
        else
            z1_[k] = b1_[k] * x - a1_[k] * y + z2_[k];
        z2_[k] = b2_[k] * x - a2_[k] * y;
        if constexpr (k == N - 1)
            storeFrame(samples + 2 * frame, y);
        else
            pending_[k + 1] = y;
    }

    StereoLanes b0_[N], b1_[N], b2_[N], a1_[N], a2_[N];
    StereoLanes z1_[N], z2_[N];
    StereoLanes pending_[N]{}; // pending_[k]: section k's input at the next step (k >= 1)
    bool peaking_[N];
};

template <int N, bool AllPeaking>
void runWavefront(std::span<StereoBiquad* const> sections, double* samples, int frames) noexcept
{
    Wavefront<N, AllPeaking> wave(sections);
    wave.run(samples, frames);
    wave.storeState(sections);
}

// Longer cascades run in passes of this many sections.
constexpr int widestWavefront = 10;

template <int... N>
void runPass(std::span<StereoBiquad* const> sections, double* samples, int frames,
             std::integer_sequence<int, N...>) noexcept
{
    using Runner = void (*)(std::span<StereoBiquad* const>, double*, int) noexcept;
    static constexpr Runner general[] = {&runWavefront<N + 1, false>...};
    static constexpr Runner peaking[] = {&runWavefront<N + 1, true>...};
    const bool allPeaking =
        std::all_of(sections.begin(), sections.end(), [](const StereoBiquad* s) { return isPeaking(*s); });
    // The player's bands are all peaking; only the measurement rigs mix in shelves.
    (allPeaking ? peaking : general)[sections.size() - 1](sections, samples, frames);
}

} // namespace

void StereoBiquad::run(double* samples, int frames) noexcept
{
    StereoBiquad* const self[] = {this};
    runStereoBiquads(self, samples, frames);
}

void runStereoBiquads(std::span<StereoBiquad* const> sections, double* samples, int frames) noexcept
{
    if (frames <= 0)
        return;
    while (!sections.empty()) {
        const std::size_t count = std::min<std::size_t>(sections.size(), widestWavefront);
        runPass(sections.first(count), samples, frames, std::make_integer_sequence<int, widestWavefront>{});
        sections = sections.subspan(count);
    }
}

} // namespace audio
