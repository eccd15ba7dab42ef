// What automation scripts drive the modern front end with: genre choices through the genre
// popover, menu paths, presses and slider drags on the window's controls, station rows, pictures,
// the report and the end of a script.
#include "Shell/Styles/ModernPlayerUI.hpp"

#include "Core/AtomicFile.hpp"
#include "ModernUI/Drawing/Png.hpp"
#include "ModernUI/Model/ModernControl.hpp"
#include "Shell/Menus/GenreMenuContent.hpp"
#include "Shell/Menus/MenuDump.hpp"
#include "Shell/Styles/SkinPicture.hpp"

#include <QAction>
#include <QMenu>
#include <QPointer>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace shell {

using modernui::ModernControl;
using SkinStep = ShellAutomationScript::SkinStep;

namespace {

// Carries out automation script steps on the modern window and reports how they went. perform
// offers a step to performMenuStep first and handles it here only when that gives no result. A
// genre choice goes through automationSelect, which opens the genre menu if none is open and then
// picks in the popover or, when that is not shown, leaves the pick to the base class. Presses,
// drags, station rows and pictures go to the window in player_. The coroutines keep a QPointer to
// the front end, since it can be destroyed while they wait.
constexpr const char* modernCaptureFailure = "the window could not be captured (is it on screen?)";

// "band" followed by 0 to 9; anything else is no band.
std::optional<ModernControl> modernBandSlider(std::string_view name)
{
    constexpr std::string_view prefix = "band";
    if (!name.starts_with(prefix))
        return std::nullopt;
    const std::string_view digits = name.substr(prefix.size());
    // Needed besides from_chars, which would take a minus sign: "band-1" stops here. A bare "band"
    // has no digits and stops here too.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    int index = -1;
    // Leading zeros pass, so "band07" is band 7. A number too large for int comes back as an error
    // and is no band.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    if (error != std::errc() || end != digits.data() + digits.size() || index < 0
        || index >= static_cast<int>(modernui::modernControlBands.size()))
        return std::nullopt;
    return modernui::modernControlBands[static_cast<std::size_t>(index)];
}

} // namespace

// Turns a gain into a slider position: -12 dB is 0, 0 dB is 0.5, 6 dB is (6 + 12) / 24 = 0.75.
// Gains beyond 12 dB either way stop at the slider's end.
double ModernPlayerUI::gainFraction(double decibels)
{
    // A NaN would pass through the clamp unchanged. Infinities also land in the middle rather than
    // at an end.
    if (!std::isfinite(decibels))
        return 0.5;
    return (std::clamp(decibels, -12.0, 12.0) + 12) / 24;
}

// ---- genre choices ----

QCoro::Task<PlayerFrontEnd::StepResult> ModernPlayerUI::automationSelect(GenreMenuChoice choice)
{
    QPointer<ModernPlayerUI> self(this);
    // A genre menu that is already open is used as it is, with the anchor it was opened at.
    if (openMenuKind() != "genre") {
        openGenreMenu(GenreMenuAnchor::marquee, std::nullopt);
        auto wait = waitForMenu(ShellAutomationScript::MenuKind::genre, openStepTimeout);
        const bool opened = co_await std::move(wait);
        // self comes first: if the front end went away during the wait, no member may be touched
        // any more. Both cases give the same failure text.
        if (!self || !opened) {
            StepResult failed{false, std::string("the genre menu did not open")};
            co_return failed;
        }
    }
    // The genre menu can be the popover or a real QMenu; the base class does the picking for the
    // latter.
    if (player_->isGenrePopoverShown()) {
        StepResult picked = pickInGenrePopover(choice);
        co_return picked;
    }
    auto select = PlayerUIBase::automationSelect(std::move(choice));
    // Nothing of this object is used after this wait, so self needs no second check.
    StepResult selected = co_await std::move(select);
    co_return selected;
}

