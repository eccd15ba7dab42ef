// The modern front end. Until the modern window is built, this stand-in shows the plain window in
// its place (closing that window hides it; the player runs on behind the tray, the menus and the
// media keys) and answers automation steps that the modern UI is not built yet. What the style
// host needs of it is real: the tint set the settings describe, and the appearance and tint
// changes the Skins menu makes.
//
//   ModernPlayerUI ui(context, false, false);
//   ui.onSwitchToClassic = [] { ... };
//   ui.show(true);
//   ...
//   ui.close();
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ModernUI/ModernTheme.hpp"
#include "ModernUI/ModernTints.hpp"
#include "Playback/AppSettings.hpp"
#include "Shell/FrontEnd/PlayerUIBase.hpp"

namespace shell {

class PlainWindowController;

class ModernPlayerUI final : public PlayerUIBase {
public:
    ModernPlayerUI(AppContext& context, bool ignoreOcclusion, bool automation);
    ~ModernPlayerUI() override;

    // Set by the style host: the window asks for the classic style, or skin files were dropped on it.
    std::function<void()> onSwitchToClassic;
    std::function<void(const std::vector<std::string>& paths)> onSkinFilesDropped;

    // The tint set the settings describe: an unknown main tint is teal, an unknown area tint none.
    static modernui::ModernTints tints(const playback::AppSettings& settings);
    // Writes one area's own tint (none: the area follows the main tint) into the settings value.
    static void setAreaTint(modernui::TintArea area, std::optional<modernui::ModernTint> tint,
                            playback::AppSettings& settings);

    // Change the window's look and store it in the settings (a debounced save when it changed).
    void setAppearance(modernui::ModernAppearance appearance);
    void setTint(modernui::ModernTint tint);
    void setAreaTint(modernui::TintArea area, std::optional<modernui::ModernTint> tint);

    // Final: takes the window down.
    void close();
    bool isClosed() const { return closed_; }

    // The plain window standing in for the modern one; null until the player is first shown.
    PlainWindowController* plainWindow() const { return plain_.get(); }

    // ---- PlayerUIBase ----
    QWidget* sheetWindow() const override;
    void render(const std::optional<playback::PlayerSnapshot>& snapshot) override;
    void publishDebugState() override;

    // ---- PlayerFrontEnd ----
    QWidget* mainWindow() const override;
    void show(bool activate) override;
    void openGenreMenuSoon() override;
    void pickGenre() override;
    void cancelMenuTracking() override;
    void loadSkinFiles(const std::vector<std::string>& paths, const std::string& origin) override;
    void promptForStreamURL() override;
    QCoro::Task<StepResult> automationSelect(GenreMenuChoice choice) override;
    void automationPress(core::AutomationScript::Control control) override;
    void automationSetVolume(double percent) override;
    std::expected<void, std::string> snapshot(const std::filesystem::path& file) override;
    QCoro::Task<StepResult> perform(ShellAutomationScript::SkinStep step) override;
    nlohmann::json automationReport() const override;
    void automationDidFinish() override;

private:
    void storeSettings(const std::function<void(playback::AppSettings&)>& change);

    std::unique_ptr<PlainWindowController> plain_;
    bool ignoreOcclusion_;
    bool closed_ = false;
};

} // namespace shell
