// The front end the shell drives when --plain is not given. It holds one active front end, the
// modern one or the classic skinned one, forwards the front-end interface to it and replaces it
// with the other when the style changes. It owns the classic skin library, picks the style a
// launch starts in (--style, skin files on the command line, the settings), turns skin files from
// the command line, a second launch, the open panel, a drop or a script into the classic style
// with that skin, and builds the Skins menu.
//
//   PlayerStyleHost host(context, arguments, automation, skinClassFromString(arguments.style));
//   host.setAppMenus(&menus);
//   menus.installMainMenu(true);
//   host.show(true);
//   ...
//   host.closeActive();   // on quit: the active front end saves its layout
//
// The bodies are split by family:
//   PlayerStyleHost.cpp       construction, switching, retiring, skin files, forwarding, the script step
//   PlayerStyleHostMenus.cpp  the Skins menu and its submenus, its actions, the open panel, the
//                             skins folder and the museum site
//
// Main thread only. Switches, dropped files and a classic skin chosen while the modern style is
// active run on the next event-loop turn; those deferred steps are dropped with the host.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QDBusConnection>
#include <QObject>
#include <QUrl>
#include <QVariant>

#include "Core/Log.hpp"
#include "ModernUI/Model/ModernTheme.hpp"
#include "ModernUI/Theme/ModernTints.hpp"
#include "Shell/App/ShellArguments.hpp"
#include "Shell/FrontEnd/PlayerFrontEnd.hpp"
#include "Shell/Styles/SkinEntry.hpp"
#include "Shell/Styles/SkinRejection.hpp"
#include "SkinKit/Archive/Skin.hpp"
#include "SkinUI/WindowManager.hpp"

class QAction;
class QMenu;

namespace shell {

class AppContext;
class AppMenus;
class ModernPlayerUI;
class PlayerUIBase;
class SkinLibrary;
class SkinnedPlayerUI;

// The two styles of the player.
enum class SkinClass { modern, classic };
std::string_view toString(SkinClass skinClass);
// "modern" or "classic"; anything else is no override.
std::optional<SkinClass> skinClassFromString(const std::optional<std::string>& text);

class PlayerStyleHost : public QObject, public PlayerFrontEnd {
public:
    using ClassicSkin = std::pair<SkinEntry, skinkit::Skin>;
    using ItemHandler = std::function<void(QAction*)>;
    using AreaTint = std::pair<modernui::TintArea, std::optional<modernui::ModernTint>>;

    static constexpr double retireSeconds = 0.2;
    static constexpr double swatchDiameter = 12;

    // What tests replace; null members get the real ones.
    struct Seams {
        std::shared_ptr<SkinLibrary> library;
        // The skinned windows' timers and wake source.
        skinui::WindowManager::Services skinnedServices;
        // Where "Show Skins Folder" asks the file manager (the session bus by default).
        std::optional<QDBusConnection> bus;
    };

    PlayerStyleHost(AppContext& context, ShellArguments arguments, bool automation,
                    std::optional<SkinClass> styleOverride, Seams seams = {});
    ~PlayerStyleHost() override;

    const std::optional<SkinClass>& styleOverride() const { return styleOverride_; }
    SkinClass skinClass() const { return skinClass_; }
    const std::optional<SkinClass>& pendingClass() const { return pendingClass_; }
    SkinLibrary& library() const { return *library_; }
    const ShellArguments& arguments() const { return arguments_; }
    // Switches carried out so far.
    int switches() const { return switches_; }
    // Front ends whose windows are still fading out.
    std::size_t retiring() const { return retiring_.size(); }

    // The front end on screen.
    virtual PlayerUIBase* active() const;
    SkinnedPlayerUI* skinned() const;
    ModernPlayerUI* modern() const;
    // Whether the window belongs to the active front end.
    virtual bool owns(const QWidget* window) const;
    virtual void openSkinPanel();
    // Where the open panel starts: the folder of the last skin chosen in it while that folder
    // exists, else the home folder.
    std::filesystem::path skinPanelFolder() const;
    // A new Skins menu, owned by the caller.
    virtual std::unique_ptr<QMenu> skinsMenu();
    // Closes the active front end, saving its window layouts (the quit path).
    virtual void closeActive();

