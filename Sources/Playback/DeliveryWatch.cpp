/*
 * Judges from periodic counter samples whether a playing load still delivers sound. Each sample is
 * compared with the one before it to advance a clock of running output, note progress, learn the
 * stream's input rate and extend a sliding window. The verdict only reads that state: first the
 * stall, then the share of sound over the window.
 */
#include "Playback/DeliveryWatch.hpp"

#include <cmath>

#include <fmt/format.h>

namespace playback {

namespace {

// How much sound at the full rate the input rate is learnt from.
constexpr double learnSeconds = 5;

} // namespace

void DeliveryWatch::reset()
{
    last_.reset();
    running_ = 0;
    lastProgress_ = 0;
    window_.clear();
    learnSound_ = 0;
    learnInput_ = 0;
}

void DeliveryWatch::sample(const Sample& sample)
{
    if (sample.held) {
        // A pause starts the count again; the learnt rate still describes the stream.
        const auto rate = inputRate_;
        reset();
        inputRate_ = rate;
        return;
    }
    // A count lower than before starts over here, since the unsigned subtractions below would wrap
    // to huge values.
    if (!last_ || sample.rendered < last_->rendered || sample.delivered < last_->delivered
        || sample.nanos < last_->nanos) {
        const auto rate = inputRate_;
        reset();
        inputRate_ = rate;
        last_ = sample;
        window_.push_back({0, sample.delivered, sample.input});
        return;
    }
    const std::uint64_t rendered = sample.rendered - last_->rendered;
    const std::uint64_t delivered = sample.delivered - last_->delivered;
    // Real time, but only while the output ran.
    if (rendered > 0)
        running_ += static_cast<double>(sample.nanos - last_->nanos) / 1e9;
    const bool input = sample.input != last_->input || sample.cacheEnd != last_->cacheEnd;
    if (delivered > 0 || input)
        lastProgress_ = running_;

    if (!inputRate_ && rendered > 0 && static_cast<double>(delivered) >= 0.9 * static_cast<double>(rendered)) {
        learnSound_ += delivered;
        if (sample.input > last_->input)
            learnInput_ += sample.input - last_->input;
        // With 240000 frames (5 s) learnt and 80000 bytes arrived, the rate is 16000 bytes per
        // second.
        if (static_cast<double>(learnSound_) >= learnSeconds * rate && learnInput_ > 0)
            inputRate_ = static_cast<double>(learnInput_) / (static_cast<double>(learnSound_) / rate);
    }

    window_.push_back({running_, sample.delivered, sample.input});
    // Drops the front only while the next point is old enough, so the window keeps spanning 30 s:
    // at 31 s the point at 0 goes and the one at 1 stays.
    while (window_.size() >= 2 && running_ - window_[1].running >= windowSeconds)
        window_.pop_front();
    last_ = sample;
}

double DeliveryWatch::quietSeconds() const
{
    return running_ - lastProgress_;
}

std::optional<std::string> DeliveryWatch::verdict() const
{
    if (!last_)
        return std::nullopt;
    if (quietSeconds() >= stallSeconds)
        return fmt::format("no audio for {} s", static_cast<int>(stallSeconds));
    if (window_.size() < 2)
        return std::nullopt;
    const Point& first = window_.front();
    const double span = running_ - first.running;
    if (span < windowSeconds)
        return std::nullopt;
    const double sound = static_cast<double>(last_->delivered - first.delivered) / rate;
    // Over 30 s, 15 s of sound is enough; 14 s is not.
    if (sound >= starvedSoundShare * span)
        return std::nullopt;
    // Input at about the load's own rate that does not decode is waiting, not starving.
    if (inputRate_) {
        const double input = static_cast<double>(last_->input - first.input);
        if (input >= starvedInputShare * *inputRate_ * span)
            return std::nullopt;
    }
    return fmt::format("only {} s of audio in {} s", static_cast<int>(std::lround(sound)),
                       static_cast<int>(std::lround(span)));
}

} // namespace playback
