// The X display helper moved to the shared test support; tests that still include it from here
// keep compiling until they include "Support/X11/XDisplay.hpp" themselves.
#pragma once

#include "Support/X11/XDisplay.hpp"
