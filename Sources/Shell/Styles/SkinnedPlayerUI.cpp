/*
 * Moves player state out to the classic windows and window input back in. Snapshots arrive through
 * the context's observer, render turns them into one state value, and the window manager gets it
 * only when it differs from the last one pushed. Control events, file drops and visualiser
 * requests come the other way through callbacks that hold this object weakly. A skin reaches the
 * windows either in the constructor or through apply, which clears the last state so that the next
 * render pushes again. After close() the closed_ flag makes render a no-op, so closing is final.
 */
#include "Shell/Styles/SkinnedPlayerUI.hpp"

#include "Core/ScreenFlip.hpp"
#include "Shell/Menus/MenuItem.hpp"
#include "SkinKit/Generator/VardleDark.hpp"
#include "SkinKit/Render/Layout.hpp"
#include "SkinUI/SkinScale.hpp"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

namespace shell {

using skinui::SkinWindowRole;

namespace {

// Height used to flip vertical positions between the skin windows' upward y and Qt's downward y.
// Without a primary screen it is 0, so callers still get a number, though not a meaningful
// position.
double skinnedMainScreenHeight()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().height() : 0;
}

// Any text other than the two tested names, a misspelt setting included, falls back to the
// spectrum.
skinkit::VisualizerFrame::Mode skinnedVisualizerMode(const std::string& text)
{
    if (text == "oscilloscope")
        return skinkit::VisualizerFrame::Mode::oscilloscope;
    if (text == "off")
        return skinkit::VisualizerFrame::Mode::off;
    return skinkit::VisualizerFrame::Mode::spectrum;
}

} // namespace

// The skin must be settled before the manager is made, because the manager takes it at
// construction, and the callbacks need the manager. The entry starts as the default one and
// changes only together with a skin that really loaded.
SkinnedPlayerUI::SkinnedPlayerUI(AppContext& context, std::shared_ptr<SkinLibrary> library,
                                 const ShellArguments& arguments,
                                 std::optional<std::pair<SkinEntry, skinkit::Skin>> initialSkin, bool automation,
                                 skinui::WindowManager::Services services, std::shared_ptr<core::Sleeper> sleeper)
    : PlayerUIBase(context, automation, std::move(sleeper))
    , library_(std::move(library))
    , skinEntry_(SkinLibrary::defaultEntry())
{
    // The skin: the caller's, else the one the settings name, else the painted default (silently).
    std::optional<skinkit::Skin> skin;
    if (initialSkin) {
        skinEntry_ = std::move(initialSkin->first);
        skin = std::move(initialSkin->second);
    } else if (const auto& id = context.settings().skin) {
        if (const std::optional<SkinEntry> entry = library_->entry(*id)) {
            // The entry is replaced only after the load succeeded. If the named skin is gone or
            // broken, skinEntry_ stays the default and matches the painted skin chosen below.
            if (auto loaded = library_->load(*entry)) {
                skinEntry_ = *entry;
                skin = std::move(*loaded);
            }
        }
    }
    if (!skin)
        skin = skinkit::VardleDark::skin();

    manager_ = std::make_unique<skinui::WindowManager>(*skin, configuration(context, arguments), std::move(services));
    manager_->setPausesWhenOccluded(!arguments.ignoreOcclusion);
    installCallbacks();

    QPointer<SkinnedPlayerUI> self(this);
    // The observer can be called for as long as the context keeps it, so it checks a weak pointer
    // instead of using this directly.
    snapshotObserver_ = context.observe([self](const playback::PlayerSnapshot& snapshot) {
        if (self)
            self->render(snapshot);
    });
    log().info(
        fmt::format("skinned UI: skin {}, scale {}", skinEntry_.id, skinui::SkinScale::label(manager_->scale())));
    publishDebugState();
}

// A QPointer turns null only in the QObject destructor, which runs after this body and after the
// members are destroyed. The weak checks in the callbacks would therefore still pass while the
// manager is being torn down, so the callbacks are removed here first.
SkinnedPlayerUI::~SkinnedPlayerUI()
{
    // Empty when close() has already removed the observer, so the token is given back once.
    if (snapshotObserver_)
        context().removeObserver(*snapshotObserver_);
    manager_->onEvent = nullptr;
    manager_->onLayoutChange = nullptr;
    manager_->setVisualizerProvider(nullptr);
    manager_->setVisualizerSource(nullptr);
    manager_->setOnFilesDropped(nullptr);
}

