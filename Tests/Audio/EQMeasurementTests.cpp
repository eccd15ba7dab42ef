/*
 * Exercises the measurement code from its smallest parts to whole reports. Synthetic tones with
 * known content check the amplitude and distortion maths, and hand-made values check how a pass or
 * fail is decided and rounded. Reports built from such checks must survive a trip through JSON.
 * The later tests run the real gate and shelf measurements and pin their names, order, tolerances
 * and rendered time, so a change to the measurement plan has to be made here as well.
 */
#include <cmath>
#include <limits>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/Measurement/EQMeasurement.hpp"
#include "Audio/Measurement/OfflineRig.hpp"
#include "Core/Json.hpp"

namespace m = audio::EQMeasurement;

namespace {

// Adds one sine per frequency and amplitude pair at 48 kHz, each starting at phase zero. The sum
// is kept in double and narrowed to float once per sample, so rounding stays small enough for the
// tight tolerances used on the results.
std::vector<float> tone(const std::vector<std::pair<double, double>>& parts, int frames)
{
    std::vector<float> samples(static_cast<std::size_t>(frames), 0.0f);
    for (int i = 0; i < frames; ++i) {
        double x = 0;
        for (auto [f, a] : parts)
            x += a * std::sin(2 * std::numbers::pi * f * i / 48000.0);
        samples[static_cast<std::size_t>(i)] = static_cast<float>(x);
    }
    return samples;
}

} // namespace

TEST(EQMeasurement, Amplitude)
{
    // One period of 1 kHz at 48 kHz is 48 samples. The 47-sample view therefore holds no whole
    // cycle, and the result is exactly 0 instead of an estimate from a partial one.
    const auto samples = tone({{1000, 0.1}}, 24000);
    EXPECT_NEAR(m::amplitude(samples, 1000, 48000), 0.1, 1e-7);
    EXPECT_EQ(m::amplitude(std::span<const float>(samples).first(47), 1000, 48000), 0);

    // A period of 42.4 Hz is about 1132.08 samples, so 24000 frames hold roughly 21.2 cycles.
    // Exact equality with the shortened view shows that the tail after the last whole cycle is
    // left out.
    const auto low = tone({{42.4, 0.3}}, 24000);
    // 21 whole cycles: 23774 samples.
    EXPECT_EQ(m::amplitude(low, 42.4, 48000), m::amplitude(std::span<const float>(low).first(23774), 42.4, 48000));
    // The tolerance is wider than for 1 kHz because 21 cycles end at about 23773.6 samples, so the
    // window cannot match them exactly.
    EXPECT_NEAR(m::amplitude(low, 42.4, 48000), 0.3, 1e-4);
}

TEST(EQMeasurement, HarmonicDistortion)
{
    EXPECT_LT(m::thdDB(tone({{1000, 0.5}}, 24000), 1000), -100);
    // Silence has no fundamental to divide by, and the agreed answer is 0 rather than NaN or
    // infinity.
    EXPECT_EQ(m::thdDB(std::vector<float>(24000, 0.0f), 1000), 0);
    // The ratio is expressed as 20 log10: a harmonic at 0.01 of the fundamental gives -40 dB, and
    // one at 0.1 gives -20 dB.
    EXPECT_NEAR(m::thdDB(tone({{1000, 1.0}, {3000, 0.01}}, 24000), 1000), -40, 0.01);
    // With a 3 kHz fundamental only harmonics 2 to 7 count; 7 is 21 kHz.
    EXPECT_NEAR(m::thdDB(tone({{3000, 1.0}, {21000, 0.1}}, 24000), 3000), -20, 0.01);
}

TEST(EQMeasurement, ChecksDecideBeforeRounding)
{
    // The raw 0.050004 lies outside the tolerance although its rounded form, 0.05, would fit. The
    // stored value is rounded for display, but the verdict comes from the raw one.
    const m::Check close = m::Check::within("x", 0.050004, 0, 0.05);
    EXPECT_EQ(close.measured, 0.05);
    EXPECT_FALSE(close.pass);
    EXPECT_EQ(close.kind, "within");
    // Both limits are inclusive and the deviation counts by size, so -0.05 passes. NaN must fail,
    // which a test written as "not greater than" would get wrong.
    EXPECT_TRUE(m::Check::within("x", -0.05, 0, 0.05).pass);
    EXPECT_FALSE(m::Check::within("x", std::nan(""), 0, 0.05).pass);

    // An upper limit is stored in the same fields as a range check: the limit goes into expected
    // and the tolerance is 0. Only kind tells the two apart.
    const m::Check atLimit = m::Check::atMost("y", 6.1, 6.1);
    EXPECT_TRUE(atLimit.pass);
    EXPECT_EQ(atLimit.expected, 6.1);
    EXPECT_EQ(atLimit.tolerance, 0);
    EXPECT_EQ(atLimit.kind, "atMost");
    const m::Check notANumber = m::Check::atMost("y", std::nan(""), 0);
    EXPECT_FALSE(notANumber.pass);
    EXPECT_TRUE(std::isnan(notANumber.measured));

    // Equality covers the verdict too, so the round trips below would notice a lost pass flag.
    m::Check flipped = atLimit;
    flipped.pass = false;
    EXPECT_NE(flipped, atLimit);
}

