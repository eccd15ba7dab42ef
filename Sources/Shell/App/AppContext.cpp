/*
 * Builds the object that joins the playback controller, feed service, song identification,
 * settings and instance socket to the windows. create() loads the settings and the feed, makes the
 * live controller and passes the parts to assemble(), whose wire() connects the callbacks and
 * starts the feed refresh. Controller snapshots enter through snapshotChanged() and reach
 * observers at once or after a hold, while commands from menus, URLs and other instances meet in
 * perform(). Coroutines and callbacks can outlast the object, so they hold a QPointer or a
 * cancellation token. shutdown() writes the state out and releases the instance lock.
 */
#include "Shell/App/AppContext.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <set>
#include <system_error>
#include <type_traits>
#include <utility>

#include <fmt/format.h>
#include <unistd.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMetaObject>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include "Catalog/SourceKind.hpp"
#include "Core/BuildInfo.hpp"
#include "Core/ProcessEnvironment.hpp"
#include "MPV/LibMPV.hpp"
#include "Playback/PlaybackConfiguration.hpp"
#include "Playback/PlaybackControllerLive.hpp"
#include "Shell/App/CopyLink.hpp"
#include "Shell/App/ShellArguments.hpp"
#include "Shell/App/StreamURLOpener.hpp"
#include "Shell/Menus/SongMenus.hpp"
#include "Shell/SongID/ChromaprintRecognizer.hpp"
#include "Shell/SongID/FakeRecognizer.hpp"
#include "Shell/SongID/SongIDHost.hpp"

namespace shell {

namespace {

// The cast drops fractions of a millisecond: 0.0125 seconds becomes 12 ms.
std::chrono::milliseconds budget(double seconds)
{
    return std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000));
}

std::string boolText(bool value)
{
    return value ? "true" : "false";
}

std::string currentDirectory()
{
    // The error_code overload does not throw, so a working directory that has been deleted gives
    // "/" instead of an exception.
    std::error_code error;
    auto directory = std::filesystem::current_path(error);
    return error ? std::string("/") : directory.string();
}

// Always queued: the work runs on a later turn of the application's event loop, even when the
// caller is already on that thread. With no application object the work is dropped.
void onMainThread(std::function<void()> work)
{
    if (auto* application = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(application, std::move(work), Qt::QueuedConnection);
    }
}

// Waits for the launch refresh, then returns whichever feed is active, whether or not the refresh
// brought a new one. The shared_ptr is taken by value so the coroutine keeps the service alive
// across the wait.
QCoro::Task<feeds::LoadedFeed> feedBeforeEngineChoice(std::shared_ptr<feeds::FeedService> feeds)
{
    co_await feeds->launchRefresh(budget(AppContext::launchFeedBudget));
    co_return feeds->active();
}

} // namespace

// Song identification's view of the controller.
class SongIDControllerHost final : public SongIDHost {
public:
    // Keeps only a reference, so the controller has to outlive this host.
    explicit SongIDControllerHost(playback::PlaybackController& controller)
        : controller_(controller)
    {
    }

    const playback::PlayerSnapshot& snapshot() const override { return controller_.snapshot(); }
    audio::RenderBridge* renderBridge() const override { return controller_.renderBridge(); }
    core::MetricsLog* metrics() const override { return controller_.metrics().get(); }
    void setSongID(const playback::SongIDStatus& status) override { controller_.setSongID(status); }

private:
    playback::PlaybackController& controller_;
};

std::string AppContextError::description() const
{
    return std::visit(
        [](const auto& payload) -> std::string {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, Feed>) {
                return "Quillbox can't read its station list: " + payload.error.description();
            } else if constexpr (std::is_same_v<T, Engine>) {
                return "Quillbox can't start its audio engine: " + payload.text;
            } else {
                return payload.message;
            }
        },
        value);
}

// ---- construction ----

