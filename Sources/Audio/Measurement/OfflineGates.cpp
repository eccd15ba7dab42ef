// The gate run and the shelf comparison, driven through the offline rig.
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "Audio/Measurement/EQMeasurement.hpp"
#include "Audio/EQPresets.hpp"
#include "Audio/EQResponse.hpp"
#include "Audio/Measurement/OfflineRig.hpp"
#include "Core/Numbers.hpp"

namespace audio::EQMeasurement {
namespace {

// Low enough that a 12 dB boost, a factor of about 3.98, still peaks near 0.4 and stays well below
// full scale.
constexpr float toneAmplitude = 0.1f;
// These 12000 frames are rendered but not measured, which lets filters and balance settle after
// each change.
constexpr double settleSeconds = 0.25;
constexpr double measureSeconds = 0.5;

constexpr std::array<double, 6> presetProbes{40, 100, 450, 2000, 9000, 19000};
constexpr std::array<double, 9> band0Sweep{20, 30, 42.4, 60, 85, 120, 170, 240, 310};
constexpr std::array<double, 10> band9Sweep{3000, 6000, 8000, 11314, 12000, 14000, 16000, 18000, 20000, 22000};

OfflineRig::Gains measure(OfflineRig& rig, double frequency)
{
    return rig.gainDB(frequency, toneAmplitude, settleSeconds, measureSeconds);
}

// The cast drops the fraction instead of rounding, so 42.4 is labelled 42.
std::string wholeHz(double frequency)
{
    return core::Numbers::format(static_cast<std::int64_t>(frequency));
}

EQSettings oneBand(int band, float gain, float preamp = 0)
{
    std::vector<float> bands(EQSettings::bandCount, 0.0f);
    bands[static_cast<std::size_t>(band)] = gain;
    return EQSettings(true, preamp, bands);
}

// Reads the left channel only, which stands for both while the balance is centred.
template <std::size_t N>
ShelfABReport::Curve sweep(OfflineRig& rig, std::string variant, const std::array<double, N>& frequencies)
{
    ShelfABReport::Curve curve{std::move(variant), {}};
    for (double f : frequencies)
        curve.points.push_back({f, round4(measure(rig, f).left)});
    return curve;
}

// Averages the decibel values themselves, not powers, with both bounds included. A range that
// holds no point gives 0.
double mean(const ShelfABReport::Curve& curve, double low, double high)
{
    double sum = 0;
    int count = 0;
    for (const auto& point : curve.points) {
        if (point[0] >= low && point[0] <= high) {
            sum += point[1];
            ++count;
        }
    }
    return count == 0 ? 0 : round4(sum / count);
}

} // namespace

// One rig serves the whole run, so every step inherits the headroom, balance and settings left by
// the one before. Moving a step means checking which of these it relies on.
GateReport offlineGates()
{
    OfflineRig rig;
    // Must come before the band gates: the rig starts under a +6 dB cap, which would pull each +12
    // dB reading down to about 6.
    rig.setEQHeadroom(EQHeadroom::off());
    rig.apply(EQSettings::flat());

    GateReport report;
    for (double f : EQResponse::frequencies)
        report.gates.push_back(Check::within("flat@" + wholeHz(f) + "Hz", measure(rig, f).left, 0, 0.05));

    for (int j = 0; j < EQSettings::bandCount; ++j) {
        const double f = EQResponse::frequencies[static_cast<std::size_t>(j)];
        rig.apply(oneBand(j, 12));
        // The tolerance widens from 0.1 to 0.25 dB for bands at 12 kHz and above.
        report.gates.push_back(Check::within("band" + core::Numbers::format(j) + "+12@" + wholeHz(f) + "Hz",
                                             measure(rig, f).left, 12, f >= 12000 ? 0.25 : 0.1));
    }

    rig.apply(EQSettings(true, 6, std::vector<float>(EQSettings::bandCount, 0.0f)));
    report.gates.push_back(Check::within("preamp+6@1000Hz", measure(rig, 1000).left, 6, 0.1));

    rig.apply(EQSettings::flat());
    // Full left sets the right gain to 1 + (-1) = 0. The glide there ends within the first chunk
    // of 4096 frames, well inside the settling time.
    rig.setBalance(-1);
    const OfflineRig::Gains fullLeft = measure(rig, 1000);
    report.gates.push_back(Check::atMost("balanceFullLeft.right@1000Hz", fullLeft.right, -60));
    report.extra.push_back(Check::within("balanceFullLeft.left@1000Hz", fullLeft.left, 0, 0.05));

    // The balance goes back to centre first, since the remaining checks expect unscaled channels.
    // The bypass check then loads large gains into disabled settings, so any that leak through
    // would show.
    rig.setBalance(0);
    rig.apply(EQSettings(false, 6, std::vector<float>(EQSettings::bandCount, 12.0f)));
    report.extra.push_back(Check::within("bypass@1000Hz", measure(rig, 1000).left, 0, 0.05));

    // A band at +12 exceeds the cap by 6 dB, so the applied preamp has to take 6 away and the tone
    // reads 6.
    rig.setEQHeadroom(EQHeadroom::cap(6));
    rig.apply(oneBand(4, 12));
    report.extra.push_back(Check::within("cap.band4+12@1000Hz", measure(rig, 1000).left, 6, 0.1));

    // A flat curve with +6 preamp just fits under the cap, so here nothing may be taken away.
    rig.apply(EQSettings(true, 6, std::vector<float>(EQSettings::bandCount, 0.0f)));
    report.extra.push_back(Check::within("cap.preamp+6@1000Hz", measure(rig, 1000).left, 6, 0.1));

    // Three neighbouring boosts overlap and the preamp adds to them, so the summed curve has to be
    // capped, not just the largest band gain.
    rig.apply(EQSettings(true, 12, {0, 0, 0, 0, 0, 0, 0, 12, 12, 12}));
    double topPeak = -std::numeric_limits<double>::infinity();
    // Steps through 41 tones from 10 to 20 kHz, 250 Hz apart, to find the highest point of the
    // real response.
    for (int k = 0; k <= 40; ++k)
        topPeak = std::max(topPeak, measure(rig, 10000.0 + 250.0 * k).left);
    // The first check catches a cap that lets too much through; the second also fails below 5.85
    // dB, where the cap would cut more than needed.
    report.extra.push_back(Check::atMost("cap.top3+12,preamp+12.peak10k-20k", topPeak, 6.1));
    report.extra.push_back(Check::within("cap.top3+12,preamp+12.peak\u22486", topPeak, 6, 0.15));

    // The model below adds the preset's full preamp, so a cap would appear as a model error.
    rig.setEQHeadroom(EQHeadroom::off());
    double worst = 0;
    for (const EQPreset& preset : EQPresets::builtIn()) {
        rig.apply(EQSettings(true, preset.preamp, preset.bands));
        // Keeps one running maximum across all presets and tones, so the single check reports the
        // worst case and not where it occurred.
        auto probe = [&](double f) {
            const double model = EQResponse::gainDB(f, preset.bands) + static_cast<double>(preset.preamp);
            worst = std::max(worst, std::fabs(measure(rig, f).left - model));
        };
        for (double f : EQResponse::frequencies)
            probe(f);
        for (double f : presetProbes)
            probe(f);
    }
    report.extra.push_back(Check::atMost("model.presets.maxErrorDB", worst, 0.05));

    rig.apply(EQSettings::flat());
    // Covers everything rendered since the rig was built; each tone adds 0.75 s, so the 41-tone
    // search alone accounts for 30.75 s.
    report.renderedSeconds = round4(static_cast<double>(rig.renderedFrames()) / OfflineRig::sampleRate);
    return report;
}

ShelfABReport shelfAB()
{
    OfflineRig rig;
    rig.setEQHeadroom(EQHeadroom::off());
    // The filter type is not part of EQSettings, so it is set on the unit directly.
    EqualizerUnit& eq = rig.eq();
    ShelfABReport report;

    // The type is set before the gains are applied, and the comparison relies on apply leaving it
    // alone. Putting the band back to parametric afterwards gives the next curve the same starting
    // point.
    auto curve = [&](int band, EQFilterType type, std::string variant, const auto& frequencies) {
        eq.setBandFilterType(band, type);
        eq.setBandBandwidth(band, 1.0f);
        rig.apply(oneBand(band, 12));
        ShelfABReport::Curve result = sweep(rig, std::move(variant), frequencies);
        eq.setBandFilterType(band, EQFilterType::parametric);
        return result;
    };
    report.band0.push_back(curve(0, EQFilterType::parametric, "parametric60", band0Sweep));
    report.band0.push_back(curve(0, EQFilterType::lowShelf, "lowShelf60", band0Sweep));
    report.band9.push_back(curve(9, EQFilterType::parametric, "parametric16k", band9Sweep));
    report.band9.push_back(curve(9, EQFilterType::highShelf, "highShelf16k", band9Sweep));
    rig.apply(EQSettings::flat());

    // Of the sweep's points, 20, 30 and 42.4 Hz fall in this range.
    for (const auto& c : report.band0)
        report.band0SubBassMeanDB[c.variant] = mean(c, 20, 42.4);
    // Takes in 16, 18 and 20 kHz; the 22 kHz point is plotted but not averaged.
    for (const auto& c : report.band9)
        report.band9AirMeanDB[c.variant] = mean(c, 16000, 20000);
    // The wording is fixed and not derived from the curves, so it has to be reread whenever the
    // sweeps or filters change.
    report.decision =
        "parametric at both ends: a shelf reads half its gain (6.00 dB) at the labelled frequency, failing the "
        "band-centre gate, and lifts content below 30 Hz / above 18 kHz by nearly the full +12 dB, spending "
        "headroom where little is audible";
    return report;
}

} // namespace audio::EQMeasurement
