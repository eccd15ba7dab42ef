// What automation scripts drive the classic front end with: presses and slider drags through the
// views' own input model, skin loads, playlist rows, window steps, pictures and the report.
#include "Shell/Styles/SkinnedPlayerUI.hpp"

#include "Core/AtomicFile.hpp"
#include "Shell/Styles/SkinPicture.hpp"
#include "SkinKit/Render/Control.hpp"
#include "SkinKit/Render/Layout.hpp"
#include "SkinUI/SkinScale.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace shell {

using skinui::SkinWindowRole;
using SkinStep = ShellAutomationScript::SkinStep;

namespace {

// The window kind's case name, as the step notes give it.
const char* skinnedKindName(skinkit::WindowKind kind)
{
    switch (kind) {
    case skinkit::WindowKind::main:
        return "main";
    case skinkit::WindowKind::shade:
        return "shade";
    case skinkit::WindowKind::eq:
        return "eq";
    case skinkit::WindowKind::eqShade:
        return "eqShade";
    case skinkit::WindowKind::playlist:
        return "playlist";
    }
    // Reached only by a value outside the enumeration; with no default case above, the compiler
    // can still warn when a new kind is not handled.
    return "main";
}

} // namespace

// Script values come in each control's own unit: a fraction for volume, position and scrollbar, -1
// to 1 for balance, and decibels for whatever else is dragged. Fractions pass through unclamped,
// while the other two are limited to the ends of the track.
double SkinnedPlayerUI::sliderFraction(skinkit::Control control, double value)
{
    switch (control) {
    case skinkit::Control::volume:
    case skinkit::Control::position:
    case skinkit::Control::playlistScrollbar:
        return value;
    case skinkit::Control::balance:
        // Moves -1..1 onto 0..1: -1 gives 0, the centre 0 gives 0.5, and 3 is first cut to 1 and
        // gives 1.
        return value <= -1 ? 0 : (std::min(value, 1.0) + 1) * 0.5;
    default:
        // Decibels: +12 at the top of the track, -12 at the bottom.
        if (std::isnan(value) || value <= -12)
            return 1;
        // The track runs from top to bottom, so louder is a smaller fraction: +12 gives 0, 0 gives
        // 0.5, -6 gives 0.75, and 20 is cut to 12 and gives 0. The test above sends NaN to the
        // bottom end.
        return 0.5 - std::min(value, 12.0) / 24;
    }
}

// Goes through the main window's view and its buttons, so the script takes the skin's input path
// instead of calling the controller.
void SkinnedPlayerUI::automationPress(core::AutomationScript::Control control)
{
    using Script = core::AutomationScript::Control;
    // Retry has no skin button here, so it goes straight to the context, before the window lookup,
    // and works without a main window.
    if (control == Script::retry) {
        context().retry();
        return;
    }
    skinui::SkinView* main = view(SkinWindowRole::main);
    if (!main)
        return;
    skinkit::Control pressed = skinkit::Control::play;
    switch (control) {
    case Script::play:
        pressed = skinkit::Control::play;
        break;
    case Script::pause:
        pressed = skinkit::Control::pause;
        break;
    case Script::playPause:
        // The skin has separate play and pause buttons, so the toggle picks one by phase: pause
        // only while playing, and play in any other phase.
        pressed = context().controller().phase() == picker::PlaybackPhase::playing ? skinkit::Control::pause
                                                                                   : skinkit::Control::play;
        break;
    case Script::next:
        pressed = skinkit::Control::next;
        break;
    case Script::previous:
        pressed = skinkit::Control::previous;
        break;
    case Script::stop:
        pressed = skinkit::Control::stop;
        break;
    // Already dealt with above; the case keeps the switch complete.
    case Script::retry:
        return;
    }
    main->press(pressed);
}

void SkinnedPlayerUI::automationSetVolume(double percent)
{
    if (skinui::SkinView* main = view(SkinWindowRole::main))
        main->dragSlider(skinkit::Control::volume, percent / 100);
}

// Composes the picture from the view, then resizes it to the whole-pixel size for the window's
// present kind and scale. A missing window and a view with nothing to compose give the same error.
std::expected<skinkit::Bitmap, std::string> SkinnedPlayerUI::mainWindowPicture() const
{
    skinui::SkinView* main = view(SkinWindowRole::main);
    if (!main)
        return std::unexpected(SkinPicture::Failure{"no frame drawn yet"}.description);
    std::optional<skinkit::Bitmap> picture = SkinPicture::composite(*main);
    if (!picture)
        return std::unexpected(SkinPicture::Failure{"no frame drawn yet"}.description);
    return SkinPicture::resized(*picture, skinui::SkinScale::intSize(main->kind(), main->scale()));
}

// Three stages can fail, the picture, the PNG encoding and the write, and each returns its own
// text. Nothing is written unless the encoding succeeded.
std::expected<void, std::string> SkinnedPlayerUI::snapshot(const std::filesystem::path& file)
{
    auto picture = mainWindowPicture();
    if (!picture)
        return std::unexpected(picture.error());
    const std::optional<std::string> png = picture->pngData();
    if (!png)
        return std::unexpected(SkinPicture::Failure{"PNG encoding failed"}.description);
    if (auto written = core::AtomicFile::write(file, *png); !written)
        return std::unexpected(written.error().message());
    return {};
}

