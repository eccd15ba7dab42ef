// The host of the skinned and modern player UIs, which are not built yet: this stand-in holds no
// window and shows nothing, so the player runs behind the tray, the menus and the media keys.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Shell/App/ShellArguments.hpp"
#include "Shell/FrontEnd/PlayerFrontEnd.hpp"

class QMenu;

namespace shell {

class AppContext;
class AppMenus;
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
};

} // namespace shell
