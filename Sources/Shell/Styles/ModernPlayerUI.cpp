/*
 * Turns player snapshots into window states and pushes a state only when it differs from the last
 * one. A snapshot enters through render(), pushState() gathers the playlist, settings and
 * equalizer around it, ModernDisplay maps them, and the result goes to the window. Two comparisons
 * stand in the way, first of the inputs and then of the finished state, so a repeated snapshot
 * costs little. Genre picks use a popover owned by the window, with the base class's menu as the
 * fallback, and the two are closed separately. Style setters change the settings and the window
 * together, then republish the debug state. After close() rendering, showing and publishing do
 * nothing.
 */
#include "Shell/Styles/ModernPlayerUI.hpp"

#include "Core/ScreenFlip.hpp"
#include "ModernUI/Model/ModernPanel.hpp"
#include "ModernUI/Window/ModernWindow.hpp"
// Complete for the controller's default window list.
#include "ModernUI/Window/WindowVisibility.hpp"
#include "Shell/App/StreamURLPrompt.hpp"
#include "Shell/Menus/AppMenus.hpp"
#include "Shell/Menus/MenuDump.hpp"
#include "Shell/Styles/ModernDisplay.hpp"
#include "Shell/Styles/SkinDisplay.hpp"

#include <QDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <fmt/format.h>

#include <cmath>
#include <map>
#include <set>
#include <utility>

namespace shell {

using modernui::ModernPlayerState;

namespace {

// A popover closed ahead of a pick's sound is hidden by then even when nothing is drawn.
constexpr int popoverCloseLimitMs = 200;

// The height both flips in this file use, for menu points and for the debug frame, so the two
// agree. It is 0 while Qt has no primary screen.
double modernMainScreenHeight()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().height() : 0;
}

} // namespace

QPoint ModernPlayerUI::globalPoint(QPointF screenPoint)
{
    // lround takes halves away from zero, so 100.5 becomes 101, where a plain cast would cut it to
    // 100.
    return QPoint(static_cast<int>(std::lround(screenPoint.x())),
                  static_cast<int>(std::lround(core::ScreenFlip::yDown(screenPoint.y(), modernMainScreenHeight()))));
}

// Holds the playlist as its cache generation instead of the list itself, so comparing two sets of
// inputs never walks the streams.
struct ModernPlayerUI::RenderInputs {
    playback::PlayerSnapshot snapshot;
    std::int64_t playlistGeneration = 0;
    audio::EQSettings equalizer;
    ModernDisplay::Prefs prefs;
    std::optional<std::string> rememberedGenre;

    bool sameAs(const playback::PlayerSnapshot& otherSnapshot, std::int64_t otherGeneration,
                const audio::EQSettings& otherEqualizer, const ModernDisplay::Prefs& otherPrefs,
                const std::optional<std::string>& otherRemembered) const
    {
        // The integer comes first: after a playlist rebuild the larger comparisons are not even
        // started.
        return playlistGeneration == otherGeneration && snapshot == otherSnapshot && equalizer == otherEqualizer
               && prefs == otherPrefs && rememberedGenre == otherRemembered;
    }
};

// The sources and bans are copies, so a later comparison does not depend on where the catalogue or
// the library keeps its own.
struct ModernPlayerUI::PlaylistCache {
    std::optional<catalog::GenreID> genre;
    bool favouritesMode = false;
    std::vector<catalog::StreamRef> sources;
    std::set<catalog::StreamID> banned;
    // Handed out by reference and assigned in place on a rebuild: a caller's iterators into it do
    // not outlive the next rebuild.
    std::vector<playback::StreamInfo> playlist;
    // Moves on with every rebuild.
    std::int64_t generation = 0;
    // Tells an empty cache from an empty playlist. Without it the initial members would already
    // match a snapshot with no genre, no favourites mode and no bans.
    bool filled = false;

    // Compares what the list was made from, not the list. The pointers in `current` must not be
    // null.
    bool holds(const playback::PlayerSnapshot& snapshot, const std::vector<const catalog::StreamRef*>& current,
               const std::set<catalog::StreamID>& bans) const
    {
        if (!filled || genre != snapshot.genre || favouritesMode != snapshot.favouritesMode
            || sources.size() != current.size() || banned != bans)
            return false;
        // The equal sizes checked above keep the index inside both lists. Streams are compared by
        // position, so the order A, B against B, A counts as a change and the card is rebuilt in
        // the new order.
        for (std::size_t index = 0; index < current.size(); ++index) {
            if (!(sources[index] == *current[index]))
                return false;
        }
        return true;
    }
};

