/*
 * Builds the application's menus and carries out what is chosen in them. An item made by addItem()
 * holds its Action as a property, which validation reads to enable it and which perform() receives
 * when it is triggered. Nine long-lived menus are brought up to date when they open, while the bar
 * around them is rebuilt whole by installMainMenu(). The windows' own bars show the same QMenu
 * objects as the main bar, so one refill serves them together. Shortcuts work because bound items
 * are also added to the registered windows, so replacing such items must be followed by
 * syncShortcuts().
 */
#include "Shell/Menus/AppMenus.hpp"

#include <algorithm>
#include <cmath>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QSystemTrayIcon>
#include <QTextEdit>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include "Core/Log.hpp"
#include "Core/RemoteCommand.hpp"
#include "ModernUI/Components/Layers/QuillGlyph.hpp"
#include "ModernUI/Motion/PortalSettings.hpp"
#include "Playback/PlainDisplay.hpp"
#include "Shell/App/AboutWindow.hpp"
#include "Shell/App/AppContext.hpp"
#include "Shell/App/AppPresence.hpp"
#include "Shell/App/AppUpdater.hpp"
#include "Shell/FrontEnd/PlayerFrontEnd.hpp"
#include "Shell/FrontEnd/PlayerUIBase.hpp"
#include "Shell/Menus/GenreMenuBuilder.hpp"
#include "Shell/Menus/GenreMenuChoice.hpp"
#include "Shell/Menus/GenreMenuContent.hpp"
#include "Shell/Menus/MenuItem.hpp"
#include "Shell/Menus/SongMenus.hpp"
#include "Shell/Styles/PlayerStyleHost.hpp"

namespace shell {

namespace {

// Dynamic property that holds an item's Action as an int. actionOf() reads it back, and items
// without it count as Action::none.
constexpr const char* actionProperty = "vardleAppAction";
// A player window's own copy of the bar.
constexpr const char* windowBarName = "vardleWindowMenuBar";
// Sent along with the commands and genre choices that go to the context from here.
constexpr const char* origin = "menu";
// On the 0 to 100 volume scale that nudgeVolume() clamps to.
constexpr double volumeStep = 10;
// How long the pointer has to stay on a genre before it is resolved ahead of the choice.
constexpr double hoverDelay = 0.3;

const core::Logger& log()
{
    static const core::Logger logger = core::Log::logger("menus");
    return logger;
}

// Without an application object this is false as well, so the guarded methods do nothing before
// one exists.
bool onMainThread()
{
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        return true;
    log().fault("menus used off the main thread");
    return false;
}

QString key(char32_t character)
{
    return QString::fromUcs4(&character, 1);
}

QString key(const char* text)
{
    return QString::fromUtf8(text);
}

// Empties a menu made by these menus: items it owns go (later, as one may be the sender that is
// running now), and so do submenus it owns.
// `keep` stays in the menu as it is.
void clearMenu(QMenu& menu, const std::vector<QAction*>& keep = {})
{
    // A copy of the list, because the loop removes actions from the menu it came from.
    const auto actions = menu.actions();
    for (QAction* action : actions) {
        if (std::find(keep.begin(), keep.end(), action) != keep.end())
            continue;
        menu.removeAction(action);
        // Submenus are tested first because a submenu's action belongs to the submenu and not to
        // this menu. A submenu with another parent or none, such as the nine long-lived ones, is
        // only taken out and stays alive.
        QMenu* submenu = action->menu<QMenu*>();
        if (submenu && submenu->parent() == &menu) {
            // Deletion waits for the event loop, so the shortcut has to go now or it would still
            // be bound beside its replacement.
            submenu->menuAction()->setShortcut({});
            submenu->deleteLater();
        } else if (action->parent() == &menu) {
            // Off every window at once, so a dead item's shortcut never collides with its successor.
            action->setShortcut({});
            action->setEnabled(false);
            action->deleteLater();
        }
    }
}

// Parented to the menu, which is how clearMenu() recognises what it may delete.
QAction* addSeparator(QMenu& menu)
{
    auto* separator = new QAction(&menu);
    separator->setSeparator(true);
    menu.addAction(separator);
    return separator;
}

// Carries no Action, so validateMenuItem() leaves it disabled instead of enabling it by its
// default case.
QAction* addDisabledLine(QMenu& menu, std::string_view title)
{
    auto* item = new QAction(&menu);
    MenuItem::setTitle(*item, title);
    item->setEnabled(false);
    menu.addAction(item);
    return item;
}

// Null gives false, as qobject_cast passes null through. Copy, Select All, the edit slots and the
// yielding of bare keys depend on this list. Cut and Paste repeat the same three types in
// validateMenuItem() to ask for isReadOnly(), so a new kind of text widget has to be added in both
// places.
bool isTextEntry(const QWidget* widget)
{
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget)
           || qobject_cast<const QPlainTextEdit*>(widget);
}

std::string rowTitle(const GenreMenuContent::StreamRow& row)
{
    return row.title + "  [" + row.tag + "]";
}

// The player's windows: the application's own top-level windows, not its menus and tool tips.
std::vector<QWidget*> playerWindows()
{
    std::vector<QWidget*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        const auto type = widget->windowType();
        // The main bar has no parent, which makes it a top-level widget too; without the cast
        // tests it would be listed and hidden like a player window.
        if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen || qobject_cast<QMenu*>(widget)
            || qobject_cast<QMenuBar*>(widget))
            continue;
        windows.push_back(widget);
    }
    return windows;
}

} // namespace

// A null sleeper is replaced by a timer-based one, so hovering can rely on having one. The nine
// menus get no parent: this object owns them, and bars merely refer to them.
AppMenus::AppMenus(AppContext& context, std::shared_ptr<core::Sleeper> sleeper)
    : context_(context)
    , sleeper_(sleeper ? std::move(sleeper) : std::make_shared<core::TimerSleeper>())
    , genreMenu_(std::make_unique<QMenu>(QStringLiteral("Genre")))
    , statusMenu_(std::make_unique<QMenu>(QStringLiteral("Quillbox")))
    , viewMenu_(std::make_unique<QMenu>(QStringLiteral("View")))
    , skinsMenu_(std::make_unique<QMenu>(QStringLiteral("Skins")))
    , favouritesMenu_(std::make_unique<QMenu>(QStringLiteral("Favourite Streams")))
    , bannedMenu_(std::make_unique<QMenu>(QStringLiteral("Recently Banned")))
    , songsInMixMenu_(std::make_unique<QMenu>(QStringLiteral("Songs in This Mix")))
    , foundSongsMenu_(std::make_unique<QMenu>(QStringLiteral("Found Songs")))
    , showInMenu_(std::make_unique<QMenu>(QStringLiteral("Show Quillbox In")))
{
    // Connected once here because these menus outlive each bar. Doing it in installMainMenu()
    // would add another refill per opening with each rebuild.
    for (QMenu* menu : {genreMenu_.get(), statusMenu_.get(), viewMenu_.get(), skinsMenu_.get(), favouritesMenu_.get(),
                        bannedMenu_.get(), songsInMixMenu_.get(), foundSongsMenu_.get(), showInMenu_.get()})
        watch(*menu);
}

