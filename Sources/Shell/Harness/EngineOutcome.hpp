// The self-test's playback run: libmpv through the pull driver into a silent live AudioEngine,
// watched in 20 ms steps on the calling thread while the render and event threads run.
#pragma once

#include "MPV/EngineGuards.hpp"
#include "MPV/LoadFileOptions.hpp"
#include "Shell/Harness/SelfTestReport.hpp"

#include <string>

namespace shell {

struct EngineOutcome {
    SelfTestReport::Engine engine;
    mpv::EngineGuards guards;

    // A run that never started: the one failure text, no source, nothing counted; the guards hold
    // the pull driver's counts only.
    static EngineOutcome failure(std::string text, std::string mode);

    // Plays `source` for `seconds` (finite, 0 ... 86,400), then up to 5 s more for the first
    // audio; ends early when libmpv ends the file with an error. Main thread, after the
    // application object exists (libmpv's LC_NUMERIC).
    static EngineOutcome run(const std::string& source, const mpv::LoadFileOptions& options, double seconds,
                             std::string mode);
};

} // namespace shell