// Shared by automationSelect and choose. Looks the choice up by its tag for the title and the
// note, then lets the window do the pick.
PlayerFrontEnd::StepResult ModernPlayerUI::pickInGenrePopover(const GenreMenuChoice& choice)
{
    const std::string tag = choice.tag();
    // A copy, because the list it is taken from ends with the if block, while the title and the
    // note are read further down.
    std::optional<modernui::GenreChoices::Item> found;
    if (const std::optional<modernui::GenreChoices> shown = player_->genrePopoverChoices()) {
        for (const modernui::GenreChoices::Item& item : shown->all()) {
            if (item.tag == tag) {
                found = item;
                break;
            }
        }
    }
    // The popover's own title first: the menu's reads "★ Favourites", the tile "Favourites".
    std::string title = found ? found->title : context().genreMenuContent(false).title(choice).value_or(tag);
    // Read before the pick: closing the popover forgets the anchor.
    const std::optional<GenreMenuAnchor>& anchor = openMenuAnchor();
    const std::string anchorName = anchor ? std::string(toString(*anchor)) : "-";
    if (player_->pickInGenrePopover(tag))
        return {true, title + " through the genre popover (" + anchorName + ")"};
    // A refused pick ends the menu, so the failed step does not leave it open. The qualified call
    // runs the base version itself, and the popover is closed separately after it.
    PlayerUIBase::cancelMenuTracking();
    player_->closeGenrePopover();
    std::string note = title + " is disabled";
    if (found && found->note)
        note += " (" + *found->note + ")";
    return {false, std::move(note)};
}

PlayerFrontEnd::StepResult ModernPlayerUI::choose(const std::string& path)
{
    // A real menu takes precedence over the popover, and the base class finds paths in it.
    if (!player_->isGenrePopoverShown() || openMenu())
        return PlayerUIBase::choose(path);
    // The popover has the genre menu's entries: find the path there, pick the entry in the popover.
    const std::unique_ptr<QMenu> menu = genreMenu();
    // The menu is built only for this lookup and is never shown; it is deleted on return, so item
    // must not be kept.
    const QAction* item = MenuDump::find(path, *menu);
    // A path that leads nowhere and an entry that carries no genre choice both end in the "no
    // item" failure.
    if (const std::optional<GenreMenuChoice> choice = item ? GenreMenuChoice::fromAction(item) : std::nullopt)
        return pickInGenrePopover(*choice);
    return {false, "no item " + path + " in the genre popover"};
}

std::vector<MenuNode> ModernPlayerUI::marqueeGenreNodes()
{
    return MenuDump::genreNodes(genreChoices());
}

// ---- controls ----

void ModernPlayerUI::automationPress(core::AutomationScript::Control control)
{
    using Script = core::AutomationScript::Control;
    ModernControl pressed = ModernControl::play;
    switch (control) {
    case Script::play:
        pressed = ModernControl::play;
        break;
    case Script::pause:
        pressed = ModernControl::pause;
        break;
    case Script::playPause:
        pressed = ModernControl::playPause;
        break;
    case Script::next:
        pressed = ModernControl::next;
        break;
    case Script::previous:
        pressed = ModernControl::previous;
        break;
    case Script::stop:
        pressed = ModernControl::stop;
        break;
    case Script::retry:
        // Retry does not go through a window control, hence the return before the press.
        context().retry();
        return;
    }
    (void)player_->press(pressed);
}

// Converts percent to the slider's fraction, 35 to 0.35. Nothing is clamped here, and a refused
// drag goes unreported.
void ModernPlayerUI::automationSetVolume(double percent)
{
    (void)player_->drag(ModernControl::volume, percent / 100);
}