const SkinEntry& ModernPlayerUI::skinEntry()
{
    // A function-local static is built once, at the first call, and lives to the end of the
    // program, so the returned reference may be kept.
    static const SkinEntry entry{"modern", "Quillbox Modern", SkinEntry::Origin::builtIn, std::nullopt, std::nullopt};
    return entry;
}

// ---- construction ----

ModernPlayerUI::ModernPlayerUI(AppContext& context, bool ignoreOcclusion, bool automation,
                               std::shared_ptr<core::Sleeper> sleeper)
    : PlayerUIBase(context, automation, std::move(sleeper))
    , player_(std::make_unique<modernui::ModernPlayer>(configuration(context)))
    , playlistCache_(std::make_unique<PlaylistCache>())
{
    // Everything from here needs player_ and playlistCache_, which the initialiser list has
    // already made.
    player_->setPausesWhenOccluded(!ignoreOcclusion);
    // Before observeRoot(), which renders at once: the window has its callbacks by the time the
    // first state reaches it.
    installCallbacks();
    observeRoot();
    log().info(
        fmt::format("modern UI: {}, {}", modernui::toString(player_->appearance()), player_->tints().description()));
    publishDebugState();
}

ModernPlayerUI::~ModernPlayerUI()
{
    // Empty after close(), which removes the observers and resets the tokens, so an observer is
    // not removed twice.
    if (snapshotObserver_)
        context().removeObserver(*snapshotObserver_);
    if (availabilityObserver_)
        context().removeObserver(*availabilityObserver_);
    // A QPointer turns null only in the QObject destructor, which runs after this class's members
    // are gone. A call made while player_ is being destroyed would still find it set, so these
    // callbacks are emptied first.
    player_->onEvent = nullptr;
    player_->visualizerProvider = nullptr;
    player_->visualizerFill = nullptr;
    player_->onNotice = nullptr;
    player_->onVisualizerChange = nullptr;
    player_->setOnFilesDropped(nullptr);
}

// Static and given the context, because it runs in the initialiser list before player_ exists.
modernui::ModernPlayer::Configuration ModernPlayerUI::configuration(const AppContext& context)
{
    const playback::AppSettings& settings = context.settings();
    modernui::ModernPlayer::Configuration configuration;
    configuration.layoutURL = context.paths().appSupport / layoutFile;
    // A stored text that names no appearance gives the automatic one.
    configuration.appearance =
        modernui::modernAppearanceFromString(settings.modernAppearance).value_or(modernui::ModernAppearance::automatic);
    configuration.tints = tints(settings);
    // Panels and mini mode come back from the layout file.
    return configuration;
}

void ModernPlayerUI::installCallbacks()
{
    // Each callback copies this weak pointer and tests it before use, so the window may hold a
    // callback longer than the front end lives.
    QPointer<ModernPlayerUI> self(this);
    player_->onEvent = [self](const modernui::ModernEvent& event) {
        if (self)
            self->handle(event);
    };
    // Makes a new frame for each call, while visualizerFill below writes into a frame the caller
    // keeps, whose lists can then be reused.
    player_->visualizerProvider = [self]() -> std::optional<modernui::ModernVisualizerFrame> {
        if (!self)
            return std::nullopt;
        return self->visualizerFrame();
    };
    player_->visualizerFill = [self](modernui::ModernVisualizerFrame& into) {
        // False tells the caller that `into` was not written: the front end is gone or the
        // analyser gave no frame.
        return self && self->fillVisualizerFrame(into);
    };
    player_->onNotice = [self](const std::string& text) {
        if (self)
            self->log().notice(text);
    };
    // Publishes as well as logs, because the debug state carries the running flag and would
    // otherwise keep the old one until some other change.
    player_->onVisualizerChange = [self](bool running) {
        if (!self)
            return;
        self->log().notice(fmt::format("visualizer {}: {}", running ? "running" : "paused", self->visualizerDetail()));
        self->publishDebugState();
    };
    // The popover is a window of its own, so the menus' shortcuts are added to it as show() adds
    // them to the main window.
    player_->onPopoverWindow = [self](QWidget& window) {
        if (!self)
            return;
        if (AppMenus* menus = self->appMenus())
            menus->addShortcutsTo(&window);
    };
    player_->setOnFilesDropped([self](const std::vector<std::filesystem::path>& files) {
        // Nobody would apply the files: refuse the drop.
        if (!self || !self->onSkinFilesDropped)
            return false;
        std::vector<std::string> paths;
        for (const auto& file : files)
            paths.push_back(file.string());
        self->onSkinFilesDropped(paths);
        return true;
    });
}