std::expected<std::unique_ptr<AppContext>, AppContextError>
AppContext::create(core::LaunchArguments launch, core::Paths paths, std::shared_ptr<core::InstanceLock> lock,
                   std::shared_ptr<playback::PlayerAudioStart> audio)
{
    Parts parts;
    parts.environment = core::processEnvironment();
    parts.settings = playback::AppSettings::load(paths);
    // Worked out while launch is still whole; it is moved into parts near the end of this method.
    const bool muted = launch.isMuted(parts.environment);

    // The override is honoured by debug builds only (the loader ignores it otherwise).
    std::optional<std::filesystem::path> override;
    if (launch.feed) {
        override = std::filesystem::path(*launch.feed);
    }
    auto feed = feeds::BundledFeed::loadDefault(override);
    if (!feed) {
        return std::unexpected(AppContextError::feed(feed.error()));
    }

    playback::PlaybackConfiguration configuration(paths);
    configuration.engineMode = playback::EngineMode::install;
    configuration.volume = parts.settings->volume;
#ifdef VARDLE_DEBUG_BUILD
    if (launch.sources) {
        std::set<catalog::SourceKind> allowed;
        for (const auto& text : *launch.sources) {
            // A name that is not a known source kind is skipped. If no name is known, the empty
            // set is still assigned.
            if (auto kind = catalog::sourceKindFromString(text)) {
                allowed.insert(*kind);
            }
        }
        configuration.allowedSources = allowed;
    }
#endif

    bool fetch = true;
#ifdef VARDLE_DEBUG_BUILD
    // Developers' seams: an override feed is not replaced by a fetched one, and the engine mode
    // can be forced (process tests use "disabled" so that nothing is downloaded).
    fetch = !launch.feed.has_value();
    // A value that does not parse leaves the mode at install.
    if (auto mode = parts.environment.find(std::string(engineModeVariable)); mode != parts.environment.end()) {
        if (auto parsed = playback::engineModeFromString(mode->second)) {
            configuration.engineMode = *parsed;
        }
    }
#endif

    playback::LivePlaybackOptions options(muted, playback::PlaybackController::defaultQuickJS());
    options.audio = std::move(audio);
    auto controller = playback::PlaybackController::live(configuration, *feed, options);
    if (!controller) {
        return std::unexpected(AppContextError::engine(controller.error().description()));
    }

    auto time = std::make_shared<core::SystemTimeSource>();
    // Must come before the moves below: it reads the metrics log from the controller and still
    // needs paths. The feed service and the context share one time source.
    parts.feeds = feeds::FeedService::live(paths, *feed, (*controller)->metrics(), fetch, parts.environment, time);
    parts.time = time;
    parts.controller = std::move(*controller);
    parts.launch = std::move(launch);
    parts.paths = std::move(paths);
    parts.lock = std::move(lock);
    return assemble(std::move(parts));
}

// Applies the same volume and mute rule as create(), so a caller can start the audio first and
// pass the result in as create()'s audio argument.
std::shared_ptr<playback::PlayerAudioStart> AppContext::startAudio(const core::LaunchArguments& launch,
                                                                   const playback::AppSettings& settings)
{
    return playback::PlayerAudioStart::start(
        playback::PlaybackLive::audioSettings(settings.volume, launch.isMuted(core::processEnvironment())));
}

std::unique_ptr<AppContext> AppContext::assemble(Parts parts)
{
    // The constructor only takes the parts over and fills in defaults. wire() comes second because
    // it reads those members and hands out pointers to the finished object.
    std::unique_ptr<AppContext> context(new AppContext(parts));
    context->wire();
    return context;
}

AppContext::AppContext(Parts& parts)
    : launch_(std::move(parts.launch))
    , paths_(std::move(parts.paths))
    , feeds_(std::move(parts.feeds))
    , controller_(std::move(parts.controller))
    , lock_(std::move(parts.lock))
    , log_(core::Log::logger("app"))
    , environment_(std::move(parts.environment))
    , recognizer_(std::move(parts.recognizer))
    , sleeper_(std::move(parts.sleeper))
    , time_(std::move(parts.time))
    , pid_(parts.pid.value_or(static_cast<std::int32_t>(::getpid())))
{
    // A sleeper or time source supplied in parts is kept; the real ones only fill the gaps.
    if (!sleeper_) {
        sleeper_ = std::make_shared<core::TimerSleeper>();
    }
    if (!time_) {
        time_ = std::make_shared<core::SystemTimeSource>();
    }
    // Reads the members, not parts, whose launch arguments and environment have been moved away by
    // now. The same holds for paths_ on the next line.
    muted_ = launch_.isMuted(environment_);
    settings_ = parts.settings ? *parts.settings : playback::AppSettings::load(paths_);
    songClocks_ = parts.songClocks;
}

void AppContext::wire()
{
    // A recognizer supplied in parts wins, then a fake one if the environment yields it, and
    // Chromaprint is the fallback.
    if (!recognizer_) {
        if (auto fake = FakeRecognizer::from(environment_, std::make_shared<core::TimerSleeper>())) {
            recognizer_ = std::make_shared<FakeRecognizer>(std::move(*fake));
        } else {
            recognizer_ = std::make_shared<ChromaprintRecognizer>(SongLookupSettings::fromEnvironment(environment_));
        }
    }
    found_ = std::make_unique<FoundSongs>(paths_.appSupport / "found-songs.json");
    songHost_ = std::make_unique<SongIDControllerHost>(*controller_);
    songID_ = std::make_unique<SongID>(*songHost_, recognizer_, *found_, settings_.identifySongs,
                                       songClocks_ ? *songClocks_ : SongID::Clocks::system());

    QPointer<AppContext> self(this);
    // The callback passes snapshots on to songID_, which is why songID_ is created before it is
    // set.
    controller_->setOnSnapshot([self](const playback::PlayerSnapshot& snapshot) {
        if (self) {
            self->snapshotChanged(snapshot);
        }
    });
    controller_->applyFeed(feeds_->active());
    // Captures the feed service and not the context, so the controller can still run this after
    // the context has gone.
    controller_->setFeedBeforeEngineChoice([feeds = feeds_]() { return feedBeforeEngineChoice(feeds); });
    feeds_->setOnChange([self](const feeds::LoadedFeed& feed) {
        // The feed is copied into the queued work, and the guards run with the work itself,
        // because the context may have been shut down or destroyed between the change and its turn
        // on the event loop.
        onMainThread([self, feed] {
            if (!self || self->isShutDown_) {
                return;
            }
            self->controller_->applyFeed(feed);
            self->refreshAvailability();
        });
    });

    controller_->setEqualizer(settings_.equalizer);
    if (settings_.balance != 0) {
        controller_->setBalance(settings_.balance);
    }
    controller_->setShuffleGenres(settings_.shuffle);
    controller_->setRepeatStream(settings_.repeat);

    // Read after applyFeed(), so the metric and the log line name the revision the controller now
    // holds.
    const auto revision = controller_->feed().document.revision;
    recordMetric("app.launch", {{"version", core::BuildInfo::version},
                                {"muted", muted_},
                                {"automation", launch_.automation.has_value()},
                                {"feedRevision", revision},
                                {"profile", paths_.isProfile},
                                {"pid", pid_}});
    log_.info(
        fmt::format("launch: profile {}, muted {}, feed r{}", paths_.appSupport.string(), boolText(muted_), revision));
    startFeedRefresh();
}

