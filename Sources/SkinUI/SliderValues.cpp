/*
 * Converts balance and equalizer gain to slider fractions and back, limiting out-of-range input to
 * the nearer end.
 */
#include "SkinUI/SliderValues.hpp"

#include <algorithm>
#include <cmath>

namespace skinui::SliderValues {

double balanceFraction(double b)
{
    if (std::isnan(b) || b <= -1)
        return 0;
    return (std::min(b, 1.0) + 1.0) * 0.5;
}

double balance(double f)
{
    double v = 2.0 * f - 1.0;
    if (std::isnan(v) || v <= -1)
        v = -1;
    else if (v > 1)
        v = 1;
    // Fraction 0.6 gives 0.2 and snaps to 0; 0.625 gives exactly 0.25 and is kept.
    return std::fabs(v) < balanceCentreSnap ? 0.0 : v;
}

double eqFraction(double d)
{
    if (std::isnan(d) || d <= -12)
        return 1;
    // For 6 dB the bracket is 75, so the fraction is 0.25.
    return 1.0 - (std::min(d, 12.0) / 12.0 * 50.0 + 50.0) / 100.0;
}

double decibels(double f)
{
    const double p = (std::isnan(f) || f <= 0) ? 100.0 : (1.0 - std::min(f, 1.0)) * 100.0;
    // p is the height in percent, 100 at the top. Fraction 0.25 gives 75 and so 6 dB; 0.48 gives
    // 52 and so 0.48 dB, which the next step turns into 0.
    double d = p <= 0 ? -12.0 : (std::min(p, 100.0) - 50.0) / 50.0 * 12.0;
    if (std::fabs(d) < 0.6)
        d = 0;
    return d;
}

} // namespace skinui::SliderValues
