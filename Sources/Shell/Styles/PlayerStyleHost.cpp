#include "Shell/Styles/PlayerStyleHost.hpp"

#include "Shell/App/AppContext.hpp"
#include "Shell/FrontEnd/PlainWindowController.hpp"
#include "Shell/Menus/AppMenus.hpp"

#include <QMenu>
#include <QPointer>

namespace shell {

namespace {
constexpr const char* notBuilt = "the skinned and modern player UIs are not built yet";
}

std::optional<SkinClass> skinClassFromString(const std::optional<std::string>& text)
{
    if (text == "modern")
        return SkinClass::modern;
    if (text == "classic")
        return SkinClass::classic;
    return std::nullopt;
}

PlayerStyleHost::PlayerStyleHost(AppContext& context, ShellArguments arguments, bool automation,
                                 std::optional<SkinClass> styleOverride)
    : context_(context)
    , arguments_(std::move(arguments))
    , automation_(automation)
    , styleOverride_(styleOverride)
{
}

PlayerStyleHost::~PlayerStyleHost() = default;

PlayerUIBase* PlayerStyleHost::active() const
{
    return nullptr;
}

// The plain window is no UI of the host's: the bar's space key and skips stay with its own buttons.
bool PlayerStyleHost::owns(const QWidget*) const
{
    return false;
}

void PlayerStyleHost::openSkinPanel() { }

std::unique_ptr<QMenu> PlayerStyleHost::skinsMenu()
{
    return std::make_unique<QMenu>();
}

void PlayerStyleHost::closeActive() { }

QWidget* PlayerStyleHost::mainWindow() const
{
    return plain_ ? plain_->mainWindow() : nullptr;
}

void PlayerStyleHost::show(bool activate)
{
    if (!plain_) {
        log_.notice("the skinned and modern windows are not built yet: showing the plain window");
        plain_ = std::make_unique<PlainWindowController>(context_);
        // The player lives on behind the tray and the media keys; "Show Player" brings it back.
        plain_->setClosingQuits(false);
        if (appMenus_) {
            QWidget* window = plain_->mainWindow();
            appMenus_->addShortcutsTo(window);
            appMenus_->addMenuBarTo(window);
            QPointer<PlainWindowController> plain(plain_.get());
            QPointer<AppContext> root(&context_);
            appMenus_->setOnVolumeChanged([plain, root] {
                if (plain && root)
                    plain->setVolumeSlider(root->settings().volume);
            });
        }
        plain_->publishDebugState();
    }
    plain_->show(activate);
}

void PlayerStyleHost::openGenreMenuSoon()
{
    if (plain_)
        plain_->openGenreMenuSoon();
}

void PlayerStyleHost::pickGenre()
{
    if (plain_)
        plain_->pickGenre();
}

void PlayerStyleHost::showPlaylist() { }

void PlayerStyleHost::cancelMenuTracking()
{
    if (plain_)
        plain_->cancelMenuTracking();
}

void PlayerStyleHost::loadSkinFiles(const std::vector<std::string>&, const std::string&) { }

void PlayerStyleHost::promptForStreamURL()
{
    if (plain_)
        plain_->promptForStreamURL();
}

void PlayerStyleHost::publishDebugState()
{
    if (plain_)
        plain_->publishDebugState();
}

QCoro::Task<PlayerFrontEnd::StepResult> PlayerStyleHost::automationSelect(GenreMenuChoice)
{
    co_return StepResult{false, std::string(notBuilt)};
}

void PlayerStyleHost::automationPress(core::AutomationScript::Control) { }
void PlayerStyleHost::automationSetVolume(double) { }

std::expected<void, std::string> PlayerStyleHost::snapshot(const std::filesystem::path&)
{
    return std::unexpected(std::string(notBuilt));
}

QCoro::Task<PlayerFrontEnd::StepResult> PlayerStyleHost::perform(ShellAutomationScript::SkinStep)
{
    co_return StepResult{false, std::string(notBuilt)};
}

nlohmann::json PlayerStyleHost::automationReport() const
{
    return nlohmann::json::object();
}

void PlayerStyleHost::automationWillStart(bool) { }

void PlayerStyleHost::automationDidFinish()
{
    if (plain_)
        plain_->automationDidFinish();
}

} // namespace shell
