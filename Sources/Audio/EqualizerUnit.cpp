/*
 * Runs stereo audio in place through a chain of biquads, then a global gain, then a mix between
 * dry and processed sound. Setters only store targets in atomics and raise a version number; each
 * chunk starts by comparing that number and turns changed targets into ramps. The work is done in
 * double precision in a scratch buffer, so the caller's buffer still holds the dry signal when the
 * mix is made. After each chunk the filter memory is tidied, which lets flat bands drop out of the
 * chain. prepare() must set the sample rate and buffer before reset() derives coefficients from
 * them.
 */
#include "Audio/EqualizerUnit.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>

namespace audio {
namespace {

// A band settled at 0 dB is the exact identity; what its memory still holds is the tail of
// an earlier boost or rounding noise, dropped once it is this far below full scale (-240 dB).
constexpr double idleThreshold = 1e-12;
// Filter memory below this becomes zero at the end of a chunk, so a fading tail does not linger in
// denormal numbers, which many CPUs handle slowly.
constexpr double denormalThreshold = 1e-30;

float clampUnitGain(float gainDB)
{
    if (std::isnan(gainDB))
        return 0.0f;
    return std::clamp(gainDB, EqualizerUnit::minGainDB, EqualizerUnit::maxGainDB);
}

bool validBand(int band)
{
    return band >= 0 && band < EqualizerUnit::bandCount;
}

} // namespace

// The targets are stored before prepare(), because its reset() copies them into the bands. The
// band frequencies are set here and must also be in place by then.
EqualizerUnit::EqualizerUnit()
{
    for (int i = 0; i < bandCount; ++i) {
        targetGain_[i].store(0.0f, std::memory_order_relaxed);
        targetType_[i].store(static_cast<int>(EQFilterType::parametric), std::memory_order_relaxed);
        targetBandwidth_[i].store(bandwidthOctaves, std::memory_order_relaxed);
        bands_[i].frequency = frequencies[i];
    }
    prepare(defaultSampleRate, defaultMaxFrames);
}

// Squaring the root gives the amplitude a used in updateCoefficients, and squaring that gives the
// linear gain. For +12 dB the root is 10^0.15 = 1.413, a is 1.995 and the peak gain is 3.98.
// Keeping the root spares the shelf formulas a square root on each ramped frame.
double EqualizerUnit::rootFor(float gainDB)
{
    return std::pow(10.0, static_cast<double>(gainDB) / 80.0);
}

void EqualizerUnit::prepare(double sampleRate, int maxFrames)
{
    sampleRate_ = sampleRate > 0 && std::isfinite(sampleRate) ? sampleRate : defaultSampleRate;
    maxFrames_ = std::max(maxFrames, 1);
    // At 48000 Hz this is 0.02 * 48000 = 960 frames. The minimum of 1 matters because ramp steps
    // divide by this count.
    rampFrames_ = std::max(1, static_cast<int>(std::lround(rampSeconds * sampleRate_)));
    scratch_.assign(2 * static_cast<std::size_t>(maxFrames_), 0.0);
    reset();
}

void EqualizerUnit::reset()
{
    // The version is read before the targets. A setter that stores during the loop raises the
    // version afterwards, so the next chunk looks again and no change is lost.
    seenVersion_ = version_.load(std::memory_order_acquire);
    for (int i = 0; i < bandCount; ++i) {
        Band& band = bands_[i];
        band.type = static_cast<EQFilterType>(targetType_[i].load(std::memory_order_relaxed));
        band.bandwidth = targetBandwidth_[i].load(std::memory_order_relaxed);
        band.targetDB = targetGain_[i].load(std::memory_order_relaxed);
        band.targetRoot = rootFor(band.targetDB);
        // The coefficients computed here still use the old root; snapToTargets() below computes
        // them again with the new one.
        updateShape(band);
    }
    gainTarget_ = std::pow(10.0, static_cast<double>(targetGlobalGain_.load(std::memory_order_relaxed)) / 20.0);
    bypassTarget_ = targetBypass_.load(std::memory_order_relaxed);
    snapToTargets();
    clearState();
}

// Ends all ramps at their goals. The band and gain targets must already be current, as they are
// after reset() or pickUpParameters().
void EqualizerUnit::snapToTargets() noexcept
{
    for (Band& band : bands_) {
        band.root = band.targetRoot;
        band.ramp = 0;
        updateCoefficients(band);
    }
    gain_ = gainTarget_;
    gainRamp_ = 0;
    mix_ = bypassTarget_ ? 0.0 : 1.0;
    mixRamp_ = 0;
}

void EqualizerUnit::clearState() noexcept
{
    for (Band& band : bands_)
        band.filter.z1[0] = band.filter.z1[1] = band.filter.z2[0] = band.filter.z2[1] = 0;
}

// Computes what depends on frequency, sample rate, type and bandwidth but not on gain, so a gain
// ramp only has to repeat updateCoefficients().
void EqualizerUnit::updateShape(Band& band) noexcept
{
    // A band at or above half the sample rate cannot be realised and runBands() skips it. At 32000
    // Hz the limit is 16000, so the 16000 Hz band drops out and the 14000 Hz band stays.
    band.usable = band.frequency > 0 && band.frequency < sampleRate_ / 2;
    const double w0 = 2 * std::numbers::pi * band.frequency / sampleRate_;
    const double sinW0 = std::sin(w0);
    band.cosW0 = std::cos(w0);
    if (band.type == EQFilterType::parametric)
        band.alpha = sinW0 * std::sinh(0.34657359027997264 * band.bandwidth * w0 / sinW0);
    else
        band.alpha = sinW0 / 2 * std::numbers::sqrt2; // shelf slope 1
    updateCoefficients(band);
}

// Audio-thread safe: plain arithmetic on the band's own fields.
void EqualizerUnit::updateCoefficients(Band& band) noexcept
{
    const double s = band.root;
    const double a = s * s;
    const double c = band.cosW0;
    const double alpha = band.alpha;
    double b0, b1, b2, a0, a1, a2;
    switch (band.type) {
    // At 0 Hz the numerator sums to 4a²(1 - c) and the denominator to 4(1 - c), so the gain there
    // is a², the full boost or cut. At half the sample rate it is 1.
    case EQFilterType::lowShelf: {
        const double k = 2 * s * alpha;
        b0 = a * ((a + 1) - (a - 1) * c + k);
        b1 = 2 * a * ((a - 1) - (a + 1) * c);
        b2 = a * ((a + 1) - (a - 1) * c - k);
        a0 = (a + 1) + (a - 1) * c + k;
        a1 = -2 * ((a - 1) + (a + 1) * c);
        a2 = (a + 1) + (a - 1) * c - k;
        break;
    }
    // Mirror image of the low shelf: gain 1 at 0 Hz and a² at half the sample rate.
    case EQFilterType::highShelf: {
        const double k = 2 * s * alpha;
        b0 = a * ((a + 1) + (a - 1) * c + k);
        b1 = -2 * a * ((a - 1) + (a + 1) * c);
        b2 = a * ((a + 1) + (a - 1) * c - k);
        a0 = (a + 1) - (a - 1) * c + k;
        a1 = 2 * ((a - 1) - (a + 1) * c);
        a2 = (a + 1) - (a - 1) * c - k;
        break;
    }
    // The gain is a² at the centre frequency and 1 at 0 Hz and at half the sample rate. Negative
    // gain makes a smaller than 1, which turns the peak into a dip.
    case EQFilterType::parametric:
    default:
        b0 = 1 + alpha * a;
        b1 = -2 * c;
        b2 = 1 - alpha * a;
        a0 = 1 + alpha / a;
        a1 = -2 * c;
        a2 = 1 - alpha / a;
        break;
    }
    // Divisions rather than one reciprocal: at 0 dB numerator and denominator are equal, so
    // the band is then exactly the identity and its memory settles to exact zeros.
    band.filter.b0 = b0 / a0;
    band.filter.b1 = b1 / a0;
    band.filter.b2 = b2 / a0;
    band.filter.a1 = a1 / a0;
    band.filter.a2 = a2 / a0;
}

void EqualizerUnit::pickUpParameters() noexcept
{
    // The acquire pairs with the release in bump(): once the new version is seen, the relaxed
    // loads below see the values stored before it. Since apply() bumps once after its last store,
    // its whole set is visible together.
    const std::uint32_t version = version_.load(std::memory_order_acquire);
    if (version == seenVersion_)
        return;
    seenVersion_ = version;
    for (int i = 0; i < bandCount; ++i) {
        Band& band = bands_[i];
        const auto type = static_cast<EQFilterType>(targetType_[i].load(std::memory_order_relaxed));
        const float bandwidth = targetBandwidth_[i].load(std::memory_order_relaxed);
        // The shape is rebuilt with the current root, so a gain ramp in progress carries on from
        // where it is.
        if (type != band.type || bandwidth != band.bandwidth) {
            band.type = type;
            band.bandwidth = bandwidth;
            updateShape(band);
        }
        const float target = targetGain_[i].load(std::memory_order_relaxed);
        if (target != band.targetDB) {
            band.targetDB = target;
            band.targetRoot = rootFor(target);
            band.ramp = rampFrames_;
            // The ramp multiplies, which gives equal dB steps: 0 to +12 dB over 960 frames moves
            // 0.0125 dB a frame. It starts from the current root, so a new target in mid-ramp
            // causes no jump. The root cannot be 0, as gains stop at -96 dB.
            band.rootStep = std::pow(band.targetRoot / band.root, 1.0 / rampFrames_);
        }
    }
    const double gainTarget =
        std::pow(10.0, static_cast<double>(targetGlobalGain_.load(std::memory_order_relaxed)) / 20.0);
    if (gainTarget != gainTarget_) {
        gainTarget_ = gainTarget;
        gainRamp_ = rampFrames_;
        // Unlike the band ramps, this one adds equal linear steps.
        gainStep_ = (gainTarget_ - gain_) / rampFrames_;
    }
    const bool bypass = targetBypass_.load(std::memory_order_relaxed);
    if (bypass != bypassTarget_) {
        bypassTarget_ = bypass;
        const double goal = bypass ? 0.0 : 1.0;
        mixRamp_ = rampFrames_;
        mixStep_ = (goal - mix_) / rampFrames_;
    }
}

void EqualizerUnit::runRamping(Band& band, double* samples, int frames) noexcept
{
    int i = 0;
    // While ramping, the coefficients follow the gain frame by frame.
    for (; i < frames && band.ramp > 0; ++i) {
        // The last frame takes the target itself, so rounding from repeated multiplication does
        // not remain and a band returning to 0 dB gets a root of exactly 1.
        if (--band.ramp == 0)
            band.root = band.targetRoot;
        else
            band.root *= band.rootStep;
        updateCoefficients(band);
        band.filter.run(samples + 2 * i, 1);
    }
    band.filter.run(samples + 2 * i, frames - i);
}

void EqualizerUnit::runBands(double* samples, int frames) noexcept
{
    // Steady bands next to each other run as one cascade; a ramping band runs alone, in its
    // place in the chain.
    std::array<StereoBiquad*, bandCount> steady{};
    std::size_t count = 0;
    for (Band& band : bands_) {
        const StereoBiquad& f = band.filter;
        // With 0 dB settled and empty memory the band would return its input unchanged, so leaving
        // it out does not alter the sound.
        const bool idle =
            band.ramp == 0 && band.targetDB == 0.0f && f.z1[0] == 0 && f.z1[1] == 0 && f.z2[0] == 0 && f.z2[1] == 0;
        if (!band.usable || idle)
            continue;
        if (band.ramp == 0) {
            steady[count++] = &band.filter;
            continue;
        }
        // The collected bands must run first to keep the chain order. With only band 4 ramping and
        // none skipped, bands 0 to 3 run as a group, then band 4, then 5 to 9 after the loop.
        runStereoBiquads(std::span(steady.data(), count), samples, frames);
        count = 0;
        runRamping(band, samples, frames);
    }
    runStereoBiquads(std::span(steady.data(), count), samples, frames);
}

// Stride is 1 for separate channels and 2 for interleaved ones, where right points one sample
// after left. frames must not exceed maxFrames_, the size of the scratch buffer; both callers
// split longer blocks.
template <int Stride>
void EqualizerUnit::processChunk(float* left, float* right, int frames) noexcept
{
    pickUpParameters();
    // The exact comparison works because the last mix ramp frame assigns 0.0. The buffer is left
    // as it is, which is the dry signal. When bypass ends, pickUpParameters() starts a mix ramp
    // and this branch is passed by.
    if (mix_ == 0.0 && mixRamp_ == 0) {
        // Fully bypassed: nothing to compute, and nothing audible to ramp.
        snapToTargets();
        clearState();
        return;
    }
    double* s = scratch_.data();
    for (int i = 0; i < frames; ++i) {
        s[2 * i] = left[i * Stride];
        s[2 * i + 1] = right[i * Stride];
    }
    runBands(s, frames);
    // The index carries over from the ramp loop to the steady loop, so each frame is scaled once
    // even when the ramp ends inside the chunk.
    int i = 0;
    for (; i < frames && gainRamp_ > 0; ++i) {
        gain_ = --gainRamp_ == 0 ? gainTarget_ : gain_ + gainStep_;
        s[2 * i] *= gain_;
        s[2 * i + 1] *= gain_;
    }
    if (gain_ != 1.0) {
        for (; i < frames; ++i) {
            s[2 * i] *= gain_;
            s[2 * i + 1] *= gain_;
        }
    }
    if (mixRamp_ > 0 || mix_ != 1.0) {
        for (i = 0; i < frames; ++i) {
            if (mixRamp_ > 0)
                mix_ = --mixRamp_ == 0 ? (bypassTarget_ ? 0.0 : 1.0) : mix_ + mixStep_;
            // Both dry samples are read before they are overwritten. With dry 0.4, processed 0.8
            // and mix 0.25 the result is 0.4 + 0.25 * 0.4 = 0.5.
            const double dryL = left[i * Stride], dryR = right[i * Stride];
            left[i * Stride] = static_cast<float>(dryL + mix_ * (s[2 * i] - dryL));
            right[i * Stride] = static_cast<float>(dryR + mix_ * (s[2 * i + 1] - dryR));
        }
    } else {
        for (i = 0; i < frames; ++i) {
            left[i * Stride] = static_cast<float>(s[2 * i]);
            right[i * Stride] = static_cast<float>(s[2 * i + 1]);
        }
    }
    finishBlock();
}

void EqualizerUnit::finishBlock() noexcept
{
    for (Band& band : bands_) {
        StereoBiquad& f = band.filter;
        double* state[4] = {&f.z1[0], &f.z1[1], &f.z2[0], &f.z2[1]};
        bool finite = true;
        double largest = 0;
        for (double* value : state) {
            finite = finite && std::isfinite(*value);
            // std::max keeps the old value when the new one is NaN, so largest cannot reveal a
            // NaN; the finite flag does that.
            largest = std::max(largest, std::fabs(*value));
            if (std::fabs(*value) < denormalThreshold)
                *value = 0;
        }
        // A NaN or infinity that got in would otherwise stay in the filter forever.
        const bool tailDone = band.ramp == 0 && band.targetDB == 0.0f && largest < idleThreshold;
        // All four values go to exact zero together, which is what the idle test in runBands()
        // looks for in the next chunk.
        if (!finite || tailDone)
            for (double* value : state)
                *value = 0;
    }
}

// With maxFrames_ at 4096, a block of 10000 frames runs as 4096, 4096 and 1808, and new parameters
// are picked up before each piece. Zero or negative frames do nothing.
void EqualizerUnit::process(float* left, float* right, int frames) noexcept
{
    for (int done = 0; done < frames;) {
        const int chunk = std::min(frames - done, maxFrames_);
        processChunk<1>(left + done, right + done, chunk);
        done += chunk;
    }
}

void EqualizerUnit::processInterleaved(float* samples, int frames) noexcept
{
    for (int done = 0; done < frames;) {
        const int chunk = std::min(frames - done, maxFrames_);
        processChunk<2>(samples + 2 * done, samples + 2 * done + 1, chunk);
        done += chunk;
    }
}

// As in the other setters, the store comes before bump(); the other way round, the audio thread
// could note the new version while still reading the old value.
void EqualizerUnit::setBandGain(int band, float gainDB)
{
    if (!validBand(band))
        return;
    targetGain_[band].store(clampUnitGain(gainDB), std::memory_order_relaxed);
    bump();
}

void EqualizerUnit::setGlobalGain(float gainDB)
{
    targetGlobalGain_.store(clampUnitGain(gainDB), std::memory_order_relaxed);
    bump();
}

void EqualizerUnit::setBypass(bool bypassed)
{
    targetBypass_.store(bypassed, std::memory_order_relaxed);
    bump();
}

void EqualizerUnit::setBandFilterType(int band, EQFilterType type)
{
    if (!validBand(band))
        return;
    targetType_[band].store(static_cast<int>(type), std::memory_order_relaxed);
    bump();
}

void EqualizerUnit::setBandBandwidth(int band, float octaves)
{
    if (!validBand(band))
        return;
    const float value = std::isnan(octaves) ? bandwidthOctaves : std::clamp(octaves, 0.05f, 5.0f);
    targetBandwidth_[band].store(value, std::memory_order_relaxed);
    bump();
}

// The getters report the requested target, not the value a ramp has reached.
float EqualizerUnit::bandGain(int band) const
{
    return validBand(band) ? targetGain_[band].load(std::memory_order_relaxed) : 0.0f;
}

float EqualizerUnit::globalGain() const
{
    return targetGlobalGain_.load(std::memory_order_relaxed);
}

bool EqualizerUnit::isBypassed() const
{
    return targetBypass_.load(std::memory_order_relaxed);
}

EQFilterType EqualizerUnit::bandFilterType(int band) const
{
    return validBand(band) ? static_cast<EQFilterType>(targetType_[band].load(std::memory_order_relaxed))
                           : EQFilterType::parametric;
}

float EqualizerUnit::bandBandwidth(int band) const
{
    return validBand(band) ? targetBandwidth_[band].load(std::memory_order_relaxed) : bandwidthOctaves;
}

float EqualizerUnit::apply(const EQSettings& settings, const EQHeadroom& headroom)
{
    // The fields of settings may have been changed since construction, so they are normalised
    // again. This also guarantees the ten entries that the loop below indexes.
    const EQSettings normalised(settings.enabled, settings.preamp, settings.bands);
    for (int i = 0; i < bandCount; ++i)
        targetGain_[i].store(clampUnitGain(normalised.bands[static_cast<std::size_t>(i)]), std::memory_order_relaxed);
    // Band gains are already within -12 to 12 dB, but the preamp comes from the headroom object
    // and is limited to the unit's own range here. The returned value is the one stored.
    const float preamp = clampUnitGain(headroom.appliedPreamp(normalised));
    targetGlobalGain_.store(preamp, std::memory_order_relaxed);
    targetBypass_.store(!normalised.enabled, std::memory_order_relaxed);
    bump();
    return preamp;
}

} // namespace audio