skinui::WindowManager::Configuration SkinnedPlayerUI::configuration(const AppContext& context,
                                                                    const ShellArguments& arguments)
{
    skinui::WindowManager::Configuration configuration;
    configuration.scale = arguments.scale;
    configuration.layoutURL = context.paths().appSupport / layoutFile;
    // The command line can only switch the region off; it cannot switch it on against the
    // settings.
    configuration.regionEnabled = context.settings().regionEnabled && !arguments.noRegion;
    return configuration;
}

// Needs manager_ and its windows to exist already, since it also visits each window to give it an
// undo stack and a shortcut.
void SkinnedPlayerUI::installCallbacks()
{
    QPointer<SkinnedPlayerUI> self(this);
    manager_->onEvent = [self](const skinui::SkinControlEvent& event, SkinWindowRole role) {
        if (self)
            self->handle(event, role);
    };
    manager_->setOnFilesDropped([self](const std::vector<std::filesystem::path>& files, SkinWindowRole) {
        // Once the front end is gone nobody would apply the files: refuse the drop.
        if (!self)
            return false;
        std::vector<std::string> paths;
        for (const auto& file : files)
            paths.push_back(file.string());
        // Taking the drop and loading the skin are separate matters: the drop is accepted even if
        // a file is then refused, and loading reports that refusal itself.
        self->loadSkinFiles(paths, "drop");
        return true;
    });
    manager_->onLayoutChange = [self] {
        if (self)
            self->publishDebugState();
    };
    manager_->setVisualizerProvider([self]() -> std::optional<skinui::VisualizerSnapshot> {
        if (!self)
            return std::nullopt;
        return self->visualizerFrame();
    });
    // Fills a snapshot the caller owns, so its vectors can be reused from frame to frame; the
    // provider above builds a fresh one for each call.
    manager_->setVisualizerSource(
        [self](skinui::VisualizerSnapshot& snapshot) { return self && self->fillVisualizer(snapshot); });
    for (const auto& [role, window] : manager_->windows()) {
        window->undoManagerProvider = [self]() -> QUndoStack* {
            return self ? &self->context().undoManager().stack() : nullptr;
        };
        // The hidden "Double Size" item: Qt ignores the key of an action nobody shows, so each
        // window carries its own.
        auto* doubleSize = new QAction(window);
        MenuItem::setTitle(*doubleSize, "Double Size");
        MenuItem::setKeyEquivalent(*doubleSize, "d", MenuItem::command);
        // The key works only in the window that has the focus. With a wider context the actions of
        // the several windows would claim the same key, and Qt treats that as ambiguous and
        // triggers none of them.
        doubleSize->setShortcutContext(Qt::WindowShortcut);
        // Passing this as the context object makes Qt drop the connection when the front end goes,
        // which is what allows the raw pointer in the lambda. The action itself belongs to its
        // window.
        connect(doubleSize, &QAction::triggered, this, [this, doubleSize] { viewToggleScale(doubleSize); });
        window->addAction(doubleSize);
    }
}

std::optional<skinui::VisualizerSnapshot> SkinnedPlayerUI::visualizerFrame()
{
    skinui::VisualizerSnapshot snapshot;
    if (!fillVisualizer(snapshot))
        return std::nullopt;
    return snapshot;
}

// Returns false, with the snapshot untouched, when the analyser has no frame to give.
bool SkinnedPlayerUI::fillVisualizer(skinui::VisualizerSnapshot& snapshot)
{
    const std::optional<audio::VisualiserFrame> frame = analyseVisualiser();
    if (!frame)
        return false;
    // Assigned over the kept vectors, which hold their sizes from the last frame.
    const auto bars = frame->bars();
    const auto scope = frame->scope();
    const auto peaks = frame->peaks();
    snapshot.bars.assign(bars.begin(), bars.end());
    snapshot.scope.assign(scope.begin(), scope.end());
    // The optional is filled only when empty; emplacing it each time would throw away the kept
    // vector and its capacity.
    if (!snapshot.peaks)
        snapshot.peaks.emplace();
    snapshot.peaks->assign(peaks.begin(), peaks.end());
    return true;
}

// ---- what the base asks for ----

QWidget* SkinnedPlayerUI::sheetWindow() const
{
    return mainWindow();
}

QWidget* SkinnedPlayerUI::mainWindow() const
{
    return manager_->window(SkinWindowRole::main);
}

