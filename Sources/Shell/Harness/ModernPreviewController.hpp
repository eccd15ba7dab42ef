// The application delegate of the modern preview: it owns the fake display state, feeds the
// visualiser from a synthetic music track and runs the one-shot renders. Main thread only.
//
//   ModernPreviewController preview(options);
//   QTimer::singleShot(0, &preview, [&] { preview.applicationDidFinishLaunching(); });
#pragma once

#include "Audio/VisualiserAnalyser.hpp"
#include "ModernUI/ModernPlayerState.hpp"
#include "ModernUI/ModernVisualizerFrame.hpp"
#include "ModernUI/Motion/MediaClock.hpp"
#include "Playback/SkipBurst.hpp"
#include "Shell/Harness/ModernPreview.hpp"

#include <QObject>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace shell {

class ModernPreviewController : public QObject {
public:
    // Samples of the looped track: 32 seconds at 48 kHz.
    static constexpr std::size_t trackSamples = 32 * 48000;
    // The frame dump: 32 seconds at 60 frames a second, 800 new samples each.
    static constexpr int dumpFrameCount = 1920;
    static constexpr int dumpSamplesPerFrame = 800;

    // `clock` is the media clock in seconds that fakeFrame() reads; it must outlive the controller.
    explicit ModernPreviewController(ModernPreview::Options options,
                                     const modernui::MediaClock& clock = modernui::MediaClock::shared());

    // The launch, from the application's event loop. The one-shot renders and, until the window
    // exists, every other shape end the process.
    void applicationDidFinishLaunching();

    const ModernPreview::Options& options() const { return options_; }
    const modernui::ModernPlayerState& state() const { return state_; }

    // The synthetic track, rendered in one go on first use and kept.
    const std::vector<float>& track();
    // The media time of the first fake frame; absent before it.
    const std::optional<double>& trackStart() const { return trackStart_; }
    // The analyser's frame over the 1024 track samples at the current playback position, which
    // loops over the track.
    std::optional<modernui::ModernVisualizerFrame> fakeFrame();

    // The frame dump's 1920 frames, each value rounded to three decimals: an array of objects
    // with "bars", "peaks" and "scope".
    static nlohmann::json frameDump();
    // Writes frameDump() compactly to `path` (replacing any file there) and its line to standard
    // error. Returns the exit status: 0 written, 1 not.
    static int dumpFrames(const std::string& path);

private:
    ModernPreview::Options options_;
    const modernui::MediaClock& clock_;
    modernui::ModernPlayerState state_;
    // The description of every event handled, in order.
    std::vector<std::string> probedEvents_;
    playback::SkipBurst skipBurst_;
    audio::VisualiserAnalyser analyser_;
    std::optional<std::vector<float>> track_;
    std::optional<double> trackStart_;
};

} // namespace shell