void ModernPlayerUI::observeRoot()
{
    QPointer<ModernPlayerUI> self(this);
    // The root calls the observer at once with the current snapshot.
    snapshotObserver_ = context().observe([self](const playback::PlayerSnapshot& snapshot) {
        // The first call comes from inside observe(), before it has returned the token, so
        // snapshotObserver_ is still empty during that render.
        if (self)
            self->render(snapshot);
    });
    // A change of availability needs no new window state, only new popover entries. A hidden
    // popover is skipped because showGenrePopover() gathers fresh choices when it opens.
    availabilityObserver_ = context().observeAvailability([self] {
        if (self && !self->closed_ && self->player_->isGenrePopoverShown())
            self->refreshGenrePopover();
    });
}

// ---- the visualiser ----

std::optional<modernui::ModernVisualizerFrame> ModernPlayerUI::visualizerFrame()
{
    modernui::ModernVisualizerFrame made;
    if (!fillVisualizerFrame(made))
        return std::nullopt;
    return made;
}

// Returns false and leaves `into` as it was when the analyser has no frame.
bool ModernPlayerUI::fillVisualizerFrame(modernui::ModernVisualizerFrame& into)
{
    const std::optional<audio::VisualiserFrame> frame = analyseVisualiser();
    if (!frame)
        return false;
    ModernDisplay::fillVisualizerFrame(*frame, into);
    return true;
}

std::string ModernPlayerUI::visualizerDetail() const
{
    std::string detail = player_->visualizerDiagnostics() + ", output latency ";
    // There is no bridge before there is audio. The latency is in seconds and printed as whole
    // milliseconds: 0.0124 gives "12 ms".
    if (const audio::RenderBridge* bridge = context().controller().renderBridge())
        detail += fmt::format("{:.0f} ms", bridge->latencySeconds() * 1000);
    else
        detail += "no audio yet";
    return detail;
}

// ---- what the base asks for ----

QWidget* ModernPlayerUI::sheetWindow() const
{
    return mainWindow();
}

QWidget* ModernPlayerUI::mainWindow() const
{
    return &player_->window();
}

QPoint ModernPlayerUI::genreMenuAnchorPoint() const
{
    // The window gives its anchors y-up, while Qt menus open at y-down points.
    return globalPoint(player_->genreMenuAnchor());
}

QPoint ModernPlayerUI::presetsMenuAnchorPoint() const
{
    return globalPoint(player_->presetsMenuAnchor());
}

std::optional<SkinEntry> ModernPlayerUI::aboutSkin() const
{
    return skinEntry();
}

// Counts the popover as a menu. Code in this class that means only the base's real menus calls
// PlayerUIBase::menuIsOpen() by name.
bool ModernPlayerUI::menuIsOpen() const
{
    return PlayerUIBase::menuIsOpen() || player_->isGenrePopoverShown();
}

void ModernPlayerUI::openGenreMenu(GenreMenuAnchor anchor, std::optional<QPoint> point)
{
    // Only these two anchors try the popover, which does not use `point`. Other anchors, or a
    // popover that could not be shown, go to the base's menu.
    const bool popoverFirst = anchor == GenreMenuAnchor::marquee || anchor == GenreMenuAnchor::autoAnchor;
    if (popoverFirst && showGenrePopover(anchor))
        return;
    PlayerUIBase::openGenreMenu(anchor, point);
}

void ModernPlayerUI::showPlaylist()
{
    player_->setPanel(modernui::ModernPanel::stations, true, true);
}