AppMenus::~AppMenus()
{
    // QObject would end the signal connections by itself, but only after the members are gone.
    // Cutting them first keeps a focus change during teardown from reaching validateAll() with
    // half of the menus destroyed.
    cancelHover();
    for (const auto& connection : appConnections_)
        QObject::disconnect(connection);
    for (auto token : observerTokens_)
        context_.removeObserver(token);
    // The bar's submenus hang from the nine menus; the bar goes first so none is left pointing back.
    statusItem_.reset();
    menuBar_.reset();
}

// At opening, the menu is first filled from what is known now, and then menuWillOpen() asks for
// fresh availability. Later news reaches the genre menu through the availability observer set up
// in installMainMenu().
void AppMenus::watch(QMenu& menu)
{
    QMenu* raw = &menu;
    connect(raw, &QMenu::aboutToShow, this, [this, raw] {
        menuNeedsUpdate(raw);
        menuWillOpen(raw);
    });
    connect(raw, &QMenu::hovered, this, [this, raw](QAction* item) { menuWillHighlight(raw, item); });
    connect(raw, &QMenu::aboutToHide, this, [this] {
        // Forgetting the item lets the same item count as a new highlight when the menu opens
        // again.
        highlighted_ = nullptr;
        cancelHover();
    });
}

// The menu owns the item, and triggering it calls perform() with the item as sender, so a value
// set on it afterwards with setRepresented() is there to be read. An empty key leaves the item
// unbound; a key with modifiers 0 is a bare key, which gives way to text fields during validation.
QAction* AppMenus::addItem(QMenu& menu, std::string_view title, Action action, const QString& keyEquivalent,
                           std::uint8_t modifiers)
{
    auto* item = new QAction(&menu);
    MenuItem::setTitle(*item, title);
    item->setProperty(actionProperty, static_cast<int>(action));
    if (!keyEquivalent.isEmpty())
        MenuItem::setKeyEquivalent(*item, keyEquivalent, modifiers);
    // A shortcut acts in every window the item is added to, not just the focused widget.
    item->setShortcutContext(Qt::WindowShortcut);
    connect(item, &QAction::triggered, this, [this, item, action] { perform(action, item); });
    menu.addAction(item);
    return item;
}

AppMenus::Action AppMenus::actionOf(const QAction* item)
{
    if (!item)
        return Action::none;
    const QVariant value = item->property(actionProperty);
    // An unset property would convert to 0, so its absence is tested before the cast.
    if (!value.isValid())
        return Action::none;
    return static_cast<Action>(value.toInt());
}

void AppMenus::setUpdater(AppUpdater* updater)
{
    // The previous updater loses its hook, so it can no longer change titles here. Passing null
    // detaches without a replacement. The menu bar is not rebuilt: its update item exists only if
    // an updater was set before installMainMenu() ran.
    if (updater_ && updater_ != updater)
        updater_->onChange = nullptr;
    updater_ = updater;
    if (updater_) {
        // The hook is stored in the updater and may be called after these menus are gone, hence
        // the guarded pointer.
        QPointer<AppMenus> self(this);
        updater_->onChange = [self] {
            if (self)
                self->updaterChanged();
        };
    }
}

// ---- the main menu bar ----