AppContext::~AppContext()
{
    // A job that was never started is null here. Cancelling also drops a settings save that is
    // still waiting out its delay, so such changes reach the disk only if shutdown() ran first.
    for (const auto& job : {availabilityTask_, availabilityTimer_, settingsSave_, feedRefresh_}) {
        if (job) {
            job->cancel();
        }
    }
    if (feeds_) {
        // The service is shared and can outlive this object, so its callback is removed here.
        feeds_->setOnChange({});
    }
    if (controller_) {
        controller_->setOnSnapshot({});
    }
    if (server_) {
        server_->close();
    }
}

SongMenus& AppContext::songMenus()
{
    // Made on the first call and kept, so later callers get the same instance.
    if (!songMenus_) {
        songMenus_ = std::make_shared<SongMenus>(*this);
    }
    return *songMenus_;
}

void AppContext::recordMetric(std::string_view event, const nlohmann::json& fields) const
{
    // Without a metrics log the event is dropped silently, so callers need no check of their own.
    if (const auto& metrics = controller_->metrics()) {
        metrics->record(event, fields);
    }
}

void AppContext::startFeedRefresh()
{
    // With fetching off feedRefresh_ stays null, which the cancelling loops in shutdown() and the
    // destructor allow for.
    if (!feeds_->isFetching()) {
        return;
    }
    feedRefresh_ = std::make_shared<core::CancellationSource>();
    runFeedRefresh(feeds_, feedRefresh_->token());
}

// Holds the service and a token but not the context, so it can be suspended while the context is
// destroyed.
QCoro::Task<> AppContext::runFeedRefresh(std::shared_ptr<feeds::FeedService> feeds, core::CancellationToken token)
{
    co_await feeds->launchRefresh(budget(launchFeedBudget));
    // The launch refresh is not given the token, so a cancellation that came during it is noticed
    // only here, before the periodic refresh starts.
    if (token.isCancelled()) {
        co_return;
    }
    co_await feeds->runPeriodicRefresh(budget(periodicFeedBudget), periodicFeedMaxStep, token);
}

// ---- observers ----

AppContext::Token AppContext::observe(SnapshotObserver observer, Delivery delivery)
{
    // Both observer lists draw from one rising counter. A token therefore names a single observer
    // across the two lists, and its size tells whether the observer came before or after a held
    // snapshot.
    const Token token = ++nextObserverToken_;
    snapshotObservers_.push_back({token, observer, delivery});
    if (observer) {
        // The observer runs with the current snapshot before observe() returns, so the caller does
        // not have the token yet during this first call.
        observer(controller_->snapshot());
    }
    return token;
}

// Unlike observe(), this makes no first call; the observer hears only of later changes.
AppContext::Token AppContext::observeAvailability(AvailabilityObserver observer)
{
    const Token token = ++nextObserverToken_;
    availabilityObservers_.emplace_back(token, std::move(observer));
    return token;
}

void AppContext::removeObserver(Token token)
{
    // Both lists are searched because the token does not say which one it belongs to. An unknown
    // token removes nothing.
    std::erase_if(snapshotObservers_, [token](const auto& entry) { return entry.token == token; });
    std::erase_if(availabilityObservers_, [token](const auto& entry) { return entry.first == token; });
}

