/*
 * Keeps exactly one front end in active_, sends the shell's calls on to it, and swaps it for the
 * other style while the program runs. The constructor picks the first style; later changes meet in
 * setSkinClass, which retires the old front end, builds and wires the new one, carries its records
 * over and saves the choice. A retired front end passes through retiring_ while its windows fade,
 * then disposed_ until a later event-loop turn, so code still running inside it is not cut off.
 * Skin files and library skins chosen in the modern style go through showClassic into the same
 * switch, whereas an active classic front end loads them itself. Forwarders test active_ first,
 * because it is null while a switch retires the old front end.
 */
#include "Shell/Styles/PlayerStyleHost.hpp"

#include "ModernUI/Motion/MotionPreference.hpp"
#include "Shell/App/AppContext.hpp"
#include "Shell/Menus/AppMenus.hpp"
#include "Shell/Styles/ModernPlayerUI.hpp"
#include "Shell/Styles/SkinLibrary.hpp"
#include "Shell/Styles/SkinnedPlayerUI.hpp"

#include <QMenu>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

namespace shell {

namespace {

// The error_code overload does not throw: if the working directory cannot be read, the result is
// an empty string.
std::string styleHostCurrentDirectory()
{
    std::error_code error;
    return std::filesystem::current_path(error).string();
}

} // namespace

// These words are also what setSkinClass stores in the settings and what the constructor compares
// against, so changing the spelling here would make a saved classic choice go unrecognised at the
// next launch.
std::string_view toString(SkinClass skinClass)
{
    return skinClass == SkinClass::classic ? "classic" : "modern";
}

std::optional<SkinClass> skinClassFromString(const std::optional<std::string>& text)
{
    // An empty optional compares unequal to a string, so missing text needs no test of its own and
    // falls through to nullopt. The match is exact: "Classic" gives no style either.
    if (text == "modern")
        return SkinClass::modern;
    if (text == "classic")
        return SkinClass::classic;
    return std::nullopt;
}

// ---- choosing the first style ----

PlayerStyleHost::PlayerStyleHost(AppContext& context, ShellArguments arguments, bool automation,
                                 std::optional<SkinClass> styleOverride, Seams seams)
    : context_(context)
    , library_(seams.library ? std::move(seams.library)
                             : std::make_shared<SkinLibrary>(SkinLibrary::defaultBundledDirectory(),
                                                             context.paths().appSupport / "Skins"))
    , automation_(automation)
    , arguments_(std::move(arguments))
    , styleOverride_(styleOverride)
    , skinnedServices_(std::move(seams.skinnedServices))
    , bus_(std::move(seams.bus))
{
    // Any stored value other than "classic", including none, counts as modern.
    const bool settingsClassic = context.settings().skinClass == "classic";

    // Skin files named on the command line; --style modern leaves them unread.
    std::vector<SkinRejection> rejections;
    // With several good files the last one wins. Refusals are collected instead of shown, since
    // there is no front end yet to show them.
    std::optional<ClassicSkin> imported;
    if (styleOverride != SkinClass::modern) {
        const std::string here = styleHostCurrentDirectory();
        for (const std::string& path : arguments_.skinFiles) {
            auto result = library_->importSkin(ShellArguments::absolute(path, here));
            if (result)
                imported = ClassicSkin{std::move(result->entry), std::move(result->skin)};
            else
                rejections.push_back(result.error());
        }
    }

    // The override beats everything, then a skin file that loaded, then the settings. With
    // "modern" stored, no --style and one good skin file, the launch is classic; if that file is
    // refused, it stays modern.
    SkinClass style = SkinClass::modern;
    if (styleOverride)
        style = *styleOverride;
    else if (imported || settingsClassic)
        style = SkinClass::classic;

    skinClass_ = style;
    active_ = build(style, std::move(imported));
    wire(*active_);
    // This has to follow build and wire, because active_ is what presents the refusals.
    for (const SkinRejection& rejection : rejections)
        active_->reject(rejection, "launch");
    if (styleOverride == SkinClass::modern && !arguments_.skinFiles.empty())
        log_.notice(fmt::format("--style modern: ignored {} skin file(s)", arguments_.skinFiles.size()));
    // The launch style is not written to the settings here, so an override or a skin file lasts
    // for this run unless a later switch stores it. The log marks that case.
    const bool differs = (style == SkinClass::classic) != settingsClassic;
    log_.info(fmt::format("skin class {}{}", toString(style), differs ? " (this launch)" : ""));
}

PlayerStyleHost::~PlayerStyleHost()
{
    // A fade still running would close its front end after the host is gone.
    for (QParallelAnimationGroup* group : findChildren<QParallelAnimationGroup*>(Qt::FindDirectChildrenOnly)) {
        // Disconnecting comes before stop and delete so that the finished handler cannot run and
        // alter retiring_ during the teardown.
        group->disconnect(this);
        group->stop();
        delete group;
    }
    // Front ends caught in mid-fade have not been closed by their finished handler, so it is done
    // here. Closing the active one is left to closeActive.
    for (auto& ui : retiring_)
        closeFrontEnd(*ui);
    retiring_.clear();
    disposed_.clear();
    active_.reset();
}

// Passes classicSkin on for the classic style and ignores it for the modern one. An empty
// classicSkin leaves the choice of skin to the skinned front end.
std::unique_ptr<PlayerUIBase> PlayerStyleHost::build(SkinClass style, std::optional<ClassicSkin> classicSkin)
{
    if (style == SkinClass::classic) {
        auto ui = std::make_unique<SkinnedPlayerUI>(context_, library_, arguments_, std::move(classicSkin), automation_,
                                                    skinnedServices_);
        // The command line's scale is for the first skinned windows only.
        arguments_.scale.reset();
        return ui;
    }
    return std::make_unique<ModernPlayerUI>(context_, arguments_.ignoreOcclusion, automation_);
}

// Runs for each new front end and again from setAppMenus. During construction appMenus_ is still
// null, so the shortcuts are added only once setAppMenus repeats the wiring.
void PlayerStyleHost::wire(PlayerUIBase& ui)
{
    ui.setAppMenus(appMenus_);
    // The callbacks are stored in the front end and hold a guarded pointer, so a call after the
    // host is gone finds null instead of a dangling pointer. The menu provider then still returns
    // an empty menu, never null.
    QPointer<PlayerStyleHost> self(this);
    ui.setSkinsMenuProvider([self]() -> std::unique_ptr<QMenu> {
        if (self)
            return self->skinsMenu();
        return std::make_unique<QMenu>(QStringLiteral("Skins"));
    });
    if (auto* modern = dynamic_cast<ModernPlayerUI*>(&ui)) {
        // Goes through switchSoon because the request comes from inside the front end that the
        // switch will retire.
        modern->onSwitchToClassic = [self] {
            if (self)
                self->switchSoon(SkinClass::classic, "popover", std::nullopt);
        };
        modern->onSkinFilesDropped = [self](const std::vector<std::string>& paths) {
            if (!self)
                return;
            // Deferred so that the drop handler returns before its own front end is replaced. With
            // the host as context object, the call is dropped if the host is destroyed first.
            QTimer::singleShot(0, self.data(), [self, paths] {
                if (self)
                    self->loadSkinFiles(paths, "drop");
            });
        };
    }
    // Qt shortcuts act only in their own window: the main menu's keys must reach every window.
    if (appMenus_) {
        // The classic style spreads over several windows, each of which needs the shortcuts; the
        // modern one has a single main window.
        if (auto* classic = dynamic_cast<SkinnedPlayerUI*>(&ui)) {
            for (const auto& [role, window] : classic->manager().windows())
                appMenus_->addShortcutsTo(window);
        } else if (QWidget* main = ui.mainWindow()) {
            appMenus_->addShortcutsTo(main);
        }
    }
}

// ---- fields ----

PlayerUIBase* PlayerStyleHost::active() const
{
    return active_.get();
}

SkinnedPlayerUI* PlayerStyleHost::skinned() const
{
    return dynamic_cast<SkinnedPlayerUI*>(active_.get());
}

ModernPlayerUI* PlayerStyleHost::modern() const
{
    return dynamic_cast<ModernPlayerUI*>(active_.get());
}

// Wiring the active front end again hands it the menus and gives its windows the shortcuts that
// could not be added while appMenus_ was null.
void PlayerStyleHost::setAppMenus(AppMenus* menus)
{
    appMenus_ = menus;
    if (active_)
        wire(*active_);
}

// Compares window pointers, so a child widget inside an owned window does not match. Windows of a
// front end that is fading out no longer count as owned.
bool PlayerStyleHost::owns(const QWidget* window) const
{
    if (!window || !active_)
        return false;
    if (const SkinnedPlayerUI* classic = skinned()) {
        for (const auto& [role, own] : classic->manager().windows()) {
            if (own == window)
                return true;
        }
        return false;
    }
    return active_->mainWindow() == window;
}

// ---- switching ----

void PlayerStyleHost::switchSoon(SkinClass target, const std::string& origin, std::optional<ClassicSkin> classicSkin)
{
    // Set at once so that pendingClass() reports the coming style before the switch happens; the
    // deferred step clears it again even if setSkinClass then declines.
    pendingClass_ = target;
    // The captures of a non-mutable lambda are const, so the skin sits behind a shared pointer,
    // which still lets it be moved out when the step runs.
    auto skin = std::make_shared<std::optional<ClassicSkin>>(std::move(classicSkin));
    QTimer::singleShot(0, this, [this, target, origin, skin] {
        pendingClass_.reset();
        setSkinClass(target, origin, std::move(*skin));
    });
}

void PlayerStyleHost::setSkinClass(SkinClass target, const std::string& origin, std::optional<ClassicSkin> classicSkin)
{
    // Asking for the style already in use does nothing and drops classicSkin. Changing skins
    // within the classic style therefore has to go through the skinned front end, not through
    // here.
    if (target == skinClass_ || context_.isShutDown() || !active_)
        return;
    // Visibility must be read before retire, which may close the old windows at once.
    const QWidget* oldMain = active_->mainWindow();
    const bool wasVisible = oldMain && oldMain->isVisible();

    // The retired front end is deleted on a later turn at the earliest: its records stay readable here.
    const PlayerUIBase* previous = active_.get();
    // The move leaves active_ null until build returns. Under automation the old windows close
    // without a fade.
    retire(std::move(active_), wasVisible && !automation_);
    skinClass_ = target;
    active_ = build(target, std::move(classicSkin));
    wire(*active_);
    // Must come before publishDebugState below, so that the state is published with the menu
    // records of the old front end already in place.
    carryRecords(*previous, *active_);
    ++switches_;

    const std::string raw(toString(target));
    // Unlike the style chosen at launch, a switch is stored, and the constructor reads it back as
    // settingsClassic next time.
    context_.editSettings([&raw](playback::AppSettings& settings) { settings.skinClass = raw; });
    if (const auto& metrics = context_.controller().metrics())
        metrics->record("skinClass", {{"class", raw}, {"origin", origin}});
    log_.info(fmt::format("skin class {} from {}", raw, origin));

    // A script that hid the old windows keeps the new ones hidden too.
    if (!(automation_ && !wasVisible))
        active_->show(!automation_);
    active_->render(std::nullopt);
    if (appMenus_) {
        appMenus_->rebuildViewMenu();
        appMenus_->rebuildSkinsMenu();
    }
    active_->publishDebugState();
}

// Copies the menu history so that a style switch does not appear to erase it. The auto-opened mark
// can only be set, not cleared, so it is passed on only when true.
void PlayerStyleHost::carryRecords(const PlayerUIBase& from, PlayerUIBase& to)
{
    to.setMenuSelections(from.menuSelections());
    to.setMenuDumps(from.menuDumps());
    to.setOpenedMenus(from.openedMenus());
    if (from.menuAutoOpened())
        to.markMenuAutoOpened();
}

// Hidden windows are left out, and a missing main window yields an empty list, which makes retire
// skip the fade.
std::vector<QWidget*> PlayerStyleHost::visibleWindows(PlayerUIBase& ui)
{
    std::vector<QWidget*> windows;
    if (auto* classic = dynamic_cast<SkinnedPlayerUI*>(&ui)) {
        for (const auto& [role, window] : classic->manager().windows()) {
            if (window->isVisible())
                windows.push_back(window);
        }
    } else if (QWidget* main = ui.mainWindow(); main && main->isVisible()) {
        windows.push_back(main);
    }
    return windows;
}

void PlayerStyleHost::closeFrontEnd(PlayerUIBase& ui)
{
    if (auto* classic = dynamic_cast<SkinnedPlayerUI*>(&ui))
        classic->close();
    else if (auto* modern = dynamic_cast<ModernPlayerUI*>(&ui))
        modern->close();
}

// Takes ownership and either closes the front end now or fades its windows first. Both paths end
// in finish and then dispose.
void PlayerStyleHost::retire(std::unique_ptr<PlayerUIBase> ui, bool animated)
{
    ui->cancelMenuTracking();
    const std::vector<QWidget*> windows = visibleWindows(*ui);
    // Guarded pointers, because a window may be destroyed during the fade or by the close itself.
    std::vector<QPointer<QWidget>> faded(windows.begin(), windows.end());
    // Opacity goes back to 1 only after closing, so a faded window does not flash up again and is
    // not left transparent.
    const auto finish = [faded](PlayerUIBase& retired) {
        closeFrontEnd(retired);
        for (const auto& window : faded) {
            if (window)
                window->setWindowOpacity(1);
        }
    };
    if (!animated || windows.empty() || modernui::MotionPreference::reduceMotion()) {
        finish(*ui);
        dispose(std::move(ui));
        return;
    }
    // As a direct child of the host, the group can be found by the destructor if the fade is still
    // running.
    auto* group = new QParallelAnimationGroup(this);
    for (QWidget* window : windows) {
        auto* fade = new QPropertyAnimation(window, "windowOpacity", group);
        // Qt takes milliseconds: 0.2 s * 1000 gives 200. The fade starts from the window's present
        // opacity, so a translucent window does not jump to full first.
        fade->setDuration(static_cast<int>(retireSeconds * 1000));
        fade->setStartValue(window->windowOpacity());
        fade->setEndValue(0.0);
        group->addAnimation(fade);
    }
    // The raw pointer serves only as a key for finding the entry again; ownership moves to
    // retiring_, whose positions may shift when other fades end.
    PlayerUIBase* retired = ui.get();
    retiring_.push_back(std::move(ui));
    connect(group, &QAbstractAnimation::finished, this, [this, group, retired, finish] {
        group->deleteLater();
        const auto found = std::find_if(retiring_.begin(), retiring_.end(),
                                        [retired](const auto& held) { return held.get() == retired; });
        if (found == retiring_.end())
            return;
        // Taken out of the list before erase, so the front end lives through finish and retiring()
        // no longer counts it.
        std::unique_ptr<PlayerUIBase> done = std::move(*found);
        retiring_.erase(found);
        finish(*done);
        dispose(std::move(done));
        // The old front end may have written its part of the debug state while it faded.
        if (active_)
            active_->publishDebugState();
    });
    group->start();
}

void PlayerStyleHost::dispose(std::unique_ptr<PlayerUIBase> ui)
{
    // Deleted on the next turn, so that whatever of it is still on this turn's stack can unwind;
    // the host's own destructor takes any left while the composition root still exists.
    disposed_.push_back(std::move(ui));
    // Clears the whole list: if two front ends are disposed of in one turn, the first callback
    // deletes both and the second finds nothing.
    QTimer::singleShot(0, this, [this] { disposed_.clear(); });
}

// Includes front ends still fading, so quitting does not wait for their animation. They are closed
// here but not destroyed; active_ and retiring_ keep them.
void PlayerStyleHost::closeActive()
{
    for (auto& ui : retiring_)
        closeFrontEnd(*ui);
    if (active_)
        closeFrontEnd(*active_);
}

// ---- skin files and classic skins ----

void PlayerStyleHost::loadSkinFiles(const std::vector<std::string>& paths, const std::string& origin)
{
    // The active classic front end can change skins in place; only the modern one needs the import
    // followed by a switch.
    if (SkinnedPlayerUI* classic = skinned()) {
        classic->loadSkinFiles(paths, origin);
        return;
    }
    importFiles(paths, origin);
}

// Imports every path but shows only the last good one. A refusal and a shown skin can occur
// together: for a good file followed by a bad one, the good skin appears and the bad file's
// refusal is returned.
std::optional<SkinRejection> PlayerStyleHost::importFiles(const std::vector<std::string>& paths,
                                                          const std::string& origin)
{
    const std::string here = styleHostCurrentDirectory();
    std::optional<SkinRejection> refused;
    std::optional<SkinLibrary::Imported> last;
    for (const std::string& path : paths) {
        auto result = library_->importSkin(ShellArguments::absolute(path, here));
        if (result) {
            last = std::move(*result);
            continue;
        }
        refused = result.error();
        // Reported inside the loop, so it reaches the front end that was active before any switch.
        if (active_)
            active_->reject(result.error(), origin);
    }
    // Left until after the loop so that several good files cause one switch, not one each.
    if (last)
        showClassic(last->entry, last->skin, origin);
    return refused;
}

bool PlayerStyleHost::selectClassicSkin(const std::string& id, const std::string& origin)
{
    if (SkinnedPlayerUI* classic = skinned())
        return classic->selectSkin(id, origin);
    bool found = false;
    const std::optional<SkinRejection> refused = selectClassic(id, origin, found);
    // An unknown id produces no refusal, so found is what tells it apart from success.
    return found && !refused;
}

std::optional<SkinRejection> PlayerStyleHost::selectClassic(const std::string& id, const std::string& origin,
                                                            bool& found)
{
    const std::optional<SkinEntry> entry = library_->entry(id);
    found = entry.has_value();
    if (!entry)
        return std::nullopt;
    auto skin = library_->load(*entry);
    if (!skin) {
        if (active_)
            active_->reject(skin.error(), origin);
        return skin.error();
    }
    showClassic(*entry, *skin, origin);
    return std::nullopt;
}

// Stores the skin and then switches to the classic style with it, passing the loaded skin along so
// that the new front end receives it directly.
void PlayerStyleHost::showClassic(const SkinEntry& entry, const skinkit::Skin& skin, const std::string& origin)
{
    // The default skin is stored as no value, not by its id.
    std::optional<std::string> stored;
    if (entry.id != SkinLibrary::defaultID)
        stored = entry.id;
    context_.editSettings([&stored](playback::AppSettings& settings) { settings.skin = stored; });
    if (const auto& metrics = context_.controller().metrics())
        metrics->record("skin", {{"id", entry.id}, {"origin", origin}});
    setSkinClass(SkinClass::classic, origin, ClassicSkin{entry, skin});
}

// ---- the automation step ----

PlayerStyleHost::StepResult PlayerStyleHost::loadSkinStep(const ShellAutomationScript::SkinStep::LoadSkin& step)
{
    // The refusal comes back from the load itself: the same bad file twice leaves an equal last
    // error behind, so comparing errors would miss the second refusal.
    std::optional<SkinRejection> refused;
    // The step's path is tried first as a library id and only then as a file, so an id wins over a
    // file of the same name.
    if (library_->entry(step.path)) {
        bool found = false;
        refused = selectClassic(step.path, "automation", found);
    } else {
        refused = importFiles({step.path}, "automation");
    }
    if (refused) {
        // The step succeeds when the outcome matches the script: a refusal passes if
        // expectRejection is true, and a loaded skin passes if it is false.
        return {step.expectRejection, "rejected: " + refused->file + ": " + refused->reason + ": " + refused->message};
    }
    const SkinnedPlayerUI* classic = skinned();
    // The dash appears when no skinned front end is active after the load, for instance because
    // setSkinClass declined during shutdown.
    return {!step.expectRejection, "skin " + (classic ? classic->skinEntry().id : std::string("-")) + " (classic)"};
}

QCoro::Task<PlayerFrontEnd::StepResult> PlayerStyleHost::perform(ShellAutomationScript::SkinStep step)
{
    // Loading a skin from the modern style replaces the active front end, so the host does it
    // itself. Other steps, and loads while classic is active, go to the front end.
    if (const auto* load = step.as<ShellAutomationScript::SkinStep::LoadSkin>(); load && !skinned()) {
        StepResult result = loadSkinStep(*load);
        co_return result;
    }
    QPointer<PlayerUIBase> ui(active_.get());
    if (!ui) {
        StepResult none{false, std::string("no front end")};
        co_return none;
    }
    auto task = ui->perform(std::move(step));
    // The front end may be switched while this waits, so nothing after the await touches ui or
    // active_; only the returned value is used.
    StepResult result = co_await std::move(task);
    co_return result;
}

// ---- forwarding ----

QWidget* PlayerStyleHost::mainWindow() const
{
    return active_ ? active_->mainWindow() : nullptr;
}

void PlayerStyleHost::show(bool activate)
{
    if (!active_)
        return;
    active_->show(activate);
}

void PlayerStyleHost::openGenreMenuSoon()
{
    if (active_)
        active_->openGenreMenuSoon();
}

void PlayerStyleHost::pickGenre()
{
    if (active_)
        active_->pickGenre();
}

void PlayerStyleHost::showPlaylist()
{
    if (active_)
        active_->showPlaylist();
}

void PlayerStyleHost::cancelMenuTracking()
{
    if (active_)
        active_->cancelMenuTracking();
}

void PlayerStyleHost::promptForStreamURL()
{
    if (active_)
        active_->promptForStreamURL();
}

void PlayerStyleHost::publishDebugState()
{
    if (active_)
        active_->publishDebugState();
}

QCoro::Task<PlayerFrontEnd::StepResult> PlayerStyleHost::automationSelect(GenreMenuChoice choice)
{
    QPointer<PlayerUIBase> ui(active_.get());
    if (!ui) {
        StepResult none{false, std::string("no front end")};
        co_return none;
    }
    auto task = ui->automationSelect(std::move(choice));
    StepResult result = co_await std::move(task);
    co_return result;
}

void PlayerStyleHost::automationPress(core::AutomationScript::Control control)
{
    if (active_)
        active_->automationPress(control);
}

void PlayerStyleHost::automationSetVolume(double percent)
{
    if (active_)
        active_->automationSetVolume(percent);
}

std::expected<void, std::string> PlayerStyleHost::snapshot(const std::filesystem::path& file)
{
    // A missing front end is reported as an error here, since a silent return would look like a
    // written snapshot.
    if (!active_)
        return std::unexpected(std::string("no front end"));
    return active_->snapshot(file);
}

nlohmann::json PlayerStyleHost::automationReport() const
{
    // Falls back to an empty JSON object, not null, so callers can look up keys either way.
    return active_ ? active_->automationReport() : nlohmann::json::object();
}

void PlayerStyleHost::automationWillStart(bool firstLaunch)
{
    if (active_)
        active_->automationWillStart(firstLaunch);
}

void PlayerStyleHost::automationDidFinish()
{
    if (active_)
        active_->automationDidFinish();
}

} // namespace shell