TEST(EQMeasurement, RoundsToFourPlaces)
{
    struct Case {
        double input, expected;
    };
    // Halves round away from zero on both sides, so 0.00005 becomes 0.0001 and -0.00005 becomes
    // -0.0001. Anything smaller, such as 0.00004, becomes 0.
    for (const Case& c :
         std::vector<Case>{{0.00005, 0.0001}, {-0.00005, -0.0001}, {1.23456, 1.2346}, {-200, -200}, {0.00004, 0}})
        EXPECT_EQ(m::round4(c.input), c.expected) << c.input;
    EXPECT_EQ(m::round4(std::numeric_limits<double>::infinity()), std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(m::round4(std::nan(""))));
}

TEST(EQMeasurement, GateReportOk)
{
    // A report without checks counts as ok. The extra list weighs as much as the gates: a single
    // failure there, 2 against a limit of 1, turns the whole report.
    m::GateReport report;
    EXPECT_TRUE(report.ok());
    report.gates.push_back(m::Check::within("a", 0, 0, 1));
    EXPECT_TRUE(report.ok());
    report.extra.push_back(m::Check::atMost("b", 2, 1));
    EXPECT_FALSE(report.ok());
}

TEST(EQMeasurement, ReportsRoundTripThroughJson)
{
    m::GateReport gates{"offline", {m::Check::within("flat@60Hz", 0.01, 0, 0.05)}, {m::Check::atMost("z", -3, 1)}, 1.5};
    EXPECT_EQ(*m::GateReport::fromJson(gates.toJson()), gates);
    // The overall verdict is worked out from the checks and not written, so the JSON cannot
    // contradict them.
    EXPECT_FALSE(gates.toJson().contains("ok"));

    m::ShelfABReport shelf;
    shelf.band0.push_back({"parametric60", {{20, 1.5}, {60, 12}}});
    shelf.band0SubBassMeanDB["parametric60"] = 1.5;
    shelf.decision = "d";
    EXPECT_EQ(*m::ShelfABReport::fromJson(shelf.toJson()), shelf);

    m::LimiterReport limiter;
    m::LimiterReport::Setting setting;
    setting.attackSeconds = 0.002;
    setting.nullDepthDBByPeakDBFS = {{"-20", -300}, {"-6", -300}, {"-1", -300}};
    setting.lowLatency = true;
    limiter.settings.push_back(setting);
    limiter.decision = "no";
    EXPECT_EQ(*m::LimiterReport::fromJson(limiter.toJson()), limiter);

    // Decoding is strict: an absent field is refused rather than defaulted, and a string is not
    // taken for a boolean even deep inside the list of gates.
    auto missing = gates.toJson();
    missing.erase("renderedSeconds");
    EXPECT_FALSE(m::GateReport::fromJson(missing));
    auto mistyped = gates.toJson();
    mistyped["gates"][0]["pass"] = "yes";
    EXPECT_FALSE(m::GateReport::fromJson(mistyped));
}

TEST(OfflineRig, RendersAndCounts)
{
    audio::OfflineRig rig;
    // Zero and negative lengths give empty channels and add nothing to the frame count, which is
    // why the total below is exactly 10000.
    EXPECT_TRUE(rig.render(0).left.empty());
    EXPECT_TRUE(rig.render(-5).right.empty());
    const auto channels = rig.render(10000);
    EXPECT_EQ(channels.left.size(), 10000u);
    EXPECT_EQ(channels.right.size(), 10000u);
    EXPECT_EQ(rig.renderedFrames(), 10000);
    // Less than one period of the tone: no energy to measure.
    EXPECT_EQ(rig.gainDB(20, 0.1f, 0, 0.01).left, -200);
}

TEST(OfflineRig, BalanceLaw)
{
    struct Case {
        double balance;
        float left, right;
    };
    // Balance only turns down the side it moves away from: -0.25 keeps left at 1 and gives right 1
    // - 0.25 = 0.75. Values beyond the ends are clamped, so 2 acts as 1, and NaN acts as centre.
    for (const Case& c :
         std::vector<Case>{{-1, 1, 0}, {-0.25, 1, 0.75f}, {0, 1, 1}, {0.5, 0.5f, 1}, {2, 0, 1}, {std::nan(""), 1, 1}}) {
        const auto [left, right] = audio::OfflineRig::channelGains(c.balance);
        EXPECT_EQ(left, c.left) << c.balance;
        EXPECT_EQ(right, c.right) << c.balance;
    }
}

