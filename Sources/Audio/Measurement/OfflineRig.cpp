/*
 * Plays a test tone through balance gains and then the equalizer, and reads the resulting gain per
 * channel. Settings and headroom are stored separately and pushed to the equalizer together
 * whenever either changes. Balance changes only move a target, which the next render glides to.
 * Tone, filter and balance state persist between renders, so a measurement lets the chain settle
 * before it reads.
 */
#include "Audio/Measurement/OfflineRig.hpp"

#include <algorithm>
#include <cmath>

#include "Audio/Measurement/EQMeasurement.hpp"

namespace audio {

OfflineRig::OfflineRig()
    : bufferLeft_(maximumFrameCount)
    , bufferRight_(maximumFrameCount)
{
    eq_.prepare(sampleRate, maximumFrameCount);
    applyEQ();
    eq_.reset();
}

// Only the side being moved away from is turned down: 0.25 gives 0.75 left and 1 right. NaN is
// caught first because std::clamp would let it through.
std::pair<float, float> OfflineRig::channelGains(double balance)
{
    float b = std::isnan(balance) ? 0.0f : static_cast<float>(std::clamp(balance, -1.0, 1.0));
    const float left = b > 0 ? 1 - b : 1.0f;
    const float right = b < 0 ? 1 + b : 1.0f;
    return {left, right};
}

OfflineRig::Channels OfflineRig::render(std::int64_t count)
{
    Channels result;
    const auto wanted = static_cast<std::size_t>(std::max<std::int64_t>(count, 0));
    result.left.reserve(wanted);
    result.right.reserve(wanted);
    while (result.left.size() < wanted) {
        const int frames = static_cast<int>(std::min<std::size_t>(wanted - result.left.size(), maximumFrameCount));
        float* left = bufferLeft_.data();
        float* right = bufferRight_.data();
        tone_.read(left, right, frames);
        // Balance gains glide to their targets over one chunk, as the render core does.
        const float stepLeft = (gainLeft_ - previousLeft_) / static_cast<float>(frames);
        const float stepRight = (gainRight_ - previousRight_) / static_cast<float>(frames);
        // Counting from i + 1 makes the last sample of the chunk land on the target. From 1 to 0
        // over 4096 frames, each step is -1/4096.
        for (int i = 0; i < frames; ++i) {
            left[i] *= previousLeft_ + stepLeft * static_cast<float>(i + 1);
            right[i] *= previousRight_ + stepRight * static_cast<float>(i + 1);
        }
        // Storing the target itself keeps rounding in the ramp from carrying into the next chunk.
        previousLeft_ = gainLeft_;
        previousRight_ = gainRight_;
        eq_.process(left, right, frames);
        result.left.insert(result.left.end(), left, left + frames);
        result.right.insert(result.right.end(), right, right + frames);
        renderedFrames_ += frames;
    }
    return result;
}

OfflineRig::Gains OfflineRig::gainDB(double frequency, float amplitude, double settle, double seconds)
{
    setTestSignal(RigSignal::sine(frequency, amplitude));
    const auto settleFrames = static_cast<std::int64_t>(settle * sampleRate);
    const auto measureFrames = static_cast<std::int64_t>(seconds * sampleRate);
    const Channels channels = render(settleFrames + measureFrames);
    auto gain = [&](const std::vector<float>& samples) {
        // Bounds the start to the rendered length, because a subspan that begins past the end is
        // undefined.
        const auto first =
            std::min<std::size_t>(static_cast<std::size_t>(std::max<std::int64_t>(settleFrames, 0)), samples.size());
        const double measured =
            EQMeasurement::amplitude(std::span<const float>(samples).subspan(first), frequency, sampleRate);
        const double ratio = measured / static_cast<double>(amplitude);
        return ratio > 0 ? 20 * std::log10(ratio) : -200.0;
    };
    return {gain(channels.left), gain(channels.right)};
}

void OfflineRig::setTestSignal(const RigSignal& signal)
{
    tone_.set(signal);
}

void OfflineRig::apply(const EQSettings& settings)
{
    settings_ = EQSettings(settings.enabled, settings.preamp, settings.bands);
    applyEQ();
}

// The stored settings are never reduced by the headroom, so switching from a cap to off brings the
// full gain back.
void OfflineRig::setEQHeadroom(const EQHeadroom& headroom)
{
    headroom_ = headroom;
    applyEQ();
}

// Sets only the targets. Jumping the previous gains as well would put a step into the signal.
void OfflineRig::setBalance(double balance)
{
    balance_ = std::isnan(balance) ? 0.0 : std::clamp(balance, -1.0, 1.0);
    std::tie(gainLeft_, gainRight_) = channelGains(balance_);
}

void OfflineRig::applyEQ()
{
    eq_.apply(settings_, headroom_);
}

} // namespace audio
