// The modern window's one public entry. The host (the modern front end, the modern preview) makes
// one from a Configuration, pushes ModernPlayerState values into setState(), hands it a
// visualiser provider and hears the listener through onEvent. It owns the borderless window, its
// root view with the cards, the genre and appearance popovers while they show, the display link
// that drives the visualiser pictures, placement and the debounced layout save. It calls no
// playback code; purely visual requests (panels, mini mode, popovers, placement) it carries out
// itself.
//
// Points and frames it hands out are y-up screen points (core::ScreenFlip over the primary screen).
// Every callback it installs holds it weakly. Thread: main thread only.
//
// The class is split by duty: ModernPlayer.cpp (creation, state, events, popovers, panels, show
// and hide), ModernPlayerVisualizer.cpp (display link, frame rate, visibility),
// ModernPlayerLayout.cpp (layout file, placement, click routing, captures) and
// ModernPlayerInput.cpp (menu anchors, scripted presses and drags).
#pragma once

#include "ModernUI/Model/GenreChoices.hpp"
#include "ModernUI/Model/ModernControl.hpp"
#include "ModernUI/Model/ModernEvent.hpp"
#include "ModernUI/Model/ModernLayout.hpp"
#include "ModernUI/Model/ModernPanel.hpp"
#include "ModernUI/Model/ModernPlayerState.hpp"
#include "ModernUI/Model/ModernTheme.hpp"
#include "ModernUI/Model/ModernVisualizerFrame.hpp"
#include "ModernUI/Theme/ModernTints.hpp"

#include <QImage>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QSizeF>

#include <expected>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QPropertyAnimation;
class QWidget;

namespace modernui {

class AppearancePopover;
class DelayedStep;
class DirectFrames;
class FrameClock;
class GenrePopover;
class ModernRootView;
class ModernWindow;
class PopoverWindow;
class WindowEventWatch;
class WindowList;

class ModernPlayer final : public QObject {
    Q_OBJECT
public:
    struct Configuration {
        // Read at creation and written by saveLayout(); none: no layout persistence.
        std::optional<std::filesystem::path> layoutURL;
        ModernAppearance appearance = ModernAppearance::automatic;
        ModernTints tints{ModernTint::teal};
        // Used only when no saved layout is.
        std::set<ModernPanel> initialPanels;
        bool startsMini = false;
    };

    // `windows` none: the platform's window list (xcb, or a null one off X11).
    explicit ModernPlayer(Configuration configuration, std::unique_ptr<WindowList> windows = nullptr);
    ~ModernPlayer() override;

    // --- State pushed by the host.
    const ModernPlayerState& state() const { return state_; }
    void setState(const ModernPlayerState& state);
    ModernAppearance appearance() const { return appearance_; }
    void setAppearance(ModernAppearance appearance);
    const ModernTints& tints() const { return tints_; }
    void setTints(const ModernTints& tints);
    ModernTint tint() const { return tints_.main; }
    void setTint(ModernTint tint);

    // --- Callbacks.
    // Asked once per display-link tick; none or a frameless answer settles the pictures.
    std::function<std::optional<ModernVisualizerFrame>()> visualizerProvider;
    // The provider for hosts that fill the controller's kept frame in place (its lists keep their
    // room from tick to tick); false: no frame. Asked instead of visualizerProvider when set.
    std::function<bool(ModernVisualizerFrame&)> visualizerFill;
    std::function<void(const ModernEvent&)> onEvent;
    // One-line diagnostics ("modern window: …") for the host's log.
    std::function<void(const std::string&)> onNotice;
    // True when the visualiser starts running, false when it stops.
    std::function<void(bool)> onVisualizerChange;
    // Each popover's window once made, before it shows: a popover takes the keyboard, so the
    // host's shortcuts must be on it too.
    std::function<void(QWidget&)> onPopoverWindow;
    // Skin files dropped on the window; passed on to the root view.
    void setOnFilesDropped(std::function<bool(const std::vector<std::filesystem::path>&)> handler);
    bool pausesWhenOccluded() const { return pausesWhenOccluded_; }
    void setPausesWhenOccluded(bool pauses);

    // --- The window and its parts.
    ModernWindow& window() const { return *window_; }
    ModernRootView& root() const { return *root_; }
    const Configuration& configuration() const { return configuration_; }
    std::set<ModernPanel> openPanels() const;
    bool isMini() const;
    bool alwaysOnTop() const;

    void show(bool activate);
    void hide(bool animated, std::function<void()> completion = {});
    // Saves the layout, closes the popovers, tears the visualiser drive and observers down and
    // hides the window. The controller can be shown again, but its visualiser no longer runs.
    void close();
    void minimize();
    void setAlwaysOnTop(bool on);

    // --- Panels and mini mode.
    void togglePanel(ModernPanel panel);
    void setPanel(ModernPanel panel, bool open, bool animated);
    void toggleMini();
    void setMini(bool mini, bool animated);

    // --- Appearance popover.
    void showAppearancePopover();
    bool isAppearancePopoverShown() const;
    AppearancePopover* appearancePopover() const;

    // --- Genre popover.
    // False when it cannot be anchored (window hidden or minimised, anchor hidden, mini mode).
    bool showGenrePopover(const GenreChoices& choices);
    void updateGenrePopover(const GenreChoices& choices);
    bool pickInGenrePopover(const std::string& tag);
    void closeGenrePopover();
    // Closed at once (no longer shown, nothing reported) but its window hidden only at
    // hideClosedGenrePopover() or shortly after: what the hide uncovers is drawn again, and that
    // drawing would compete with a pick that is starting. False when none was open.
    bool closeGenrePopoverLeavingItOnScreen();
    void hideClosedGenrePopover();
    bool isGenrePopoverShown() const;
    // What the open genre popover shows; none when it is closed.
    std::optional<GenreChoices> genrePopoverChoices() const;
    GenrePopover* genrePopover() const;
    // The open popover's window (genre first, then appearance), or nullptr.
    QWidget* popoverWindow() const;