void AppContext::snapshotChanged(const playback::PlayerSnapshot& snapshot)
{
    // A stream is being chosen: libmpv opens now, while it is picked and resolved, rather than on
    // the main thread at its load. A player that never plays never opens it.
    if (snapshot.phase == picker::PlaybackPhase::tuning || snapshot.phase == picker::PlaybackPhase::buffering) {
        mpv::LibMPV::preload();
    }
    // A pick's load goes to the player first, and its sound to the sound server: the windows'
    // drawing of the pick would hold the load back on this thread, and the sound by taking the
    // cores from the player's and the server's threads, by tens of milliseconds.
    if (controller_->isSoundAhead() && !isShutDown_) {
        // Observers registered as atOnce still get the snapshot now; the others wait for
        // releaseHeldSnapshots().
        holdSnapshot(snapshot);
    } else {
        // Held snapshots are older, so they go out before this one and afterSound observers see
        // them in order. Once shutdown has begun this branch is always taken, so nothing new is
        // held.
        releaseHeldSnapshots();
        fanOut(snapshot, nextObserverToken_, std::nullopt);
    }
    // Song identification is not subject to the hold and gets the snapshot in both cases.
    songID_->snapshotChanged(snapshot);

    // The key covers just the engine state, the phase and the failure count. Two snapshots that
    // differ only in playback position give the same key, so ordinary progress does not set off an
    // availability query.
    auto key = fmt::format("{}/{}/{}", playback::toString(snapshot.engine.state), picker::toString(snapshot.phase),
                           snapshot.failuresInARow);
    if (key == lastAvailabilityTrigger_) {
        return;
    }
    lastAvailabilityTrigger_ = std::move(key);
    refreshAvailability();
}

void AppContext::holdSnapshot(const playback::PlayerSnapshot& snapshot)
{
    fanOut(snapshot, nextObserverToken_, Delivery::atOnce);
    // The newest token is stored with the snapshot. If it is 5 and observer 6 registers during the
    // hold, the release skips observer 6, which already received the then current snapshot on
    // registering and would otherwise be handed an older one.
    heldSnapshots_.emplace_back(snapshot, nextObserverToken_);
    // Only the first held snapshot starts the timer, so the bound runs from the start of the hold
    // and later snapshots do not push it back.
    if (heldSnapshots_.size() > 1) {
        return;
    }
    // The first audio's snapshot ends the hold. A host lookup or a stream that takes long does not
    // leave the click without an answer: a timer of the event loop, not the sleeper, so nothing
    // else has to advance time for the windows to draw.
    if (!heldRelease_) {
        heldRelease_ = new QTimer(this);
        heldRelease_->setSingleShot(true);
        connect(heldRelease_, &QTimer::timeout, this, [this] { releaseHeldSnapshots(); });
    }
    heldRelease_->start(std::chrono::milliseconds(static_cast<int>(heldSnapshotBound * 1000)));
}

// Reached from the timer or from the next snapshot that need not be held, whichever comes first.
// Stopping the timer keeps it from firing for a hold that is already over.
void AppContext::releaseHeldSnapshots()
{
    if (heldRelease_) {
        heldRelease_->stop();
    }
    // The list is emptied before the first observer runs, so an observer that leads back here
    // finds nothing to deliver a second time.
    for (const auto& [held, upTo] : std::exchange(heldSnapshots_, {})) {
        fanOut(held, upTo, Delivery::afterSound);
    }
}

void AppContext::fanOut(const playback::PlayerSnapshot& snapshot, Token upTo, std::optional<Delivery> only)
{
    // A copy, so an observer removed (or added) during the fan-out does not disturb it.
    const auto observers = snapshotObservers_;
    for (const auto& entry : observers) {
        // Without a delivery kind both kinds are served. Since the loop runs over the copy, an
        // observer removed by an earlier one is still called for this snapshot.
        if (entry.observer && entry.token <= upTo && (!only || entry.delivery == *only)) {
            entry.observer(snapshot);
        }
    }
}

void AppContext::refreshAvailability()
{
    if (isShutDown_) {
        return;
    }
    // One query runs at a time. Requests that arrive meanwhile only set a flag, so three of them
    // lead to a single further query.
    if (availabilityTask_) {
        availabilityAgain_ = true;
        return;
    }
    // Set before the coroutine starts, because runAvailability() compares it with its own job to
    // tell whether its result still counts.
    availabilityTask_ = std::make_shared<core::CancellationSource>();
    // The repeating timer starts with the first refresh and is not restarted by later ones.
    if (!availabilityTimer_) {
        availabilityTimer_ = std::make_shared<core::CancellationSource>();
        runAvailabilityTimer(QPointer<AppContext>(this), sleeper_, availabilityTimer_->token());
    }
    runAvailability(QPointer<AppContext>(this), availabilityTask_);
}

QCoro::Task<> AppContext::runAvailability(QPointer<AppContext> self, std::shared_ptr<core::CancellationSource> job)
{
    auto result = co_await self->controller_->genreAvailability();
    // The context may have gone during the wait, so self is tested first. A cancelled or replaced
    // job drops its result.
    if (!self || job->isCancelled() || self->availabilityTask_ != job) {
        co_return;
    }
    // Cleared before the repeat below; otherwise refreshAvailability() would take this query for a
    // running one and only set the flag again.
    self->availabilityTask_.reset();
    if (std::exchange(self->availabilityAgain_, false)) {
        self->refreshAvailability();
    }
    // An unchanged result ends here, so the periodic refresh does not make observers redraw for
    // nothing.
    if (result == self->availability_) {
        co_return;
    }
    self->availability_ = std::move(result);
    // Observers run from a copy, so one that adds or removes an observer does not invalidate the
    // loop.
    const auto observers = self->availabilityObservers_;
    for (const auto& [token, observer] : observers) {
        if (observer) {
            observer();
        }
    }
}