void AppMenus::installMainMenu(bool skinned)
{
    // May be called again, for instance when `skinned` changes. The bar and its own menus are made
    // anew, while the nine shared menus, the observers and the registered windows carry over.
    if (!onMainThread())
        return;
    using namespace MenuItem;
    // Both refer to the old bar's contents, which are deleted just below.
    validatedMenus_.clear();
    updateMenuItem_ = nullptr;
    // The nine menus have no parent and outlive a rebuilt bar.
    menuBar_.reset();
    // No parent: desktops with a global menu export it; elsewhere it stays off screen and the
    // player windows carry its shortcuts.
    menuBar_ = std::make_unique<QMenuBar>(nullptr);

    // Hangs a long-lived menu in place through its own action. Ownership does not move, so
    // deleting the bar leaves the menu alive.
    auto submenu = [&](QMenu& into, QMenu& menu, std::string_view title) {
        QAction* holder = menu.menuAction();
        MenuItem::setTitle(*holder, title);
        into.addAction(holder);
    };
    // These menus are children of the bar and go with it, along with their items and shortcuts.
    auto topMenu = [&](std::string_view title) {
        auto* menu = new QMenu(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())), menuBar_.get());
        menuBar_->addMenu(menu);
        return menu;
    };

    // Application menu.
    QMenu* app = topMenu("Quillbox");
    addItem(*app, "About Quillbox", Action::showAbout);
    // Left out without an updater; updateMenuItem_ then stays null and updaterChanged() skips it.
    if (updater_)
        updateMenuItem_ = addItem(*app, AppUpdater::menuTitle(updater_->pendingVersion()), Action::checkForUpdates);
    addSeparator(*app);
    fillShowInMenu();
    submenu(*app, *showInMenu_, "Show Quillbox In");
    addSeparator(*app);
    addItem(*app, "Hide Quillbox", Action::hide, key("h"), command);
    addItem(*app, "Hide Others", Action::hideOtherApplications, key("h"), command | option);
    addItem(*app, "Show All", Action::unhideAllApplications);
    addSeparator(*app);
    addItem(*app, "Quit Quillbox", Action::quit, key("q"), command);

    // File menu.
    QMenu* file = topMenu("File");
    addItem(*file, "Open Stream URL\u2026", Action::openStreamURL, key("l"), command);
    if (skinned)
        addItem(*file, "Open Skin\u2026", Action::openSkin, key("o"), command | shift);
    addSeparator(*file);
    addItem(*file, "Copy Link", Action::copyLink, key("c"), command | option);
    addSeparator(*file);
    addItem(*file, "Close Window", Action::performClose, key("w"), command);

    // Edit menu: the focus widget's text, and the player's own undo history.
    QMenu* edit = topMenu("Edit");
    addItem(*edit, "Undo", Action::undo, key("z"), command);
    addItem(*edit, "Redo", Action::redo, key("z"), command | shift);
    addSeparator(*edit);
    addItem(*edit, "Cut", Action::cut, key("x"), command);
    addItem(*edit, "Copy", Action::copy, key("c"), command);
    addItem(*edit, "Paste", Action::paste, key("v"), command);
    addItem(*edit, "Select All", Action::selectAll, key("a"), command);

    // Genre menu.
    rebuildGenreMenu();
    menuBar_->addMenu(genreMenu_.get());

    // Controls menu.
    QMenu* controls = topMenu("Controls");
    // Keys without a modifier. validateMenuItem() disables these items while a text field has the
    // focus, so a typed "x" or "c" reaches the field instead of the player.
    addItem(*controls, "Play", Action::play, key("x"), 0);
    addItem(*controls, "Pause", Action::pause, key("c"), 0);
    addItem(*controls, "Stop", Action::stop, key("v"), 0);
    addItem(*controls, "Next Stream", Action::next, key("b"), 0);
    addItem(*controls, "Previous Stream", Action::previous, key("z"), 0);
    // Space has a further rule in validateMenuItem(): it acts only with no active window or in one
    // that the player styles own.
    addItem(*controls, "Play/Pause", Action::togglePlay, key(" "), 0);
    addSeparator(*controls);
    addItem(*controls, "Skip Forward 30 Seconds", Action::skipForward, key(rightArrowKey), 0);
    addItem(*controls, "Skip Back 30 Seconds", Action::skipBack, key(leftArrowKey), 0);
    addSeparator(*controls);
    addItem(*controls, "Volume Up", Action::volumeUp, key(upArrowKey), command);
    addItem(*controls, "Volume Down", Action::volumeDown, key(downArrowKey), command);
    addSeparator(*controls);
    addItem(*controls, "Shuffle Genres", Action::toggleShuffle, key("s"), 0);
    addItem(*controls, "Repeat", Action::toggleRepeat, key("r"), 0);
    addSeparator(*controls);
    addItem(*controls, "Favourite", Action::favourite, key("f"), command);
    addItem(*controls, "Never Play This", Action::ban, key(backspaceKey), command);
    rebuildFavouritesMenu();
    submenu(*controls, *favouritesMenu_, "Favourite Streams");
    // These items carry no Action of their own; the handler supplies unbanChosen, and the item
    // brings the stream's id.
    fillBanned(*bannedMenu_, context_, [this](QAction* item) { perform(Action::unbanChosen, item); });
    submenu(*controls, *bannedMenu_, "Recently Banned");
    addSeparator(*controls);
    addItem(*controls, "What's This Song?", Action::identifySong, key("i"), 0);
    addItem(*controls, "Identify Songs Automatically", Action::toggleIdentifySongs);
    addItem(*controls, "Next Song in Mix", Action::nextSong, key(rightArrowKey), command);
    addItem(*controls, "Previous Song in Mix", Action::previousSong, key(leftArrowKey), command);
    // Unlike the two lists above, these two are not filled here but when they open, by the
    // context's song menus.
    submenu(*controls, *songsInMixMenu_, "Songs in This Mix");
    submenu(*controls, *foundSongsMenu_, "Found Songs");
    addSeparator(*controls);
    addItem(*controls, "Retry", Action::retry, key("r"), command);

    // In the other style both menus stay out of the bar but keep existing, ready for the next
    // rebuild.
    if (skinned) {
        rebuildViewMenu();
        menuBar_->addMenu(viewMenu_.get());
        rebuildSkinsMenu();
        menuBar_->addMenu(skinsMenu_.get());
    }

    // Window menu; its list of the player's windows is added each time it opens.
    QMenu* window = topMenu("Window");
    addItem(*window, "Minimize", Action::performMiniaturize, key("m"), command);
    QAction* close = addItem(*window, "Close", Action::performClose, key("w"), command);
    // File's "Close Window" already binds Ctrl+W: two bound actions would cancel each other out.
    close->setShortcut({});
    addSeparator(*window);
    addItem(*window, "Player", Action::show);
    windowMenu_ = window;
    // Connected ahead of updateMenu() below. Qt calls slots in the order of connection, so the
    // window list is rebuilt before the menu is validated.
    connect(window, &QMenu::aboutToShow, this, [this] { fillWindowList(); });

    // The bar's own menus have mostly fixed items whose states change, so they are validated
    // rather than refilled. The nine shared menus are not in this list.
    for (QMenu* menu : {app, file, edit, controls, window}) {
        validatedMenus_.emplace_back(menu);
        connect(menu, &QMenu::aboutToShow, this, [this, menu] { updateMenu(menu); });
    }

    // A non-empty token list shows that an earlier call has registered everything in this block.
    // Registering again with each rebuild would multiply the work done for one change.
    if (observerTokens_.empty()) {
        QPointer<AppMenus> self(this);
        observerTokens_.push_back(context_.observeAvailability([self] {
            if (self)
                self->rebuildGenreMenu();
        }));
        observerTokens_.push_back(context_.observe([self](const playback::PlayerSnapshot&) {
            if (self)
                self->validateAll();
        }));
        // Focus decides about Cut, Paste and the bare keys, and the active window about Close,
        // Space and the arrow keys, so both signals lead to a new validation.
        if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance())) {
            appConnections_.push_back(
                connect(application, &QApplication::focusChanged, this, [this](QWidget*, QWidget*) { validateAll(); }));
            appConnections_.push_back(
                connect(application, &QGuiApplication::focusWindowChanged, this, [this](QWindow*) { validateAll(); }));
        }
    }
    if (frontEnd_ && frontEnd_->mainWindow())
        addShortcutsTo(frontEnd_->mainWindow());
    // The old bar's items left the windows when they were deleted, so the new ones are bound here.
    // The window bars then receive the new menus, and validation comes last, when the items are in
    // place.
    syncShortcuts();
    syncWindowBars();
    validateAll();
}

QMenuBar* AppMenus::mainMenu() const
{
    return menuBar_.get();
}

QMenu* AppMenus::windowMenu() const
{
    return windowMenu_.data();
}

// Accepts a widget inside a window as well and registers the window around it. A window that is
// already known is not added twice, but its shortcuts are still brought up to date.
void AppMenus::addShortcutsTo(QWidget* window)
{
    if (!window)
        return;
    window = window->window();
    for (const auto& known : shortcutWindows_) {
        if (known == window) {
            syncShortcuts();
            return;
        }
    }
    shortcutWindows_.emplace_back(window);
    syncShortcuts();
}

// False before installation too. When it is true, syncWindowBars() removes the windows' own
// copies, which would show the menus a second time.
bool AppMenus::hasGlobalMenuBar() const
{
    return menuBar_ && menuBar_->isNativeMenuBar();
}

std::vector<QMenu*> AppMenus::mainMenus() const
{
    std::vector<QMenu*> menus;
    if (!menuBar_)
        return menus;
    // Top-level menus in bar order; submenus deeper down are not listed.
    for (QAction* top : menuBar_->actions()) {
        if (QMenu* menu = top->menu<QMenu*>())
            menus.push_back(menu);
    }
    return menus;
}

