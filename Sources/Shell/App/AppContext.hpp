// The composition root of the player process: owns the playback controller, the feed service,
// song identification (with the found songs), the instance lock and server, the working copy of
// the settings and the undo history; fans every published snapshot out to its observers and keeps
// the per-genre availability fresh for the genre menus. Every window, menu, front end and
// automation step talks to it. Main thread only.
//
// The program builds it with everything real:
//
//   auto audio = AppContext::startAudio(launch, settings);   // optional, before the application object
//   auto context = AppContext::create(launch, paths, std::move(lock), audio);
//   if (!context) fail(context.error().description());
//
// Tests build it without the network from parts they made themselves (a controller over fakes,
// a feed service without a remote client, a fake recogniser, a manual sleeper):
//
//   AppContext::Parts parts;
//   parts.launch = launch;
//   parts.paths = paths;                         // a temporary profile
//   parts.controller = std::make_unique<playback::PlaybackController>(configuration, dependencies);
//   parts.feeds = feeds::FeedService::create(feed, {}, nullptr, time, metrics);
//   parts.sleeper = manualSleeper;               // the 1 s save debounce and the 30 s repeat
//   auto context = AppContext::assemble(std::move(parts));
//
// `assemble` runs the construction steps after the controller exists (song identification, the
// snapshot hook, the feed hooks, the saved audio settings, "app.launch", the feed refresh job).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include "Audio/EQSettings.hpp"
#include "Catalog/CanonicalError.hpp"
#include "Catalog/Identifiers.hpp"
#include "Core/Cancellation.hpp"
#include "Core/InstanceChannel.hpp"
#include "Core/InstanceLock.hpp"
#include "Core/LaunchArguments.hpp"
#include "Core/Log.hpp"
#include "Core/Paths.hpp"
#include "Core/RemoteCommand.hpp"
#include "Core/Sleeper.hpp"
#include "Core/TimeSource.hpp"
#include "Feeds/BundledFeed.hpp"
#include "Feeds/FeedService.hpp"
#include "Playback/AppSettings.hpp"
#include "Playback/GenreMenuModel.hpp"
#include "Playback/PlaybackController.hpp"
#include "Playback/PlaybackModels.hpp"
#include "Playback/PlayerAudioStart.hpp"
#include "Playback/ResumePolicy.hpp"
#include "Shell/App/UndoManager.hpp"
#include "Shell/Menus/GenreMenuChoice.hpp"
#include "Shell/Menus/GenreMenuContent.hpp"
#include "Shell/SongID/FoundSong.hpp"
#include "Shell/SongID/FoundSongs.hpp"
#include "Shell/SongID/SongID.hpp"
#include "Shell/SongID/SongRecognizer.hpp"

class QTimer;

namespace shell {

class SongMenus;
class SongIDControllerHost;

// Why the composition root could not be built; the description is shown to the user.
struct AppContextError {
    struct Feed {
        feeds::FeedLoadError error;
        bool operator==(const Feed&) const = default;
    };
    struct Engine {
        std::string text;
        bool operator==(const Engine&) const = default;
    };
    struct Usage {
        std::string message;
        bool operator==(const Usage&) const = default;
    };
    std::variant<Feed, Engine, Usage> value;

    static AppContextError feed(feeds::FeedLoadError error) { return {Feed{std::move(error)}}; }
    static AppContextError engine(std::string text) { return {Engine{std::move(text)}}; }
    static AppContextError usage(std::string message) { return {Usage{std::move(message)}}; }

    // "Quillbox can't read its station list: …", "Quillbox can't start its audio engine: …", or
    // the usage message itself.
    std::string description() const;
    bool operator==(const AppContextError&) const = default;
};

class AppContext final : public QObject {
    Q_OBJECT

public:
    using Token = std::int64_t;
    using SnapshotObserver = std::function<void(const playback::PlayerSnapshot&)>;
    using AvailabilityObserver = std::function<void()>;
    // While a pick's load is on its way to the player, or waits for its first audio, snapshots
    // wait for that (at most `heldSnapshotBound`) before they reach the observers that draw;
    // cheap followers that must act in the same turn as the command take them at once.
    enum class Delivery { afterSound, atOnce };
    using Availability = std::map<catalog::GenreID, playback::GenreAvailability>;

    static constexpr double settingsSaveDelay = 1;     // seconds after the last change
    static constexpr double availabilityRepeat = 30;   // seconds between refreshes
    static constexpr double launchFeedBudget = 5;      // seconds
    static constexpr double periodicFeedBudget = 60;   // seconds
    static constexpr double periodicFeedMaxStep = 900; // seconds
    static constexpr double resumeFadeSeconds = 1.5;
    // Longest the windows wait for a pick's first audio before they draw the pick.
    static constexpr double heldSnapshotBound = 0.1; // seconds
    static constexpr std::int64_t recentLimit = 10;
    static constexpr const char* banActionName = "Never Play This";
    // Debug builds only: forces the engine mode of `create` ("automatic", "install", "disabled").
    static constexpr std::string_view engineModeVariable = "VARDLE_ENGINE_MODE";

