// The classic front end: the player in three windows drawn from a classic skin (main window,
// equalizer, playlist). It owns the skinned window manager, maps every published snapshot to the
// windows' state and pushes it when it changed, turns the windows' control events into actions on
// the composition root, feeds the main window's visualiser from the audio analyser, applies and
// remembers skins from the skin library, and writes the windows' part of the debug state.
//
//   SkinnedPlayerUI ui(context, library, arguments, std::nullopt, false);
//   ui.show(true);
//   ...
//   ui.close();   // writes layout.json
//
// The bodies are split by family:
//   SkinnedPlayerUI.cpp            construction, rendering, skins, debug state, showing, closing
//   SkinnedPlayerUIMenus.cpp       control events, actions, pop-ups, the View and playlist menus
//   SkinnedPlayerUIAutomation.cpp  presses, slider drags, skin steps, pictures, the report
//
// Main thread only; the callbacks handed to the windows and the composition root hold the front
// end weakly and do nothing once it is gone. Classic windows position themselves, which needs X11.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QPoint>

#include "Catalog/Identifiers.hpp"
#include "Playback/PlaybackModels.hpp"
#include "Shell/App/AppContext.hpp"
#include "Shell/App/ShellArguments.hpp"
#include "Shell/FrontEnd/PlayerUIBase.hpp"
#include "Shell/Menus/SkinActions.hpp"
#include "Shell/Styles/SkinEntry.hpp"
#include "Shell/Styles/SkinDisplay.hpp"
#include "Shell/Styles/SkinLibrary.hpp"
#include "SkinKit/Archive/Skin.hpp"
#include "SkinKit/Render/Control.hpp"
#include "SkinUI/ControlButtons.hpp"
#include "SkinUI/SkinPlayerState.hpp"
#include "SkinUI/SkinWindowRole.hpp"
#include "SkinUI/WindowManager.hpp"

class QAction;
class QMenu;
class QWidget;

namespace shell {

class SkinnedPlayerUI final : public PlayerUIBase {
public:
    // A current row counts as visible inside this many rows from the first visible one.
    static constexpr std::int64_t visibleRows = 13;
    // A row brought into view becomes the seventh visible one.
    static constexpr std::int64_t rowsAboveCurrent = 6;
    static constexpr const char* layoutFile = "layout.json";
    static constexpr const char* commandOrigin = "skin";

    // `initialSkin`: a skin the caller already loaded (a file named on the command line).
    // `services` and `sleeper` replace the window manager's and the base's timers in tests.
    SkinnedPlayerUI(AppContext& context, std::shared_ptr<SkinLibrary> library, const ShellArguments& arguments,
                    std::optional<std::pair<SkinEntry, skinkit::Skin>> initialSkin, bool automation,
                    skinui::WindowManager::Services services = {}, std::shared_ptr<core::Sleeper> sleeper = nullptr);
    ~SkinnedPlayerUI() override;

    skinui::WindowManager& manager() const { return *manager_; }
    SkinLibrary& library() const { return *library_; }
    const SkinEntry& skinEntry() const { return skinEntry_; }
    const std::optional<skinui::SkinPlayerState>& lastState() const { return lastState_; }
    const std::optional<catalog::StreamID>& lastCurrentID() const { return lastCurrentID_; }
    const std::optional<AppContext::Token>& snapshotObserver() const { return snapshotObserver_; }
    // How many states were pushed into the windows.
    std::int64_t pushes() const { return pushes_; }
    // How many times the debug state was handed to the controller.
    std::int64_t publishes() const { return publishes_; }
    // A dragSlider step's value as a fraction of the track (0 the left or top end).
    static double sliderFraction(skinkit::Control control, double value);

    // ---- PlayerUIBase ----
    QWidget* sheetWindow() const override;
    QPoint genreMenuAnchorPoint() const override;
    QPoint presetsMenuAnchorPoint() const override;
    void render(const std::optional<playback::PlayerSnapshot>& snapshot) override;
    void publishDebugState() override;
    std::optional<SkinEntry> aboutSkin() const override;
    void showPlaylist() override;
    std::vector<QAction*> viewItems(QMenu& parent) override;

