// The application's own menus: the main menu bar, the tray icon and its menu, the taskbar menu
// (what the Dock menu is elsewhere) and the dynamic submenus they share. Every menu is rebuilt from
// the player's state when it is about to open; only the bar's Genre menu also follows genre
// availability. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "Core/Cancellation.hpp"
#include "Core/Sleeper.hpp"
#include "Shell/App/ShowIn.hpp"
#include "Shell/Menus/GenreMenuBuilder.hpp"
#include "Shell/Menus/GenreMenuContent.hpp"

class QMenuBar;
class QSystemTrayIcon;

namespace shell {

class AppContext;
class AppPresence;
class AppUpdater;
class PlayerFrontEnd;
class PlayerStyleHost;

class AppMenus : public QObject {
    Q_OBJECT

public:
    // What an item does when chosen. Items whose action is `none` go to the focus widget or the
    // window (Edit, Close, Minimize) or do nothing (submenu holders, disabled lines).
    enum class Action {
        none,
        showAbout,
        checkForUpdates,
        hide,
        hideOtherApplications,
        unhideAllApplications,
        quit,
        openStreamURL,
        openSkin,
        copyLink,
        performClose,
        undo,
        redo,
        cut,
        copy,
        paste,
        selectAll,
        genreChosen,
        play,
        pause,
        stop,
        next,
        previous,
        togglePlay,
        skipForward,
        skipBack,
        volumeUp,
        volumeDown,
        toggleShuffle,
        toggleRepeat,
        favourite,
        ban,
        identifySong,
        toggleIdentifySongs,
        nextSong,
        previousSong,
        retry,
        performMiniaturize,
        show,
        unbanChosen,
        showInChosen,
    };

    // A handler for the items a caller's own menu gets from fillBanned.
    using ItemHandler = std::function<void(QAction*)>;

    // `sleeper` times the hover pre-resolve; null means a QTimer-backed one.
    explicit AppMenus(AppContext& context, std::shared_ptr<core::Sleeper> sleeper = nullptr);
    ~AppMenus() override;

    AppMenus(const AppMenus&) = delete;
    AppMenus& operator=(const AppMenus&) = delete;

    AppContext& context() const { return context_; }

    // ---- the nine menus, made once and kept ----
    QMenu* genreMenu() const { return genreMenu_.get(); }
    QMenu* statusMenu() const { return statusMenu_.get(); }
    QMenu* viewMenu() const { return viewMenu_.get(); }
    QMenu* skinsMenu() const { return skinsMenu_.get(); }
    QMenu* favouritesMenu() const { return favouritesMenu_.get(); }
    QMenu* bannedMenu() const { return bannedMenu_.get(); }
    QMenu* songsInMixMenu() const { return songsInMixMenu_.get(); }
    QMenu* foundSongsMenu() const { return foundSongsMenu_.get(); }
    QMenu* showInMenu() const { return showInMenu_.get(); }

    // ---- references set by the shell (none of them owned) ----
    AppPresence* presence() const { return presence_; }
    void setPresence(AppPresence* presence) { presence_ = presence; }
    AppUpdater* updater() const { return updater_; }
    // Subscribes to the updater's changes (retitle the update item, redraw the tray icon).
    void setUpdater(AppUpdater* updater);
    PlayerStyleHost* styles() const { return styles_; }
    void setStyles(PlayerStyleHost* styles) { styles_ = styles; }
    PlayerFrontEnd* frontEnd() const { return frontEnd_; }
    void setFrontEnd(PlayerFrontEnd* frontEnd) { frontEnd_ = frontEnd; }
    const std::function<void()>& onVolumeChanged() const { return onVolumeChanged_; }
    void setOnVolumeChanged(std::function<void()> callback) { onVolumeChanged_ = std::move(callback); }

    // ---- the main menu bar ----
    // Builds the bar, a parentless QMenuBar (desktops with a global menu take it), and adds every
    // action with a shortcut to each player window given to addShortcutsTo. `skinned` adds View,
    // Skins and "Open Skin…". Installing twice rebuilds the bar.
    void installMainMenu(bool skinned);
    // The bar; null before installMainMenu.
    QMenuBar* mainMenu() const;
    // The bar's Window menu (its list holds the player's own windows); null before installation.
    QMenu* windowMenu() const;
    // The update item of the application menu while an updater is set.
    QAction* updateMenuItem() const { return updateMenuItem_; }
    // Lets the bar's shortcuts work in a player window (Qt shortcuts act in their widget's window).
    // The window keeps the actions until it or the bar goes.
    void addShortcutsTo(QWidget* window);
    // Whether the desktop shows the bar itself (a global menu bar); false before installation.
    bool hasGlobalMenuBar() const;
    // The bar's menus, left to right; empty before installation.
    std::vector<QMenu*> mainMenus() const;
    // Where the desktop shows no global menu bar, the window gets a bar of its own with the same
    // menus, set as its layout's menu bar and kept in step when the main bar is rebuilt.
    void addMenuBarTo(QWidget* window);
    // The window's own bar; null where the desktop shows the main bar.
    static QMenuBar* windowMenuBar(const QWidget* window);
    // Refills a menu about to open (as on aboutToShow) and validates its items, as before display.
    void updateMenu(QMenu* menu);
    // Validates every item of the bar (done after every snapshot and on focus change).
    void validateAll();
    // One item's enabled state, check mark and title, by the validation rules; the result is the
    // enabled state.
    bool validateMenuItem(QAction* item);

