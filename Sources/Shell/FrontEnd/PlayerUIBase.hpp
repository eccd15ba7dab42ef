// The base of the two full player UIs (skinned and modern): the genre menu and its deferred
// pop-up, the context, Visualizer, Stream and Presets menus, .eqf load and save, alert sheets and
// the automation steps that drive all of them. Main thread only.
//
// Menus pop up through popUp(): the pop-up waits for the next event-loop turn (a QTimer, which
// also fires inside an open menu's loop), then runs QMenu::exec at the point. Only one menu is
// tracked at a time; asking for another closes the first and shows the second once the first
// loop has returned.
//
// The bodies are split by family:
//   PlayerUIBase.cpp            construction, pop-up machinery, genre menu, hover, watchdog
//   PlayerUIBaseMenus.cpp       context, Visualizer and Stream menus and their actions
//   PlayerUIBasePresets.cpp     Presets menu, .eqf load and save, the panels
//   PlayerUIBaseSheets.cpp      alert sheets and the skin rejection
//   PlayerUIBaseAutomation.cpp  menu steps, waiting, choosing, dumps and the report
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <QMenu>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include "Audio/EQPreset.hpp"
#include "Audio/VisualiserAnalyser.hpp"
#include "Catalog/Identifiers.hpp"
#include "Core/Cancellation.hpp"
#include "Core/Log.hpp"
#include "Core/Sleeper.hpp"
#include "Playback/AppUIDebugInfo.hpp"
#include "Playback/PlaybackModels.hpp"
#include "Shell/FrontEnd/PlayerFrontEnd.hpp"
#include "Shell/Harness/ShellAutomationScript.hpp"
#include "Shell/Menus/AppMenus.hpp"
#include "Shell/Menus/GenreMenuAnchor.hpp"
#include "Shell/Menus/GenreMenuChoice.hpp"
#include "Shell/Styles/SkinEntry.hpp"
#include "Shell/Styles/SkinRejection.hpp"
#include "SkinKit/Render/VisualizerFrame.hpp"

class QAction;
class QMessageBox;
class QTimer;
class QWidget;

namespace shell {

class AppContext;
struct MenuNode;

class PlayerUIBase : public QObject, public PlayerFrontEnd {
public:
    using StepResult = PlayerFrontEnd::StepResult;
    using Selection = std::map<std::string, std::string>;
    using MenuProvider = std::function<std::unique_ptr<QMenu>()>;
    // A context-menu action; called with the item that was chosen.
    using Action = void (PlayerUIBase::*)(QAction*);

    // A pop-up waiting for the next event-loop turn. The point is in Qt's global coordinates.
    struct PendingPopUp {
        std::unique_ptr<QMenu> menu;
        QPoint point;
        std::string kind;
        std::optional<GenreMenuAnchor> anchor;
    };

    static constexpr int autoOpenDelayMs = 500;
    static constexpr int popUpRecheckMs = 20;
    static constexpr double hoverSeconds = 0.3;
    static constexpr double menuWatchdogSeconds = 15;
    static constexpr double automationSheetSeconds = 0.3;
    static constexpr double menuPollSeconds = 0.02;
    static constexpr double openStepTimeout = 3;

    // `sleeper` times the hover pre-resolve, the automation watchdog and the automation sheet
    // close (default: real timers). Waiting for a menu always uses real time.
    PlayerUIBase(AppContext& context, bool automation, std::shared_ptr<core::Sleeper> sleeper = nullptr);
    ~PlayerUIBase() override;

    // ---- stored fields ----
    AppContext& context() const { return context_; }
    bool isAutomation() const { return isAutomation_; }
    AppMenus* appMenus() const { return appMenus_; }
    void setAppMenus(AppMenus* menus) { appMenus_ = menus; }
    const MenuProvider& skinsMenuProvider() const { return skinsMenuProvider_; }
    void setSkinsMenuProvider(MenuProvider provider) { skinsMenuProvider_ = std::move(provider); }
    const core::Logger& log() const { return log_; }
    QMenu* openMenu() const { return openMenu_; }
    const std::optional<std::string>& openMenuKind() const { return openMenuKind_; }
    const std::optional<GenreMenuAnchor>& openMenuAnchor() const { return openMenuAnchor_; }
    const std::optional<PendingPopUp>& pendingPopUp() const { return pendingPopUp_; }
    int trackingDepth() const { return trackingDepth_; }
    bool menuAutoOpened() const { return menuAutoOpened_; }
    const std::vector<Selection>& menuSelections() const { return menuSelections_; }
    const std::vector<nlohmann::json>& menuDumps() const { return menuDumps_; }
    const std::vector<nlohmann::json>& openedMenus() const { return openedMenus_; }
    // The style host carries the automation records over from one front end to the next.
    void setMenuSelections(std::vector<Selection> selections) { menuSelections_ = std::move(selections); }
    void setMenuDumps(std::vector<nlohmann::json> dumps) { menuDumps_ = std::move(dumps); }
    void setOpenedMenus(std::vector<nlohmann::json> opened) { openedMenus_ = std::move(opened); }
    const std::optional<std::filesystem::path>& injectedEQFURL() const { return injectedEQFURL_; }
    void setInjectedEQFURL(std::optional<std::filesystem::path> file) { injectedEQFURL_ = std::move(file); }
    const std::optional<std::string>& lastSheet() const { return lastSheet_; }
    bool sheetOpen() const { return sheetOpen_; }

