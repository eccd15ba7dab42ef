// The modern window's two shared timing curves, each made once on first use (thread-safe).
#pragma once

#include "ModernUI/Motion/TimingCurve.hpp"

namespace modernui::Motion {

// Control points (0.22, 1) and (0.36, 1): a fast start and a long soft landing.
const TimingCurve& easeOut();
// Control points (0.45, 0) and (0.2, 1): a slow start, a quick middle and a soft landing.
const TimingCurve& easeInOut();

} // namespace modernui::Motion