TEST(EQMeasurement, OfflineGatesPassAgainstTheEqualizerUnit)
{
    const m::GateReport report = m::offlineGates();
    EXPECT_EQ(report.mode, "offline");
    // Ten flat readings, ten band boosts, the preamp and the silent side of the balance make 22.
    // These sizes are asserted first because fixed positions are read further down.
    ASSERT_EQ(report.gates.size(), 22u);
    ASSERT_EQ(report.extra.size(), 7u);
    for (const auto* list : {&report.gates, &report.extra})
        for (const m::Check& check : *list)
            EXPECT_TRUE(check.pass) << check.name << " measured " << check.measured;
    EXPECT_TRUE(report.ok());
    // The exact total pins how much audio the run renders, so adding a measurement or changing its
    // length shows up here.
    EXPECT_EQ(report.renderedSeconds, 253.5);

    const std::vector<std::string> names{"flat@60Hz",
                                         "flat@170Hz",
                                         "flat@310Hz",
                                         "flat@600Hz",
                                         "flat@1000Hz",
                                         "flat@3000Hz",
                                         "flat@6000Hz",
                                         "flat@12000Hz",
                                         "flat@14000Hz",
                                         "flat@16000Hz",
                                         "band0+12@60Hz",
                                         "band1+12@170Hz",
                                         "band2+12@310Hz",
                                         "band3+12@600Hz",
                                         "band4+12@1000Hz",
                                         "band5+12@3000Hz",
                                         "band6+12@6000Hz",
                                         "band7+12@12000Hz",
                                         "band8+12@14000Hz",
                                         "band9+12@16000Hz",
                                         "preamp+6@1000Hz",
                                         "balanceFullLeft.right@1000Hz",
                                         "balanceFullLeft.left@1000Hz",
                                         "bypass@1000Hz",
                                         "cap.band4+12@1000Hz",
                                         "cap.preamp+6@1000Hz",
                                         "cap.top3+12,preamp+12.peak10k-20k",
                                         "cap.top3+12,preamp+12.peak\u22486",
                                         "model.presets.maxErrorDB"};
    // Joins the two lists in report order, so the comparison catches a renamed check, a moved one
    // and one that changed lists across the boundary.
    std::vector<std::string> got;
    for (const auto* list : {&report.gates, &report.extra})
        for (const m::Check& check : *list)
            got.push_back(check.name);
    EXPECT_EQ(got, names);
    // Position 17 is the 12 kHz boost and 16 the 6 kHz boost; the higher one has the wider
    // tolerance. Position 21 is the right channel at full left balance, which must read the
    // silence floor.
    EXPECT_EQ(report.gates[17].tolerance, 0.25);
    EXPECT_EQ(report.gates[16].tolerance, 0.1);
    EXPECT_EQ(report.gates[21].measured, -200);

    // Goes through real text rather than only a JSON object, so number formatting is part of the
    // round trip.
    auto text = core::Json::write(report.toJson());
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("\"renderedSeconds\":253.5"), std::string::npos);
    EXPECT_EQ(*m::GateReport::fromJson(nlohmann::json::parse(*text)), report);
}

TEST(EQMeasurement, ShelfComparison)
{
    const m::ShelfABReport report = m::shelfAB();
    ASSERT_EQ(report.band0.size(), 2u);
    ASSERT_EQ(report.band9.size(), 2u);
    EXPECT_EQ(report.band0[0].variant, "parametric60");
    EXPECT_EQ(report.band0[1].variant, "lowShelf60");
    EXPECT_EQ(report.band9[0].variant, "parametric16k");
    EXPECT_EQ(report.band9[1].variant, "highShelf16k");
    ASSERT_EQ(report.band0[0].points.size(), 9u);
    ASSERT_EQ(report.band9[0].points.size(), 10u);

    // At the labelled frequency a parametric band reads its gain, a shelf half of it.
    EXPECT_EQ(report.band0[0].points[3][0], 60);
    EXPECT_NEAR(report.band0[0].points[3][1], 12, 0.05);
    EXPECT_NEAR(report.band0[1].points[3][1], 6, 0.1);
    EXPECT_NEAR(report.band9[0].points[6][1], 12, 0.05);
    EXPECT_NEAR(report.band9[1].points[6][1], 6, 0.1);
    // A shelf keeps its boost below its corner while a parametric band falls away on both sides,
    // hence the gap of more than 3 dB in the sub-bass mean. The 20 kHz comparison is the same
    // effect at the top end.
    EXPECT_GT(report.band0SubBassMeanDB.at("lowShelf60"), report.band0SubBassMeanDB.at("parametric60") + 3);
    EXPECT_GT(report.band9[1].points[8][1], report.band9[0].points[8][1] + 3); // 20 kHz
    EXPECT_EQ(report.band0SubBassMeanDB.size(), 2u);
    // Only the first 24 characters, the verdict itself, are fixed; the explanation after the colon
    // may change.
    EXPECT_EQ(report.decision.substr(0, 24), "parametric at both ends:");
}
