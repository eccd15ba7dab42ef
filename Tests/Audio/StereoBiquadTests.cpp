#include <cstddef>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/StereoBiquad.hpp"

using audio::StereoBiquad;

namespace {

// Stable sections with different coefficients, and memory left over from earlier input. All are
// peaking sections (b1 = a1) unless `mixed`, which makes every third one general.
std::vector<StereoBiquad> sections(int count, bool mixed = true)
{
    std::vector<StereoBiquad> result(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        StereoBiquad& s = result[static_cast<std::size_t>(k)];
        s.b0 = 1.0 + 0.013 * k;
        s.a1 = -1.75 + 0.043 * k;
        s.b1 = mixed && k % 3 == 1 ? -1.7 + 0.041 * k : s.a1;
        s.b2 = 0.8 - 0.017 * k;
        s.a2 = 0.83 - 0.019 * k;
        s.z1[0] = 0.01 * k;
        s.z1[1] = -0.02 * k;
        s.z2[0] = 0.003 * k;
        s.z2[1] = 0.005;
    }
    return result;
}

std::vector<double> noise(int frames)
{
    std::vector<double> samples(2 * static_cast<std::size_t>(frames));
    unsigned x = 12345;
    for (double& v : samples) {
        x = x * 1664525u + 1013904223u;
        v = static_cast<double>(x >> 8) / (1 << 24) - 0.5;
    }
    return samples;
}

// The transposed direct form II, one section after the other over the whole block.
void reference(std::vector<StereoBiquad>& cascade, std::vector<double>& samples)
{
    for (StereoBiquad& s : cascade)
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const std::size_t c = i % 2;
            const double x = samples[i];
            const double y = s.b0 * x + s.z1[c];
            s.z1[c] = s.b1 == s.a1 ? s.a1 * (x - y) + s.z2[c] : s.b1 * x - s.a1 * y + s.z2[c];
            s.z2[c] = s.b2 * x - s.a2 * y;
            samples[i] = y;
        }
}

void expectSameState(const std::vector<StereoBiquad>& got, const std::vector<StereoBiquad>& want)
{
    for (std::size_t k = 0; k < want.size(); ++k)
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(got[k].z1[c], want[k].z1[c]) << k;
            EXPECT_EQ(got[k].z2[c], want[k].z2[c]) << k;
        }
}

std::vector<StereoBiquad*> pointers(std::vector<StereoBiquad>& cascade)
{
    std::vector<StereoBiquad*> result;
    for (StereoBiquad& s : cascade)
        result.push_back(&s);
    return result;
}

} // namespace

// The cascade overlaps its sections in time; its first and last frames, blocks shorter than the
// cascade and cascades longer than one pass are where that could go wrong.
TEST(StereoBiquad, CascadeEqualsSectionsInOrderToTheBit)
{
    for (bool mixed : {false, true})
        for (int count : {1, 2, 3, 9, 10, 11, 23})
            for (int frames : {0, 1, 2, 8, 9, 10, 11, 12, 21, 512}) {
                std::vector<StereoBiquad> cascade = sections(count, mixed), expected = cascade;
                std::vector<double> samples = noise(frames), want = samples;
                reference(expected, want);
                const std::vector<StereoBiquad*> all = pointers(cascade);
                audio::runStereoBiquads(all, samples.data(), frames);
                EXPECT_EQ(samples, want) << count << " sections, " << frames << " frames, mixed " << mixed;
                expectSameState(cascade, expected);
            }
}

TEST(StereoBiquad, BlocksContinueWhereTheLastOneStopped)
{
    std::vector<StereoBiquad> cascade = sections(10), expected = cascade;
    std::vector<double> samples = noise(700), want = samples;
    reference(expected, want);
    const std::vector<StereoBiquad*> all = pointers(cascade);
    int done = 0;
    for (int frames : {5, 1, 300, 9, 385}) {
        audio::runStereoBiquads(all, samples.data() + 2 * done, frames);
        done += frames;
    }
    ASSERT_EQ(done, 700);
    EXPECT_EQ(samples, want);
    expectSameState(cascade, expected);

    // One frame at a time, as the equalizer runs a band whose gain is ramping.
    for (const StereoBiquad& section : sections(3)) {
        StereoBiquad alone = section;
        std::vector<StereoBiquad> single{section};
        std::vector<double> one = noise(40), oneWant = one;
        reference(single, oneWant);
        for (int i = 0; i < 40; ++i)
            alone.run(one.data() + 2 * i, 1);
        EXPECT_EQ(one, oneWant);
    }
}