void ModernPlayerUI::cancelMenuTracking()
{
    // Closes both kinds of picker at once. showGenrePopover() calls the base version instead,
    // where only the menu has to go.
    PlayerUIBase::cancelMenuTracking();
    player_->closeGenrePopover();
}

void ModernPlayerUI::closeGenrePickerForPlaybackElsewhere()
{
    // While a pick's load and sound are ahead, the windows draw once it sounds (or shortly after):
    // the popover is closed now, and its hide, whose uncovering is drawing too, waits with them.
    if (PlayerUIBase::menuIsOpen() || !context().controller().isSoundAhead()
        || !player_->closeGenrePopoverLeavingItOnScreen()) {
        // The plain close, taken when a real menu is open, when no sound is ahead, or when the
        // popover could not be closed while left on screen. The tests run in that order because
        // the last one already closes the popover.
        cancelMenuTracking();
        return;
    }
    // The base version, since this class's override would close the popover through
    // closeGenrePopover() and not leave its window to the deferred hide.
    PlayerUIBase::cancelMenuTracking();
    forgetOpenMenu();
    // Set only once the popover is closed but still visible. The next render() or the timer below,
    // whichever is first, hides it.
    popoverCloseOwed_ = true;
    // Passing `this` as the context object makes Qt drop the call if the front end is destroyed
    // within the 200 ms.
    QTimer::singleShot(popoverCloseLimitMs, this, [this] { settlePopoverClose(); });
}

void ModernPlayerUI::settlePopoverClose()
{
    // Reads and clears the flag in one step, so the hide runs once: if a render settles it after
    // 50 ms, the timer at 200 ms finds false and returns.
    if (!std::exchange(popoverCloseOwed_, false))
        return;
    player_->hideClosedGenrePopover();
    publishDebugState();
}

void ModernPlayerUI::pickGenre()
{
    openGenreMenu(GenreMenuAnchor::marquee, std::nullopt);
}

// Skin files reach the style host, never the modern window.
void ModernPlayerUI::loadSkinFiles(const std::vector<std::string>&, const std::string&) { }

void ModernPlayerUI::promptForStreamURL()
{
    StreamURLPrompt::run(context(), mainWindow(), isAutomation(), std::nullopt);
}

// ---- the genre popover ----

modernui::GenreChoices ModernPlayerUI::genreChoices() const
{
    return ModernDisplay::genreChoices(context().genreMenuContent(false));
}

void ModernPlayerUI::refreshGenrePopover()
{
    player_->updateGenrePopover(genreChoices());
}

// Returns whether the request was dealt with, not whether a popover is visible: true after a
// shutdown too, and false sends openGenreMenu() on to the base's menu.
bool ModernPlayerUI::showGenrePopover(GenreMenuAnchor anchor)
{
    // Handled, so that no menu opens in its place.
    if (context().isShutDown())
        return true;
    // A base menu that is open or still waiting to open goes first, so that it does not stand
    // beside the popover.
    if (PlayerUIBase::menuIsOpen() || pendingPopUp())
        PlayerUIBase::cancelMenuTracking();
    const modernui::GenreChoices choices = genreChoices();
    if (!player_->showGenrePopover(choices))
        return false;
    // Reported only after the popover is really shown, and built from the same choices, so the
    // recorded entries match the ones on screen.
    genrePickerOpened(anchor, MenuDump::genreNodes(choices));
    return true;
}

// ---- rendering ----

