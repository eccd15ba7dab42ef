// The modern front end: the player in the modern window. It owns the window's controller, maps
// every published snapshot to the window's state and pushes it when it changed, feeds the
// window's visualiser from the audio analyser, turns the window's events into commands on the
// composition root, menus of the base and settings changes, builds the View and Visualizer items,
// answers automation steps and writes the window's part of the debug state.
//
//   ModernPlayerUI ui(context, false, false);
//   ui.onSwitchToClassic = [] { ... };
//   ui.show(true);
//   ...
//   ui.close();
//
// The bodies are split by family:
//   ModernPlayerUI.cpp            construction, rendering, debug state, style settings, closing
//   ModernPlayerUIEvents.cpp      the window's events and the genre popover's picks
//   ModernPlayerUIMenus.cpp       the View items and the Visualizer menu, their actions
//   ModernPlayerUIAutomation.cpp  genre choices, presses, drags, pictures, steps and the report
//
// Main thread only; the callbacks handed to the window and the composition root hold the front
// end weakly and do nothing once it is gone.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPoint>
#include <QPointF>

#include "Catalog/Identifiers.hpp"
#include "ModernUI/Model/ModernEvent.hpp"
#include "ModernUI/Model/ModernPlayerState.hpp"
#include "ModernUI/Model/ModernTheme.hpp"
#include "ModernUI/Model/ModernVisualizerFrame.hpp"
#include "ModernUI/Theme/ModernTints.hpp"
#include "ModernUI/Window/ModernPlayer.hpp"
#include "Playback/AppSettings.hpp"
#include "Playback/PlaybackModels.hpp"
#include "Shell/App/AppContext.hpp"
#include "Shell/FrontEnd/PlayerUIBase.hpp"
#include "Shell/Styles/SkinEntry.hpp"

class QAction;
class QMenu;
class QObject;
class QWidget;

namespace shell {

class ModernPlayerUI final : public PlayerUIBase {
public:
    using ItemHandler = std::function<void(QAction*)>;
    using Visualizer = modernui::ModernPlayerState::Visualizer;
    using VisualizerEffect = modernui::ModernPlayerState::VisualizerEffect;

    static constexpr const char* layoutFile = "modern-layout.json";
    static constexpr const char* commandOrigin = "modern";
    static constexpr double minimumVisualizerInterval = 5;   // seconds
    static constexpr double maximumVisualizerInterval = 600; // seconds

    // The modern style as an entry of the skin list: "modern", "Quillbox Modern", built in.
    static const SkinEntry& skinEntry();

    // `ignoreOcclusion`: keep the visualiser running while the window is covered. `sleeper`
    // replaces the base's timers in tests.
    ModernPlayerUI(AppContext& context, bool ignoreOcclusion, bool automation,
                   std::shared_ptr<core::Sleeper> sleeper = nullptr);
    ~ModernPlayerUI() override;

    // Set by the style host: the window asks for the classic style, or skin files were dropped on it.
    std::function<void()> onSwitchToClassic;
    std::function<void(const std::vector<std::string>& paths)> onSkinFilesDropped;

    modernui::ModernPlayer& player() const { return *player_; }
    const std::optional<modernui::ModernPlayerState>& lastState() const { return lastState_; }
    const std::optional<AppContext::Token>& snapshotObserver() const { return snapshotObserver_; }
    const std::optional<AppContext::Token>& availabilityObserver() const { return availabilityObserver_; }
    // How many states were pushed into the window.
    std::int64_t pushes() const { return pushes_; }
    // How many times the debug state was handed to the controller.
    std::int64_t publishes() const { return publishes_; }
    // The visualiser drive's diagnostics, then ", output latency " and "12 ms" or "no audio yet".
    std::string visualizerDetail() const;
    // The ids of the stations card's rows, in order.
    std::vector<catalog::StreamID> playlistIDs() const;

    // The tint set the settings describe: an unknown main tint is teal, an unknown area tint none.
    static modernui::ModernTints tints(const playback::AppSettings& settings);
    // Writes one area's own tint (none: the area follows the main tint) into the settings value.
    static void setAreaTint(modernui::TintArea area, std::optional<modernui::ModernTint> tint,
                            playback::AppSettings& settings);

    // Change the window and store the choice in the settings (a debounced save when it changed).
    void setModernVisualizer(Visualizer visualizer);
    void setAppearance(modernui::ModernAppearance appearance);
    void setTint(modernui::ModernTint tint);
    void setAreaTint(modernui::TintArea area, std::optional<modernui::ModernTint> tint);

    // The window's single event entry.
    void handle(const modernui::ModernEvent& event);

    // Final: closes the popover and the window and stops every callback from the root.
    void close();
    bool isClosed() const { return closed_; }

    // ---- PlayerUIBase ----
    QWidget* sheetWindow() const override;
    QPoint genreMenuAnchorPoint() const override;
    QPoint presetsMenuAnchorPoint() const override;
    void render(const std::optional<playback::PlayerSnapshot>& snapshot) override;
    void publishDebugState() override;
    std::optional<SkinEntry> aboutSkin() const override;
    bool menuIsOpen() const override;
    void openGenreMenu(GenreMenuAnchor anchor, std::optional<QPoint> point) override;
    void showPlaylist() override;
    void cancelMenuTracking() override;
    void closeGenrePickerForPlaybackElsewhere() override;
    std::vector<QAction*> viewItems(QMenu& parent) override;
    StepResult choose(const std::string& path) override;
    using PlayerUIBase::choose;
    std::vector<MenuNode> marqueeGenreNodes() override;

