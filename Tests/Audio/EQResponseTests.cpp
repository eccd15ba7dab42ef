/*
 * Checks the calculated frequency response, which needs no audio to be rendered. The gain of one
 * band is tested first, then the curve that adds the bands in dB, then the peak search over that
 * curve. The peak matters beyond this code, since the headroom tests expect a preamp derived from
 * the same figures.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/EQResponse.hpp"

namespace response = audio::EQResponse;

TEST(EQResponse, GridHas489AscendingValuesWithTheCentres)
{
    const std::vector<double>& grid = response::grid();
    // Steps of 1/48 octave from 20 Hz reach about 19897 Hz after 478 steps, which makes 479
    // values; the ten band centres bring it to 489. Having the centres on the grid lets a peak be
    // read exactly where a band is strongest.
    ASSERT_EQ(grid.size(), 489u);
    EXPECT_TRUE(std::is_sorted(grid.begin(), grid.end()));
    EXPECT_EQ(grid.front(), 20.0);
    EXPECT_NEAR(grid.back(), 19897, 1);
    EXPECT_NEAR(grid[1], 20 * std::pow(2.0, 1 / 48.0), 1e-12);
    for (double centre : response::frequencies)
        EXPECT_NE(std::find(grid.begin(), grid.end(), centre), grid.end()) << centre;
}

TEST(EQResponse, BandGainEdgeCases)
{
    struct Case {
        double centre, gain, at, expected;
    };
    // A centre at or above half the sample rate, or not above zero, has no valid filter and
    // contributes 0 dB. Zero gain also gives exactly 0, not a small rounding residue.
    for (const Case& c : std::vector<Case>{
             {24000, 12, 1000, 0}, {30000, 12, 24000, 0}, {0, 12, 100, 0}, {-5, 12, 100, 0}, {1000, 0, 1000, 0}}) {
        EXPECT_EQ(response::bandGainDB(c.centre, c.gain, c.at, 1, 48000), c.expected) << c.centre;
    }
}

TEST(EQResponse, BandGainAtItsCentreIsTheGain)
{
    for (double centre : response::frequencies)
        for (double gain : {-12.0, -3.5, 6.0, 12.0})
            EXPECT_NEAR(response::bandGainDB(centre, gain, centre, 1, 48000), gain, 1e-9) << centre << " " << gain;
}

TEST(EQResponse, CurveSumsAtMostTenBands)
{
    EXPECT_EQ(response::gainDB(1000, {}), 0);
    std::vector<float> eleven(11, 0.0f);
    // Position 4 is the 1 kHz band, so the curve reads close to 6 dB there. Position 10 is an
    // eleventh band, and its 12 dB must leave no trace.
    eleven[4] = 6;
    eleven[10] = 12;
    EXPECT_NEAR(response::gainDB(1000, eleven),
                response::gainDB(1000, std::vector<float>(eleven.begin(), eleven.begin() + 10)), 0);
    EXPECT_NEAR(response::gainDB(1000, eleven), 6 + response::bandGainDB(600, 0, 1000, 1, 48000), 0.5);
}

TEST(EQResponse, PeakGain)
{
    struct Case {
        const char* name;
        std::vector<float> bands;
        double expected;
        double tolerance;
    };
    // Neighbouring bands overlap, so ten boosts of 12 dB peak at 34.04 dB rather than 12. The peak
    // is the largest signed value: with everything cut it is still negative, -1.16 dB, and is not
    // raised to 0.
    const std::vector<Case> cases{
        {"empty", {}, 0, 0},
        {"flat", std::vector<float>(10, 0), 0, 0},
        {"one band +12", {0, 0, 0, 0, 12}, 12, 1e-9},
        {"all +12", std::vector<float>(10, 12), 34.04, 0.01},
        {"all -12", std::vector<float>(10, -12), -1.16, 0.01},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(response::peakGainDB(c.bands), c.expected, c.tolerance) << c.name;

    // With cuts only, the highest point lies at an end of the range. The grid stops near 19897 Hz,
    // so 20 kHz has to be looked at in its own right.
    const std::vector<float> cuts{-3, 0, 0, -6, 0, 0, 0, 0, 0, -1};
    EXPECT_EQ(response::peakGainDB(cuts), std::max(response::gainDB(20, cuts), response::gainDB(20000, cuts)));
}
