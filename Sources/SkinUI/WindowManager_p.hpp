// WindowManager's state, shared by its construction and placement, its drags and its operations.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QMetaObject>
#include <QObject>
#include <QRect>

#include "Core/Cancellation.hpp"
#include "Core/Log.hpp"
#include "SkinUI/WindowManager.hpp"

class QScreen;

namespace skinui {

struct WindowManager::Private {
    Private(WindowManager& owner, const skinkit::Skin& skin, Configuration configuration, Services services);

    WindowManager& q;
    skinkit::Skin skin;
    Configuration configuration;
    Services services;
    // This map owns its windows and destroys them with itself, while the plain pointers in
    // `windows` own nothing and must not be used after their window is gone.
    std::map<SkinWindowRole, std::unique_ptr<SkinWindow>> owned;
    std::map<SkinWindowRole, SkinWindow*> windows;
    // setScale() clamps a value before storing it here.
    double scale = 1;
    bool alwaysOnTop = false;
    bool regionEnabled = true;
    // Starts with the main window in it, and setOpen() refuses that role, so it neither adds nor
    // removes it.
    std::set<SkinWindowRole> openWindows{SkinWindowRole::main};
    std::set<SkinWindowRole> shadedWindows;
    std::optional<std::string> lastSaveError;
    SkinPlayerState playerState;
    SkinView::VisualizerProvider visualizerProvider;
    SkinView::VisualizerSource visualizerSource;
    bool pausesWhenOccluded = true;
    FilesDroppedHandler onFilesDropped;
    std::optional<DockDrag> drag;
    std::vector<SkinWindow*> dragChildren;
    // Observers, removed by close(): the Qt connections and the wake subscription.
    std::vector<QMetaObject::Connection> connections;
    WakeSubscription wake;
    std::shared_ptr<core::CancellationSource> settleTask;
    // Has a value from minimize() until the main window is restored. While it is set, setOpen()
    // records a newly opened role without showing its window.
    std::optional<std::set<SkinWindowRole>> openBeforeMinimize;
    // While false, setOpen() changes openWindows but orders nothing to the front.
    bool shown = false;
    // The last state seen by mainStateChanged(), which needs it to tell a restore from other state
    // changes.
    bool mainMinimized = false;
    // The views' callbacks and the settle task hold this weakly.
    std::shared_ptr<int> alive = std::make_shared<int>(0);
    const core::Logger log_ = core::Log::logger("skinui");

    // Qt's y-down geometry <-> docking space, through y-up screen points.
    static double mainScreenHeight();
    static skinkit::IntRect dockingFrame(const QRect& geometry);
    static QRect qtGeometry(const skinkit::IntRect& frame);

    void createWindows();
    void route(SkinWindowRole role, const SkinInteractionOutput& output);
    void placeWindows(const std::optional<WindowLayout>& layout);
    std::vector<SkinWindowRole> columnOrder() const;
    void startObservers();
    void observeScreen(QScreen* screen);
    void scheduleClamp(double seconds);
    void stopObservers();
    // Call after changing openWindows, scale or regionEnabled.
    void updateChrome();
    void saveAndNotify();
    // Does the ordering for setOpen(), which checks ordersWindows first, and for
    // mainDeminiaturized(), which relies on minimize() having checked it.
    void orderFront(SkinWindowRole role);
    void setFloating(SkinWindow& window, bool on);
    void mainStateChanged(Qt::WindowState state);
    void mainDeminiaturized();
};

} // namespace skinui