    // Everything the root is assembled from once a controller exists. `create` fills it from the
    // real services; tests fill it themselves.
    struct Parts {
        core::LaunchArguments launch;
        core::Paths paths;
        // Null only in tests that take no lock.
        std::shared_ptr<core::InstanceLock> lock;
        // The process environment (mute variable, fake recogniser).
        core::Environment environment;
        std::unique_ptr<playback::PlaybackController> controller;
        std::shared_ptr<feeds::FeedService> feeds;
        // None: FakeRecognizer::from(environment), else the system recogniser.
        std::shared_ptr<SongRecognizer> recognizer;
        // None: AppSettings::load(paths).
        std::optional<playback::AppSettings> settings;
        // The save debounce and the availability repeat sleep on it (default: real timers).
        std::shared_ptr<core::Sleeper> sleeper;
        // "now" of song entries and of the resume decision (default: the system clock).
        std::shared_ptr<const core::TimeSource> time;
        // Song identification's clocks (default: SongID::Clocks::system()).
        std::optional<SongID::Clocks> songClocks;
        // The pid written in "app.launch", "app.quit" (default: this process's).
        std::optional<std::int32_t> pid;
    };

    // The whole root over the real services: settings, the shipped feed, the live controller, the
    // live feed service with remote fetching. Debug builds: `--feed <file>` replaces the shipped
    // feed and turns remote fetching off; VARDLE_ENGINE_MODE=disabled builds no engine services.
    // `audio`, from startAudio, is the player engine's audio when it still fits the settings.
    static std::expected<std::unique_ptr<AppContext>, AppContextError>
    create(core::LaunchArguments launch, core::Paths paths, std::shared_ptr<core::InstanceLock> lock,
           std::shared_ptr<playback::PlayerAudioStart> audio = nullptr);
    // Starts the player engine's audio for this launch and these settings on a thread of its own,
    // before the application object: SDL's libraries load and the device is tried meanwhile.
    static std::shared_ptr<playback::PlayerAudioStart> startAudio(const core::LaunchArguments& launch,
                                                                  const playback::AppSettings& settings);
    // The same over the given parts; cannot fail.
    static std::unique_ptr<AppContext> assemble(Parts parts);

    ~AppContext() override;
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    // ---- fields ----
    const core::LaunchArguments& launch() const { return launch_; }
    const core::Paths& paths() const { return paths_; }
    feeds::FeedService& feeds() const { return *feeds_; }
    playback::PlaybackController& controller() const { return *controller_; }
    SongID& songID() const { return *songID_; }
    FoundSongs& foundSongs() const { return *found_; }
    // Made on first use, then kept; it refers back to this context.
    SongMenus& songMenus();
    bool muted() const { return muted_; }
    const Availability& availability() const { return availability_; }
    UndoManager& undoManager() { return undoManager_; }
    core::InstanceLock* lock() const { return lock_.get(); }
    core::InstanceServer* server() const { return server_.get(); }
    bool isShutDown() const { return isShutDown_; }
    const core::Logger& log() const { return log_; }
    const std::optional<std::string>& lastAvailabilityTrigger() const { return lastAvailabilityTrigger_; }

    // ---- settings ----
    const playback::AppSettings& settings() const { return settings_; }
    // Stores a value that differs from the current one and schedules a save; an equal one does nothing.
    void setSettings(const playback::AppSettings& settings);
    // Copies the settings, lets `change` edit the copy, then setSettings with it.
    void editSettings(const std::function<void(playback::AppSettings&)>& change);
    // One write of "settings.json" 1 s after the last call.
    void scheduleSettingsSave();
    // Writes now; a failure is logged only.
    void saveSettings();
    bool hasPendingSettingsSave() const { return settingsSave_ != nullptr; }

    // ---- callbacks, set by the application delegate; an absent one is skipped ----
    std::function<void(const std::string& reason)> onQuit;
    std::function<void()> onShow;
    std::function<void(const std::vector<std::string>& urls, const std::string& origin)> onURLs;
    std::function<void(const std::vector<std::string>& paths, const std::string& origin)> onSkinFiles;
    std::function<void()> onOpenStreamURL;
    std::function<void()> onPickGenre;
    std::function<void()> onShowPlaylist;

    // ---- observers ----
    // Calls `observer` at once with the current snapshot, then with every published one.
    Token observe(SnapshotObserver observer, Delivery delivery = Delivery::afterSound);
    // Called whenever the availability map changes; not at registration.
    Token observeAvailability(AvailabilityObserver observer);
    // Removes the token from both lists; an unknown token is ignored.
    void removeObserver(Token token);
    // The controller's snapshot hook: observers, song identification, then availability.
    void snapshotChanged(const playback::PlayerSnapshot& snapshot);
    // Holds `snapshot` back from the drawing observers until the sound ahead has started.
    void holdSnapshot(const playback::PlayerSnapshot& snapshot);
    // Hands the held snapshots, in order, each to the observers that were there when it came.
    void releaseHeldSnapshots();
    // To the observers up to `upTo` (of one delivery, or all), in the order they came.
    void fanOut(const playback::PlayerSnapshot& snapshot, Token upTo, std::optional<Delivery> only);
    // Starts one availability computation, or one more after the one in flight; the first call
    // also starts the 30 s repeat.
    void refreshAvailability();
    bool isRefreshingAvailability() const { return availabilityTask_ != nullptr; }
    GenreMenuContent genreMenuContent(bool shortcuts) const;