skinui::SkinView* SkinnedPlayerUI::view(SkinWindowRole role) const
{
    skinui::SkinWindow* window = manager_->window(role);
    return window ? &window->skinView() : nullptr;
}

// The manager's anchor counts y upwards, while Qt places menus with y downwards, hence the flip
// before rounding to whole pixels.
QPoint SkinnedPlayerUI::genreMenuAnchorPoint() const
{
    const skinui::Point anchor = manager_->marqueeMenuAnchor();
    return QPoint(static_cast<int>(std::lround(anchor.x)),
                  static_cast<int>(std::lround(core::ScreenFlip::yDown(anchor.y, skinnedMainScreenHeight()))));
}

QPoint SkinnedPlayerUI::presetsMenuAnchorPoint() const
{
    const skinui::SkinView* equalizer = view(SkinWindowRole::equalizer);
    // Without an equalizer window there is nothing to anchor to, so the menu falls back to the
    // origin of Qt's coordinates.
    if (!equalizer)
        return QPoint(0, 0);
    const skinui::Rect rect = equalizer->screenRect(skinkit::EQLayout::presets);
    return QPoint(static_cast<int>(std::lround(rect.x)),
                  static_cast<int>(std::lround(core::ScreenFlip::yDown(rect.y, skinnedMainScreenHeight()))));
}

std::optional<SkinEntry> SkinnedPlayerUI::aboutSkin() const
{
    return skinEntry_;
}

void SkinnedPlayerUI::showPlaylist()
{
    manager_->setOpen(true, SkinWindowRole::playlist);
}

// ---- rendering ----

SkinPrefs SkinnedPlayerUI::prefs() const
{
    const playback::AppSettings& settings = context().settings();
    return SkinPrefs{settings.timeRemaining, skinnedVisualizerMode(settings.visualizer), settings.alwaysSkinFont,
                     settings.eqAuto};
}

// With no snapshot given it takes the controller's current one, which is how skin and preference
// changes redraw without a player event. The catalogue, the favourites, the bans and the equalizer
// are read from the controller in either case.
void SkinnedPlayerUI::render(const std::optional<playback::PlayerSnapshot>& given)
{
    if (closed_)
        return;
    const playback::PlaybackController& controller = context().controller();
    const playback::PlayerSnapshot snapshot = given ? *given : controller.snapshot();
    const std::vector<playback::StreamInfo> playlist =
        SkinDisplay::playlist(snapshot.genre, snapshot.favouritesMode, controller.catalog(),
                              controller.favouriteStreams(), controller.library().bannedSet());
    std::optional<std::string> rememberedName;
    // The remembered genre is looked up only while idle with no genre chosen, and its name is used
    // only if the catalogue still knows it.
    if (!snapshot.genre && snapshot.phase == picker::PlaybackPhase::idle) {
        if (const auto remembered = context().rememberedGenre()) {
            if (const catalog::Genre* genre = controller.catalog().genre(*remembered))
                rememberedName = genre->name;
        }
    }
    skinui::SkinPlayerState state =
        SkinDisplay::playerState(snapshot, playlist, controller.equalizer(), prefs(), rememberedName);
    // An empty lastState_ equals no state, so the first render, and the one after apply has reset
    // it, goes through to the windows.
    if (lastState_ == state)
        return;
    const std::optional<skinui::SkinPlayerState> previous = std::move(lastState_);
    // Stored before the push, so that a render triggered from within it compares against the new
    // state.
    lastState_ = state;
    manager_->setPlayerState(state);
    ++pushes_;
    followCurrentRow(snapshot, state);
    // Other changes of state are pushed to the windows without publishing the debug state again.
    if (!previous || previous->equalizer != state.equalizer)
        publishDebugState();
}

// Scrolls only when the stream's id changes. Otherwise each pushed state, such as a new elapsed
// time, would pull the list back while the listener is scrolling through it.
void SkinnedPlayerUI::followCurrentRow(const playback::PlayerSnapshot& snapshot, const skinui::SkinPlayerState& state)
{
    std::optional<catalog::StreamID> current;
    if (snapshot.stream)
        current = snapshot.stream->id;
    if (current == lastCurrentID_)
        return;
    // Remembered even if the stream has no row or the playlist has no window, so a row that turns
    // up later for the same stream does not cause a scroll.
    lastCurrentID_ = current;
    const skinui::SkinView* playlist = view(SkinWindowRole::playlist);
    if (!state.currentRow || !playlist)
        return;
    const std::int64_t row = *state.currentRow;
    const std::int64_t first = playlist->firstVisibleRow();
    // With the first visible row at 10, rows 10 to 22 count as visible. Row 23 scrolls the list to
    // 17, which leaves six rows above it; row 3 would give -3 and is held at 0.
    if (row < first || row >= first + visibleRows)
        manager_->scrollPlaylist(std::max<std::int64_t>(row - rowsAboveCurrent, 0));
}