// The unit of step.value depends on the slider: volume and position take a fraction as it is,
// preamp and the bands take decibels. "band3" with 6 is dragged to 0.75.
PlayerFrontEnd::StepResult ModernPlayerUI::dragSlider(const SkinStep::DragSlider& step)
{
    const std::string& name = step.control;
    std::optional<ModernControl> control;
    double fraction = step.value;
    if (name == "volume") {
        control = ModernControl::volume;
    } else if (name == "position") {
        control = ModernControl::position;
    } else if (name == "preamp") {
        control = ModernControl::preamp;
        fraction = gainFraction(step.value);
    } else if ((control = modernBandSlider(name))) {
        fraction = gainFraction(step.value);
    }
    if (!control)
        return {false, "unknown slider " + name};
    // An unknown name and a slider that refuses the drag get different texts, so a script can tell
    // them apart.
    if (!player_->drag(*control, fraction))
        return {false, name + " is not a working slider now"};
    return {true, std::nullopt};
}

QCoro::Task<PlayerFrontEnd::StepResult> ModernPlayerUI::perform(SkinStep step)
{
    QPointer<ModernPlayerUI> self(this);
    // performMenuStep gets its own copy to consume; step is read again below.
    SkinStep copy = step;
    auto menuTask = performMenuStep(std::move(copy));
    const std::optional<StepResult> handled = co_await std::move(menuTask);
    // A result that arrived before the front end went away is still passed on; the "gone" text is
    // used only without one.
    if (handled || !self) {
        StepResult result = handled.value_or(StepResult{false, std::string("the front end is gone")});
        co_return result;
    }
    // Stands for any step that none of the branches below recognises.
    StepResult result{false, step.description() + " is not handled"};
    if (const auto* press = step.as<SkinStep::PressControl>()) {
        if (const std::optional<ModernControl> control = modernui::modernControlFromString(press->control))
            result = player_->press(*control) ? StepResult{true, std::nullopt}
                                              : StepResult{false, press->control + " did nothing"};
        else
            result = {false, "unknown control " + press->control};
    } else if (const auto* drag = step.as<SkinStep::DragSlider>()) {
        result = dragSlider(*drag);
    } else if (step.as<SkinStep::LoadSkin>()) {
        // Skins are the style host's business.
        result = {false, std::string("loadSkin goes through the host")};
    } else if (const auto* row = step.as<SkinStep::PlayRow>()) {
        // The range is checked before the cast, so a huge row number cannot turn into some other
        // valid index.
        const bool played =
            row->row <= std::numeric_limits<int>::max() && player_->playStation(static_cast<int>(row->row));
        result =
            played ? StepResult{true, std::nullopt} : StepResult{false, "no station row " + std::to_string(row->row)};
    } else if (step.as<SkinStep::ShowWindows>()) {
        player_->show(false);
        publishDebugState();
        result = {true, std::nullopt};
    }
    co_return result;
}

// ---- pictures, the report, the end ----

std::expected<void, std::string> ModernPlayerUI::snapshot(const std::filesystem::path& file)
{
    const auto image = player_->capture(false);
    const std::optional<std::string> png = image ? modernui::Png::encode(*image) : std::nullopt;
    // Empty after a failed capture as well as after a failed encoding; both are reported with the
    // same text.
    if (!png)
        return std::unexpected(SkinPicture::Failure{modernCaptureFailure}.description);
    if (auto written = core::AtomicFile::write(file, *png); !written)
        return std::unexpected(written.error().message());
    return {};
}

nlohmann::json ModernPlayerUI::automationReport() const
{
    // Starts from the menu's report and adds the skin and visualizer entries to it.
    nlohmann::json report = menuReport();
    report["skinId"] = skinEntry().id;
    report["skinClass"] = "modern";
    const std::optional<Visualizer> scene = player_->visualizerScene();
    report["visualizer"] = {
        {"running", player_->isVisualizerRunning()},
        {"ticks", player_->visualizerTicks()},
        {"peak", static_cast<double>(player_->visualizerPeak())},
        {"scene", scene ? std::string(modernui::toString(*scene)) : std::string("none")},
        {"why", player_->visualizerDiagnostics()},
    };
    return report;
}

void ModernPlayerUI::automationDidFinish()
{
    // Menus, popover and sheet are ended before the window they belong to is closed.
    PlayerUIBase::cancelMenuTracking();
    player_->closeGenrePopover();
    endSheet();
    player_->close();
}

} // namespace shell