    // ---- what the UIs override ----
    // The window that carries sheets and dialogs; none in the base.
    virtual QWidget* sheetWindow() const;
    // Global points where the genre and presets menus open when no point is given.
    virtual QPoint genreMenuAnchorPoint() const;
    virtual QPoint presetsMenuAnchorPoint() const;
    // With no snapshot: redraw from the last state after a local change.
    virtual void render(const std::optional<playback::PlayerSnapshot>& snapshot);
    void publishDebugState() override;
    virtual std::optional<SkinEntry> aboutSkin() const;
    virtual bool menuIsOpen() const;

    // ---- genre menu and pop-ups ----
    virtual void openGenreMenu(GenreMenuAnchor anchor, std::optional<QPoint> point);
    // Takes the menu; it is deleted once its tracking is over or it is dropped.
    virtual void popUp(std::unique_ptr<QMenu> menu, QPoint point, std::string kind,
                       std::optional<GenreMenuAnchor> anchor);
    void openGenreMenuSoon() override;
    // For a genre picker that is not a QMenu (the modern popover), after it opened.
    virtual void genrePickerOpened(GenreMenuAnchor anchor, const std::vector<MenuNode>& nodes);
    void pickGenre() override;
    void showPlaylist() override;
    void cancelMenuTracking() override;
    // A genre started elsewhere while the genre picker is open or due: the picker closes in the
    // same turn.
    virtual void closeGenrePickerForPlaybackElsewhere();
    virtual void menuClosed();
    // menuClosed() without its report, for a closing that reports later.
    void forgetOpenMenu();
    virtual void markMenuAutoOpened();
    // The menu delegate: aboutToShow, aboutToHide and hovered of every menu this object tracks.
    virtual void menuWillOpen(QMenu* menu);
    virtual void menuDidClose(QMenu* menu);
    virtual void menuWillHighlight(QMenu* menu, QAction* item);
    // Hover for a picker that is not a QMenu; none when the pointer left every entry.
    virtual void genreHighlighted(const std::optional<GenreMenuChoice>& choice);
    virtual std::unique_ptr<QMenu> genreMenu();
    virtual void genreChosen(QAction& item);
    virtual void recordSelection(const std::string& menu, const std::string& item,
                                 const std::optional<GenreMenuChoice>& choice);

    // ---- context, Visualizer and Stream menus ----
    virtual std::unique_ptr<QMenu> contextMenu();
    // An item with the key equivalent (empty: none) and its MenuItem::Modifier mask, this object as target.
    virtual QAction* add(QMenu& menu, const std::string& title, Action action, const QString& key,
                         std::uint8_t modifiers);
    virtual void contextTogglePlay(QAction* sender);
    virtual void contextStop(QAction* sender);
    virtual void contextNext(QAction* sender);
    virtual void contextPrevious(QAction* sender);
    virtual void contextFavourite(QAction* sender);
    virtual void contextBan(QAction* sender);
    virtual void contextCopyLink(QAction* sender);
    virtual void contextOpenURL(QAction* sender);
    virtual void contextIdentifySong(QAction* sender);
    virtual void contextAbout(QAction* sender);
    virtual void contextQuit(QAction* sender);
    // The action of "Recently Banned" entries: the item's data is the stream id.
    virtual void unbanChosen(QAction* sender);
    void promptForStreamURL() override;
    // Nothing in the base: a UI with a volume control brings it in line with the player.
    virtual void syncVolume();
    virtual std::unique_ptr<QMenu> visualizerMenu();
    virtual void visualizerChosen(QAction* sender);
    virtual void setVisualizer(skinkit::VisualizerFrame::Mode mode);
    virtual void cycleVisualizer();
    virtual std::unique_ptr<QMenu> streamInfoMenu();
    virtual void openInBrowser(QAction* sender);
    // The UI's own context-menu items (a View section); the base has none.
    virtual std::vector<QAction*> viewItems(QMenu& parent);