QCoro::Task<> AppContext::runAvailabilityTimer(QPointer<AppContext> self, std::shared_ptr<core::Sleeper> sleeper,
                                               core::CancellationToken token)
{
    // Sleeps first, so the first repeat comes one interval after the refresh that started the
    // timer. The context is held weakly and tested after the sleep, before it is used.
    while (!token.isCancelled()) {
        co_await sleeper->sleep(availabilityRepeat, token);
        if (token.isCancelled() || !self) {
            co_return;
        }
        self->refreshAvailability();
    }
}

GenreMenuContent AppContext::genreMenuContent(bool shortcuts) const
{
    const auto& snapshot = controller_->snapshot();
    GenreMenuContent content;
    // In favourites mode no genre is marked as current, even if the snapshot still carries one.
    const auto current = snapshot.favouritesMode ? std::nullopt : snapshot.genre;
    content.rows = playback::GenreMenuModel::items(controller_->genres(), availability_, current, shortcuts);
    content.favouritesCount = static_cast<std::int64_t>(controller_->favouriteStreams().size());
    content.favouritesActive = snapshot.favouritesMode;
    for (const auto& stream : controller_->recentlyPlayed(recentLimit)) {
        content.recent.push_back(GenreMenuContent::streamRow(stream));
    }
    return content;
}

// ---- settings ----

void AppContext::setSettings(const playback::AppSettings& settings)
{
    // Equal settings cause no write, so callers may pass values that have not changed.
    if (settings == settings_) {
        return;
    }
    settings_ = settings;
    scheduleSettingsSave();
}

void AppContext::editSettings(const std::function<void(playback::AppSettings&)>& change)
{
    // The change is made on a copy. Editing settings_ in place would make the comparison in
    // setSettings() find no difference, and nothing would be saved.
    auto copy = settings_;
    change(copy);
    setSettings(copy);
}

void AppContext::scheduleSettingsSave()
{
    // Each change cancels the waiting save and starts the delay again, so a slider dragged through
    // many values ends in one write.
    if (settingsSave_) {
        settingsSave_->cancel();
    }
    settingsSave_ = std::make_shared<core::CancellationSource>();
    runSettingsSave(QPointer<AppContext>(this), sleeper_, settingsSave_);
}

QCoro::Task<> AppContext::runSettingsSave(QPointer<AppContext> self, std::shared_ptr<core::Sleeper> sleeper,
                                          std::shared_ptr<core::CancellationSource> job)
{
    auto slept = co_await sleeper->sleep(settingsSaveDelay, job->token());
    // Gives up if the sleep was cut short, the context has gone or a newer save has taken this
    // one's place.
    if (!slept || job->isCancelled() || !self || self->settingsSave_ != job) {
        co_return;
    }
    self->settingsSave_.reset();
    // Writes settings_ as it is now, not as it was when the save was scheduled.
    self->saveSettings();
}

void AppContext::saveSettings()
{
    // A failed write is only logged. The settings stay in memory and are written again with the
    // next change or at shutdown.
    if (auto saved = settings_.save(paths_); !saved) {
        log_.error(fmt::format("cannot save settings.json: {}", saved.error().description()));
    }
}

// ---- commands ----

void AppContext::perform(const GenreMenuChoice& choice, const std::string& origin)
{
    // Genres and Surprise go through the command overload and so get its shutdown check and its
    // metric. Streams and favourites have no command here and call the controller directly.
    std::visit(
        [&](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, GenreMenuChoice::Genre>) {
                perform(core::RemoteCommand::genre(value.id.rawValue()), origin);
            } else if constexpr (std::is_same_v<T, GenreMenuChoice::Surprise>) {
                perform(core::RemoteCommand(core::RemoteCommand::Kind::surpriseMe), origin);
            } else if constexpr (std::is_same_v<T, GenreMenuChoice::Stream>) {
                log_.info(fmt::format("stream {} from {}", value.id.rawValue(), origin));
                controller_->play(value.id, std::nullopt);
            } else {
                log_.info(fmt::format("favourites from {}", origin));
                controller_->showFavourites();
                if (onShowPlaylist) {
                    onShowPlaylist();
                }
            }
        },
        choice.value);
}

