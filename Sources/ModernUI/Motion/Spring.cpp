#include "ModernUI/Motion/Spring.hpp"

#include <cmath>

namespace modernui {

namespace {

constexpr double springSettleTolerance = 0.001;
// Settling is found by stepping: fine enough for the ms the platform reports, and bounded.
constexpr double springSettleStep = 0.0001;
constexpr double springSettleLimit = 60;

bool springIsUsable(const Spring& spring)
{
    return std::isfinite(spring.mass) && std::isfinite(spring.stiffness) && std::isfinite(spring.damping)
           && spring.mass > 0 && spring.stiffness > 0 && spring.damping >= 0;
}

} // namespace

double Spring::value(double t) const
{
    if (!springIsUsable(*this))
        return 1;
    if (!(t > 0))
        return 0;
    const double omega = std::sqrt(stiffness / mass);
    const double zeta = damping / (2 * std::sqrt(stiffness * mass));
    if (zeta < 1) {
        const double omegaD = omega * std::sqrt(1 - zeta * zeta);
        const double envelope = std::exp(-zeta * omega * t);
        return 1 - envelope * (std::cos(omegaD * t) + zeta * omega / omegaD * std::sin(omegaD * t));
    }
    if (zeta == 1)
        return 1 - std::exp(-omega * t) * (1 + omega * t);
    // Overdamped: two real decays, weighted so that position and velocity start at 0.
    const double root = omega * std::sqrt(zeta * zeta - 1);
    const double r1 = -zeta * omega + root;
    const double r2 = -zeta * omega - root;
    return 1 - (r2 * std::exp(r1 * t) - r1 * std::exp(r2 * t)) / (r2 - r1);
}

double Spring::settlingDuration() const
{
    if (!springIsUsable(*this))
        return 0;
    const double omega = std::sqrt(stiffness / mass);
    const double zeta = damping / (2 * std::sqrt(stiffness * mass));
    // The deviation never exceeds this bound after time t; stepping stops once it is below tolerance.
    const double decay = zeta < 1 ? zeta * omega : omega * (zeta - std::sqrt(zeta * zeta - 1));
    const double amplitude = zeta < 1 ? 1 / std::sqrt(1 - zeta * zeta) : 2 + omega;
    double last = 0;
    for (double t = 0; t < springSettleLimit; t += springSettleStep) {
        if (std::abs(1 - value(t)) > springSettleTolerance)
            last = t;
        else if (decay > 0 && amplitude * (1 + omega * t) * std::exp(-decay * t) < springSettleTolerance)
            break;
    }
    return last;
}

} // namespace modernui