const std::vector<playback::StreamInfo>& ModernPlayerUI::playlist(const playback::PlayerSnapshot& snapshot) const
{
    // The same list the classic playlist window shows: the favourites in their mode, else the
    // genre's streams, without the banned ones.
    const playback::PlaybackController& controller = context().controller();
    // Owns the favourites that `current` points into, so it must outlive `current` and must not
    // grow once the pointers are taken. In the genre case the pointers lead into the catalogue.
    // With neither a mode nor a genre the list stays empty.
    std::vector<catalog::StreamRef> favourites;
    std::vector<const catalog::StreamRef*> current;
    if (snapshot.favouritesMode) {
        favourites = controller.favouriteStreams();
        for (const catalog::StreamRef& ref : favourites)
            current.push_back(&ref);
    } else if (snapshot.genre) {
        current = controller.catalog().streams(*snapshot.genre);
    }
    std::set<catalog::StreamID> banned = controller.library().bannedSet();
    // A const method may write here: the constness of the unique_ptr does not extend to the cache
    // it points to.
    PlaylistCache& cache = *playlistCache_;
    // The sources are gathered and compared on each call, and only the building of the stream list
    // is saved.
    if (cache.holds(snapshot, current, banned))
        return cache.playlist;
    cache.playlist =
        SkinDisplay::playlist(snapshot.genre, snapshot.favouritesMode, controller.catalog(), favourites, banned);
    cache.genre = snapshot.genre;
    cache.favouritesMode = snapshot.favouritesMode;
    cache.sources.clear();
    for (const catalog::StreamRef* ref : current)
        cache.sources.push_back(*ref);
    // Moved last, because both holds() and the rebuild above still read it.
    cache.banned = std::move(banned);
    cache.filled = true;
    // Tells pushState() that the list is a new one without comparing it. The first fill makes it
    // 1.
    ++cache.generation;
    return cache.playlist;
}

std::vector<catalog::StreamID> ModernPlayerUI::playlistIDs() const
{
    // This call can rebuild the cache as well. The generation then moves on, so the next
    // pushState() still notices the new list.
    std::vector<catalog::StreamID> ids;
    for (const playback::StreamInfo& info : playlist(context().controller().snapshot()))
        ids.push_back(info.id);
    return ids;
}

void ModernPlayerUI::render(const std::optional<playback::PlayerSnapshot>& given)
{
    // Nothing is drawn after close(), even if a caller still asks for a render.
    if (closed_)
        return;
    pushState(given);
    if (!popoverCloseOwed_)
        return;
    // The popover's hide uncovers the card: the card's new frame reaches the X server first, so no
    // frame shows the old genre where the popover was.
    QWidget& window = player_->window();
    // repaint() paints before it returns, whereas update() would only queue the painting and let
    // the popover's hide come first.
    if (window.isVisible())
        window.repaint();
    settlePopoverClose();
}

void ModernPlayerUI::pushState(const std::optional<playback::PlayerSnapshot>& given)
{
    const playback::PlaybackController& controller = context().controller();
    const playback::PlayerSnapshot& snapshot = given ? *given : controller.snapshot();
    const std::vector<playback::StreamInfo>& stations = playlist(snapshot);
    // Read after playlist(), which may have just raised it. Read earlier, it would pair the new
    // list with the old number.
    const std::int64_t generation = playlistCache_->generation;
    std::optional<std::string> rememberedName;
    // Play's remembered genre matters only while nothing is chosen and nothing plays. An id the
    // catalogue does not know leaves the name empty.
    if (!snapshot.genre && snapshot.phase == picker::PlaybackPhase::idle) {
        if (const auto remembered = context().rememberedGenre()) {
            if (const catalog::Genre* genre = controller.catalog().genre(*remembered))
                rememberedName = genre->name;
        }
    }
    const playback::AppSettings& settings = context().settings();
    // Filled by position, so the order must follow the fields of Prefs. Several neighbours share a
    // type, and swapping two of the texts would compile without a word.
    const ModernDisplay::Prefs prefs{settings.timeRemaining,   settings.modernVisualizer,   settings.eqPreset,
                                     context().muted(),        settings.visualizerInterval, settings.artworkColors,
                                     settings.visualizerEffect};
    const audio::EQSettings& equalizer = controller.equalizer();
    // The popover lists availability and recent streams, which an equal state does not show.
    if (player_->isGenrePopoverShown())
        refreshGenrePopover();
    // The same inputs make the same state: skip the mapping (a 300-stream genre's rows).
    if (lastInputs_ && lastInputs_->sameAs(snapshot, generation, equalizer, prefs, rememberedName))
        return;
    ModernPlayerState state = ModernDisplay::state(snapshot, stations, equalizer, prefs, rememberedName);
    // Stored before the states are compared, so inputs that map to an unchanged state are also
    // skipped next time. rememberedName is moved from here and must not be read below.
    lastInputs_ =
        std::make_unique<RenderInputs>(RenderInputs{snapshot, generation, equalizer, prefs, std::move(rememberedName)});
    // Different inputs can still give an equal state. The window is then left alone and pushes_
    // does not count it.
    if (lastState_ == state)
        return;
    // Worked out before lastState_ is replaced, as it needs the old equalizer. The first state
    // counts as a change.
    const bool equalizerChanged = !lastState_ || lastState_->equalizer != state.equalizer;
    lastState_ = std::move(state);
    player_->setState(*lastState_);
    ++pushes_;
    // Among state changes only a new equalizer republishes from here. Setters whose change shows
    // elsewhere call publishDebugState() themselves.
    if (equalizerChanged)
        publishDebugState();
}

