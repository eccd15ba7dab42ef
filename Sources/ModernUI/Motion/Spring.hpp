// A damped spring: a unit mass-spring-damper released at rest from 0 towards 1, as the platform's
// spring animations model it (no initial velocity).
//
// A plain value, usable on any thread.
#pragma once

namespace modernui {

struct Spring {
    double mass = 1;
    double stiffness = 100;
    double damping = 10;

    // The spring's position t seconds after release: 0 at t = 0, settling at 1. Non-positive or
    // non-finite parameters give a spring that is at 1 at once; a negative or NaN t counts as 0.
    double value(double t) const;

    // The last time at which the position is more than 0.001 away from 1: the duration a spring
    // animation runs for by default. 0 for a spring that is at 1 at once.
    double settlingDuration() const;

    bool operator==(const Spring&) const = default;
};

} // namespace modernui
