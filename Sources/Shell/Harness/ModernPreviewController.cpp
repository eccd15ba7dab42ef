/*
 * Runs the preview from the end of launch to its exit status. Launch takes one path: artwork
 * sheet, frame dump or scene sheet, tried in that order, or else the live window. The live window
 * shows one fake state, which the player's events and a one-second timer change and which is
 * pushed to the player after each change. Launch options must be in that state before the window
 * is created from it. Timed steps go through a helper that drops them once an exit status is set,
 * except the timed exit itself. The visualizer is fed from synthetic music at a position taken
 * from the media clock.
 */
#include "Shell/Harness/ModernPreviewController.hpp"

#include "Core/AtomicFile.hpp"
#include "Core/Json.hpp"
#include "Core/Numbers.hpp"
#include "Core/ScreenFlip.hpp"
#include "Core/Windowing/WindowLevel.hpp"
#include "Feeds/BundledFeed.hpp"
#include "ModernUI/Window/ModernPlayer.hpp"
#include "ModernUI/Window/ModernWindow.hpp"
#include "ModernUI/SaturatingCast.hpp"
#include "ModernUI/Window/WindowVisibility.hpp"
#include "Playback/GenreMenuModel.hpp"
#include "Shell/Harness/SyntheticMusic.hpp"
#include "Shell/Menus/GenreMenuContent.hpp"
#include "Shell/Styles/ModernDisplay.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <span>
#include <utility>

namespace shell {

namespace {

using modernui::ModernPlayerState;

// The live frames and the frame dump both cut their windows to the analyser's own size, so the two
// can't drift apart.
constexpr std::size_t previewWindowSize = audio::VisualiserAnalyser::windowSize;

void writePreviewLine(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

// round(x × 1000) / 1000 in 32-bit arithmetic, halves away from zero, widened to the double of
// its shortest text so the JSON writer prints "0.123".
double roundedForDump(float value)
{
    return core::Numbers::widen(std::round(value * 1000.0f) / 1000.0f);
}

template <std::size_t count>
nlohmann::json roundedList(const std::array<float, count>& values)
{
    nlohmann::json list = nlohmann::json::array();
    for (float value : values)
        list.push_back(roundedForDump(value));
    return list;
}

// Media seconds as monotonic nanoseconds: truncated, held to the unsigned range (NaN is 0).
std::uint64_t previewNanos(double seconds)
{
    // Written as a negation so that NaN is caught along with zero and negative values: each
    // comparison with NaN is false, so a test for "seconds <= 0" would let it through to the cast.
    if (!(seconds > 0))
        return 0;
    // 1.5 s becomes 1500000000. The limit is tested before the cast, because converting a double
    // outside the integer's range is undefined.
    const double nanos = seconds * 1e9;
    // 2^64 is exact in a double; every double below it converts.
    if (nanos >= 18446744073709551616.0)
        return ~std::uint64_t{0};
    return static_cast<std::uint64_t>(nanos);
}

// Nothing when the bundled feed can't be loaded; the genre choices are then built from an empty
// list.
std::optional<catalog::FeedCatalog> shippedPreviewCatalog()
{
    auto feed = feeds::BundledFeed::loadDefault(std::nullopt);
    if (!feed)
        return std::nullopt;
    return feed->document.catalog;
}

// The streams at 0, k, 2k, … (k = 1 below six streams, else n / 6), at most six.
std::vector<GenreMenuContent::StreamRow> previewRecentRows(const std::vector<catalog::StreamRef>& streams)
{
    const std::size_t count = streams.size();
    // Spreads the picks over the whole list. With 20 streams the step is 3 and the picks are 0, 3,
    // 6, 9, 12 and 15; the row limit stops it before 18. With 4 streams the step is 1 and all four
    // are taken.
    const std::size_t step = count < 6 ? 1 : count / 6;
    std::vector<GenreMenuContent::StreamRow> rows;
    for (std::size_t index = 0; index < count && rows.size() < 6; index += step)
        rows.push_back(GenreMenuContent::streamRow(streams[index]));
    return rows;
}

const std::array<const char*, 6> previewGenreNames{"Deep House", "Techno", "Lo-fi", "Jazz", "Ambient", "Drum & Bass"};
const std::array<const char*, 3> previewSongMenuItems{"Open in Apple Music", "Copy Song Name", "Save to Found Songs"};

} // namespace

// The events' effects on the fake state, one case each.
struct ModernPreviewEventHandler {
    // The handler is made afresh for each event by handle(), which pushes the state once the visit
    // is over, so the cases here just change it. An overload for an event's own type wins over the
    // template at the end, so an event type without one compiles and does nothing.
    ModernPreviewController& preview;
    using Event = modernui::ModernEvent;