// Rebuilt from the controller's current snapshot with the same inputs render uses, not taken from
// the last pushed state, so it can be newer than what the windows show.
std::vector<catalog::StreamID> SkinnedPlayerUI::lastPlaylistIDs() const
{
    const playback::PlaybackController& controller = context().controller();
    const playback::PlayerSnapshot& snapshot = controller.snapshot();
    std::vector<catalog::StreamID> ids;
    for (const playback::StreamInfo& info :
         SkinDisplay::playlist(snapshot.genre, snapshot.favouritesMode, controller.catalog(),
                               controller.favouriteStreams(), controller.library().bannedSet()))
        ids.push_back(info.id);
    return ids;
}

// ---- debug state ----

void SkinnedPlayerUI::publishDebugState()
{
    // Guards against a call that comes before the constructor has made the manager.
    if (!manager_)
        return;
    ++publishes_;
    const playback::AppSettings& settings = context().settings();
    playback::AppUIDebugInfo ui;
    ui.mode = "skinned";
    ui.scale = manager_->scale();
    std::map<std::string, playback::AppUIDebugInfo::Window> windows;
    for (const auto& [role, window] : manager_->windows()) {
        playback::AppUIDebugInfo::Window entry;
        entry.open = manager_->isOpen(role);
        entry.shaded = manager_->isShaded(role);
        entry.visible = window->isVisible();
        const QRect frame = window->geometry();
        // Reported with y counted upwards from the bottom of the screen, so Qt's top edge and the
        // height are both needed to find the window's lower edge.
        entry.frame = {static_cast<double>(frame.x()),
                       core::ScreenFlip::bottomYUp(frame.y(), frame.height(), skinnedMainScreenHeight()),
                       static_cast<double>(frame.width()), static_cast<double>(frame.height())};
        windows.emplace(std::string(skinui::toString(role)), entry);
    }
    ui.windows = std::move(windows);
    ui.alwaysOnTop = manager_->alwaysOnTop();
    ui.regionEnabled = manager_->regionEnabled();
    fillDebugInfo(ui);
    ui.visualizerMode = settings.visualizer;
    ui.skinClass = "classic";
    context().controller().setShellState(SkinLibrary::debugInfo(skinEntry_, manager_->skin()), ui);
}

// ---- skins ----

bool SkinnedPlayerUI::selectSkin(const std::string& id, const std::string& origin)
{
    const std::optional<SkinEntry> entry = library_->entry(id);
    if (!entry)
        return false;
    // The call returns the refusal, so an empty result means success.
    return !loadAndApply(*entry, origin);
}

std::optional<SkinRejection> SkinnedPlayerUI::loadAndApply(const SkinEntry& entry, const std::string& origin)
{
    auto skin = library_->load(entry);
    if (!skin) {
        // Nothing has been changed yet at this point, so after a refusal the current skin and its
        // entry stay in use.
        reject(skin.error(), origin);
        return skin.error();
    }
    apply(entry, *skin, origin);
    return std::nullopt;
}

std::optional<SkinRejection> SkinnedPlayerUI::importAndApply(const std::string& path, const std::string& origin)
{
    std::error_code error;
    // The error-code overload does not throw if the working directory has been removed; the path
    // is then empty.
    const std::string here = std::filesystem::current_path(error).string();
    auto imported = library_->importSkin(ShellArguments::absolute(path, here));
    if (!imported) {
        reject(imported.error(), origin);
        return imported.error();
    }
    apply(imported->entry, imported->skin, origin);
    return std::nullopt;
}

void SkinnedPlayerUI::loadSkinFiles(const std::vector<std::string>& paths, const std::string& origin)
{
    // Files are applied in order and a refused one does not stop the rest, so the last file that
    // imports is the skin that remains.
    for (const std::string& path : paths)
        importAndApply(path, origin);
}