    // ---- PlayerFrontEnd ----
    QWidget* mainWindow() const override;
    void show(bool activate) override;
    void pickGenre() override;
    void loadSkinFiles(const std::vector<std::string>& paths, const std::string& origin) override;
    void promptForStreamURL() override;
    QCoro::Task<StepResult> automationSelect(GenreMenuChoice choice) override;
    void automationPress(core::AutomationScript::Control control) override;
    void automationSetVolume(double percent) override;
    std::expected<void, std::string> snapshot(const std::filesystem::path& file) override;
    QCoro::Task<StepResult> perform(ShellAutomationScript::SkinStep step) override;
    nlohmann::json automationReport() const override;
    void automationDidFinish() override;

    // ---- the View items and the Visualizer menu ----
    // The Visualizer menu for the current settings.
    std::unique_ptr<QMenu> modernVisualizerMenu();
    // Sections of scenes, Rotate, Rotate Every, Off, Background and Effect; each item calls its
    // handler with itself, `target` owns the connections. Intervals are doubles in the item's
    // data, everything else a text.
    static std::unique_ptr<QMenu> visualizerMenu(Visualizer current, double interval, modernui::ArtworkColors colors,
                                                 VisualizerEffect effect, QObject* target, const ItemHandler& choose,
                                                 const ItemHandler& every, const ItemHandler& background,
                                                 const ItemHandler& finish);
    using PlayerUIBase::visualizerMenu;

    // Menu actions; the sender is the chosen item (may be null).
    void appearanceChosen(QAction* sender);
    void tintChosen(QAction* sender);
    void areaTintChosen(QAction* sender);
    void modernVisualizerChosen(QAction* sender);
    void visualizerIntervalChosen(QAction* sender);
    void visualizerEffectChosen(QAction* sender);
    void artworkColorsChosen(QAction* sender);
    void viewToggleEqualizer(QAction* sender);
    void viewToggleStations(QAction* sender);
    void viewToggleMini(QAction* sender);
    void viewAlwaysOnTop(QAction* sender);
    void viewTimeRemaining(QAction* sender);

    // A dragSlider step's gain in dB as a fraction of the track (0 at -12 dB, 1 at +12 dB).
    static double gainFraction(double decibels);

private:
    // ModernPlayerUI.cpp
    // A y-up screen point as the Qt global point menus pop up at.
    static QPoint globalPoint(QPointF screenPoint);
    static modernui::ModernPlayer::Configuration configuration(const AppContext& context);
    void installCallbacks();
    void observeRoot();
    std::optional<modernui::ModernVisualizerFrame> visualizerFrame();
    bool fillVisualizerFrame(modernui::ModernVisualizerFrame& into);
    // The stations card's streams, rebuilt only when their sources changed.
    const std::vector<playback::StreamInfo>& playlist(const playback::PlayerSnapshot& snapshot) const;
    modernui::GenreChoices genreChoices() const;
    void refreshGenrePopover();
    bool showGenrePopover(GenreMenuAnchor anchor);
    // Copies the settings, applies `change`, and stores and schedules a save only when it differs.
    void saveIfChanged(const std::function<void(playback::AppSettings&)>& change);
    void endSheet();

    // ModernPlayerUIEvents.cpp
    struct EventVisitor;
    // False when the event is dropped: nothing to render then.
    bool carryOut(const modernui::ModernEvent& event);
    void popUpAt(std::unique_ptr<QMenu> menu, QPointF screenPoint, const std::string& kind);
    void playPause();
    void genrePicked(const std::string& tag);
    void applyEqualizer(const audio::EQSettings& equalizer, const std::optional<std::string>& preset);

    // ModernPlayerUIAutomation.cpp
    StepResult pickInGenrePopover(const GenreMenuChoice& choice);
    StepResult dragSlider(const ShellAutomationScript::SkinStep::DragSlider& step);

    // What the last state was made of: the mapping is a pure function of it.
    struct RenderInputs;
    // The last playlist and the streams, bans and mode it was made from.
    struct PlaylistCache;

    std::unique_ptr<modernui::ModernPlayer> player_;
    std::optional<modernui::ModernPlayerState> lastState_;
    std::unique_ptr<RenderInputs> lastInputs_;
    const std::unique_ptr<PlaylistCache> playlistCache_;
    std::optional<AppContext::Token> snapshotObserver_;
    std::optional<AppContext::Token> availabilityObserver_;
    std::int64_t pushes_ = 0;
    std::int64_t publishes_ = 0;
    bool closed_ = false;
    // The genre popover closed ahead of a pick's sound: its window hides, and the closing is
    // reported, at the next drawing.
    bool popoverCloseOwed_ = false;
    void settlePopoverClose();
    // render() without the popover's close: the new state into the window.
    void pushState(const std::optional<playback::PlayerSnapshot>& given);
};

} // namespace shell
