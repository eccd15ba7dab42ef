// Explicit animations of layer properties, the stand-ins of the platform's basic, key-frame and
// spring animations and of its fade transition. Each is an immutable value once added to an
// AnimationSet, which keeps it under a key and knows when it began.
//
// Timing (basic and key-frame): one cycle lasts `duration` seconds and runs the timing curve
// over it; with `autoreverses` every cycle is followed by the same run backwards; `repeatCount`
// cycles are run (0 counts as 1, a fraction ends part-way, infinity runs for ever). The active
// time is duration x repeats x (2 when reversing). After it the animation is finished and the
// layer shows its model value again: owners set the model to the final value first.
//
// Plain values, usable on any thread; the sets that hold them live on the main thread.
#pragma once

#include "ModernUI/Motion/AnimatedValue.hpp"
#include "ModernUI/Motion/Spring.hpp"
#include "ModernUI/Motion/TimingCurve.hpp"

#include <QImage>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace modernui {

class Animation {
public:
    // The contents transitions, told apart without a type test: a layer's animations are asked
    // whether one runs on every frame.
    enum class Transition : std::uint8_t { none, fade, push };

    virtual ~Animation() = default;
    Transition transition() const { return transition_; }

    // Seconds from the start to the end; infinity for an animation that repeats for ever.
    virtual double activeDuration() const = 0;
    // The value shown `elapsed` seconds after the start (0 <= elapsed < activeDuration()), given
    // the layer's model value for the key.
    virtual AnimatedValue value(double elapsed, const AnimatedValue& model) const = 0;
    // A copy that starts from `presented`, for an animation added without a start value, or none
    // when this kind has no start value to fill in.
    virtual std::shared_ptr<const Animation> startingFrom(const AnimatedValue& presented) const;

protected:
    Animation() = default;
    explicit Animation(Transition transition)
        : transition_(transition)
    {
    }
    Animation(const Animation&) = default;
    Animation& operator=(const Animation&) = default;

private:
    Transition transition_ = Transition::none;
};

// The shared timing of basic and key-frame animations.
struct AnimationTiming {
    double duration = 0.25;
    TimingCurve curve = TimingCurve::linear();
    bool autoreverses = false;
    double repeatCount = 0;

    double activeDuration() const;
    // The curve's progress at `elapsed`: 0...1 along the current cycle, mirrored while reversing.
    double progress(double elapsed) const;
};

// From one value to another. A missing `from` starts at the value on screen when the animation
// is added (the model value when nothing runs under its key); a missing `to` ends at the model.
class BasicAnimation final : public Animation, public AnimationTiming {
public:
    BasicAnimation() = default;
    BasicAnimation(std::optional<AnimatedValue> fromValue, std::optional<AnimatedValue> toValue, double seconds,
                   const TimingCurve& timing = TimingCurve::linear());

    std::optional<AnimatedValue> from;
    std::optional<AnimatedValue> to;

    double activeDuration() const override { return AnimationTiming::activeDuration(); }
    AnimatedValue value(double elapsed, const AnimatedValue& model) const override;
    std::shared_ptr<const Animation> startingFrom(const AnimatedValue& presented) const override;
};

// Through a list of values at key times (fractions of a cycle, ascending, one per value; empty
// spreads the values evenly). `linear` blends neighbours; `cubic` runs a Catmull-Rom spline that
// passes through every value; `discrete` holds each value until the next key time. No values show
// the model.
class KeyframeAnimation final : public Animation, public AnimationTiming {
public:
    enum class Calculation {
        linear,
        cubic,
        discrete,
    };

    std::vector<AnimatedValue> values;
    std::vector<double> keyTimes;
    Calculation calculation = Calculation::linear;

    // The values as numbers, in order.
    void setKeyframes(std::span<const double> numbers);
    // The values as given (points, rectangles, transforms, number lists).
    void setKeyframes(std::vector<AnimatedValue> objects);

    double activeDuration() const override { return AnimationTiming::activeDuration(); }
    AnimatedValue value(double elapsed, const AnimatedValue& model) const override;
};

// A spring from one value to another: from + (to - from) x spring.value(t). The constructor sets
// `duration` to the spring's settling duration. Missing values are filled as for BasicAnimation.
// Under Reduce Motion an AnimationSet does not run springs: the value jumps.
class SpringAnimation final : public Animation {
public:
    SpringAnimation(std::optional<AnimatedValue> fromValue, std::optional<AnimatedValue> toValue, const Spring& model);

    std::optional<AnimatedValue> from;
    std::optional<AnimatedValue> to;
    Spring spring;
    double duration;

    double activeDuration() const override;
    AnimatedValue value(double elapsed, const AnimatedValue& model) const override;
    std::shared_ptr<const Animation> startingFrom(const AnimatedValue& presented) const override;
};

// A cross-fade of a layer's contents from the image it showed when the transition was added
// (StillLayer::addAnimation fills `fromContents`) to whatever it shows now. It animates no value.
class FadeTransition final : public Animation {
public:
    FadeTransition()
        : Animation(Transition::fade)
    {
    }
    double duration = 0.25;
    TimingCurve curve = TimingCurve::linear();
    QImage fromContents;

    double activeDuration() const override;
    AnimatedValue value(double elapsed, const AnimatedValue& model) const override;
    // How far the new contents have faded in, 0...1.
    double progress(double elapsed) const;
};

// A push of a layer's contents from the top: the image it showed when the transition was added
// (StillLayer::addAnimation fills `fromContents`) slides down and out by the bounds' height while
// what it shows now comes in from above. It animates no value; a layer that masks to its bounds
// clips both.
class PushTransition final : public Animation {
public:
    PushTransition()
        : Animation(Transition::push)
    {
    }
    double duration = 0.25;
    TimingCurve curve = TimingCurve::linear();
    QImage fromContents;

    double activeDuration() const override;
    AnimatedValue value(double elapsed, const AnimatedValue& model) const override;
    // How far the new contents have come in, 0...1.
    double progress(double elapsed) const;
};

} // namespace modernui
