// What automation scripts do with the menus: open and wait for them, choose items, choose from
// the menu bar, load and save presets through the Presets menu, dump every genre picker.
#include "Shell/FrontEnd/PlayerUIBase.hpp"

#include <chrono>

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "Core/Numbers.hpp"
#include "Core/Paths.hpp"
#include "Core/TimeSource.hpp"
#include "Shell/App/AppContext.hpp"
#include "Shell/Menus/AppMenus.hpp"
#include "Shell/Menus/MenuDump.hpp"
#include "Shell/Menus/MenuItem.hpp"

namespace shell {

namespace {

using MenuKind = ShellAutomationScript::MenuKind;
using Step = ShellAutomationScript::SkinStep;

// Fixes the order in which dumpMenus lists its entry points. The pickers sit in a std::map, which
// would list them alphabetically, and a name with no picker is skipped.
constexpr std::array<const char*, 6> entryPointOrder = {"marquee", "options",    "contextMenu",
                                                        "menuBar", "statusItem", "dock"};

std::string anchorOrDash(const std::optional<GenreMenuAnchor>& anchor)
{
    return anchor ? std::string(toString(*anchor)) : std::string("-");
}

// Lists the menu's own items in menu order and leaves out hidden ones, so a dump shows what a user
// would see.
std::vector<MenuNode> visibleNodes(const QMenu& menu)
{
    std::vector<MenuNode> nodes;
    for (const QAction* item : menu.actions()) {
        if (item->isVisible())
            nodes.push_back(MenuDump::node(*item));
    }
    return nodes;
}

// The menu (other than `except`) an item is shown in; null when none.
QMenu* owningMenu(const QAction& item, const QMenu* except = nullptr)
{
    // An action can be in several menus at once, and the first one that is not `except` wins. Menu
    // bars are associated objects too, but the cast to QMenu drops them.
    for (QObject* object : item.associatedObjects()) {
        if (auto* menu = qobject_cast<QMenu*>(object); menu && menu != except)
            return menu;
    }
    return nullptr;
}

// The bar's menus gathered into one menu, so that paths are found as in any other menu.
std::unique_ptr<QMenu> barAsMenu(const QMenuBar& bar)
{
    // The menu shares the bar's own actions rather than copies. QWidget::addActions takes no
    // ownership, so destroying this menu leaves the bar intact, but while it exists it counts as a
    // menu of each action. That is why callers pass it to owningMenu as `except`.
    auto menu = std::make_unique<QMenu>();
    menu->addActions(bar.actions());
    return menu;
}

} // namespace

void PlayerUIBase::automationWillStart(bool firstLaunch)
{
    // Later launches schedule nothing here, so a script then meets a menu only if something else
    // opens it.
    if (firstLaunch)
        scheduleAutoOpen();
}

// Gathers what the automation steps have recorded so far. "menuAutoOpened" and "menuSelections"
// are present in each report, while "menus" and "openedMenus" appear only once they have content,
// so a reader must accept their absence.
nlohmann::json PlayerUIBase::menuReport() const
{
    // Starting from an explicit array makes an empty list come out as [] and not as null.
    nlohmann::json selections = nlohmann::json::array();
    for (const Selection& selection : menuSelections_)
        selections.push_back(selection);
    nlohmann::json report = {{"menuAutoOpened", menuAutoOpened_}, {"menuSelections", std::move(selections)}};
    if (!menuDumps_.empty())
        report["menus"] = menuDumps_;
    if (!openedMenus_.empty())
        report["openedMenus"] = openedMenus_;
    return report;
}

// Both conditions must hold: a kind has been recorded and menuIsOpen agrees. The recorded kind
// alone is not taken as proof that the menu is still up.
bool PlayerUIBase::isMenuOpen(MenuKind kind) const
{
    if (!openMenuKind_ || !menuIsOpen())
        return false;
    switch (kind) {
    case MenuKind::genre:
        return *openMenuKind_ == "genre";
    case MenuKind::presets:
        return *openMenuKind_ == "presets";
    case MenuKind::context:
        return *openMenuKind_ == "context";
    case MenuKind::any:
        return true;
    case MenuKind::autoKind:
        // An automatically opened menu is an ordinary genre menu that differs only in its anchor,
        // so it satisfies a wait for `genre` as well as one for `autoKind`.
        return *openMenuKind_ == "genre" && openMenuAnchor_ == GenreMenuAnchor::autoAnchor;
    }
    return false;
}

// Checks, sleeps for menuPollSeconds and checks again until the deadline. The object may be
// destroyed during a sleep, so callers have to test their own QPointer before touching members
// after the await; a false result does not tell a timeout from a destroyed window.
QCoro::Task<bool> PlayerUIBase::waitForMenu(MenuKind kind, double timeout)
{
    QPointer<PlayerUIBase> self(this);
    const core::Date deadline = core::deadlineAfter(std::chrono::system_clock::now(), timeout);
    // Polling runs on real time, whatever sleeper the jobs use.
    core::TimerSleeper poll;
    while (std::chrono::system_clock::now() < deadline) {
        if (self->isMenuOpen(kind))
            co_return true;
        (void)co_await poll.sleep(menuPollSeconds);
        // Has to come straight after the sleep, because the loop condition leads back to a member
        // call through `self`.
        if (!self)
            co_return false;
    }
    // One last look after the deadline catches a menu that opened during the final sleep. It also
    // means a timeout of zero still gets one check.
    co_return self->isMenuOpen(kind);
}

// Tries each kind of menu step in turn and returns nullopt when the step is none of them, so the
// caller can tell "not a menu step" from a failed one. `step` is taken by value and so lives in
// the coroutine frame across the awaits.
QCoro::Task<std::optional<PlayerUIBase::StepResult>> PlayerUIBase::performMenuStep(Step step)
{
    QPointer<PlayerUIBase> self(this);
    const auto gone = StepResult{false, "the player window is gone"};

    if (const auto* open = step.as<Step::OpenGenreMenu>()) {
        // This anchor has no genre menu of its own: the whole context menu is opened, with Genre
        // as a submenu. The wait is therefore for the `context` kind, and waiting for `genre`
        // would time out.
        if (open->anchor == GenreMenuAnchor::contextMenu) {
            popUp(contextMenu(), genreMenuAnchorPoint(), "context", GenreMenuAnchor::contextMenu);
            const bool opened = co_await waitForMenu(MenuKind::context, openStepTimeout);
            if (!self)
                co_return gone;
            if (opened)
                co_return StepResult{true, "context menu (Genre \u25b8 inside)"};
            co_return StepResult{false, "did not open"};
        }
        openGenreMenu(open->anchor, std::nullopt);
        const bool opened = co_await waitForMenu(MenuKind::genre, openStepTimeout);
        if (!self)
            co_return gone;
        if (opened)
            co_return StepResult{true, std::nullopt};
        co_return StepResult{false, "the genre menu did not open"};
    }
    if (const auto* wait = step.as<Step::WaitForMenu>()) {
        const bool opened = co_await waitForMenu(wait->kind, wait->timeout);
        if (!self)
            co_return gone;
        if (opened) {
            // Guards the dereference below, since the kind is read again after the await. With a
            // presets menu and no anchor recorded, the note reads "presets menu open (-)".
            if (!openMenuKind_)
                co_return StepResult{true, std::nullopt};
            co_return StepResult{true, *openMenuKind_ + " menu open (" + anchorOrDash(openMenuAnchor_) + ")"};
        }
        co_return StepResult{false, "no " + std::string(ShellAutomationScript::toString(wait->kind)) + " menu within "
                                        + core::Numbers::decimal(wait->timeout) + " s"};
    }
    if (const auto* item = step.as<Step::SelectMenuItem>())
        co_return choose(item->path);
    if (const auto* item = step.as<Step::SelectMenuBarItem>()) {
        const std::string& path = item->path;
        // Built before anything is looked up because two places return it: when there is no menu
        // bar, and when the path matches nothing in it.
        const StepResult missing{false, "no menu-bar item " + path};
        QMenuBar* bar = appMenus_ ? appMenus_->mainMenu() : nullptr;
        if (!bar)
            co_return missing;
        auto barMenu = barAsMenu(*bar);
        QAction* found = MenuDump::find(path, *barMenu);
        if (!found)
            co_return missing;
        // Updating may refill the menu, so the item is looked up again afterwards.
        if (QMenu* menu = owningMenu(*found, barMenu.get()))
            appMenus_->updateMenu(menu);
        found = MenuDump::find(path, *barMenu);
        // The path may have vanished in the update, so `found` is tested again. The scratch menu
        // is excluded here as well, otherwise it could pass for the menu that holds the item.
        QMenu* menu = found ? owningMenu(*found, barMenu.get()) : nullptr;
        if (!found || !found->isEnabled() || !menu)
            co_return StepResult{false, path + " is disabled"};
        found->trigger();
        // Triggering can run any command of the menu bar, including one that destroys this object.
        // The choice did take place, so the step succeeds, but it cannot be recorded in a member
        // any more.
        if (!self)
            co_return StepResult{true, std::nullopt};
        menuSelections_.push_back({{"menu", "menuBar"}, {"item", path}, {"anchor", "menuBar"}});
        co_return StepResult{true, std::nullopt};
    }
    if (const auto* dump = step.as<Step::DumpMenus>()) {
        menuDumps_.push_back(dumpMenus(dump->label));
        co_return StepResult{true, std::nullopt};
    }
    if (const auto* save = step.as<Step::SaveEQF>()) {
        // A task made first: GCC 12 destroys the path's temporary copy twice inside co_await.
        auto task = presetsStep(save->path, true);
        auto result = co_await std::move(task);
        co_return result;
    }
    if (const auto* load = step.as<Step::LoadEQF>()) {
        // A task made first: GCC 12 destroys the path's temporary copy twice inside co_await.
        auto task = presetsStep(load->path, false);
        auto result = co_await std::move(task);
        co_return result;
    }
    if (const auto* open = step.as<Step::OpenStreamURL>()) {
        const auto opened = context_.openStream(open->url, "automation");
        if (!opened)
            co_return StepResult{false, opened.error().description()};
        co_return StepResult{true, std::nullopt};
    }
    if (step.as<Step::CancelMenu>()) {
        cancelMenuTracking();
        co_return StepResult{true, std::nullopt};
    }
    // Reached when no branch above recognised the step.
    co_return std::nullopt;
}

// Loads or saves a preset file by the route a user takes: the path is stored first, then the
// Presets menu is opened and its item chosen. loadEQF and saveEQF use the stored path instead of
// showing a file panel.
QCoro::Task<PlayerUIBase::StepResult> PlayerUIBase::presetsStep(std::string path, bool save)
{
    QPointer<PlayerUIBase> self(this);
    injectedEQFURL_ = std::filesystem::path(core::expandTilde(path, core::SystemFileManager::shared()));
    popUp(presetsMenu(), presetsMenuAnchorPoint(), "presets", std::nullopt);
    const bool opened = co_await waitForMenu(MenuKind::presets, openStepTimeout);
    if (!self)
        co_return StepResult{false, "the player window is gone"};
    if (!opened) {
        // Nobody will consume the path now. Left in place, it would be used silently by the next
        // load or save chosen from the menu.
        injectedEQFURL_.reset();
        co_return StepResult{false, "the presets menu did not open"};
    }
    // These titles must stay identical to loadTitle and saveTitle, which presetsMenu gives its
    // items; otherwise the lookup finds nothing.
    co_return choose(save ? "Save .eqf\u2026" : "Load .eqf\u2026");
}

// Picks a genre by value rather than by its visible title. An open genre menu is used as it is;
// otherwise one is opened at the marquee and waited for.
QCoro::Task<PlayerUIBase::StepResult> PlayerUIBase::automationSelect(GenreMenuChoice choice)
{
    QPointer<PlayerUIBase> self(this);
    const std::string tag = choice.tag();
    // The choice is captured by value, so the predicate stays valid across the await. Items that
    // carry no genre choice yield nullopt and never match.
    const auto matches = [choice](const QAction& item) {
        const std::optional<GenreMenuChoice> candidate = GenreMenuChoice::fromAction(&item);
        return candidate && *candidate == choice;
    };
    if (openMenuKind_ == "genre")
        co_return choose(matches, tag);
    openGenreMenu(GenreMenuAnchor::marquee, std::nullopt);
    const bool opened = co_await waitForMenu(MenuKind::genre, openStepTimeout);
    if (!self)
        co_return StepResult{false, "the player window is gone"};
    if (!opened)
        co_return StepResult{false, "the genre menu did not open"};
    co_return choose(matches, tag);
}

PlayerUIBase::StepResult PlayerUIBase::choose(const std::string& path)
{
    // openMenu_ is empty once the menu has gone, so a script that chooses too late gets a failed
    // step and not a null dereference.
    if (!openMenu_)
        return {false, "no menu is open"};
    if (QAction* item = MenuDump::find(path, *openMenu_))
        return select(*item, *openMenu_, path);
    return {false, "no item " + path + " in the " + openMenuKind_.value_or("") + " menu"};
}

PlayerUIBase::StepResult PlayerUIBase::choose(const std::function<bool(const QAction&)>& predicate,
                                              const std::string& describe)
{
    if (!openMenu_)
        return {false, "no menu is open"};
    QMenu& menu = *openMenu_;
    // Looks only at the menu's own items, not inside submenus, and stops at the first match. The
    // overload that takes a path leaves the search to MenuDump::find.
    for (QAction* item : menu.actions()) {
        if (predicate(*item))
            return select(*item, menu, describe);
    }
    return {false, "no item " + describe};
}

PlayerUIBase::StepResult PlayerUIBase::select(QAction& item, QMenu& menu, const std::string& describe)
{
    // An item that opens a submenu is not a command, so it takes the failure path just as a
    // disabled item does.
    if (item.isEnabled() && !item.menu() && owningMenu(item)) {
        // Anchor, kind and title are copied before the menu closes, because closing or triggering
        // may clear the open-menu members or destroy the item.
        const std::string anchor = anchorOrDash(openMenuAnchor_);
        const std::string kind = openMenuKind_.value_or("-");
        const std::string title = MenuItem::title(item);
        QPointer<QMenu> guard(&menu);
        QPointer<PlayerUIBase> self(this);
        menu.close();
        item.trigger();
        // Runs menuClosed only if this object and the menu both survived and the menu is still
        // recorded as the open one. If closing already cleared the record, or the command opened
        // another menu, nothing is done.
        if (self && guard && guard == openMenu_)
            menuClosed();
        return {true, title + " through the " + kind + " menu (" + anchor + ")"};
    }
    // The note is finished before tracking is cancelled, as the item must not be read once its
    // menu may be gone. An item with a subtitle gives, for example, "Jazz is disabled (offline)".
    std::string note = describe + " is disabled";
    if (const std::optional<std::string> subtitle = MenuItem::subtitle(item))
        note += " (" + *subtitle + ")";
    cancelMenuTracking();
    return {false, note};
}

std::vector<MenuNode> PlayerUIBase::marqueeGenreNodes()
{
    return MenuDump::genreNodes(*genreMenu());
}

// Builds each menu afresh and collects the genre picker of each entry point, then compares them
// and adds the visible items of the complete menus. Nothing is shown on screen by this function
// itself.
nlohmann::json PlayerUIBase::dumpMenus(const std::optional<std::string>& label)
{
    std::map<std::string, std::vector<MenuNode>> pickers;
    pickers["marquee"] = marqueeGenreNodes();
    pickers["options"] = MenuDump::genreNodes(*genreMenu());
    const std::unique_ptr<QMenu> context = contextMenu();
    for (const QAction* item : context->actions()) {
        // Found by title, so it depends on contextMenu naming its submenu exactly "Genre". Without
        // a submenu the entry point is left out of the dump.
        if (MenuItem::title(*item) == "Genre") {
            if (item->menu())
                pickers["contextMenu"] = MenuDump::genreNodes(*item->menu());
            break;
        }
    }
    // With no AppMenus the dump covers only marquee, options and contextMenu, and the keys
    // "menuBar", "statusItem" and "dock" are absent.
    AppMenus* menus = appMenus_;
    if (menus) {
        menus->rebuildGenreMenu();
        if (menus->genreMenu())
            pickers["menuBar"] = MenuDump::genreNodes(*menus->genreMenu());
        QMenu status("Quillbox");
        menus->fillStatusMenu(status);
        pickers["statusItem"] = MenuDump::genreNodes(status);
        pickers["dock"] = MenuDump::genreNodes(*menus->dockMenu());
    }

    nlohmann::json entryPoints = nlohmann::json::array();
    bool same = true;
    // A reference is enough because the map is not changed after this point. The marquee picker is
    // the yardstick: one differing picker, in content or order, makes "sameGenreMenu" false.
    const std::vector<MenuNode>& marquee = pickers["marquee"];
    for (const char* name : entryPointOrder) {
        const auto found = pickers.find(name);
        if (found == pickers.end())
            continue;
        entryPoints.push_back(name);
        if (found->second != marquee)
            same = false;
    }

    nlohmann::json dump = {
        {"entryPoints", std::move(entryPoints)},
        {"sameGenreMenu", same},
        {"genreMenus", json(pickers)},
        {"contextMenu", json(visibleNodes(*context))},
        {"presetsMenu", json(visibleNodes(*presetsMenu()))},
    };
    // The provider may be unset or may return null, and both give an empty array, so the
    // "skinsMenu" key is there either way.
    const std::unique_ptr<QMenu> skins = skinsMenuProvider_ ? skinsMenuProvider_() : nullptr;
    dump["skinsMenu"] = skins ? json(visibleNodes(*skins)) : nlohmann::json::array();
    if (menus) {
        std::vector<MenuNode> bar;
        if (const QMenuBar* mainMenu = menus->mainMenu()) {
            for (const QAction* item : mainMenu->actions()) {
                if (item->isVisible())
                    bar.push_back(MenuDump::node(*item));
            }
        }
        dump["menuBar"] = json(bar);
        QMenu status("Quillbox");
        menus->fillStatusMenu(status);
        dump["statusItem"] = json(visibleNodes(status));
        dump["dock"] = json(visibleNodes(*menus->dockMenu()));
    }
    if (label)
        dump["label"] = *label;
    return dump;
}

nlohmann::json PlayerUIBase::json(const std::vector<MenuNode>& nodes)
{
    nlohmann::json list = nlohmann::json::array();
    for (const MenuNode& node : nodes)
        list.push_back(node.encode());
    return list;
}

// Keeps the map's names as object keys and leaves each list to the overload above.
nlohmann::json PlayerUIBase::json(const std::map<std::string, std::vector<MenuNode>>& nodes)
{
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [name, list] : nodes)
        object[name] = json(list);
    return object;
}

} // namespace shell