// May be called before installMainMenu(): the window is remembered, and its bar appears once the
// menus exist.
void AppMenus::addMenuBarTo(QWidget* window)
{
    if (!window || !onMainThread())
        return;
    window = window->window();
    std::erase_if(barWindows_, [](const QPointer<QWidget>& known) { return known.isNull(); });
    if (std::find(barWindows_.begin(), barWindows_.end(), window) == barWindows_.end())
        barWindows_.emplace_back(window);
    syncWindowBars();
}

// The copy is found by its object name among the direct children, so no pointer to it has to be
// kept, and another menu bar in the window is not mistaken for it.
QMenuBar* AppMenus::windowMenuBar(const QWidget* window)
{
    return window ? window->findChild<QMenuBar*>(QString::fromLatin1(windowBarName), Qt::FindDirectChildrenOnly)
                  : nullptr;
}

void AppMenus::syncWindowBars()
{
    std::erase_if(barWindows_, [](const QPointer<QWidget>& window) { return window.isNull(); });
    // Before installation there is nothing to show yet; installMainMenu comes back here.
    if (!menuBar_)
        return;
    const std::vector<QMenu*> menus = mainMenus();
    for (const auto& window : barWindows_) {
        QMenuBar* bar = windowMenuBar(window);
        if (hasGlobalMenuBar()) {
            // Deleting null does nothing, so windows without a copy need no test.
            delete bar;
            continue;
        }
        if (!bar) {
            bar = new QMenuBar(window);
            bar->setObjectName(QString::fromLatin1(windowBarName));
            // Keeps this bar inside its window rather than handing it to the desktop's global
            // menu.
            bar->setNativeMenuBar(false);
            // A layout reserves the bar's height above its contents; without one the bar is merely
            // a child widget.
            if (QLayout* layout = window->layout())
                layout->setMenuBar(bar);
        }
        // The same menus as the main bar: their items, checks and refills are shared.
        bar->clear();
        // addMenu() takes no ownership, so clearing the bar and adding the menus again leaves them
        // alive.
        for (QMenu* menu : menus)
            bar->addMenu(menu);
    }
}

// Binds the shortcuts of the whole bar to the registered windows. It must run again whenever items
// with keys are replaced, as new items belong to no window yet.
void AppMenus::syncShortcuts()
{
    if (!menuBar_)
        return;
    std::erase_if(shortcutWindows_, [](const QPointer<QWidget>& window) { return window.isNull(); });
    std::vector<QAction*> bound;
    // Named as a std::function because the lambda calls itself for submenus, so bound items are
    // found at whatever depth they sit.
    std::function<void(QMenu&)> collect = [&](QMenu& menu) {
        for (QAction* action : menu.actions()) {
            if (QMenu* submenu = action->menu<QMenu*>())
                collect(*submenu);
            else if (!action->shortcut().isEmpty())
                bound.push_back(action);
        }
    };
    for (QAction* top : menuBar_->actions()) {
        if (QMenu* menu = top->menu<QMenu*>())
            collect(*menu);
    }
    // A widget holds an action at most once, so repeated calls leave no duplicates. Nothing is
    // removed here: a deleted action takes itself off its widgets.
    for (const auto& window : shortcutWindows_) {
        for (QAction* action : bound)
            window->addAction(action);
    }
}

void AppMenus::fillWindowList()
{
    QMenu* window = windowMenu_.data();
    if (!window)
        return;
    // Everything after "Player" is the window list of the last opening.
    const auto actions = window->actions();
    // "Player" marks the end of the fixed part. An item added behind it when the bar is built
    // would be deleted at the next opening.
    bool afterPlayer = false;
    for (QAction* action : actions) {
        if (afterPlayer) {
            window->removeAction(action);
            action->deleteLater();
        } else if (actionOf(action) == Action::show) {
            afterPlayer = true;
        }
    }
    std::vector<QWidget*> windows;
    for (QWidget* widget : playerWindows()) {
        // Windows that are hidden but not minimized are left out; "Player" above is the way to
        // bring the player back.
        if (widget->isVisible() || widget->isMinimized())
            windows.push_back(widget);
    }
    // Returns before the separator, so the menu does not end in a bare line.
    if (windows.empty())
        return;
    addSeparator(*window);
    for (QWidget* widget : windows) {
        auto* item = new QAction(window);
        QString title = widget->windowTitle();
        if (title.isEmpty())
            title = QStringLiteral("Quillbox");
        MenuItem::setTitle(*item, title.toStdString());
        MenuItem::setChecked(*item, widget == QApplication::activeWindow());
        // The window may be destroyed while its item still exists.
        QPointer<QWidget> target(widget);
        connect(item, &QAction::triggered, this, [target] {
            if (!target)
                return;
            // show() alone would leave a minimized window minimized.
            if (target->isMinimized())
                target->showNormal();
            target->show();
            target->raise();
            target->activateWindow();
        });
        window->addAction(item);
    }
}

void AppMenus::updateMenu(QMenu* menu)
{
    if (!menu || !onMainThread())
        return;
    // Does nothing for the bar's own menus, since it matches just the nine shared ones. Either
    // kind can therefore be passed: the shared ones are refilled here and the others validated
    // below.
    menuNeedsUpdate(menu);
    for (const auto& validated : validatedMenus_) {
        if (validated == menu) {
            for (QAction* item : menu->actions()) {
                // Submenu entries carry no Action and have their contents handled when they open.
                if (!item->isSeparator() && !item->menu<QMenu*>())
                    validateMenuItem(item);
            }
        }
    }
}

// Runs on each player snapshot and focus change, because a shortcut obeys its item's enabled state
// even while the menu is closed. A call that arrives during a running pass is dropped.
void AppMenus::validateAll()
{
    if (validating_ || !onMainThread())
        return;
    validating_ = true;
    for (const auto& menu : validatedMenus_) {
        if (!menu)
            continue;
        for (QAction* item : menu->actions()) {
            if (!item->isSeparator() && !item->menu<QMenu*>())
                validateMenuItem(item);
        }
    }
    validating_ = false;
}

