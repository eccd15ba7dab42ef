#include "Shell/Styles/ModernPlayerUI.hpp"

#include "Shell/App/AppContext.hpp"
#include "Shell/FrontEnd/PlainWindowController.hpp"
#include "Shell/Menus/AppMenus.hpp"

#include <QPointer>

namespace shell {

namespace {
constexpr const char* modernNotBuilt = "the modern player UI is not built yet";
}

ModernPlayerUI::ModernPlayerUI(AppContext& context, bool ignoreOcclusion, bool automation)
    : PlayerUIBase(context, automation)
    , ignoreOcclusion_(ignoreOcclusion)
{
}

ModernPlayerUI::~ModernPlayerUI() = default;

modernui::ModernTints ModernPlayerUI::tints(const playback::AppSettings& settings)
{
    modernui::ModernTints tints(
        modernui::modernTintFromString(settings.modernTint).value_or(modernui::ModernTint::teal));
    const std::optional<std::string>* areas[] = {&settings.modernWindowTint, &settings.modernControlsTint,
                                                 &settings.modernVisualizerTint};
    std::size_t index = 0;
    for (const modernui::TintArea area : modernui::allCases<modernui::TintArea>) {
        const std::optional<std::string>& text = *areas[index++];
        if (!text)
            continue;
        if (const auto tint = modernui::modernTintFromString(*text))
            tints.overrides[area] = *tint;
    }
    return tints;
}

void ModernPlayerUI::setAreaTint(modernui::TintArea area, std::optional<modernui::ModernTint> tint,
                                 playback::AppSettings& settings)
{
    std::optional<std::string> text;
    if (tint)
        text = std::string(modernui::toString(*tint));
    switch (area) {
    case modernui::TintArea::window:
        settings.modernWindowTint = text;
        break;
    case modernui::TintArea::controls:
        settings.modernControlsTint = text;
        break;
    case modernui::TintArea::visualizer:
        settings.modernVisualizerTint = text;
        break;
    }
}

void ModernPlayerUI::storeSettings(const std::function<void(playback::AppSettings&)>& change)
{
    context().editSettings(change);
}

void ModernPlayerUI::setAppearance(modernui::ModernAppearance appearance)
{
    storeSettings([appearance](playback::AppSettings& settings) {
        settings.modernAppearance = std::string(modernui::toString(appearance));
    });
}

void ModernPlayerUI::setTint(modernui::ModernTint tint)
{
    storeSettings(
        [tint](playback::AppSettings& settings) { settings.modernTint = std::string(modernui::toString(tint)); });
}

void ModernPlayerUI::setAreaTint(modernui::TintArea area, std::optional<modernui::ModernTint> tint)
{
    storeSettings([area, tint](playback::AppSettings& settings) { setAreaTint(area, tint, settings); });
}

void ModernPlayerUI::close()
{
    if (closed_)
        return;
    closed_ = true;
    PlayerUIBase::cancelMenuTracking();
    if (plain_)
        plain_->mainWindow()->hide();
}

// ---- what the base asks for ----

QWidget* ModernPlayerUI::sheetWindow() const
{
    return mainWindow();
}

// The plain window draws the player's state itself.
void ModernPlayerUI::render(const std::optional<playback::PlayerSnapshot>&) { }

void ModernPlayerUI::publishDebugState()
{
    if (plain_ && !closed_)
        plain_->publishDebugState();
}

// ---- the front end ----

QWidget* ModernPlayerUI::mainWindow() const
{
    return plain_ ? plain_->mainWindow() : nullptr;
}

void ModernPlayerUI::show(bool activate)
{
    if (closed_)
        return;
    if (!plain_) {
        log().notice("the modern window is not built yet: showing the plain window");
        plain_ = std::make_unique<PlainWindowController>(context());
        // The player lives on behind the tray and the media keys; "Show Player" brings it back.
        plain_->setClosingQuits(false);
        if (AppMenus* menus = appMenus()) {
            QWidget* window = plain_->mainWindow();
            menus->addShortcutsTo(window);
            menus->addMenuBarTo(window);
            QPointer<PlainWindowController> plain(plain_.get());
            QPointer<AppContext> root(&context());
            menus->setOnVolumeChanged([plain, root] {
                if (plain && root)
                    plain->setVolumeSlider(root->settings().volume);
            });
        }
        plain_->publishDebugState();
    }
    plain_->show(activate);
}

void ModernPlayerUI::openGenreMenuSoon()
{
    if (plain_)
        plain_->openGenreMenuSoon();
}

void ModernPlayerUI::pickGenre()
{
    if (plain_)
        plain_->pickGenre();
}

void ModernPlayerUI::cancelMenuTracking()
{
    PlayerUIBase::cancelMenuTracking();
    if (plain_)
        plain_->cancelMenuTracking();
}

// Skin files reach the style host, never the modern window.
void ModernPlayerUI::loadSkinFiles(const std::vector<std::string>&, const std::string&) { }

void ModernPlayerUI::promptForStreamURL()
{
    if (plain_)
        plain_->promptForStreamURL();
}

QCoro::Task<PlayerFrontEnd::StepResult> ModernPlayerUI::automationSelect(GenreMenuChoice)
{
    co_return StepResult{false, std::string(modernNotBuilt)};
}

void ModernPlayerUI::automationPress(core::AutomationScript::Control) { }
void ModernPlayerUI::automationSetVolume(double) { }

std::expected<void, std::string> ModernPlayerUI::snapshot(const std::filesystem::path&)
{
    return std::unexpected(std::string(modernNotBuilt));
}

QCoro::Task<PlayerFrontEnd::StepResult> ModernPlayerUI::perform(ShellAutomationScript::SkinStep)
{
    co_return StepResult{false, std::string(modernNotBuilt)};
}

nlohmann::json ModernPlayerUI::automationReport() const
{
    return menuReport();
}

void ModernPlayerUI::automationDidFinish()
{
    PlayerUIBase::cancelMenuTracking();
    if (plain_)
        plain_->automationDidFinish();
}

} // namespace shell
