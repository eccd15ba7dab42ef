// The application delegate of the modern preview: it owns the one modern window and drives it from
// a fake display state instead of the player. It feeds the visualiser from a synthetic music track,
// answers every window event by changing the fake state and pushing it back (each event echoed to
// standard error), advances the clock once a second, plays a scripted song-identification demo,
// runs a small timeline (popovers, panels, mini layout, captures, the click-routing probe, a timed
// exit) and does the one-shot renders instead of the window. Main thread only.
//
//   ModernPreviewController preview(options);
//   QTimer::singleShot(0, &preview, [&] { preview.applicationDidFinishLaunching(); });
//
// The split by duty: ModernPreviewController.cpp (launch, events, clock, demo, genre choices),
// ModernPreviewCaptures.cpp (captures, bursts, sheets), ModernPreviewProbe.cpp (the probe) and
// ModernPreviewBackdrop.cpp (the backdrop window and the demo cover).
#pragma once

#include "Audio/VisualiserAnalyser.hpp"
#include "Catalog/Catalog.hpp"
#include "Core/TimeSource.hpp"
#include "ModernUI/Model/GenreChoices.hpp"
#include "ModernUI/Model/ModernEvent.hpp"
#include "ModernUI/Model/ModernPlayerState.hpp"
#include "ModernUI/Model/ModernVisualizerFrame.hpp"
#include "ModernUI/Motion/MediaClock.hpp"
#include "Playback/Scheduler.hpp"
#include "Playback/SkipBurst.hpp"
#include "Shell/Harness/ModernPreview.hpp"
#include "Shell/Harness/ModernPreviewWindowOwners.hpp"

#include <QImage>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTimer>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QMenu;
class QWidget;

namespace modernui {
class ModernPlayer;
}

namespace shell {

// What the controller works with; every empty member is the real one. All must outlive it.
struct ModernPreviewDependencies {
    // The timeline, the demo's steps, the capture delay, the burst's steps and the probe's waits.
    playback::PlaybackScheduler* scheduler = nullptr; // none: Qt timers
    const core::TimeSource* time = nullptr;           // the skip presses' dates; none: the system clock
    const modernui::MediaClock* clock = nullptr;      // fakeFrame()'s media seconds; none: the shared one
    // One whole message, line feed included; none: one write to standard error.
    std::function<void(std::string_view)> write{};
    // Ends the run with a status; none: QCoreApplication::exit.
    std::function<void(int)> exit{};
    // The shipped feed's catalogue, asked once; none: the shipped feed, any error as no catalogue.
    std::function<std::optional<catalog::FeedCatalog>()> catalog{};
    // The window under a screen point; none: the platform's.
    std::function<std::unique_ptr<ModernPreviewWindowOwners>()> windowOwners{};
};

class ModernPreviewController : public QObject {
public:
    // Samples of the looped track: 32 seconds at 48 kHz.
    static constexpr std::size_t trackSamples = 32 * 48000;
    // The frame dump: 32 seconds at 60 frames a second, 800 new samples each.
    static constexpr int dumpFrameCount = 1920;
    static constexpr int dumpSamplesPerFrame = 800;

    using Dependencies = ModernPreviewDependencies;

    explicit ModernPreviewController(ModernPreview::Options options, Dependencies dependencies = {});
    ~ModernPreviewController() override;
    ModernPreviewController(const ModernPreviewController&) = delete;
    ModernPreviewController& operator=(const ModernPreviewController&) = delete;

    // The launch, from the application's event loop: a one-shot render, or the window with its
    // timeline.
    void applicationDidFinishLaunching();

    const ModernPreview::Options& options() const { return options_; }
    const modernui::ModernPlayerState& state() const { return state_; }
    // Absent until the launch makes the window.
    modernui::ModernPlayer* player() const { return player_.get(); }
    // The backdrop, or the artwork sheet's window.
    QWidget* backdrop() const { return backdrop_.get(); }
    const std::vector<std::string>& probedEvents() const { return probedEvents_; }
    // The status of the first exit asked for; none while the run goes on.
    const std::optional<int>& exitStatus() const { return exitStatus_; }

    // One window event: echoed, applied to the fake state and pushed back.
    void handle(const modernui::ModernEvent& event);
    // The 1 s clock.
    void tick();
    // What the genre popover offers, from the shipped catalogue (loaded on first use).
    modernui::GenreChoices genreChoices();
    // The demo: listening, then after 3 s the result ("found", "nomatch", anything else is
    // unavailable), then idle 4 s later unless a newer demo started; "listening" stays.
    void playSongID(std::string_view result);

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

    // The samples of the song options and the demo.
    static modernui::ModernPlayerState::Song listedSong();
    static std::vector<double> listedSongMarks();
    static modernui::ModernPlayerState::Song foundSong();

    // The demo cover, 240 x 240.
    static QImage coverImage();
    // "quillbox-preview-cover.png" written into `folder`, atomically; none on any failure or when a
    // link is in the way.
    static std::optional<QUrl> writeCover(const std::filesystem::path& folder);
    // The cover in the harnesses' private folder, written once per process; none on any failure.
    static const std::optional<QUrl>& coverURL();

    // The backdrop's picture for a view of that size (y-down, the view's top left at 0, 0).
    static QImage backdropImage(QSizeF size);
    // A colourful borderless window around the modern window, 20 points wider on every side and
    // stacked right below it; captures then include it.
    void showBackdrop(QWidget& behind);

    // Captures, bursts and sheets; each ends the run.
    void capture(const std::string& path);
    void captureBurst(const std::string& directory, std::int64_t remaining, std::int64_t index);
    void renderSceneSheet(const std::string& path);
    void showArtworkSheet(const std::string& path);

    // The click-routing probe: moves the window to (40, 200), waits 0.3 s, reads its frame, waits
    // 0.6 s more, writes its lines and ends the run with 0 (1 when there is no window).
    void probeHits();

private:
    struct ProbeFrame {
        QRectF frame; // y-up: origin is the bottom-left corner
    };

    void write(std::string_view text) const;
    void finish(int status);
    // Runs `action` after `seconds` while this controller exists and the run goes on.
    void later(double seconds, std::function<void()> action);
    void pushState();
    void applyLaunchOptions();
    void createWindow();
    void scheduleTimeline();
    void popUpMenu(QMenu& menu, QPointF screenPoint);
    void popUpGenreNames(QPointF screenPoint);
    void popUpSongMenu(QPointF screenPoint);
    const std::optional<catalog::FeedCatalog>& catalog();
    // The probe's steps.
    void probeReport(const ProbeFrame& frame);
    void probeFrameView();
    void probeClick();
    std::string probeHit(QPointF screenPoint) const;

    friend struct ModernPreviewEventHandler;

    ModernPreview::Options options_;
    Dependencies dependencies_;
    std::unique_ptr<playback::PlaybackScheduler> ownScheduler_;
    std::unique_ptr<core::TimeSource> ownTime_;
    std::unique_ptr<modernui::ModernPlayer> player_;
    std::unique_ptr<QWidget> backdrop_;
    std::unique_ptr<QMenu> menu_;
    modernui::ModernPlayerState state_;
    std::unique_ptr<QTimer> timer_;
    // The description of every event handled, in order.
    std::vector<std::string> probedEvents_;
    playback::SkipBurst skipBurst_;
    audio::VisualiserAnalyser analyser_;
    std::optional<std::vector<float>> track_;
    std::optional<double> trackStart_;
    std::optional<std::optional<catalog::FeedCatalog>> catalog_;
    std::int64_t burstWritten_ = 0;
    std::optional<int> exitStatus_;
};

} // namespace shell