// Sets the item's enabled state, in some cases its check mark and title too, and returns whether
// it is enabled. The order matters: items for the focus or the window are settled first and return
// early, bare keys come next, and the player's state decides what remains.
bool AppMenus::validateMenuItem(QAction* item)
{
    if (!item || !onMainThread())
        return false;
    const Action action = actionOf(item);
    if (action == Action::none)
        return item->isEnabled();
    // Null while none of the application's windows is active; the cases below treat that
    // differently from a foreign window.
    const QWidget* keyWindow = QApplication::activeWindow();
    const QWidget* focus = QApplication::focusWidget();
    auto decide = [item](bool enabled) {
        item->setEnabled(enabled);
        return enabled;
    };

    // Items for the focus widget or the window, not for the player.
    switch (action) {
    // Asks the player's undo history, not the focused text field's.
    case Action::undo:
        return decide(context_.undoManager().canUndo());
    case Action::redo:
        return decide(context_.undoManager().canRedo());
    case Action::cut:
    // Both change text, so a read-only field refuses them, while Copy and Select All below accept
    // it.
    case Action::paste: {
        if (const auto* line = qobject_cast<const QLineEdit*>(focus))
            return decide(!line->isReadOnly());
        if (const auto* text = qobject_cast<const QTextEdit*>(focus))
            return decide(!text->isReadOnly());
        if (const auto* plain = qobject_cast<const QPlainTextEdit*>(focus))
            return decide(!plain->isReadOnly());
        return decide(false);
    }
    case Action::copy:
    case Action::selectAll:
        return decide(isTextEntry(focus));
    case Action::performClose:
    case Action::performMiniaturize:
        return decide(keyWindow != nullptr);
    case Action::hide:
        return decide(true);
    case Action::hideOtherApplications:
    case Action::unhideAllApplications:
        // Linux has no application hiding.
        return decide(false);
    case Action::checkForUpdates:
        return decide(updater_ != nullptr);
    default:
        break;
    }

    // 1. Bare keys yield to text entry.
    if (MenuItem::keyModifiers(*item) == 0 && !MenuItem::keyEquivalent(*item).isEmpty() && isTextEntry(focus))
        return decide(false);

    // 2. The player's state.
    const playback::PlayerSnapshot& snapshot = context_.controller().snapshot();
    const bool streamCurrent = snapshot.stream.has_value();
    switch (action) {
    case Action::favourite:
        // The title turns with the state, as choosing the item does the opposite of what is set.
        // Without a current stream it is disabled but still shows the snapshot's state.
        MenuItem::setChecked(*item, snapshot.isFavourite);
        MenuItem::setTitle(*item, snapshot.isFavourite ? "Remove from Favourites" : "Favourite");
        return decide(streamCurrent);
    case Action::ban:
    case Action::copyLink:
        return decide(streamCurrent);
    case Action::toggleShuffle:
        MenuItem::setChecked(*item, snapshot.shuffleGenres);
        return decide(true);
    case Action::toggleRepeat:
        MenuItem::setChecked(*item, snapshot.repeatStream);
        return decide(true);
    case Action::retry:
        // Either level can fail by itself: the player's phase or the audio engine beneath it.
        return decide(snapshot.phase == picker::PlaybackPhase::failed
                      || snapshot.engine.state == playback::EngineStatus::State::failed);
    case Action::identifySong:
        // Stays disabled while an identification is running, so a second one cannot be started
        // from the menu.
        return decide(snapshot.canIdentify && !context_.songID().isIdentifying());
    case Action::toggleIdentifySongs:
        MenuItem::setChecked(*item, context_.settings().identifySongs);
        return decide(true);
    case Action::nextSong:
    case Action::previousSong:
        // Moving between songs needs a stream that can seek and a track list with at least one
        // entry.
        return decide(snapshot.canSeek && snapshot.tracklist && !snapshot.tracklist->empty());
    case Action::togglePlay:
        // Items without the Space key, as in the tray, stay enabled. The bar's item is disabled
        // when a window that no style owns is active, which leaves Space to that window's
        // controls.
        if (MenuItem::keyEquivalent(*item) != QStringLiteral(" "))
            return decide(true);
        return decide(!keyWindow || (styles_ && styles_->owns(keyWindow)));
    case Action::skipForward:
    case Action::skipBack: {
        // Stricter than Space: with a window active, it has to be the main window of the active
        // style, so the arrow keys keep their own use in other windows, including the player's
        // secondary ones.
        if (!snapshot.canSeek)
            return decide(false);
        if (!keyWindow)
            return decide(true);
        const PlayerUIBase* active = styles_ ? styles_->active() : nullptr;
        return decide(active && active->mainWindow() == keyWindow);
    }
    default:
        return decide(true);
    }
}

// ---- tray icon ----

void AppMenus::setStatusItemShown(bool shown)
{
    // Safe to repeat: showing an existing icon does not create a second one. Hiding destroys the
    // icon, but statusMenu_ survives and is attached to the next one.
    if (!onMainThread())
        return;
    if (!shown) {
        if (statusItem_) {
            statusItem_->hide();
            statusItem_.reset();
        }
        return;
    }
    if (statusItem_) {
        statusItem_->show();
        return;
    }
    statusItem_ = std::make_unique<QSystemTrayIcon>();
    statusItem_->setContextMenu(statusMenu_.get());
    // A click opens the menu, as a status item does; the context menu comes on its own.
    connect(statusItem_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Trigger is the plain click. popup() emits aboutToShow, so the menu is refilled on this
        // path too.
        if (reason == QSystemTrayIcon::Trigger && statusItem_)
            statusMenu_->popup(QCursor::pos());
    });
    // The glyph is drawn for the desktop's light or dark scheme: draw it again when that changes.
    connect(&modernui::PortalSettings::shared(), &modernui::PortalSettings::changed, statusItem_.get(),
            [this] { updaterChanged(); });
    // Gives the icon its picture and tool tip before it is first shown.
    updaterChanged();
    statusItem_->show();
    // Gives the menu contents ahead of its first opening; later openings refill it through
    // watch().
    fillStatusMenu(*statusMenu_);
}

QSystemTrayIcon* AppMenus::statusItem() const
{
    return statusItem_.get();
}

bool AppMenus::trayAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void AppMenus::updaterChanged()
{
    // Also serves to redraw the tray glyph when the colour scheme changes, so it must work without
    // an updater: the title then gets no version, and the icon no dot.
    if (updateMenuItem_)
        MenuItem::setTitle(*updateMenuItem_,
                           AppUpdater::menuTitle(updater_ ? updater_->pendingVersion() : std::nullopt));
    if (!statusItem_)
        return;
    const bool pending = updater_ && updater_->needsAttention();
    statusItem_->setIcon((pending ? modernui::QuillGlyph::menuBarWithDot() : modernui::QuillGlyph::menuBar()).icon());
    statusItem_->setToolTip(pending ? QStringLiteral("Quillbox: an update is ready") : QStringLiteral("Quillbox"));
}

// ---- menus built on demand ----

void AppMenus::addGenreItems(QMenu& menu, bool shortcuts)
{
    addGenreItems(menu, context_.genreMenuContent(shortcuts), shortcuts);
}

