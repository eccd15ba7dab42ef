/*
 * Limits peaks in place on a stereo pair, with look-ahead. For each frame it works out the gain
 * that would bring the louder channel down to the ceiling, smooths that gain through a hold, an
 * envelope and a moving average, and applies it to samples that entered a little earlier. Every
 * setter ends in a rebuild that clears the stored audio and gain history, so parameters belong
 * before processing and not in the middle of a stream.
 */
#include "Audio/Measurement/PeakLimiter.hpp"

#include <algorithm>
#include <cmath>

namespace audio {

// Builds the buffers from the default parameters, so process has valid rings even before prepare
// is called.
PeakLimiter::PeakLimiter()
{
    configure();
}

void PeakLimiter::prepare(double sampleRate)
{
    // A zero, negative, NaN or infinite rate leaves the previous one in force, but the state is
    // still rebuilt.
    if (sampleRate > 0 && std::isfinite(sampleRate))
        sampleRate_ = sampleRate;
    configure();
}

void PeakLimiter::setAttack(double seconds)
{
    // NaN keeps the old value; it has to be tested because std::clamp would pass it on.
    if (!std::isnan(seconds))
        attack_ = std::clamp(seconds, minimumAttackSeconds, maximumAttackSeconds);
    configure();
}

void PeakLimiter::setRelease(double seconds)
{
    if (!std::isnan(seconds))
        release_ = std::clamp(seconds, minimumReleaseSeconds, maximumReleaseSeconds);
    configure();
}

void PeakLimiter::setPreGain(double decibels)
{
    if (!std::isnan(decibels))
        preGainDB_ = std::clamp(decibels, -40.0, 40.0);
    configure();
}

// Allocates, so it should not run on a thread with real-time deadlines.
void PeakLimiter::configure()
{
    preGain_ = std::pow(10.0, preGainDB_ / 20.0);
    // An attack of 0.002 s at 48 kHz gives 96 frames. At least one is needed, as the delay ring
    // cannot be empty.
    lookahead_ = std::max(1, static_cast<int>(std::lround(attack_ * sampleRate_)));
    // One more than the delay, so the window spans both the incoming sample and the one now
    // leaving the ring.
    window_ = lookahead_ + 1;
    // After release_ seconds the envelope has covered about 63 percent of the way back, leaving
    // 1/e of the distance.
    releaseCoefficient_ = std::exp(-1.0 / (release_ * sampleRate_));
    delayLeft_.assign(static_cast<std::size_t>(lookahead_), 0.0f);
    delayRight_.assign(static_cast<std::size_t>(lookahead_), 0.0f);
    queuePosition_.assign(static_cast<std::size_t>(window_), 0);
    queueGain_.assign(static_cast<std::size_t>(window_), 1.0);
    averageRing_.assign(static_cast<std::size_t>(window_), 1.0);
    reset();
}

void PeakLimiter::reset()
{
    std::fill(delayLeft_.begin(), delayLeft_.end(), 0.0f);
    std::fill(delayRight_.begin(), delayRight_.end(), 0.0f);
    delayIndex_ = 0;
    queueHead_ = 0;
    queueSize_ = 0;
    position_ = 0;
    envelope_ = 1;
    std::fill(averageRing_.begin(), averageRing_.end(), 1.0);
    averageIndex_ = 0;
    // Matches a ring full of ones, so the first average is exactly 1 and quiet input starts at
    // unity gain.
    averageSum_ = window_;
}

void PeakLimiter::process(float* left, float* right, int frames) noexcept
{
    for (int i = 0; i < frames; ++i) {
        // Rounded to float first, so the peak is that of the samples that are delayed.
        const float inLeft = static_cast<float>(left[i] * preGain_);
        const float inRight = static_cast<float>(right[i] * preGain_);
        // Both channels share one peak and so one gain, which keeps the stereo image from shifting
        // under reduction.
        const double peak = std::max<double>(std::fabs(inLeft), std::fabs(inRight));
        // NaN peaks ask for no reduction; the samples pass through as they are.
        const double required = peak > ceiling ? ceiling / peak : 1.0;

        // Sliding minimum over the last `window_` required gains.
        while (queueSize_ > 0
               && queueGain_[static_cast<std::size_t>((queueHead_ + queueSize_ - 1) % window_)] >= required)
            --queueSize_;
        const auto tail = static_cast<std::size_t>((queueHead_ + queueSize_) % window_);
        queuePosition_[tail] = position_;
        queueGain_[tail] = required;
        ++queueSize_;
        while (queuePosition_[static_cast<std::size_t>(queueHead_)] <= position_ - window_) {
            queueHead_ = (queueHead_ + 1) % window_;
            --queueSize_;
        }
        const double held = queueGain_[static_cast<std::size_t>(queueHead_)];

        // Instant attack into the envelope, one-pole release out of it.
        envelope_ = held < envelope_ ? held : held + (envelope_ - held) * releaseCoefficient_;

        // Updates the sum by swapping the oldest value for the newest. With a window of 97, an
        // envelope that drops from 1 to 0.5 and stays there lowers the gain by 0.5/97 per frame,
        // turning the jump into a ramp.
        averageSum_ += envelope_ - averageRing_[static_cast<std::size_t>(averageIndex_)];
        averageRing_[static_cast<std::size_t>(averageIndex_)] = envelope_;
        if (++averageIndex_ == window_) {
            averageIndex_ = 0;
            // Re-add from scratch once per window so rounding never accumulates.
            double sum = 0;
            for (double value : averageRing_)
                sum += value;
            averageSum_ = sum;
        }
        // The bound stops rounding in the running sum from lifting the gain above 1.
        const double gain = std::min(averageSum_ / window_, 1.0);

        const auto slot = static_cast<std::size_t>(delayIndex_);
        // Read before the slot is overwritten below, which makes the delay exactly lookahead_
        // frames; writing first would shorten it.
        const double outLeft = delayLeft_[slot] * gain;
        const double outRight = delayRight_[slot] * gain;
        delayLeft_[slot] = inLeft;
        delayRight_[slot] = inRight;
        delayIndex_ = delayIndex_ + 1 == lookahead_ ? 0 : delayIndex_ + 1;
        left[i] = static_cast<float>(outLeft);
        right[i] = static_cast<float>(outRight);
        ++position_;
    }
}

} // namespace audio