void AppContext::perform(const core::RemoteCommand& command, const std::string& origin)
{
    // Commands can still arrive from menus or another instance while shutdown() is waiting; they
    // are ignored.
    if (isShutDown_) {
        return;
    }
    const auto url = command.description();
    log_.info(fmt::format("command {} from {}", url, origin));
    recordMetric("command", {{"command", url}, {"origin", origin}});

    using Kind = core::RemoteCommand::Kind;
    switch (command.kind()) {
    case Kind::surpriseMe:
        controller_->surpriseMe();
        break;
    case Kind::toggle:
        // The session's phase, not the shown one: a playing stream that waits for data shows as
        // buffering, and a toggle then pauses it rather than stopping it.
        switch (controller_->phase()) {
        case picker::PlaybackPhase::tuning:
        case picker::PlaybackPhase::buffering:
            controller_->stop();
            break;
        case picker::PlaybackPhase::playing:
            controller_->pause();
            break;
        // The remaining phases, idle and failed among them, go to play(), which decides between
        // playing on, retrying and starting afresh.
        default:
            play();
            break;
        }
        break;
    case Kind::play:
        play();
        break;
    case Kind::pause:
        controller_->pause();
        break;
    case Kind::stop:
        controller_->stop();
        break;
    case Kind::next: {
        const auto& snapshot = controller_->snapshot();
        const auto remembered = rememberedGenre();
        // With no genre and no favourites mode there is nothing to skip from, so Next starts the
        // genre remembered from the last session. If none is remembered, the controller's own
        // next() is used.
        if (snapshot.genre || snapshot.favouritesMode || !remembered) {
            controller_->next();
        } else {
            controller_->start(*remembered);
        }
        break;
    }
    case Kind::previous:
        controller_->previous();
        break;
    case Kind::quit:
        if (onQuit) {
            // The reason names where the command came from: origin "forwarded" gives "forwarded
            // quit".
            onQuit(origin + " quit");
        }
        break;
    case Kind::identify:
        songID_->identify(false);
        break;
    case Kind::show:
        if (onShow) {
            onShow();
        }
        break;
    case Kind::genre: {
        // An ID that does not parse and a genre that is not on offer end alike: a log line, with
        // playback left as it is.
        const auto id = catalog::GenreID::fromRawValue(command.genreID());
        if (id && controller_->offeredGenre(*id)) {
            controller_->start(*id);
        } else {
            log_.notice(fmt::format("unknown genre {}", command.genreID()));
        }
        break;
    }
    }
}

// Tries in turn what is already loaded, then favourites, then the remembered genre, and asks the
// user to pick one only if none of these applies.
void AppContext::play()
{
    const auto& snapshot = controller_->snapshot();
    // Either sign is enough: a stream can be active without a genre, and a chosen genre can be
    // idle. A failed phase needs retry() rather than play().
    if (snapshot.genre || snapshot.phase != picker::PlaybackPhase::idle) {
        if (snapshot.phase == picker::PlaybackPhase::failed) {
            controller_->retry();
        } else {
            controller_->play();
        }
        return;
    }
    if (snapshot.favouritesMode) {
        controller_->play();
        return;
    }
    if (auto remembered = rememberedGenre()) {
        controller_->start(*remembered);
        return;
    }
    if (onPickGenre) {
        onPickGenre();
    }
}

std::optional<catalog::GenreID> AppContext::rememberedGenre() const
{
    const auto& last = controller_->resumedFrom();
    // A genre from the last session counts only while the controller still offers it, as the feed
    // may have changed since.
    if (!last || !controller_->offeredGenre(last->genre)) {
        return std::nullopt;
    }
    return last->genre;
}

// The result says whether the text was a command, not whether it had an effect: a well-formed
// command for an unknown genre still returns true.
bool AppContext::handle(std::string_view url, const std::string& origin)
{
    auto command = core::RemoteCommand::fromString(url);
    if (!command) {
        log_.notice(fmt::format("ignored URL {}", url));
        return false;
    }
    perform(*command, origin);
    return true;
}

void AppContext::retry()
{
    if (controller_->snapshot().engine.state == playback::EngineStatus::State::failed) {
        controller_->retryEngine();
    }
    // The snapshot is fetched again, since retrying the engine may have changed it. Both retries
    // can run in one call.
    if (controller_->snapshot().phase == picker::PlaybackPhase::failed) {
        controller_->retry();
    }
}

// ---- setting operations ----

void AppContext::setBalance(double value)
{
    // Tested before the clamp, because clamp returns NaN unchanged. Infinity becomes 0, not 1,
    // while a finite 3.5 becomes 1.
    if (!std::isfinite(value)) {
        value = 0;
    }
    value = std::clamp(value, -1.0, 1.0);
    controller_->setBalance(value);
    editSettings([value](playback::AppSettings& settings) { settings.balance = value; });
}

void AppContext::setEqualizer(const audio::EQSettings& equalizer, const std::optional<std::string>& preset)
{
    controller_->setEqualizer(equalizer);
    editSettings([&](playback::AppSettings& settings) {
        // Read back from the controller, so the saved values are those it actually holds, which
        // need not equal the argument.
        settings.equalizer = controller_->equalizer();
        settings.eqPreset = preset;
    });
}

void AppContext::toggleShuffle()
{
    controller_->setShuffleGenres(!controller_->shuffleGenres());
    // As with the equalizer, the saved value is read back after the change. The reference capture
    // is fine because editSettings() runs the function before it returns.
    editSettings([&](playback::AppSettings& settings) { settings.shuffle = controller_->shuffleGenres(); });
}