std::vector<QAction*> AppMenus::statusGenreItems(const GenreMenuContent& content)
{
    // Tries to reuse the tray's genre items for new content. The result is either the complete
    // list, already updated, or empty, which tells fillStatusMenu() to build the items anew.
    if (!statusGenreContent_ || statusGenreItems_.empty())
        return {};
    const auto inMenu = statusMenu_->actions();
    std::vector<QAction*> items;
    for (const auto& item : statusGenreItems_) {
        // One item deleted or taken out of the menu spoils the whole set, since the update works
        // on the list that matches the stored content.
        if (!item || !inMenu.contains(item.data()))
            return {};
        items.push_back(item.data());
    }
    // Needs the content the items were made from as well as the new one, so statusGenreContent_
    // must be kept in step with the items.
    if (!GenreMenuBuilder::update(items, *statusGenreContent_, content, genreTarget()))
        return {};
    return items;
}

GenreMenuBuilder::Target AppMenus::genreTarget()
{
    // Shared by building and updating, so items changed in place lead to the same perform() call
    // as new ones.
    return {this, [this](QAction& sender) { perform(Action::genreChosen, &sender); }};
}

std::vector<QAction*> AppMenus::addGenreItems(QMenu& menu, const GenreMenuContent& content, bool shortcuts)
{
    std::vector<QAction*> items = GenreMenuBuilder::items(content, &menu, genreTarget(), shortcuts);
    for (QAction* item : items) {
        // The builder's items do not come from addItem(), so their Action is attached here.
        // Separators stay without one.
        if (!item->isSeparator())
            item->setProperty(actionProperty, static_cast<int>(Action::genreChosen));
        item->setShortcutContext(Qt::WindowShortcut);
        menu.addAction(item);
    }
    return items;
}

// Hands the caller a new menu that reflects this moment. It is not watched and does not refresh
// itself, so it has to be requested again to be current. Off the main thread it is empty rather
// than null.
std::unique_ptr<QMenu> AppMenus::dockMenu()
{
    auto menu = std::make_unique<QMenu>(QStringLiteral("Quillbox"));
    if (!onMainThread())
        return menu;
    addGenreItems(*menu, false);
    addSeparator(*menu);
    const playback::PlainDisplay display(context_.controller().snapshot(), false);
    addItem(*menu, display.showsPause ? "Pause" : "Play", Action::togglePlay);
    addItem(*menu, "Next Stream", Action::next);
    addSeparator(*menu);
    menu->addAction(showInItem(menu.get()));
    return menu;
}

// Makes a separate submenu owned by `parent`, for menus that are rebuilt or thrown away;
// clearMenu() then deletes it with the rest. The bar uses the long-lived showInMenu_ instead.
QAction* AppMenus::showInItem(QWidget* parent)
{
    auto* menu = new QMenu(QStringLiteral("Show Quillbox In"), parent);
    QAction* holder = menu->menuAction();
    MenuItem::setTitle(*holder, "Show Quillbox In");
    // The live setting counts first, then the stored text; text that names no choice falls back to
    // menu bar and dock.
    const ShowIn current =
        presence_ ? presence_->showIn() : showInFromString(context_.settings().showIn).value_or(ShowIn::menuBarAndDock);
    for (ShowIn choice : {ShowIn::menuBarAndDock, ShowIn::menuBar, ShowIn::dock}) {
        QAction* item = addItem(*menu, menuTitle(choice), Action::showInChosen);
        // perform() turns this text back into the choice with showInFromString().
        MenuItem::setRepresented(*item, toString(choice));
        MenuItem::setChecked(*item, choice == current);
    }
    return holder;
}

void AppMenus::fillShowInMenu()
{
    // The old items may include the sender now running, since perform() calls this after a choice;
    // clearMenu() therefore defers their deletion.
    clearMenu(*showInMenu_);
    const ShowIn current =
        presence_ ? presence_->showIn() : showInFromString(context_.settings().showIn).value_or(ShowIn::menuBarAndDock);
    for (ShowIn choice : {ShowIn::menuBarAndDock, ShowIn::menuBar, ShowIn::dock}) {
        QAction* item = addItem(*showInMenu_, menuTitle(choice), Action::showInChosen);
        MenuItem::setRepresented(*item, toString(choice));
        MenuItem::setChecked(*item, choice == current);
    }
}

// Takes the context and the handler as arguments and touches no member, so it can fill a menu that
// belongs to someone else. The handler receives the chosen item, whose represented value is the
// stream's id.
void AppMenus::fillBanned(QMenu& menu, AppContext& context, ItemHandler handler)
{
    if (!onMainThread())
        return;
    clearMenu(menu);
    const auto banned = context.controller().recentlyBanned(10);
    if (banned.empty()) {
        addDisabledLine(menu, "Nothing banned");
        return;
    }
    for (const auto& ref : banned) {
        const auto row = GenreMenuContent::streamRow(ref);
        auto* item = new QAction(&menu);
        MenuItem::setTitle(*item, "Play Again: " + rowTitle(row));
        MenuItem::setRepresented(*item, row.id.rawValue());
        // The item is both sender and context, so the connection and the captured handler end with
        // it.
        QObject::connect(item, &QAction::triggered, item, [handler, item] {
            if (handler)
                handler(item);
        });
        menu.addAction(item);
    }
}

void AppMenus::rebuildGenreMenu()
{
    if (!onMainThread())
        return;
    GenreMenuContent content = context_.genreMenuContent(true);
    // Three outcomes, from cheap to costly: equal content leaves the items alone, a change the
    // builder can apply updates them in place, and anything else clears and rebuilds the menu. An
    // empty menu is built even when the content is equal.
    if (builtGenreContent_ != content || genreMenu_->isEmpty()) {
        // A refresh mostly changes enabled states, subtitles or the check mark: the items take
        // them in place (a large catalogue's menu holds thousands).
        const auto actions = genreMenu_->actions();
        const std::vector<QAction*> made(actions.begin(), actions.end());
        if (!builtGenreContent_ || made.empty()
            || !GenreMenuBuilder::update(made, *builtGenreContent_, content, genreTarget())) {
            clearMenu(*genreMenu_);
            addGenreItems(*genreMenu_, content, true);
        }
        // Stored after the items match it, because the next in-place update compares against this
        // content.
        builtGenreContent_ = std::move(content);
    }
    syncShortcuts();
}

void AppMenus::rebuildViewMenu()
{
    if (!onMainThread())
        return;
    clearMenu(*viewMenu_);
    PlayerUIBase* active = styles_ ? styles_->active() : nullptr;
    // Without an active style the menu stays empty.
    if (!active)
        return;
    for (QAction* item : active->viewItems(*viewMenu_)) {
        // Adopted items are deleted by the next clearMenu(). One that already has another parent
        // is left to that owner.
        if (!item->parent())
            item->setParent(viewMenu_.get());
        viewMenu_->addAction(item);
    }
    syncShortcuts();
}

