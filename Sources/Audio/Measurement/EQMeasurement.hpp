// Offline measurement of the equalizer: tone analysis, the gate run, the parametric-versus-
// shelf comparison and the limiter evaluation. Nothing in the application calls these.
#pragma once

#include <span>

#include "Audio/Measurement/EQMeasurementReports.hpp"

namespace audio::EQMeasurement {

// Peak amplitude of the sine component at the frequency, over a whole number of its cycles.
double amplitude(std::span<const float> samples, double frequency, double sampleRate);
// Harmonics 2 to 10 below 24 kHz against the fundamental, in dB at 48 kHz.
double thdDB(std::span<const float> samples, double frequency);

// The 29 checks of the equalizer unit against the response model.
GateReport offlineGates();
// Parametric against shelf filters on the two outer bands.
ShelfABReport shelfAB();
// Our lookahead peak limiter after the equalizer against the +6 dB headroom cap.
LimiterReport limiterEvaluation(double cpuSeconds);

} // namespace audio::EQMeasurement