    // ---- PlayerFrontEnd ----
    QWidget* mainWindow() const override;
    void show(bool activate) override;
    void loadSkinFiles(const std::vector<std::string>& paths, const std::string& origin) override;
    void automationPress(core::AutomationScript::Control control) override;
    void automationSetVolume(double percent) override;
    std::expected<void, std::string> snapshot(const std::filesystem::path& file) override;
    QCoro::Task<StepResult> perform(ShellAutomationScript::SkinStep step) override;
    nlohmann::json automationReport() const override;
    void automationDidFinish() override;

    // ---- skins, windows, preferences ----
    bool selectSkin(const std::string& id, const std::string& origin);
    void apply(const SkinEntry& entry, const skinkit::Skin& skin, const std::string& origin);
    void showWithoutActivating();
    // Final: saves the layout and takes the windows down.
    void close();
    std::vector<catalog::StreamID> lastPlaylistIDs() const;
    void setAlwaysSkinFont(bool on);
    void setRegionEnabled(bool on);

    // ---- input ----
    void handle(const skinui::SkinControlEvent& event, skinui::SkinWindowRole from);
    void perform(const SkinAction& action);
    std::unique_ptr<QMenu> playlistMenu(skinui::PlaylistMenuButton button);

    // Menu actions; the sender is the chosen item (may be null).
    void viewToggleScale(QAction* sender);
    void viewSetScale(QAction* sender);
    void viewAlwaysOnTop(QAction* sender);
    void viewToggleEqualizer(QAction* sender);
    void viewTogglePlaylist(QAction* sender);
    void viewToggleShade(QAction* sender);
    void viewRegroup(QAction* sender);
    void viewTimeRemaining(QAction* sender);
    void viewSkinFont(QAction* sender);
    void viewRegion(QAction* sender);
    void playSelectedRow(QAction* sender);
    void showCurrentRow(QAction* sender);

    // A picture of the main window at its scale; the error is the failure's description.
    std::expected<skinkit::Bitmap, std::string> mainWindowPicture() const;

private:
    static skinui::WindowManager::Configuration configuration(const AppContext& context,
                                                              const ShellArguments& arguments);
    void installCallbacks();
    void followCurrentRow(const playback::PlayerSnapshot& snapshot, const skinui::SkinPlayerState& state);
    std::optional<skinui::VisualizerSnapshot> visualizerFrame();
    bool fillVisualizer(skinui::VisualizerSnapshot& snapshot);
    SkinPrefs prefs() const;
    skinui::SkinView* view(skinui::SkinWindowRole role) const;
    void endMainSheet();
    void popUpAt(std::unique_ptr<QMenu> menu, skinui::Point screenPoint, const std::string& kind);
    void applyEqualizer(const audio::EQSettings& equalizer, const std::optional<std::string>& preset);
    void storeSettings(const std::function<void(playback::AppSettings&)>& change);
    StepResult pressControl(const ShellAutomationScript::SkinStep::PressControl& step);
    StepResult dragSlider(const ShellAutomationScript::SkinStep::DragSlider& step);
    StepResult loadSkinStep(const ShellAutomationScript::SkinStep::LoadSkin& step);
    // Both report a refusal (sheet, log, metrics, controller notice) and also return it.
    std::optional<SkinRejection> loadAndApply(const SkinEntry& entry, const std::string& origin);
    std::optional<SkinRejection> importAndApply(const std::string& path, const std::string& origin);

    std::unique_ptr<skinui::WindowManager> manager_;
    std::shared_ptr<SkinLibrary> library_;
    SkinEntry skinEntry_;
    std::optional<skinui::SkinPlayerState> lastState_;
    std::optional<catalog::StreamID> lastCurrentID_;
    std::optional<AppContext::Token> snapshotObserver_;
    std::int64_t pushes_ = 0;
    std::int64_t publishes_ = 0;
    bool closed_ = false;
};

} // namespace shell