void AppContext::toggleRepeat()
{
    controller_->setRepeatStream(!controller_->repeatStream());
    editSettings([&](playback::AppSettings& settings) { settings.repeat = controller_->repeatStream(); });
}

void AppContext::toggleIdentifySongsAutomatically()
{
    const bool on = !settings_.identifySongs;
    editSettings([on](playback::AppSettings& settings) { settings.identifySongs = on; });
    songID_->setAutomatic(on);
}

// ---- favourites and bans ----

void AppContext::toggleFavourite()
{
    // The outer optional tells whether there is a result at all, and the inner value is the new
    // state. With no result nothing is logged.
    if (auto now = controller_->toggleFavourite()) {
        log_.info(fmt::format("favourite {}", *now ? "added" : "removed"));
    }
}

void AppContext::banCurrent()
{
    if (auto banned = controller_->banCurrent()) {
        // A ban can leave a genre with fewer playable streams, so availability is queried again.
        // If nothing was banned, no undo action is registered either.
        refreshAvailability();
        registerUnbanUndo(*banned);
    }
}

void AppContext::unban(const catalog::StreamID& id)
{
    controller_->unban(id);
    refreshAvailability();
}

void AppContext::registerUnbanUndo(const catalog::StreamID& id)
{
    // The undo manager keeps these functions for later, so they check that the context still
    // exists before using it.
    QPointer<AppContext> self(this);
    undoManager_.registerAction(
        banActionName,
        [self, id] {
            if (self) {
                self->unban(id);
            }
        },
        [self, id] {
            if (self) {
                // Redo bans by ID instead of calling banCurrent(): another stream may be current
                // by then, and banCurrent() would register a second undo action.
                self->controller_->ban(id);
                self->refreshAvailability();
            }
        });
}

// ---- links ----

bool AppContext::copyLink()
{
    const auto& snapshot = controller_->snapshot();
    if (!snapshot.stream) {
        return false;
    }
    auto link = CopyLink::link(*snapshot.stream, snapshot.position);
    if (!link) {
        return false;
    }
    // The clipboard exists only with a QGuiApplication. Under a plain QCoreApplication the cast
    // gives null, and the method fails with a log line.
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* clipboard = application ? QGuiApplication::clipboard() : nullptr;
    if (!clipboard) {
        log_.error("no clipboard to copy the link to");
        return false;
    }
    // Carries the link both as text and as a URL list, so that text fields and programs that
    // accept URLs can each paste it. The clipboard takes ownership in setMimeData(), so it is not
    // deleted here.
    auto* data = new QMimeData;
    data->setText(QString::fromStdString(link->text));
    data->setUrls({QUrl(QString::fromStdString(link->url))});
    clipboard->setMimeData(data);
    log_.info(fmt::format("copied link {}", link->url));
    recordMetric("copyLink", {{"streamId", snapshot.stream->id.rawValue()}, {"url", link->url}});
    return true;
}

std::expected<void, catalog::CanonicalError> AppContext::openStream(std::string_view text, const std::string& origin)
{
    // The current genre is passed along with the catalog. A refusal is logged, recorded and
    // returned, and what is playing goes on.
    auto outcome = StreamURLOpener::resolve(text, controller_->catalog(), controller_->snapshot().genre);
    if (!outcome) {
        const auto why = outcome.error().description();
        log_.notice(fmt::format("refused stream URL from {}: {}", origin, why));
        recordMetric("openURL.refused", {{"error", why}, {"origin", origin}});
        return std::unexpected(outcome.error());
    }
    // A stream found in the catalog is played by its ID; any other accepted one is played from the
    // reference made for it. Both keep the start position taken from the text.
    if (const auto* stream = std::get_if<StreamURLOpener::Catalog>(&*outcome)) {
        controller_->play(stream->id, stream->startAt);
    } else {
        const auto& adHoc = std::get<StreamURLOpener::AdHoc>(*outcome);
        controller_->play(adHoc.ref, adHoc.startAt);
    }
    log_.info(fmt::format("open stream URL from {}", origin));
    return {};
}

// ---- songs ----

std::optional<FoundSong> AppContext::currentSongEntry() const
{
    const auto& snapshot = controller_->snapshot();
    if (!snapshot.song) {
        return std::nullopt;
    }
    const auto& song = *snapshot.song;
    FoundSong entry;
    entry.song = playback::IdentifiedSong(song.title, song.artist, song.artworkURL, song.appleMusicURL, song.webURL);
    entry.foundAt = time_->now();
    // True for a song read from a tracklist, as opposed to one from any other origin.
    entry.listed = song.origin == playback::SongNow::Origin::tracklist;
    // Without a stream the three stream fields keep their default values, and the entry is still
    // returned.
    if (snapshot.stream) {
        entry.streamTitle = snapshot.stream->title;
        entry.streamCreator = snapshot.stream->creator;
        entry.streamLink = snapshot.stream->link;
    }
    return entry;
}

void AppContext::saveCurrentSong()
{
    if (auto entry = currentSongEntry()) {
        found_->add(entry->song, entry->listed, controller_->snapshot().stream, time_->now());
    }
}