    // --- Visualiser drive.
    bool isVisualizerRunning() const;
    std::optional<ModernPlayerState::Visualizer> visualizerScene() const;
    // Ten items joined by ", ", ending in the rate and " fps".
    std::string visualizerDiagnostics() const;
    int visualizerFrameRate() const { return visualizerFrameRate_; }
    int visualizerTicks() const { return visualizerTicks_; }
    float visualizerPeak() const { return visualizerPeak_; }
    // The display link, for tests: fire() drives a tick.
    FrameClock* displayLink() const { return displayLink_.get(); }
    // The range last applied to the link: (min(rate, 30), rate, rate).
    struct FrameRateRange {
        int minimum = 0;
        int maximum = 0;
        int preferred = 0;
        bool operator==(const FrameRateRange&) const = default;
    };
    const FrameRateRange& frameRateRange() const { return frameRateRange_; }
    // VARDLE_VISUALIZER_FPS, read once; `parseFpsOverride` is its parser.
    static std::optional<std::int64_t> fpsOverride();
    static std::optional<std::int64_t> parseFpsOverride(const char* value);

    // --- Layout, click routing and captures.
    ModernLayout currentLayout() const;
    void saveLayout();
    // "unchecked", "direct" or "wholeWindow".
    const std::string& clickRouting() const { return clickRouting_; }
    void checkClickRouting(QPointF screenPoint);
    void checkClickRoutingForProbe(QPointF screenPoint);
    // The window, with the open popover over it; the reason when the window is not on screen or
    // (with `below`) the screen cannot be read.
    std::expected<QImage, std::string> capture(bool below) const;
    bool isTitleScrolling() const;

    // --- Menu anchors (y-up screen points) and scripted input.
    QPointF genreMenuAnchor() const;
    QPointF moreMenuAnchor() const;
    QPointF presetsMenuAnchor();
    bool press(ModernControl control);
    bool drag(ModernControl control, double fraction);
    bool playStation(int index);
    static double eqFraction(double decibels);

private:
    // ModernPlayer.cpp
    void installCallbacks();
    void handle(const ModernEvent& event);
    void forward(const ModernEvent& event);
    void applyPalette();
    void applyWindowAppearance();
    void showAppearancePopover(QWidget* anchor);
    void popoverWillClose(PopoverWindow* popover);
    ModernTint controlsTint() const;
    bool reduceMotion() const;
    void setFloating(bool on);
    PopoverWindow* makePopoverWindow(QWidget& content, QSize size);
    // Clears and closes the genre popover; false when none was open.
    bool dismissGenrePopover();
    void closeAppearancePopover();
    void applyMini(bool mini, bool animated);
    // Cuts the observers and drops the display link, the visibility poll and a pending save.
    void stopDriving();

    // ModernPlayerVisualizer.cpp
    void startObservers();
    void updateDisplayLink();
    void applyFrameRate();
    void displayLinkFired(double now);
    // The views whose animations move on the link's ticks: ticked, or handed back to their own frames.
    void tickMovingViews(bool ticking);
    bool visualizerMayRun() const;
    bool windowCanBeSeen();
    bool windowReportsVisible() const;

    // ModernPlayerLayout.cpp
    void layoutChanged(bool settled);
    void place(const std::optional<ModernLayout>& layout, QSizeF size);

    Configuration configuration_;
    std::unique_ptr<WindowList> windows_;
    ModernWindow* window_ = nullptr; // owned: deleted with the controller
    ModernRootView* root_ = nullptr; // the window's content view
    std::unique_ptr<FrameClock> displayLink_;
    std::unique_ptr<DirectFrames> directFrames_; // the link's frames written straight into the window's store
    FrameRateRange frameRateRange_;
    std::unique_ptr<QObject> visibilityTimer_; // the visibility poll while the link is paused
    // While it runs, the link's ticks make the poll's checks: the media time of the next one.
    double nextVisibilityCheck_ = std::numeric_limits<double>::infinity();
    struct UncoveredCheck {
        double at = 0;
        bool uncovered = false;
    };
    std::optional<UncoveredCheck> uncoveredCheck_;
    bool reportedOcclusionMismatch_ = false;
    std::vector<QMetaObject::Connection> observers_;
    WindowEventWatch* windowWatch_ = nullptr;       // a child of the controller
    QPointer<PopoverWindow> popover_;               // the appearance popover's window, kept after it closes
    QPointer<PopoverWindow> genrePopover_;          // set while the genre popover is open
    QPointer<GenrePopover> genreContent_;           // the genre popover's content while it is open
    QPointer<PopoverWindow> closedGenrePopover_;    // closed, its window still to be hidden
    QPointer<AppearancePopover> appearanceContent_; // the content of `popover_`
    QPointer<QPropertyAnimation> windowFade_;
    double genrePopoverDismissedAt_ = -1;
    std::unique_ptr<DelayedStep> saveTask_;
    ModernPlayerState state_;
    ModernAppearance appearance_;
    ModernTints tints_;
    std::string clickRouting_ = "unchecked";
    bool pausesWhenOccluded_ = true;
    int visualizerFrameRate_ = 0;
    int visualizerTicks_ = 0;
    float visualizerPeak_ = 0;
    std::optional<ModernVisualizerFrame> tickFrame_; // the tick's frame, its lists kept between ticks
};

} // namespace modernui