    // ---- presets and .eqf files ----
    virtual std::unique_ptr<QMenu> presetsMenu();
    virtual void presetChosen(QAction* sender);
    virtual void applyPreset(const audio::EQPreset& preset);
    virtual void loadEQF(QAction* sender);
    virtual void saveEQF(QAction* sender);
    // The open panels' filter: folders, skin files and .eqf/.q1 files (extension in any case).
    static bool panelShouldEnable(const std::filesystem::path& file, bool isDirectory);
    // The open panels' name filter, for the same files.
    static QString panelNameFilter();

    // ---- sheets ----
    // Takes the alert and shows it window-modal on sheetWindow(); without a window only
    // lastSheet changes.
    virtual void showSheet(QMessageBox* alert, const std::string& name);
    virtual void reject(const SkinRejection& rejection, const std::string& origin);

    // ---- automation ----
    QCoro::Task<StepResult> automationSelect(GenreMenuChoice choice) override;
    void automationWillStart(bool firstLaunch) override;
    virtual nlohmann::json menuReport() const;
    // None when the step is not a menu step (the UI runs it itself).
    virtual QCoro::Task<std::optional<StepResult>> performMenuStep(ShellAutomationScript::SkinStep step);
    virtual QCoro::Task<bool> waitForMenu(ShellAutomationScript::MenuKind kind, double timeout);
    virtual StepResult choose(const std::string& path);
    virtual StepResult choose(const std::function<bool(const QAction&)>& predicate, const std::string& describe);
    virtual std::vector<MenuNode> marqueeGenreNodes();
    virtual nlohmann::json dumpMenus(const std::optional<std::string>& label);
    static nlohmann::json json(const std::vector<MenuNode>& nodes);
    static nlohmann::json json(const std::map<std::string, std::vector<MenuNode>>& nodes);

    // Whether a menu of that kind is open now.
    bool isMenuOpen(ShellAutomationScript::MenuKind kind) const;

protected:
    // Asks the controller to resolve a genre ahead of a choice (the end of a hover).
    virtual void preresolve(const catalog::GenreID& genre);
    // The debug state's part every front end writes alike: the open menu, the equalizer, the
    // time display and the sheets.
    void fillDebugInfo(playback::AppUIDebugInfo& ui) const;
    // The output's latest audio analysed for a visualiser; none until the engine has a render
    // bridge. The analyser is made on the first call that finds one.
    std::optional<audio::VisualiserFrame> analyseVisualiser();

private:
    void popUpPending();
    void track(std::unique_ptr<QMenu> menu, QPoint point, const std::string& kind,
               std::optional<GenreMenuAnchor> anchor);
    void recordOpened(QMenu& menu, const std::string& kind, std::optional<GenreMenuAnchor> anchor);
    void autoOpenGenreMenu();
    void scheduleAutoOpen();
    // Closes an open or coming genre picker once a genre starts from anywhere else.
    void followSession(const playback::PlayerSnapshot& snapshot);
    void armMenuWatchdog();
    // Connects the menu delegate once (and to submenus titled "Genre").
    void becomeDelegate(QMenu& menu);
    void startHover(const std::optional<GenreMenuChoice>& choice);
    std::optional<std::filesystem::path> eqfPanel(bool save);
    StepResult select(QAction& item, QMenu& menu, const std::string& describe);
    QCoro::Task<StepResult> presetsStep(std::string path, bool save);
    void endAttachedSheet(QWidget& window);

    AppContext& context_;
    bool isAutomation_;
    QPointer<AppMenus> appMenus_;
    MenuProvider skinsMenuProvider_;
    core::Logger log_;
    QPointer<QMenu> openMenu_;
    std::optional<std::string> openMenuKind_;
    std::optional<GenreMenuAnchor> openMenuAnchor_;
    std::optional<PendingPopUp> pendingPopUp_;
    int trackingDepth_ = 0;
    std::optional<core::CancellationSource> hoverTask_;
    std::optional<core::CancellationSource> menuWatchdog_;
    bool menuAutoOpened_ = false;
    std::vector<Selection> menuSelections_;
    std::vector<nlohmann::json> menuDumps_;
    std::vector<nlohmann::json> openedMenus_;
    std::optional<std::filesystem::path> injectedEQFURL_;
    std::optional<std::string> lastSheet_;
    bool sheetOpen_ = false;

    std::optional<std::int64_t> sessionObserver_;
    std::optional<catalog::GenreID> sessionGenre_;
    bool sessionFavourites_ = false;

    std::shared_ptr<core::Sleeper> sleeper_;
    std::unique_ptr<audio::VisualiserAnalyser> analyser_;
    QTimer* popUpTimer_ = nullptr;
    QTimer* autoOpenTimer_ = nullptr;
};

} // namespace shell