// ---- debug state ----

void ModernPlayerUI::publishDebugState()
{
    // A closed front end must not write over its successor's part.
    if (!player_ || closed_)
        return;
    ++publishes_;
    const playback::AppSettings& settings = context().settings();
    const QWidget& window = player_->window();

    playback::AppUIDebugInfo ui;
    ui.mode = "modern";
    playback::AppUIDebugInfo::Window main;
    // Constant, because a closed front end has already returned above. Whether the window can be
    // seen is in `visible`.
    main.open = true;
    main.shaded = player_->isMini();
    main.visible = window.isVisible();
    // Qt gives the top edge measured downwards. The debug state holds the bottom edge measured
    // upwards, so the conversion needs the height as well.
    const QRect frame = window.geometry();
    main.frame = {static_cast<double>(frame.x()),
                  core::ScreenFlip::bottomYUp(frame.y(), frame.height(), modernMainScreenHeight()),
                  static_cast<double>(frame.width()), static_cast<double>(frame.height())};
    ui.windows = std::map<std::string, playback::AppUIDebugInfo::Window>{{"main", main}};
    ui.alwaysOnTop = player_->alwaysOnTop();
    // Runs before the fields below are set, so where both write the same field the value from here
    // stays.
    fillDebugInfo(ui);
    ui.visualizerMode = settings.modernVisualizer;
    ui.skinClass = "modern";
    ui.appearance = std::string(modernui::toString(player_->appearance()));
    const modernui::ModernTints& tints = player_->tints();
    ui.tint = std::string(modernui::toString(tints.main));
    std::map<std::string, std::string> areaTints;
    // Holds only the areas with a tint of their own. An area missing from the map follows the main
    // tint.
    for (const auto& [area, tint] : tints.overrides)
        areaTints.emplace(modernui::toString(area), modernui::toString(tint));
    ui.areaTints = std::move(areaTints);
    std::vector<std::string> panels;
    const std::set<modernui::ModernPanel> open = player_->openPanels();
    // Walking the enum's cases gives the panels in a fixed order, whatever order they were opened
    // in.
    for (const modernui::ModernPanel panel : modernui::allCases<modernui::ModernPanel>) {
        if (open.contains(panel))
            panels.emplace_back(modernui::toString(panel));
    }
    ui.panels = std::move(panels);
    ui.visualizerInterval = settings.visualizerInterval;
    ui.artworkColors = settings.artworkColors;
    ui.visualizerEffect = settings.visualizerEffect;
    ui.visualizerRunning = player_->isVisualizerRunning();
    ui.visualizerDetail = visualizerDetail();

    const playback::AppSkinDebugInfo skin{skinEntry().id, skinEntry().name, "modern", std::nullopt, {}, {}};
    context().controller().setShellState(skin, ui);
}

// ---- style settings ----

modernui::ModernTints ModernPlayerUI::tints(const playback::AppSettings& settings)
{
    modernui::ModernTints tints(
        modernui::modernTintFromString(settings.modernTint).value_or(modernui::ModernTint::teal));
    // Must list the settings in the order of TintArea's cases, since the loop pairs them by index.
    // A new area needs its entry here too, or the index runs past the end of the array.
    const std::optional<std::string>* areas[] = {&settings.modernWindowTint, &settings.modernControlsTint,
                                                 &settings.modernVisualizerTint};
    std::size_t index = 0;
    for (const modernui::TintArea area : modernui::allCases<modernui::TintArea>) {
        const std::optional<std::string>& text = *areas[index++];
        if (!text)
            continue;
        // An unknown text adds no override: with main teal and an unreadable controls tint, the
        // controls are teal.
        if (const auto tint = modernui::modernTintFromString(*text))
            tints.overrides[area] = *tint;
    }
    return tints;
}