// Switches the windows first, then decides whether the settings may name the skin, then redraws
// and publishes. Each successful load after construction ends here.
void SkinnedPlayerUI::apply(const SkinEntry& entry, const skinkit::Skin& skin, const std::string& origin)
{
    skinEntry_ = entry;
    manager_->setSkin(skin);
    // Store only an id the next launch can find again: an import whose copy could not be written
    // serves this run from where the file is.
    std::optional<std::string> stored;
    // For the default skin stored stays empty, which clears the setting instead of writing an id.
    bool storable = entry.id == SkinLibrary::defaultID;
    if (!storable) {
        const std::optional<SkinEntry> listed = library_->entry(entry.id);
        // An id alone is not enough: the library may list a different file under it. If the files
        // differ, the setting keeps its earlier value.
        storable = listed && listed->url == entry.url;
        stored = entry.id;
    }
    if (storable && context().settings().skin != stored)
        context().editSettings([&stored](playback::AppSettings& settings) { settings.skin = stored; });
    log().info(fmt::format("skin {} from {}", entry.id, origin));
    if (const auto& metrics = context().controller().metrics()) {
        metrics->record("skin", {{"id", entry.id},
                                 {"origin", origin},
                                 {"fallbackSheets", static_cast<std::int64_t>(skin.report().fallbackSheets().size())}});
    }
    // The player's state is the same under the new skin, so without this reset render would find
    // it equal and push nothing.
    lastState_.reset();
    render(std::nullopt);
    publishDebugState();
}

// ---- showing and closing ----

void SkinnedPlayerUI::show(bool activate)
{
    if (QWidget* main = mainWindow(); main && main->isMinimized())
        main->showNormal();
    manager_->show();
    if (activate) {
        if (QWidget* main = mainWindow())
            main->activateWindow();
    }
    if (AppMenus* menus = appMenus()) {
        for (const auto& [role, window] : manager_->windows())
            menus->addShortcutsTo(window);
    }
    publishDebugState();
}

void SkinnedPlayerUI::showWithoutActivating()
{
    // Each window is raised in turn, so the main window, being last, ends on top of the other two.
    for (SkinWindowRole role : {SkinWindowRole::playlist, SkinWindowRole::equalizer, SkinWindowRole::main}) {
        skinui::SkinWindow* window = manager_->window(role);
        if (!window || !manager_->isOpen(role))
            continue;
        // Set only around show(), so that a later ordinary show can activate the window again.
        window->setAttribute(Qt::WA_ShowWithoutActivating, true);
        window->show();
        window->raise();
        window->setAttribute(Qt::WA_ShowWithoutActivating, false);
    }
    publishDebugState();
}

// Dismisses dialogs that belong directly to the main window, as if cancelled. Hidden ones are
// skipped, since done() would emit their finished signal for nothing. The list is a copy, so a
// sheet that goes away does not disturb the loop.
void SkinnedPlayerUI::endMainSheet()
{
    QWidget* main = mainWindow();
    if (!main)
        return;
    for (QDialog* sheet : main->findChildren<QDialog*>(Qt::FindDirectChildrenOnly)) {
        if (sheet->isVisible())
            sheet->done(QDialog::Rejected);
    }
}

// The order matters: the observer goes first so that no snapshot arrives during the shutdown,
// sheets end while their parent window is still there, and the layout is saved before the windows
// are taken down.
void SkinnedPlayerUI::close()
{
    cancelMenuTracking();
    if (snapshotObserver_) {
        context().removeObserver(*snapshotObserver_);
        snapshotObserver_.reset();
    }
    endMainSheet();
    manager_->saveLayout();
    manager_->close();
    closed_ = true;
}

// ---- preferences ----

void SkinnedPlayerUI::storeSettings(const std::function<void(playback::AppSettings&)>& change)
{
    playback::AppSettings settings = context().settings();
    change(settings);
    if (settings != context().settings())
        context().setSettings(settings);
}

void SkinnedPlayerUI::setAlwaysSkinFont(bool on)
{
    storeSettings([on](playback::AppSettings& settings) { settings.alwaysSkinFont = on; });
    // The font preference is part of the state render builds, so a real change makes the state
    // differ and reaches the windows.
    render(std::nullopt);
}

void SkinnedPlayerUI::setRegionEnabled(bool on)
{
    // The region is not among the preferences render passes on, so the manager is told directly
    // and the debug state is published here.
    manager_->setRegionEnabled(on);
    storeSettings([on](playback::AppSettings& settings) { settings.regionEnabled = on; });
    publishDebugState();
}

} // namespace shell
