// The skin preview's application side: it owns the window manager of the three skinned windows,
// the fake player state they show, the 0.25 s tick, the menus and the exit path. Events from the
// windows are echoed and applied to the fake state; nothing of playback exists. Main thread only.
//
//   PreviewController controller(VardleDark::skin(), options);
//   controller.applicationDidFinishLaunching();   // windows shown, tick and timed exit started
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include "Shell/Harness/SkinPreview.hpp"
#include "SkinKit/Archive/Skin.hpp"
#include "SkinUI/SkinControlEvent.hpp"
#include "SkinUI/SkinPlayerState.hpp"
#include "SkinUI/SkinWindowRole.hpp"
#include "SkinUI/VisualizerSnapshot.hpp"
#include "SkinUI/WindowManager.hpp"

class QAction;
class QMenu;
class QMenuBar;

namespace shell {

class PreviewController final : public QObject {
public:
    // Seconds on the monotonic clock.
    using Clock = std::function<double()>;
    // One whole message, line feed included.
    using Writer = std::function<void(std::string_view)>;

    static constexpr double tickInterval = 0.25;
    // A longer --exit-after waits this long.
    static constexpr double longestExitWait = 1'000'000;

    static const std::array<std::string, 3> genres;
    static const std::vector<skinui::SkinPlayerState::PlaylistRow>& stations();
    static skinui::SkinPlayerState initialState();

    // Empty functions: the monotonic clock and one write to standard error.
    PreviewController(skinkit::Skin skin, SkinPreview::Options options, Clock hostClock = {}, Writer writer = {});
    ~PreviewController() override;
    PreviewController(const PreviewController&) = delete;
    PreviewController& operator=(const PreviewController&) = delete;

    // The application's side.
    void applicationDidFinishLaunching();
    // Stops the tick and closes the windows.
    void applicationWillTerminate();
    // Refills the View menu before it opens.
    void menuNeedsUpdate(QMenu* menu);

    // Window-manager callbacks and the tick.
    std::optional<skinui::VisualizerSnapshot> fakeVisualizer() const;
    void handle(const skinui::SkinControlEvent& event, skinui::SkinWindowRole from);
    void tick();

    // Menus; the caller owns what it gets (view items belong to `parent`).
    std::unique_ptr<QMenuBar> buildMainMenu();
    std::vector<QAction*> viewItems(QObject* parent);
    std::unique_ptr<QMenu> contextMenu();
    std::unique_ptr<QMenu> genreMenu();
    std::unique_ptr<QMenu> presetsMenu();

    // Menu actions, each given the item that sent it.
    void pickGenre(const QAction* item);
    void flatPreset(const QAction* item);
    void toggleScale(const QAction* item);
    void setScale(const QAction* item);
    void toggleOnTop(const QAction* item);
    void toggleShade(const QAction* item);
    void toggleEqualizer(const QAction* item);
    void togglePlaylist(const QAction* item);
    void toggleRegion(const QAction* item);
    void regroup(const QAction* item);

    // Out-of-range rows are ignored; the caller pushes the state.
    void select(std::int64_t row);
    void logFrames();
    // "<n> events; display-link ticks main=<n> equalizer=<n> playlist=<n>; final frames:\n<frames>".
    std::string summary() const;
    // The summary, the capture notice, then exitPreview.
    static QCoro::Task<> finish(QPointer<PreviewController> self);
    // Writes the exit line, closes the windows, flushes and ends the process, skipping the
    // application's termination.
    [[noreturn]] void exitPreview(bool ok);

    // Whether an exercise run passed its checks; none is started in this build.
    std::optional<QCoro::Task<bool>> exerciseTask;

    // Observation.
    const skinkit::Skin& skin() const { return skin_; }
    const SkinPreview::Options& options() const { return options_; }
    const skinui::SkinPlayerState& state() const { return state_; }
    // Internal: tests start from states the events cannot reach (no current row).
    void setState(const skinui::SkinPlayerState& state);
    skinui::WindowManager* manager() const { return manager_.get(); }
    std::int64_t eventCount() const { return eventCount_; }
    QMenuBar* mainMenu() const { return mainMenu_.get(); }
    // Ctrl+Q and Ctrl+D on every skinned window.
    QAction* quitAction() const { return quitAction_; }
    QAction* doubleSizeAction() const { return doubleSizeAction_; }
    const QTimer& timer() const { return timer_; }
    // A hidden window, or one whose platform window is not exposed.
    static bool isOccluded(const skinui::SkinWindow& window);

private:
    struct ExitAlarm;

    void write(const std::string& message) const;
    void pushState();
    void popUp(QMenu& menu, skinui::Point screenPoint);
    void addWindowActions();
    void logWindowsCreated();
    void startExitAlarm(double seconds);

    skinkit::Skin skin_;
    SkinPreview::Options options_;
    Clock hostClock_;
    Writer writer_;
    std::unique_ptr<skinui::WindowManager> manager_;
    skinui::SkinPlayerState state_;
    QTimer timer_;
    double lastTick_ = 0;
    std::int64_t eventCount_ = 0;
    std::unique_ptr<QMenuBar> mainMenu_;
    QAction* quitAction_ = nullptr;
    QAction* doubleSizeAction_ = nullptr;
    std::unique_ptr<ExitAlarm> exitAlarm_;
};

} // namespace shell