    // ---- tray icon ----
    // True shows the tray icon, creating it with the status menu; false removes and forgets it.
    void setStatusItemShown(bool shown);
    // The tray icon while it is created and shown; null otherwise.
    QSystemTrayIcon* statusItem() const;
    // Whether the desktop has a tray to show the icon in (false offscreen and under a bare Xvfb).
    static bool trayAvailable();
    // Retitles the update item and redraws the tray icon's image and tool tip.
    void updaterChanged();

    // ---- built on demand ----
    // A new taskbar menu (the Dock menu's items), owned by the caller.
    std::unique_ptr<QMenu> dockMenu();
    // A new "Show Quillbox In" item whose freshly filled submenu is a child of `parent`; the item
    // is the submenu's menu action.
    QAction* showInItem(QWidget* parent);
    // Fills a Recently Banned menu; each stream item carries the bare stream id as data and runs
    // `handler` when chosen.
    static void fillBanned(QMenu& menu, AppContext& context, ItemHandler handler);

    void rebuildGenreMenu();
    void rebuildViewMenu();
    void rebuildSkinsMenu();
    void rebuildFavouritesMenu();
    void fillShowInMenu();
    void fillStatusMenu(QMenu& menu);

    // ---- the menu delegate ----
    void menuNeedsUpdate(QMenu* menu);
    void menuWillOpen(QMenu* menu);
    // Cancels the pending hover task; an enabled genre item starts a 0.3 s pre-resolve.
    void menuWillHighlight(QMenu* menu, QAction* item);

    // ---- actions ----
    // Runs an item's action as if it had been chosen.
    void perform(Action action, QAction* sender);
    // The action stored on an item; `none` for items made elsewhere.
    static Action actionOf(const QAction* item);

private:
    AppContext& context_;
    std::shared_ptr<core::Sleeper> sleeper_;
    std::unique_ptr<QMenu> genreMenu_;
    std::unique_ptr<QMenu> statusMenu_;
    std::unique_ptr<QMenu> viewMenu_;
    std::unique_ptr<QMenu> skinsMenu_;
    std::unique_ptr<QMenu> favouritesMenu_;
    std::unique_ptr<QMenu> bannedMenu_;
    std::unique_ptr<QMenu> songsInMixMenu_;
    std::unique_ptr<QMenu> foundSongsMenu_;
    std::unique_ptr<QMenu> showInMenu_;
    std::unique_ptr<QMenuBar> menuBar_;
    QPointer<QMenu> windowMenu_;
    std::unique_ptr<QSystemTrayIcon> statusItem_;
    AppPresence* presence_ = nullptr;
    AppUpdater* updater_ = nullptr;
    QPointer<QAction> updateMenuItem_;
    PlayerStyleHost* styles_ = nullptr;
    PlayerFrontEnd* frontEnd_ = nullptr;
    std::function<void()> onVolumeChanged_;
    std::optional<core::CancellationSource> hoverTask_;
    std::vector<QPointer<QWidget>> shortcutWindows_;
    std::vector<QPointer<QWidget>> barWindows_;
    // The bar's menus whose items are validated (application, File, Edit, Controls, Window).
    std::vector<QPointer<QMenu>> validatedMenus_;
    QPointer<QAction> highlighted_;
    std::vector<std::int64_t> observerTokens_;
    std::vector<QMetaObject::Connection> appConnections_;
    bool validating_ = false;
    // What the bar's genre menu was last built from: a refresh that changes none of it keeps the
    // items (a large catalogue's menu holds thousands).
    std::optional<GenreMenuContent> builtGenreContent_;
    // The same for the tray menu's genre items, which sit between its other lines.
    std::optional<GenreMenuContent> statusGenreContent_;
    std::vector<QPointer<QAction>> statusGenreItems_;

    QAction* addItem(QMenu& menu, std::string_view title, Action action, const QString& key = {},
                     std::uint8_t modifiers = 0);
    void watch(QMenu& menu);
    GenreMenuBuilder::Target genreTarget();
    void addGenreItems(QMenu& menu, bool shortcuts);
    std::vector<QAction*> addGenreItems(QMenu& menu, const GenreMenuContent& content, bool shortcuts);
    // The tray menu's genre items brought to `content` in place; empty when they must be made again.
    std::vector<QAction*> statusGenreItems(const GenreMenuContent& content);
    void fillWindowList();
    void syncShortcuts();
    void syncWindowBars();
    void nudgeVolume(double step);
    void runCommand(int kind);
    void startHover(const std::string& genre);
    void cancelHover();
};

} // namespace shell