void AppMenus::rebuildSkinsMenu()
{
    if (!onMainThread())
        return;
    clearMenu(*skinsMenu_);
    if (!styles_)
        return;
    // The style returns a complete menu, but skinsMenu_ already hangs in the bars and must stay
    // the same object. The items are therefore moved over and the emptied menu is dropped at the
    // end.
    std::unique_ptr<QMenu> fresh = styles_->skinsMenu();
    if (!fresh)
        return;
    const auto actions = fresh->actions();
    for (QAction* item : actions) {
        fresh->removeAction(item);
        // Still owned by the temporary menu, a submenu or item would be deleted with it. The
        // window flags are passed on because setParent() without them would turn the popup into an
        // ordinary child widget.
        if (QMenu* submenu = item->menu<QMenu*>(); submenu && submenu->parent() == fresh.get())
            submenu->setParent(skinsMenu_.get(), submenu->windowFlags());
        else if (item->parent() == fresh.get())
            item->setParent(skinsMenu_.get());
        skinsMenu_->addAction(item);
    }
    syncShortcuts();
}

void AppMenus::rebuildFavouritesMenu()
{
    if (!onMainThread())
        return;
    clearMenu(*favouritesMenu_);
    const auto favourites = context_.controller().favouriteStreams();
    if (favourites.empty()) {
        // A disabled hint stands in for an empty list, which would open as a blank menu.
        addDisabledLine(*favouritesMenu_, GenreMenuContent::noFavouritesHint);
        return;
    }
    for (const auto& ref : favourites) {
        const auto row = GenreMenuContent::streamRow(ref);
        QAction* item = addItem(*favouritesMenu_, rowTitle(row), Action::genreChosen);
        // The tag names a single stream, and genreChosen reads it back, so favourites take the
        // same path as the entries of the genre menu.
        MenuItem::setRepresented(*item, GenreMenuChoice::stream(row.id).tag());
    }
}

void AppMenus::fillStatusMenu(QMenu& menu)
{
    if (!onMainThread())
        return;
    GenreMenuContent content = context_.genreMenuContent(false);
    // The tray's own menu is filled at every opening: its genre items (thousands with a large
    // catalogue) take the fresh states in place when they can, and the lines around them are new.
    const bool own = &menu == statusMenu_.get();
    // Another caller's menu gets no kept items and is built from nothing. For the tray's menu an
    // empty list means the same.
    const std::vector<QAction*> kept = own ? statusGenreItems(content) : std::vector<QAction*>{};
    clearMenu(menu, kept);
    const playback::PlainDisplay display(context_.controller().snapshot(), context_.muted());
    // These lines are appended, so with kept genre items they first land below them and are moved
    // further down.
    std::vector<QAction*> head{addDisabledLine(menu, display.title), addDisabledLine(menu, display.status)};
    if (display.engineNotice)
        head.push_back(addDisabledLine(menu, *display.engineNotice));
    head.push_back(addSeparator(menu));
    if (kept.empty()) {
        const auto made = addGenreItems(menu, content, false);
        if (own) {
            // Remembered for the tray's own menu alone; the items and the content they came from
            // have to be stored together.
            statusGenreItems_.assign(made.begin(), made.end());
            statusGenreContent_ = std::move(content);
        }
    } else {
        // Inserting in front of the same item one after the other keeps the order: title, status,
        // notice if there is one, separator, then the genres. What follows is appended and so ends
        // up below the genres.
        for (QAction* line : head) {
            menu.removeAction(line);
            menu.insertAction(kept.front(), line);
        }
        statusGenreContent_ = std::move(content);
    }
    addSeparator(menu);
    addItem(menu, display.showsPause ? "Pause" : "Play", Action::togglePlay);
    addItem(menu, "Next Stream", Action::next);
    addSeparator(menu);
    addItem(menu, "Show Player", Action::show);
    menu.addAction(showInItem(&menu));
    if (updater_)
        addItem(menu, AppUpdater::menuTitle(updater_->pendingVersion()), Action::checkForUpdates);
    addItem(menu, "Quit Quillbox", Action::quit);
}

// ---- the menu delegate ----

void AppMenus::menuNeedsUpdate(QMenu* menu)
{
    // Picks the refill by the menu's identity. A menu that is not one of the nine passes through
    // unchanged, which updateMenu() relies on.
    if (!menu || !onMainThread())
        return;
    if (menu == statusMenu_.get())
        fillStatusMenu(*menu);
    else if (menu == genreMenu_.get())
        rebuildGenreMenu();
    else if (menu == viewMenu_.get())
        rebuildViewMenu();
    else if (menu == skinsMenu_.get())
        rebuildSkinsMenu();
    else if (menu == favouritesMenu_.get())
        rebuildFavouritesMenu();
    else if (menu == bannedMenu_.get())
        fillBanned(*menu, context_, [this](QAction* item) { perform(Action::unbanChosen, item); });
    else if (menu == showInMenu_.get())
        fillShowInMenu();
    else if (menu == songsInMixMenu_.get())
        context_.songMenus().fillSongsInMix(*menu);
    else if (menu == foundSongsMenu_.get())
        context_.songMenus().fillFoundSongs(*menu);
}

void AppMenus::menuWillOpen(QMenu* menu)
{
    if (!menu || !onMainThread())
        return;
    for (QMenu* own : {genreMenu_.get(), statusMenu_.get(), viewMenu_.get(), skinsMenu_.get(), favouritesMenu_.get(),
                       bannedMenu_.get(), songsInMixMenu_.get(), foundSongsMenu_.get(), showInMenu_.get()}) {
        if (own == menu) {
            // Once per opening, after the menu was filled, so a menu appears without waiting for
            // the refresh.
            context_.refreshAvailability();
            return;
        }
    }
}

void AppMenus::menuWillHighlight(QMenu*, QAction* item)
{
    if (!onMainThread())
        return;
    // The pointer resting on the same item is no change.
    if (item && item == highlighted_.data())
        return;
    // Recorded and cancelled before the item is examined, so moving to a disabled line or a
    // separator also stops the wait for the previous genre.
    highlighted_ = item;
    cancelHover();
    if (!item || !item->isEnabled())
        return;
    const auto choice = GenreMenuChoice::fromAction(item);
    if (!choice)
        return;
    // Choices without a genre, such as a single stream, have nothing to resolve ahead of time.
    if (const auto genre = choice->genreID())
        startHover(genre->rawValue());
}

void AppMenus::cancelHover()
{
    // The waiting coroutine holds a token of this source, so it sees the cancellation even though
    // the source is dropped right after.
    if (hoverTask_) {
        hoverTask_->cancel();
        hoverTask_.reset();
    }
}

namespace {

// The arguments are taken by value because the coroutine outlives the call that starts it;
// references would dangle once it suspends.
QCoro::Task<> runHover(QPointer<AppMenus> self, std::shared_ptr<core::Sleeper> sleeper, core::CancellationToken token,
                       catalog::GenreID genre)
{
    auto slept = co_await sleeper->sleep(hoverDelay, token);
    // The menus may have been destroyed during the wait, so the guarded pointer is tested before
    // it is used.
    if (!slept || token.isCancelled() || !self)
        co_return;
    self->context().controller().preresolve(genre);
}

} // namespace