    // ---- commands ----
    void perform(const GenreMenuChoice& choice, const std::string& origin);
    void perform(const core::RemoteCommand& command, const std::string& origin);
    // The Play rule.
    void play();
    std::optional<catalog::GenreID> rememberedGenre() const;
    // True when the text was a command URL (and it ran).
    bool handle(std::string_view url, const std::string& origin);
    // The Retry rule: the engine first, then playback.
    void retry();

    // ---- setting operations ----
    void setBalance(double value);
    void setEqualizer(const audio::EQSettings& equalizer, const std::optional<std::string>& preset);
    void toggleShuffle();
    void toggleRepeat();
    void toggleIdentifySongsAutomatically();

    // ---- favourites and bans ----
    void toggleFavourite();
    // "Never Play This": bans the current stream, undoably. Bans, unbans, their undo and redo
    // refresh the genre availability at once: a genre may have lost or regained its last stream.
    void banCurrent();
    void registerUnbanUndo(const catalog::StreamID& id);
    void unban(const catalog::StreamID& id);

    // ---- links ----
    // Copies the current stream's shareable link to the clipboard; false when nothing was copied.
    bool copyLink();
    // Plays a pasted link; the error that refused it otherwise.
    std::expected<void, catalog::CanonicalError> openStream(std::string_view text, const std::string& origin);

    // ---- songs ----
    std::optional<FoundSong> currentSongEntry() const;
    void saveCurrentSong();
    // Opens the song's web page (QDesktopServices, http and https only); nothing without one.
    void open(const FoundSong& song);

    // ---- lifecycle ----
    // Starts the instance socket server; a failure is logged and recorded, launch goes on.
    void startInstanceServer();
    void handleForwarded(const core::InstanceMessage& message);
    bool isFirstLaunch() const;
    playback::ResumePlan autoResume();
    // Ends the root in order; a second call returns at once.
    QCoro::Task<> shutdown();

private:
    explicit AppContext(Parts& parts);
    void wire();

    static QCoro::Task<> runSettingsSave(QPointer<AppContext> self, std::shared_ptr<core::Sleeper> sleeper,
                                         std::shared_ptr<core::CancellationSource> job);
    static QCoro::Task<> runAvailability(QPointer<AppContext> self, std::shared_ptr<core::CancellationSource> job);
    static QCoro::Task<> runAvailabilityTimer(QPointer<AppContext> self, std::shared_ptr<core::Sleeper> sleeper,
                                              core::CancellationToken token);
    static QCoro::Task<> runFeedRefresh(std::shared_ptr<feeds::FeedService> feeds, core::CancellationToken token);
    void startFeedRefresh();
    void recordMetric(std::string_view event, const nlohmann::json& fields) const;

    core::LaunchArguments launch_;
    core::Paths paths_;
    std::shared_ptr<feeds::FeedService> feeds_;
    std::unique_ptr<playback::PlaybackController> controller_;
    // Song identification's view of the controller; outlives songID_.
    std::unique_ptr<SongIDControllerHost> songHost_;
    std::unique_ptr<FoundSongs> found_;
    std::unique_ptr<SongID> songID_;
    std::shared_ptr<SongMenus> songMenus_;
    bool muted_ = false;
    playback::AppSettings settings_;
    Availability availability_;
    UndoManager undoManager_;
    std::shared_ptr<core::InstanceLock> lock_;
    std::unique_ptr<core::InstanceServer> server_;
    struct SnapshotObserverEntry {
        Token token;
        SnapshotObserver observer;
        Delivery delivery;
    };
    std::vector<SnapshotObserverEntry> snapshotObservers_;
    std::vector<std::pair<Token, AvailabilityObserver>> availabilityObservers_;
    Token nextObserverToken_ = 0;
    // Each with the last observer there when it was published: one added later started newer.
    std::vector<std::pair<playback::PlayerSnapshot, Token>> heldSnapshots_;
    QTimer* heldRelease_ = nullptr; // ends a hold whose sound is slow to come
    std::shared_ptr<core::CancellationSource> availabilityTask_;
    // A refresh asked for while one ran: that one may have read the state before the change.
    bool availabilityAgain_ = false;
    std::shared_ptr<core::CancellationSource> availabilityTimer_;
    std::optional<std::string> lastAvailabilityTrigger_;
    std::shared_ptr<core::CancellationSource> settingsSave_;
    std::shared_ptr<core::CancellationSource> feedRefresh_;
    bool isShutDown_ = false;
    core::Logger log_;

    core::Environment environment_;
    std::shared_ptr<SongRecognizer> recognizer_;
    std::shared_ptr<core::Sleeper> sleeper_;
    std::shared_ptr<const core::TimeSource> time_;
    std::optional<SongID::Clocks> songClocks_;
    std::int32_t pid_ = 0;
};

} // namespace shell