    ModernPlayerState& state() const { return preview.state_; }
    // Null before the window is created, hence the tests in the cases that call the player.
    modernui::ModernPlayer* player() const { return preview.player_.get(); }

    // A quarter of the way into 240 s gives 60. A state without a duration goes to 0.
    void operator()(const Event::Seek& seek) const { state().elapsed = state().duration.value_or(0) * seek.fraction; }
    void operator()(const Event::Skip& skip) const
    {
        auto& s = state();
        if (!s.canSeek)
            return;
        auto& burst = preview.skipBurst_;
        // The burst takes in the press first, and the target is then read from it. It is counted
        // from burst.from and not from the current position: from 100 with 30 seconds gives 130
        // forward or 70 back.
        burst.press(skip.forward, preview.dependencies_.time->now(), s.elapsed);
        const double target = burst.forward ? burst.from + burst.seconds : burst.from - burst.seconds;
        // Held between the start and the end: 5 less 15 is -10 and becomes 0. Without a duration
        // the upper limit is 0 too.
        s.elapsed = std::min(std::max(target, 0.0), s.duration.value_or(0));
        s.skip = ModernPlayerState::Skip{burst.forward, burst.seconds, burst.serial};
    }
    void operator()(const Event::Volume& volume) const { state().volume = volume.volume; }
    void operator()(const Event::SetVisualizer& set) const { state().visualizer = set.visualizer; }
    void operator()(const Event::SetVisualizerInterval& set) const { state().visualizerInterval = set.seconds; }
    void operator()(const Event::SetVisualizerEffect& set) const { state().visualizerEffect = set.effect; }
    void operator()(const Event::SetArtworkColors& set) const { state().artworkColors = set.colors; }
    void operator()(const Event::GenreMenu&) const
    {
        if (player())
            player()->showGenrePopover(preview.genreChoices());
    }
    // Looks the tag up in freshly built choices and stops at the first match. Only a genre item
    // changes the state; another kind of item with that tag, or an unknown tag, leaves it alone.
    void operator()(const Event::PickGenre& pick) const
    {
        for (const auto& item : preview.genreChoices().all()) {
            if (item.tag != pick.tag)
                continue;
            if (const auto* genre = std::get_if<modernui::GenreChoices::Item::Genre>(&item.kind)) {
                state().genre = item.title;
                // genreChoices() compares this key with the catalogue to find the current genre,
                // so it must change together with the title.
                state().genreKey = genre->key;
                state().stationsTitle = item.title;
            }
            return;
        }
    }
    void operator()(const Event::MoreMenu& menu) const { preview.popUpGenreNames(menu.point); }
    void operator()(const Event::ContextMenu& menu) const { preview.popUpGenreNames(menu.point); }
    void operator()(const Event::SongMenu& menu) const { preview.popUpSongMenu(menu.point); }
    void operator()(const Event::EqEnabled& set) const { state().equalizer.enabled = set.enabled; }
    void operator()(const Event::EqBand& set) const
    {
        auto& bands = state().equalizer.bands;
        // A negative index is refused before the cast, which would turn it into a huge unsigned
        // number.
        if (set.band < 0 || static_cast<std::size_t>(set.band) >= bands.size())
            return;
        bands[static_cast<std::size_t>(set.band)] = set.gain;
        // Bands changed by hand no longer match a named preset, so the name is cleared. EqReset
        // sets it again.
        state().equalizer.preset = std::nullopt;
    }
    void operator()(const Event::Preamp& set) const { state().equalizer.preamp = set.gain; }
    void operator()(const Event::PlayStation& play) const
    {
        auto& s = state();
        if (play.index < 0 || static_cast<std::size_t>(play.index) >= s.stations.size())
            return;
        const auto station = s.stations[static_cast<std::size_t>(play.index)];
        s.currentStation = play.index;
        s.title = station.title;
        s.subtitle = station.subtitle;
        s.source = station.tag;
        s.duration = station.duration;
        // A station without a duration counts as live and can't be sought in; one with a duration
        // is the opposite. The three fields must agree, since Skip goes by canSeek and clamps by
        // duration.
        s.isLive = !station.duration.has_value();
        s.canSeek = station.duration.has_value();
        s.elapsed = 0;
        s.playback = ModernPlayerState::Playback::playing;
    }
    void operator()(const Event::SetAppearance& set) const
    {
        // Appearance and tints are held by the player and not by the fake state, so these cases
        // call it directly.
        if (player())
            player()->setAppearance(set.appearance);
    }
    void operator()(const Event::SetTint& set) const
    {
        // Replaces the main tint and carries the area overrides over; the area case below does the
        // reverse. Leaving either part out would lose the user's other choice.
        if (player())
            player()->setTints(modernui::ModernTints(set.tint, player()->tints().overrides));
    }
    void operator()(const Event::SetAreaTint& set) const
    {
        if (!player())
            return;
        auto overrides = player()->tints().overrides;
        // An event without a tint removes the area's override. Erasing one that isn't there does
        // nothing.
        if (set.tint)
            overrides[set.area] = *set.tint;
        else
            overrides.erase(set.area);
        player()->setTints(modernui::ModernTints(player()->tints().main, std::move(overrides)));
    }
    void operator()(const Event::PlayPause&) const
    {
        // A toggle only from playing. Any other playback, stopped or failed included, goes to
        // playing.
        const bool playing = state().playback == ModernPlayerState::Playback::playing;
        state().playback = playing ? ModernPlayerState::Playback::paused : ModernPlayerState::Playback::playing;
    }
    void operator()(const Event::Stop&) const { state().playback = ModernPlayerState::Playback::stopped; }
    void operator()(const Event::Favourite&) const { state().isFavourite = !state().isFavourite; }
    void operator()(const Event::ToggleTimeDisplay&) const { state().showsRemaining = !state().showsRemaining; }
    void operator()(const Event::CycleVisualizer&) const
    {
        // The rotate setting isn't a step in the cycle: while it is chosen, this event leaves it
        // in place.
        if (state().visualizer != ModernPlayerState::Visualizer::rotate)
            state().visualizer = modernui::nextScene(state().visualizer);
    }
    void operator()(const Event::ToggleShuffle&) const { state().shuffle = !state().shuffle; }
    void operator()(const Event::EqReset&) const
    {
        auto& equalizer = state().equalizer;
        equalizer.preamp = 0;
        // Assigning also sets the number of bands back to bandCount, and not just their gains.
        equalizer.bands.assign(ModernPlayerState::Equalizer::bandCount, 0.0);
        equalizer.preset = "Flat";
    }
    // The preview has no recogniser to ask, so the button plays the "found" course each time.
    void operator()(const Event::IdentifySong&) const { preview.playSongID("found"); }
    void operator()(const Event::Close&) const { preview.finish(0); }
    // highlightGenre, presetsMenu, next, previous, retry, toggleRepeat, genrePopoverClosed,
    // switchToClassic, layoutChanged and minimize change nothing here.
    template <typename Other>
    void operator()(const Other&) const
    {
    }
};

// Members are initialised in the order of their declaration, and state_ is built from options_, so
// options_ must stay declared before it. The body then fills in each dependency the caller left
// out.
ModernPreviewController::ModernPreviewController(ModernPreview::Options options, Dependencies dependencies)
    : options_(std::move(options))
    , dependencies_(std::move(dependencies))
    , state_(ModernPreview::state(options_.state))
    , analyser_(nullptr, audio::VisualiserAnalyser::Settings{})
{
    // The dependency is a plain pointer, so a scheduler made here needs an owner; ownScheduler_
    // keeps it alive. The time source below works the same way, while the media clock is shared
    // and not owned.
    if (!dependencies_.scheduler) {
        ownScheduler_ = std::make_unique<playback::TaskScheduler>();
        dependencies_.scheduler = ownScheduler_.get();
    }
    if (!dependencies_.time) {
        ownTime_ = std::make_unique<core::SystemTimeSource>();
        dependencies_.time = ownTime_.get();
    }
    if (!dependencies_.clock)
        dependencies_.clock = &modernui::MediaClock::shared();
    if (!dependencies_.write)
        dependencies_.write = writePreviewLine;
    if (!dependencies_.exit)
        dependencies_.exit = [](int status) { QCoreApplication::exit(status); };
    if (!dependencies_.catalog)
        dependencies_.catalog = shippedPreviewCatalog;
    if (!dependencies_.windowOwners)
        dependencies_.windowOwners = ModernPreviewWindowOwners::platform;
}

ModernPreviewController::~ModernPreviewController()
{
    // The menu and the popovers go before the window they belong to.
    menu_.reset();
    player_.reset();
    backdrop_.reset();
}

void ModernPreviewController::write(std::string_view text) const
{
    dependencies_.write(text);
}

// The first status wins and later calls do nothing, so a capture that failed with 1 can't be
// turned into a success by a Close event after it. Setting the status also makes later() drop what
// is still pending.
void ModernPreviewController::finish(int status)
{
    if (exitStatus_)
        return;
    exitStatus_ = status;
    if (timer_)
        timer_->stop();
    dependencies_.exit(status);
}

void ModernPreviewController::later(double seconds, std::function<void()> action)
{
    // The actions passed in hold a plain pointer to this controller, so they may run only while it
    // exists. The guarded pointer becomes null when it is destroyed, and it is tested before
    // exitStatus_ is read through it.
    QPointer<ModernPreviewController> self(this);
    dependencies_.scheduler->schedule(seconds, [self, action = std::move(action)] {
        if (self && !self->exitStatus_)
            action();
    });
}

void ModernPreviewController::pushState()
{
    // Without a player the change simply stays in state_, and createWindow() hands the whole state
    // over later.
    if (player_)
        player_->setState(state_);
}

void ModernPreviewController::applicationDidFinishLaunching()
{
    // The sheets and the dump return before a player is created, so the options for the live
    // window have no timeline to act on there. If several are given, the first in this order is
    // the one that runs.
    if (options_.artworkSheet) {
        showArtworkSheet(*options_.artworkSheet);
        return;
    }
    if (options_.dumpFrames) {
        finish(dumpFrames(*options_.dumpFrames));
        return;
    }
    if (options_.sceneSheet) {
        renderSceneSheet(*options_.sceneSheet);
        return;
    }
    // Must come before createWindow(), which gives the player its first state. The timeline comes
    // last because its actions use player_ without testing it.
    applyLaunchOptions();
    createWindow();
    if (options_.backdrop)
        showBackdrop(player_->window());
    player_->show(true);
    player_->window().activateWindow();
    scheduleTimeline();
}

void ModernPreviewController::applyLaunchOptions()
{
    // Only options that were given replace a value, so the rest of the named state stays as it
    // was.
    if (options_.visualizer)
        state_.visualizer = *options_.visualizer;
    if (options_.colors)
        state_.artworkColors = *options_.colors;
    if (options_.interval)
        state_.visualizerInterval = *options_.interval;
    if (options_.effect)
        state_.visualizerEffect = *options_.effect;
    // An empty optional is unequal to any text, so without this option neither branch runs and the
    // named state keeps its own song.
    if (options_.song == "listed") {
        state_.song = listedSong();
        state_.songMarks = listedSongMarks();
    } else if (options_.song == "found") {
        state_.song = foundSong();
    }
    state_.canIdentify = state_.playback == ModernPlayerState::Playback::playing;
}

void ModernPreviewController::createWindow()
{
    modernui::ModernPlayer::Configuration configuration;
    configuration.appearance = options_.appearance;
    configuration.tints = modernui::ModernTints(options_.tint, options_.areaTints);
    configuration.initialPanels = options_.panels;
    configuration.startsMini = options_.mini;
    player_ = std::make_unique<modernui::ModernPlayer>(std::move(configuration));
    player_->setState(state_);
    // The player keeps these two callbacks, so they hold a guarded pointer. Once the controller is
    // gone, the provider gives no frame and events are dropped.
    QPointer<ModernPreviewController> self(this);
    player_->visualizerProvider = [self]() -> std::optional<modernui::ModernVisualizerFrame> {
        return self ? self->fakeFrame() : std::nullopt;
    };
    player_->onEvent = [self](const modernui::ModernEvent& event) {
        if (self)
            self->handle(event);
    };
    // A capture would otherwise depend on what happens to lie over the window, as a covered player
    // may pause its visualizer.
    if (options_.capture || options_.captureBurst || options_.ignoreOcclusion)
        player_->setPausesWhenOccluded(false);
}

// Sets the preview's timetable: the song course at 0.4 s, popovers at 0.6, panels and the mini
// switch at 1.0, the hit probe at 1.5. A capture at its default delay of 1.6 s comes after all of
// these and so shows their effect. Moving one of them past the delay would change the pictures.
void ModernPreviewController::scheduleTimeline()
{
    // Actions due together are one action, so they run in this order whatever the timers do.
    if (options_.popover || options_.genrePopover) {
        later(0.6, [this] {
            if (options_.popover)
                player_->showAppearancePopover();
            if (options_.genrePopover)
                player_->showGenrePopover(genreChoices());
        });
    }
    if (options_.openLater || options_.closeLater || options_.toggleMiniLater) {
        later(1.0, [this] {
            // Opening runs before closing, so a panel named in both ends up closed.
            if (options_.openLater)
                player_->setPanel(*options_.openLater, true, true);
            if (options_.closeLater)
                player_->setPanel(*options_.closeLater, false, true);
            if (options_.toggleMiniLater)
                player_->toggleMini();
        });
    }
    timer_ = std::make_unique<QTimer>();
    timer_->setInterval(1000);
    connect(timer_.get(), &QTimer::timeout, this, &ModernPreviewController::tick);
    timer_->start();
    if (options_.probeHits) {
        // Above ordinary windows, as the window manager keeps floating ones.
        core::WindowLevel::forPlatform().setFloating(player_->window(), true);
        later(1.5, [this] { probeHits(); });
    }
    // The path is copied into the action, which runs long after this method has returned.
    if (options_.capture)
        later(options_.captureDelay, [this, path = *options_.capture] { capture(path); });
    if (options_.captureBurst) {
        later(options_.captureDelay,
              [this, directory = *options_.captureBurst] { captureBurst(directory, options_.burstCount, 0); });
    }
    if (options_.songID)
        later(0.4, [this, result = *options_.songID] { playSongID(result); });
    if (options_.exitAfter) {
        // Holds nothing: the run ends even without the controller.
        dependencies_.scheduler->schedule(*options_.exitAfter, [exit = dependencies_.exit] { exit(0); });
    }
}

// Logs the event, notes its description in probedEvents_ in order of arrival, lets the visitor
// change the state and then pushes it once. The push happens for events without an effect too.
void ModernPreviewController::handle(const modernui::ModernEvent& event)
{
    const std::string description = event.description();
    write("modern preview: event " + description + "\n");
    probedEvents_.push_back(description);
    // The event is cast to its variant base so that std::visit works on the variant itself.
    std::visit(ModernPreviewEventHandler{*this}, static_cast<const modernui::ModernEvent::Variant&>(event));
    pushState();
}

void ModernPreviewController::tick()
{
    // Time stands still unless the state is playing and not marked as working. Nothing is pushed
    // in that case, as nothing has changed.
    if (state_.playback != ModernPlayerState::Playback::playing || state_.working)
        return;
    state_.elapsed += 1;
    pushState();
}

// Takes a y-up screen point and flips it on the primary screen's height. popup() returns at once,
// unlike exec(), so the caller must keep the menu alive; both callers hold it in menu_.
void ModernPreviewController::popUpMenu(QMenu& menu, QPointF screenPoint)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double height = screen ? static_cast<double>(screen->geometry().height()) : 0.0;
    const QPoint at(static_cast<int>(std::lround(screenPoint.x())),
                    static_cast<int>(std::lround(core::ScreenFlip::yDown(screenPoint.y(), height))));
    menu.popup(at);
}

void ModernPreviewController::popUpGenreNames(QPointF screenPoint)
{
    // Replacing the pointer deletes the menu shown before, so at most one of these menus exists.
    menu_ = std::make_unique<QMenu>();
    for (const char* name : previewGenreNames)
        menu_->addAction(QString::fromUtf8(name));
    popUpMenu(*menu_, screenPoint);
}

void ModernPreviewController::popUpSongMenu(QPointF screenPoint)
{
    menu_ = std::make_unique<QMenu>();
    for (const char* item : previewSongMenuItems)
        menu_->addAction(QString::fromUtf8(item));
    popUpMenu(*menu_, screenPoint);
}

// The stored value has two layers: the outer optional tells whether loading was tried, the inner
// one whether it worked. A failed load is therefore remembered and not repeated at each opening of
// the genre popover.
const std::optional<catalog::FeedCatalog>& ModernPreviewController::catalog()
{
    if (!catalog_)
        catalog_ = dependencies_.catalog();
    return *catalog_;
}

// Builds the choices anew at each call, so they follow the present genre. Without a catalogue the
// genre list and the recent rows are empty, and the rest is still filled in.
modernui::GenreChoices ModernPreviewController::genreChoices()
{
    const auto& loaded = catalog();
    const std::vector<catalog::Genre> genres = loaded ? loaded->genres() : std::vector<catalog::Genre>{};
    std::optional<catalog::GenreID> current;
    for (const auto& genre : genres) {
        // A key that matches no genre leaves current empty, so no genre is passed on as the chosen
        // one.
        if (state_.genreKey && genre.id.rawValue() == *state_.genreKey) {
            current = genre.id;
            break;
        }
    }
    GenreMenuContent content;
    content.rows = playback::GenreMenuModel::items(genres, {}, current, false);
    content.favouritesCount = 3;
    content.favouritesActive = false;
    if (loaded)
        content.recent = previewRecentRows(loaded->streams());
    return ModernDisplay::genreChoices(content);
}

modernui::ModernPlayerState::Song ModernPreviewController::listedSong()
{
    return {"Paper Lanterns", "Tollan Vey", true, "4 of 12", std::nullopt};
}

std::vector<double> ModernPreviewController::listedSongMarks()
{
    // Twelve rising marks from 0, all below 1, to agree with the "4 of 12" of the listed song.
    return {0, 0.07, 0.15, 0.24, 0.33, 0.41, 0.5, 0.58, 0.66, 0.75, 0.84, 0.92};
}

// The first call may write the cover file, through coverURL(). If that failed, the song simply has
// no cover.
modernui::ModernPlayerState::Song ModernPreviewController::foundSong()
{
    return {"Midnight Bloom", "Rerir Uduza", false, std::nullopt, coverURL()};
}

// Plays a fake recognition: listening at once, the result 3 s later and idle 4 s after that.
// "listening" stays as it is with no result, and a name other than "found" and "nomatch" ends as
// unavailable.
void ModernPreviewController::playSongID(std::string_view result)
{
    using Phase = ModernPlayerState::SongID::Phase;
    // Each run gets the next number, which the last step uses to see whether it still belongs to
    // the run on show.
    const std::int64_t serial = state_.songID.serial + 1;
    state_.songID = ModernPlayerState::SongID{Phase::listening, false, serial, std::nullopt};
    pushState();
    if (result == "listening")
        return;
    later(3.0, [this, serial, found = result == "found", noMatch = result == "nomatch"] {
        if (found) {
            const auto song = foundSong();
            state_.songID = ModernPlayerState::SongID{Phase::found, false, serial, song};
            // The song is also put into the main state, so it stays on show after the recognition
            // goes back to idle.
            state_.song = song;
        } else {
            state_.songID =
                ModernPlayerState::SongID{noMatch ? Phase::noMatch : Phase::unavailable, false, serial, std::nullopt};
        }
        pushState();
        later(4.0, [this, serial] {
            // A newer run must not be cut short. If run 1 starts at 0 s and run 2 at 5 s, the idle
            // step of run 1 falls due at 7 s, finds serial 2 and leaves it alone.
            if (state_.songID.serial != serial)
                return;
            state_.songID = ModernPlayerState::SongID{Phase::idle, false, serial, std::nullopt};
            pushState();
        });
    });
}

const std::vector<float>& ModernPreviewController::track()
{
    // Rendered at the first frame that needs it and kept, so later frames only read from it.
    if (!track_)
        track_ = SyntheticMusic().render(trackSamples);
    return *track_;
}

std::optional<modernui::ModernVisualizerFrame> ModernPreviewController::fakeFrame()
{
    const double now = dependencies_.clock->now();
    // The first frame fixes the start, so the music begins at its first sample whatever the clock
    // reads. Half a second later the position is 24000.
    if (!trackStart_)
        trackStart_ = now;
    const auto& samples = track();
    // A clock that steps back (only a test's can) reads from the start rather than before it.
    const auto position = std::max<std::int64_t>(0, modernui::saturatingInt64((now - *trackStart_) * 48000));
    // Wrapping at the length less one window makes the track loop and keeps start plus the window
    // inside the samples. The track must be longer than the window, or the divisor would be zero
    // or wrap round.
    const auto start = static_cast<std::size_t>(position) % (samples.size() - previewWindowSize);
    const auto frame =
        analyser_.analyse(std::span<const float>(samples.data() + start, previewWindowSize), previewNanos(now));
    return ModernDisplay::visualizerFrame(frame);
}

// Uses its own music and analyser and made-up times instead of the clock, so the dump doesn't
// depend on when it runs or on what the live window has shown.
nlohmann::json ModernPreviewController::frameDump()
{
    SyntheticMusic music;
    audio::VisualiserAnalyser analyser(nullptr, audio::VisualiserAnalyser::Settings{});
    std::vector<float> window;
    // Room for a full window plus one frame's samples, the most it holds before the trim, so it
    // needn't grow in the loop.
    window.reserve(previewWindowSize + dumpSamplesPerFrame);
    nlohmann::json frames = nlohmann::json::array();
    for (std::uint64_t k = 1; k <= dumpFrameCount; ++k) {
        for (int index = 0; index < dumpSamplesPerFrame; ++index)
            window.push_back(music.next());
        // Drops the oldest samples so that the window slides along with the music. Early frames
        // may pass a shorter window, until enough samples have been gathered.
        if (window.size() > previewWindowSize)
            window.erase(window.begin(), window.end() - previewWindowSize);
        // Times go up by 16666667 ns, about a sixtieth of a second: frame 1 is at 1016666667 and
        // frame 60 at 2000000020.
        const auto frame = analyser.analyse(window, 1'000'000'000 + k * 16'666'667);
        frames.push_back({{"bars", roundedList(frame.bars())},
                          {"peaks", roundedList(frame.peaks())},
                          {"scope", roundedList(frame.scope())}});
    }
    return frames;
}

// Gives back the exit status and leaves ending the run to its caller. Its messages go straight to
// standard error through writePreviewLine(), so a replaced write dependency doesn't see them.
int ModernPreviewController::dumpFrames(const std::string& path)
{
    const auto text = core::Json::write(frameDump());
    if (!text) {
        writePreviewLine("modern preview: " + core::description(text.error()) + "\n");
        return 1;
    }
    if (auto written = core::AtomicFile::write(path, *text); !written) {
        writePreviewLine("modern preview: cannot write " + path + ": " + written.error().message() + "\n");
        return 1;
    }
    writePreviewLine("modern preview: wrote " + core::Numbers::format(dumpFrameCount) + " frames to " + path + "\n");
    return 0;
}

} // namespace shell
