// The host of the skinned and modern player UIs, which are not built yet. Until they are, this
// stand-in shows the plain window when it is asked to show the player (first launch, "Show Player",
// a forwarded launch, MPRIS Raise); closing that window hides it and the player runs on behind the
// tray, the menus and the media keys. Automation steps still answer that the UIs are not built.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Core/Log.hpp"
#include "Shell/App/ShellArguments.hpp"
#include "Shell/FrontEnd/PlayerFrontEnd.hpp"

class QMenu;

namespace shell {

class AppContext;
class AppMenus;
class PlainWindowController;
class PlayerUIBase;

// Which of the two full UIs a launch asks for.
enum class SkinClass { modern, classic };
// "modern" or "classic"; anything else is no override.
std::optional<SkinClass> skinClassFromString(const std::optional<std::string>& text);

class PlayerStyleHost : public PlayerFrontEnd {
public:
    PlayerStyleHost(AppContext& context, ShellArguments arguments, bool automation,
                    std::optional<SkinClass> styleOverride);
    ~PlayerStyleHost() override;

    const std::optional<SkinClass>& styleOverride() const { return styleOverride_; }

    // The UI on screen; none while the full UIs are not built.
    virtual PlayerUIBase* active() const;
    // Whether the window belongs to one of the host's UIs.
    virtual bool owns(const QWidget* window) const;
    virtual void openSkinPanel();
    // A new Skins menu, owned by the caller.
    virtual std::unique_ptr<QMenu> skinsMenu();
    // Closes the active UI, saving its window layouts.
    virtual void closeActive();

    AppMenus* appMenus() const { return appMenus_; }
    void setAppMenus(AppMenus* menus) { appMenus_ = menus; }
    // The plain window standing in for the full UIs; null until the player is first shown.
    PlainWindowController* plainWindow() const { return plain_.get(); }

    QWidget* mainWindow() const override;
    void show(bool activate) override;
    void openGenreMenuSoon() override;
    void pickGenre() override;
    void showPlaylist() override;
    void cancelMenuTracking() override;
    void loadSkinFiles(const std::vector<std::string>& paths, const std::string& origin) override;
    void promptForStreamURL() override;
    void publishDebugState() override;
    QCoro::Task<StepResult> automationSelect(GenreMenuChoice choice) override;
    void automationPress(core::AutomationScript::Control control) override;
    void automationSetVolume(double percent) override;
    std::expected<void, std::string> snapshot(const std::filesystem::path& file) override;
    QCoro::Task<StepResult> perform(ShellAutomationScript::SkinStep step) override;
    nlohmann::json automationReport() const override;
    void automationWillStart(bool firstLaunch) override;
    void automationDidFinish() override;

private:
    AppContext& context_;
    ShellArguments arguments_;
    bool automation_;
    std::optional<SkinClass> styleOverride_;
    AppMenus* appMenus_ = nullptr;
    std::unique_ptr<PlainWindowController> plain_;
    const core::Logger log_ = core::Log::logger("app");
};

} // namespace shell