// The checks run from the general to the particular, so the note tells how far the step came:
// names that resolve, a control the window has, then a press that had an effect.
SkinnedPlayerUI::StepResult SkinnedPlayerUI::pressControl(const SkinStep::PressControl& step)
{
    const std::optional<skinkit::Control> control = skinkit::controlFromString(step.control);
    const std::optional<SkinWindowRole> role = skinui::skinWindowRoleFromString(step.window);
    // Null both for a window name that is not known and for a role without a window, so the two
    // share one note with an unknown control.
    skinui::SkinView* target = role ? view(*role) : nullptr;
    if (!control || !target)
        return {false, "unknown control " + step.control};
    // The layout is looked up for the window's present kind, so a control found in the full window
    // may be missing while it is shaded.
    if (!skinkit::Layout::rect(*control, target->kind()))
        return {false, step.control + " is not in " + skinnedKindName(target->kind())};
    if (!target->press(*control))
        return {false, step.control + " did nothing"};
    return {true, std::nullopt};
}

SkinnedPlayerUI::StepResult SkinnedPlayerUI::dragSlider(const SkinStep::DragSlider& step)
{
    const std::optional<skinkit::Control> control = skinkit::controlFromString(step.control);
    const std::optional<SkinWindowRole> role = skinui::skinWindowRoleFromString(step.window);
    skinui::SkinView* target = role ? view(*role) : nullptr;
    if (!control || !target)
        return {false, "unknown slider " + step.control};
    // The step's value is in the control's own unit and is converted before the view sees it; a
    // balance of 0, for example, is dragged to the middle.
    if (!target->dragSlider(*control, sliderFraction(*control, step.value)))
        return {false, step.control + " is not a working slider here"};
    return {true, std::nullopt};
}

// The step's text is tried first as the id of a skin the library lists and only then as a file
// path, so a listed id wins over a file of the same name.
SkinnedPlayerUI::StepResult SkinnedPlayerUI::loadSkinStep(const SkinStep::LoadSkin& step)
{
    // Whether it was refused comes from the call itself: the same bad file twice leaves an equal
    // last error behind.
    std::optional<SkinRejection> refusal;
    if (const std::optional<SkinEntry> entry = library_->entry(step.path))
        refusal = loadAndApply(*entry, "automation");
    else
        refusal = importAndApply(step.path, "automation");
    std::string note;
    if (refusal) {
        const auto& error = context().controller().snapshot().lastError;
        // Prefers the message the controller published, and builds one from the refusal when the
        // last error is of another kind or absent.
        note = "rejected: "
               + (error && error->kind == "skinRejected"
                      ? error->message
                      : refusal->file + ": " + refusal->reason + ": " + refusal->message);
    } else {
        note = "skin " + skinEntry_.id;
    }
    // The step passes when the outcome is the expected one: a refusal passes if expectRejection is
    // set, while a skin that loads then fails the step, with its id as the note.
    return {refusal.has_value() == step.expectRejection, std::move(note)};
}

// The step is taken by value, so it lives in the coroutine's frame and can still be read after the
// wait below.
QCoro::Task<SkinnedPlayerUI::StepResult> SkinnedPlayerUI::perform(SkinStep step)
{
    // The menu step consumes its argument, and the original is needed afterwards if the base does
    // not handle it.
    SkinStep copy = step;
    auto menuTask = performMenuStep(std::move(copy));
    std::optional<StepResult> handled = co_await std::move(menuTask);
    // An empty result means the base does not know this step, and it is then tried as one of the
    // skin's own.
    if (handled) {
        StepResult result = *handled;
        co_return result;
    }
    // Starts as a failure, so a kind that matches no branch below is reported as not handled.
    StepResult result{false, step.description() + " is not handled"};
    if (const auto* press = step.as<SkinStep::PressControl>()) {
        result = pressControl(*press);
    } else if (const auto* drag = step.as<SkinStep::DragSlider>()) {
        result = dragSlider(*drag);
    } else if (const auto* load = step.as<SkinStep::LoadSkin>()) {
        result = loadSkinStep(*load);
    } else if (const auto* row = step.as<SkinStep::PlayRow>()) {
        manager_->handle(skinui::SkinControlEvent::playlistRowActivated(row->row), SkinWindowRole::playlist);
        // Success here means only that the activation was handed to the manager; whether the row
        // started playing is not checked.
        result = {true, std::nullopt};
    } else if (step.as<SkinStep::ShowWindows>()) {
        showWithoutActivating();
        result = {true, std::nullopt};
    }
    co_return result;
}

nlohmann::json SkinnedPlayerUI::automationReport() const
{
    // Starts from the base's menu report and adds the skin's fields to it.
    nlohmann::json report = menuReport();
    report["skinId"] = skinEntry_.id;
    report["skinClass"] = "classic";
    return report;
}

// Ends like close() but without its saveLayout call, so window changes made by the script are not
// saved here. The snapshot observer stays registered until the destructor, and closed_ makes
// render ignore what it still delivers.
void SkinnedPlayerUI::automationDidFinish()
{
    cancelMenuTracking();
    endMainSheet();
    manager_->close();
    closed_ = true;
}

} // namespace shell
