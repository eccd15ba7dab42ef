#include "Shell/Styles/PlayerStyleHost.hpp"

#include <QMenu>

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
    return nullptr;
}

void PlayerStyleHost::show(bool) { }
void PlayerStyleHost::openGenreMenuSoon() { }
void PlayerStyleHost::pickGenre() { }
void PlayerStyleHost::showPlaylist() { }
void PlayerStyleHost::cancelMenuTracking() { }
void PlayerStyleHost::loadSkinFiles(const std::vector<std::string>&, const std::string&) { }
void PlayerStyleHost::promptForStreamURL() { }
void PlayerStyleHost::publishDebugState() { }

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
void PlayerStyleHost::automationDidFinish() { }

} // namespace shell