void AppContext::open(const FoundSong& song)
{
    auto text = song.openURL();
    if (!text) {
        return;
    }
    // The link may come from a file the user can edit, and the desktop opener also starts
    // programs (file:, .desktop, custom schemes): only web pages are opened.
    const QUrl url(QString::fromStdString(*text), QUrl::StrictMode);
    const auto scheme = url.scheme().toLower();
    // The host test refuses text such as "https:/page", which has a web scheme but names no site.
    if (!url.isValid() || (scheme != "https" && scheme != "http") || url.host().isEmpty()) {
        log_.notice(fmt::format("not opening song link {}", core::Log::priv(*text)));
        return;
    }
    QDesktopServices::openUrl(url);
}

// ---- lifecycle ----

void AppContext::startInstanceServer()
{
    QPointer<AppContext> self(this);
    auto started =
        core::InstanceServer::start(paths_.appSupport / "instance.sock", [self](const core::InstanceMessage& message) {
            // The message is copied and handled on the main thread, where the callbacks may touch
            // windows. The context is tested there, when the work runs.
            onMainThread([self, message] {
                if (self) {
                    self->handleForwarded(message);
                }
            });
        });
    // The player runs on without the socket. server_ then stays empty, which is why it is tested
    // before each close().
    if (!started) {
        const auto why = started.error().description();
        log_.error(fmt::format("instance socket: {}", why));
        recordMetric("instance.serverFailed", {{"error", why}});
        return;
    }
    server_ = std::move(*started);
}

void AppContext::handleForwarded(const core::InstanceMessage& message)
{
    const auto directory = currentDirectory();
    std::vector<std::string> skins;
    for (const auto& path : ShellArguments::skinFilesIn(message.arguments)) {
        skins.push_back(ShellArguments::absolute(path, directory));
    }
    recordMetric("instance.forwarded", {{"pid", message.pid},
                                        {"urls", message.urls},
                                        {"arguments", message.arguments.size()},
                                        {"skins", skins.size()}});
    if (!skins.empty()) {
        if (onSkinFiles) {
            onSkinFiles(skins, "forwarded");
        }
        // A message with skins and no URLs ends here and does not call onShow. One with both goes
        // on to its URLs.
        if (message.urls.empty()) {
            return;
        }
    }
    // Neither skins nor URLs means the player was simply started again, so the running one shows
    // itself.
    if (message.urls.empty()) {
        if (onShow) {
            onShow();
        }
        return;
    }
    // The callback, when set, takes all URLs in one call. Without it they are tried one by one as
    // commands.
    if (onURLs) {
        onURLs(message.urls, "forwarded");
        return;
    }
    for (const auto& url : message.urls) {
        handle(url, "forwarded");
    }
}

bool AppContext::isFirstLaunch() const
{
    // One trace of earlier use is enough to make this false: a session to resume from, an entry in
    // the history, or a genre menu that has been shown.
    return !controller_->resumedFrom() && controller_->library().history.empty() && !settings_.genreMenuShown;
}

playback::ResumePlan AppContext::autoResume()
{
    // The launch argument can only switch resuming off; it does not override a setting that is
    // already off.
    const bool enabled = settings_.autoResume && !launch_.noResume;
    const bool engineReady = controller_->snapshot().engine.state == playback::EngineStatus::State::ready;
    auto plan = playback::ResumePolicy::plan(controller_->resumedFrom(), controller_->catalog(), time_->now(), enabled,
                                             engineReady);
    log_.info(fmt::format("auto-resume: {}", plan.description()));
    // The plan is passed on whatever it says, and returned so that the caller can act on it too.
    controller_->resume(plan, resumeFadeSeconds);
    return plan;
}

QCoro::Task<> AppContext::shutdown()
{
    if (isShutDown_) {
        co_return;
    }
    // Set before the first suspension, so a second call returns at once, and commands and
    // availability refreshes stop while this one waits.
    isShutDown_ = true;
    for (const auto& job : {availabilityTimer_, availabilityTask_, settingsSave_, feedRefresh_}) {
        if (job) {
            job->cancel();
        }
    }
    // The delayed save is dropped because saveSettings() below writes the same settings directly.
    settingsSave_.reset();
    // Song identification reaches the controller through its host, so it is shut down while the
    // controller is still running.
    songID_->shutdown();
    feeds_->setOnChange({});
    controller_->persistNow();
    saveSettings();
    if (server_) {
        // Closed before the wait, so no further messages are taken in while the controller shuts
        // down.
        server_->close();
    }
    QPointer<AppContext> self(this);
    co_await controller_->shutdown();
    // The wait lets the event loop run, and the context may be destroyed meanwhile; no member may
    // be touched before this test.
    if (!self) {
        co_return;
    }
    recordMetric("app.quit", {{"pid", pid_}});
    // Released last, after the settings are written and the controller has shut down, so an
    // instance waiting for the lock does not start on files still in use.
    if (lock_) {
        lock_->release();
    }
}

} // namespace shell