void AppMenus::startHover(const std::string& genre)
{
    auto id = catalog::GenreID::fromRawValue(genre);
    if (!id)
        return;
    // A fresh source for this wait; menuWillHighlight() has cancelled the previous one by now.
    hoverTask_.emplace();
    // The returned task is not kept: the coroutine runs on by itself and is stopped through its
    // token.
    runHover(QPointer<AppMenus>(this), sleeper_, hoverTask_->token(), *id);
}

// ---- actions ----

void AppMenus::runCommand(int kind)
{
    // The number must come from a RemoteCommand::Kind, as the cast back does not check it.
    context_.perform(core::RemoteCommand(static_cast<core::RemoteCommand::Kind>(kind)), origin);
}

void AppMenus::nudgeVolume(double step)
{
    // With a step of 10, a volume of 95 gives 105 and is held at 100, and 4 lowered by 10 gives -6
    // and becomes 0. A volume that is not finite becomes 0 first, because clamp() would pass
    // not-a-number through.
    double volume = context_.settings().volume + step;
    if (!std::isfinite(volume))
        volume = 0;
    volume = std::clamp(volume, 0.0, 100.0);
    // The player changes first, then the settings, and the save is merely scheduled. The callback
    // comes last, so a listener finds the new value in place.
    context_.controller().setVolume(volume);
    context_.editSettings([volume](playback::AppSettings& settings) { settings.volume = volume; });
    context_.scheduleSettingsSave();
    if (onVolumeChanged_)
        onVolumeChanged_();
}

// The single end point for items, shortcuts and the handlers of shared lists. Just genreChosen,
// unbanChosen and showInChosen read the sender, for the value it represents. Many cases test their
// condition again, since an item's enabled state can be older than the click.
void AppMenus::perform(Action action, QAction* sender)
{
    if (!onMainThread())
        return;
    using Kind = core::RemoteCommand::Kind;
    auto run = [this](Kind kind) { runCommand(static_cast<int>(kind)); };
    auto& controller = context_.controller();
    switch (action) {
    case Action::none:
        return;
    case Action::showAbout: {
        std::optional<AboutContent::Skin> skin;
        if (PlayerUIBase* active = styles_ ? styles_->active() : nullptr) {
            if (auto entry = active->aboutSkin())
                skin = AboutContent::Skin{entry->name, entry->credit};
        }
        AboutWindow::show(skin);
        return;
    }
    case Action::checkForUpdates:
        if (updater_)
            updater_->checkForUpdates();
        return;
    case Action::hide:
        // Linux has no application hiding: the player's windows go, the tray icon stays.
        for (QWidget* window : playerWindows()) {
            if (window->isVisible())
                window->hide();
        }
        return;
    case Action::hideOtherApplications:
    case Action::unhideAllApplications:
        return;
    case Action::quit:
        return run(Kind::quit);
    case Action::openStreamURL:
        if (frontEnd_)
            frontEnd_->promptForStreamURL();
        return;
    case Action::openSkin:
        if (styles_)
            styles_->openSkinPanel();
        return;
    case Action::copyLink:
        context_.copyLink();
        return;
    case Action::performClose:
        if (QWidget* window = QApplication::activeWindow())
            window->close();
        return;
    case Action::performMiniaturize:
        if (QWidget* window = QApplication::activeWindow())
            window->showMinimized();
        return;
    case Action::undo:
        if (context_.undoManager().canUndo())
            context_.undoManager().undo();
        return;
    case Action::redo:
        if (context_.undoManager().canRedo())
            context_.undoManager().redo();
        return;
    case Action::cut:
    case Action::copy:
    case Action::paste:
    case Action::selectAll: {
        QWidget* focus = QApplication::focusWidget();
        if (!isTextEntry(focus))
            return;
        // The three text classes share these slot names but no base class that declares them, so
        // the slot is called by name.
        const char* slot = action == Action::cut     ? "cut"
                           : action == Action::copy  ? "copy"
                           : action == Action::paste ? "paste"
                                                     : "selectAll";
        QMetaObject::invokeMethod(focus, slot);
        return;
    }
    case Action::genreChosen: {
        if (auto choice = GenreMenuChoice::fromAction(sender))
            context_.perform(*choice, origin);
        return;
    }
    case Action::play:
        return run(Kind::play);
    case Action::pause:
        // Pause works as a switch: while paused it resumes.
        return run(controller.phase() == picker::PlaybackPhase::paused ? Kind::play : Kind::pause);
    case Action::stop:
        return run(Kind::stop);
    case Action::next:
        return run(Kind::next);
    case Action::previous:
        return run(Kind::previous);
    case Action::togglePlay:
        return run(Kind::toggle);
    case Action::show:
        return run(Kind::show);
    case Action::skipForward:
        controller.skip(true);
        return;
    case Action::skipBack:
        controller.skip(false);
        return;
    case Action::nextSong:
        controller.skipSong(true);
        return;
    case Action::previousSong:
        controller.skipSong(false);
        return;
    case Action::volumeUp:
        return nudgeVolume(volumeStep);
    case Action::volumeDown:
        return nudgeVolume(-volumeStep);
    case Action::toggleShuffle:
    case Action::toggleRepeat:
        if (action == Action::toggleShuffle)
            context_.toggleShuffle();
        else
            context_.toggleRepeat();
        // Draws the changed switch in the active style at once.
        if (PlayerUIBase* active = styles_ ? styles_->active() : nullptr)
            active->render(std::nullopt);
        return;
    case Action::favourite:
        context_.toggleFavourite();
        return;
    case Action::ban:
        // Bans, moves on and registers the undo named "Never Play This".
        context_.banCurrent();
        return;
    case Action::identifySong:
        context_.songID().identify(false);
        return;
    case Action::toggleIdentifySongs:
        context_.toggleIdentifySongsAutomatically();
        return;
    case Action::retry:
        context_.retry();
        return;
    case Action::unbanChosen: {
        // A missing sender, a missing value and an id that does not parse each end without an
        // effect.
        const auto text = sender ? MenuItem::represented(*sender) : std::nullopt;
        if (!text)
            return;
        if (auto id = catalog::StreamID::fromRawValue(*text))
            context_.unban(*id);
        return;
    }
    case Action::showInChosen: {
        const auto text = sender ? MenuItem::represented(*sender) : std::nullopt;
        const auto choice = text ? showInFromString(*text) : std::nullopt;
        if (!choice)
            return;
        if (presence_)
            presence_->choose(*choice);
        // Sets the check mark from the choice now in force. Without a presence object nothing was
        // chosen, so the mark shows the stored setting.
        fillShowInMenu();
        return;
    }
    }
}

} // namespace shell