    AppMenus* appMenus() const { return appMenus_; }
    // Also hands the menus to the active front end.
    void setAppMenus(AppMenus* menus);

    // ---- switching ----
    // On the next event-loop turn: setSkinClass with the same values.
    void switchSoon(SkinClass target, const std::string& origin, std::optional<ClassicSkin> classicSkin);
    void setSkinClass(SkinClass target, const std::string& origin, std::optional<ClassicSkin> classicSkin);
    // False when the id is unknown or the skin was refused (the refusal is shown).
    bool selectClassicSkin(const std::string& id, const std::string& origin);

    // ---- the Skins menu's submenus, shared with the modern front end's View menu ----
    // Each item calls its handler with itself; `target` owns the connections.
    static std::unique_ptr<QMenu> appearanceMenu(modernui::ModernAppearance current, QObject* target,
                                                 ItemHandler action);
    static std::unique_ptr<QMenu> tintMenu(const modernui::ModernTints& tints, QObject* target, ItemHandler action,
                                           ItemHandler areaAction);
    // An area item's represented object ("controls:teal", "window:"); none for anything else.
    static std::optional<AreaTint> areaTint(const QVariant& represented);
    // The museum site's front page.
    static QUrl museumFrontPage();

    // ---- the Skins menu's actions; the sender is the chosen item ----
    void toggleSkinClass(QAction* sender);
    void modernChosen(QAction* sender);
    void classicChosen(QAction* sender);
    void appearanceChosen(QAction* sender);
    void tintChosen(QAction* sender);
    void areaTintChosen(QAction* sender);
    void openSkin(QAction* sender);
    void showSkinsFolder(QAction* sender);
    void getMoreSkins(QAction* sender);

    // ---- PlayerFrontEnd ----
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
    std::unique_ptr<PlayerUIBase> build(SkinClass style, std::optional<ClassicSkin> classicSkin);
    void wire(PlayerUIBase& ui);
    void retire(std::unique_ptr<PlayerUIBase> ui, bool animated);
    void dispose(std::unique_ptr<PlayerUIBase> ui);
    static void closeFrontEnd(PlayerUIBase& ui);
    static std::vector<QWidget*> visibleWindows(PlayerUIBase& ui);
    void carryRecords(const PlayerUIBase& from, PlayerUIBase& to);
    // Both report a refusal through the active front end and return the last one.
    std::optional<SkinRejection> importFiles(const std::vector<std::string>& paths, const std::string& origin);
    std::optional<SkinRejection> selectClassic(const std::string& id, const std::string& origin, bool& found);
    void showClassic(const SkinEntry& entry, const skinkit::Skin& skin, const std::string& origin);
    StepResult loadSkinStep(const ShellAutomationScript::SkinStep::LoadSkin& step);
    void recordSelection(const std::string& item);
    std::string currentClassicID() const;
    void addClassicItems(QMenu& menu);
    void revealFolder(const std::filesystem::path& folder);

    AppContext& context_;
    std::shared_ptr<SkinLibrary> library_;
    bool automation_;
    ShellArguments arguments_;
    std::optional<SkinClass> styleOverride_;
    SkinClass skinClass_ = SkinClass::modern;
    std::optional<SkinClass> pendingClass_;
    std::unique_ptr<PlayerUIBase> active_;
    AppMenus* appMenus_ = nullptr;
    skinui::WindowManager::Services skinnedServices_;
    std::optional<QDBusConnection> bus_;
    std::vector<std::unique_ptr<PlayerUIBase>> retiring_;
    std::vector<std::unique_ptr<PlayerUIBase>> disposed_;
    int switches_ = 0;
    std::filesystem::path lastSkinFolder_;
    const core::Logger log_ = core::Log::logger("ui");
};

} // namespace shell
