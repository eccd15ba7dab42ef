// Slider fractions in the player's units: balance with its centre snap, equalizer decibels.
#pragma once

namespace skinui::SliderValues {

// Balances of smaller magnitude count as centre.
inline constexpr double balanceCentreSnap = 0.25;

double balanceFraction(double balance);
double balance(double fraction);
// Fraction 0 is the top (+12 dB), 1 the bottom (-12 dB).
double eqFraction(double decibels);
// Holds the slider at 0 dB within 0.6 dB of the centre.
double decibels(double eqFraction);

} // namespace skinui::SliderValues