void ModernPlayerUI::setAreaTint(modernui::TintArea area, std::optional<modernui::ModernTint> tint,
                                 playback::AppSettings& settings)
{
    // Stays empty without a tint, which tints() reads back as an area following the main one.
    std::optional<std::string> text;
    if (tint)
        text = std::string(modernui::toString(*tint));
    switch (area) {
    case modernui::TintArea::window:
        settings.modernWindowTint = text;
        break;
    case modernui::TintArea::controls:
        settings.modernControlsTint = text;
        break;
    case modernui::TintArea::visualizer:
        settings.modernVisualizerTint = text;
        break;
    }
}

void ModernPlayerUI::saveIfChanged(const std::function<void(playback::AppSettings&)>& change)
{
    // The root stores only a copy that differs, and then schedules its debounced save.
    context().editSettings(change);
}

void ModernPlayerUI::setModernVisualizer(Visualizer visualizer)
{
    const std::string raw(modernui::toString(visualizer));
    saveIfChanged([&raw](playback::AppSettings& settings) { settings.modernVisualizer = raw; });
    // The scene reaches the window through the settings: pushState() reads the stored value into
    // Prefs, so saving has to come before this.
    render(std::nullopt);
    publishDebugState();
}

void ModernPlayerUI::setAppearance(modernui::ModernAppearance appearance)
{
    // The appearance is not part of Prefs, so a render would not carry it and the window is told
    // directly.
    player_->setAppearance(appearance);
    const std::string raw(modernui::toString(appearance));
    saveIfChanged([&raw](playback::AppSettings& settings) { settings.modernAppearance = raw; });
    publishDebugState();
}

void ModernPlayerUI::setTint(modernui::ModernTint tint)
{
    // Starts from the window's present set so that the areas' own tints survive a change of the
    // main one.
    modernui::ModernTints tints = player_->tints();
    tints.main = tint;
    player_->setTints(tints);
    const std::string raw(modernui::toString(tint));
    saveIfChanged([&raw](playback::AppSettings& settings) { settings.modernTint = raw; });
    publishDebugState();
}

void ModernPlayerUI::setAreaTint(modernui::TintArea area, std::optional<modernui::ModernTint> tint)
{
    modernui::ModernTints tints = player_->tints();
    if (tint)
        tints.overrides[area] = *tint;
    else
        tints.overrides.erase(area);
    // The window takes the whole set, so the one changed area is edited in a copy that keeps the
    // others.
    player_->setTints(tints);
    saveIfChanged([area, tint](playback::AppSettings& settings) { setAreaTint(area, tint, settings); });
    publishDebugState();
}

// ---- showing and closing ----

void ModernPlayerUI::show(bool activate)
{
    // close() is final: a closed front end cannot be shown again.
    if (closed_)
        return;
    player_->show(activate);
    if (activate)
        player_->window().activateWindow();
    if (AppMenus* menus = appMenus())
        menus->addShortcutsTo(mainWindow());
    publishDebugState();
}

void ModernPlayerUI::endSheet()
{
    // findChildren() returns a list of its own, so ending a sheet does not disturb the loop. Only
    // direct children count, not dialogs opened from within a sheet.
    for (QDialog* sheet : player_->window().findChildren<QDialog*>(Qt::FindDirectChildrenOnly)) {
        // Ends the sheet with the result a cancel gives. Hidden dialogs are left alone, as done()
        // would report a result for a sheet nobody has open.
        if (sheet->isVisible())
            sheet->done(QDialog::Rejected);
    }
}

void ModernPlayerUI::close()
{
    // Set before anything else, so that whatever the steps below set off finds the front end
    // closed and neither renders nor publishes.
    closed_ = true;
    PlayerUIBase::cancelMenuTracking();
    player_->closeGenrePopover();
    if (snapshotObserver_) {
        context().removeObserver(*snapshotObserver_);
        // Resetting the token keeps the destructor, or a second close(), from removing the
        // observer again.
        snapshotObserver_.reset();
    }
    if (availabilityObserver_) {
        context().removeObserver(*availabilityObserver_);
        availabilityObserver_.reset();
    }
    // The sheets end while their parent window is still open, and player_ closes last.
    endSheet();
    player_->close();
}

} // namespace shell
