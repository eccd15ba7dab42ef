// The three classic skinned windows as one group: it creates the main, equalizer and playlist
// windows, restores and saves "layout.json", fans the host's values out to the views, places the
// windows, drags and docks them, keeps them on the screens after screen changes and wake, and
// routes every control event to the host after its own handling. Frames in the host-facing
// operations are y-up screen points; the geometry runs in docking space (y down). The host owns
// the manager; everything runs on the main thread and every callback is called synchronously.
//
//   WindowManager manager(skin, {.layoutURL = profile / "layout.json"});
//   manager.onEvent = [](const SkinControlEvent& event, SkinWindowRole from) { ... };
//   manager.setPlayerState(state);
//   manager.show();
//   ...
//   manager.saveLayout();
//   manager.close();
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Core/Sleeper.hpp"
#include "SkinKit/Archive/Skin.hpp"
#include "SkinKit/Image/IntGeometry.hpp"
#include "SkinUI/DockScreen.hpp"
#include "SkinUI/DockingGeometry.hpp"
#include "SkinUI/Geometry.hpp"
#include "SkinUI/SkinControlEvent.hpp"
#include "SkinUI/SkinPlayerState.hpp"
#include "SkinUI/SkinView.hpp"
#include "SkinUI/SkinWindow.hpp"
#include "SkinUI/SkinWindowRole.hpp"
#include "SkinUI/WakeSource.hpp"
#include "SkinUI/WindowLayout.hpp"

namespace skinui {

struct WindowManagerConfiguration {
    // Forced by the host (command line); else the layout's scale or the screen's default.
    std::optional<double> scale;
    // Open at first start (roles without a saved entry); main is always open.
    std::set<SkinWindowRole> initialOpen{SkinWindowRole::main, SkinWindowRole::playlist};
    // None: nothing is read or written.
    std::optional<std::filesystem::path> layoutURL;
    // False leaves showing, hiding, minimising and the screen and wake observers to the host.
    bool ordersWindows = true;
    bool regionEnabled = true;
    bool handlesWindowEvents = true;
    // Replaces the system's screens in every geometry computation.
    std::function<std::vector<DockScreen>()> screens;
    double screenSettleDelay = 1.0;
    double wakeSettleDelay = 3.0;
};

// Null members get the defaults: a TimerSleeper and logind on the system bus.
struct WindowManagerServices {
    std::shared_ptr<core::Sleeper> sleeper;
    std::shared_ptr<WakeSource> wakeSource;
};

class WindowManager {
public:
    using ScreenProvider = std::function<std::vector<DockScreen>()>;
    using EventHandler = std::function<void(const SkinControlEvent&, SkinWindowRole)>;
    using FilesDroppedHandler = std::function<bool(const std::vector<std::filesystem::path>&, SkinWindowRole)>;
    using Configuration = WindowManagerConfiguration;
    using Services = WindowManagerServices;

    explicit WindowManager(const skinkit::Skin& skin, Configuration configuration = {}, Services services = {});
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // State.
    const std::map<SkinWindowRole, SkinWindow*>& windows() const;
    SkinWindow* window(SkinWindowRole role) const;
    const skinkit::Skin& skin() const;
    double scale() const;
    bool alwaysOnTop() const;
    bool regionEnabled() const;
    const std::set<SkinWindowRole>& openWindows() const;
    const std::set<SkinWindowRole>& shadedWindows() const;
    const std::optional<std::string>& lastSaveError() const;
    bool isDragging() const;
    bool isShown() const;
    const Configuration& configuration() const;

    // Values pushed into the views.
    const SkinPlayerState& playerState() const;
    // An equal state touches no view.
    void setPlayerState(const SkinPlayerState& state);
    const SkinView::VisualizerProvider& visualizerProvider() const;
    // The main window's view only.
    void setVisualizerProvider(SkinView::VisualizerProvider provider);
    // The same for the in-place source, which the view asks instead when it is set.
    void setVisualizerSource(SkinView::VisualizerSource source);
    bool pausesWhenOccluded() const;
    void setPausesWhenOccluded(bool pauses);
    const FilesDroppedHandler& onFilesDropped() const;
    // None makes every view refuse drops.
    void setOnFilesDropped(FilesDroppedHandler handler);

    // Called after the manager's own handling of each control event.
    EventHandler onEvent;
    // Called after each layout change the manager saved itself.
    std::function<void()> onLayoutChange;

    // The group.
    void show();
    void close();
    // One line per window: "main frame=(100,200 550x232) open=true shaded=false visible=true scale=2.0".
    std::string describeFrames() const;

    // Operations.
    bool isOpen(SkinWindowRole role) const;
    void setOpen(bool open, SkinWindowRole role);
    void toggleOpen(SkinWindowRole role);
    bool isShaded(SkinWindowRole role) const;
    void setShaded(bool shaded, SkinWindowRole role);
    void toggleShade(SkinWindowRole role);
    void setScale(double scale);
    void toggleScale();
    void cycleScale();
    void setAlwaysOnTop(bool on);
    void setSkin(const skinkit::Skin& skin);
    void setRegionEnabled(bool enabled);
    void scrollPlaylist(std::int64_t row);
    // Bottom-left corner of the marquee, y-up screen points.
    Point marqueeMenuAnchor() const;
    void minimize();
    void regroup();
    void handle(const SkinControlEvent& event, SkinWindowRole from);
    void saveLayout();

    // Internal: the views' router, the settle task, tests and benchmarks.
    DockingGeometry::Frames frames() const;
    void apply(const DockingGeometry::Frames& frames);
    DockingGeometry::Sizes sizes() const;
    std::vector<DockScreen> screens() const;
    void clampToScreens(bool save);
    WindowLayout currentLayout() const;
    // Mouse points are y-up screen points.
    void beginDrag(SkinWindowRole role, Point mouse);
    void continueDrag(Point mouse);
    void endDrag();
    const std::optional<DockDrag>& drag() const;
    std::vector<SkinWindowRole> dragChildren() const;

    struct Private;

private:
    std::unique_ptr<Private> d_;
};

} // namespace skinui
