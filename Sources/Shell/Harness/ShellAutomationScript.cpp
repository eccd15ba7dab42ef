#include "Shell/Harness/ShellAutomationScript.hpp"

#include "Core/Numbers.hpp"

namespace shell {

namespace {

// Whole numbers keep one decimal place (15 is "15.0"), as Core's step texts do.
std::string formatReal(double value)
{
    std::string text = core::Numbers::format(value);
    if (text.find_first_not_of("-0123456789") == std::string::npos)
        text += ".0";
    return text;
}

} // namespace

std::string_view ShellAutomationScript::toString(MenuKind kind)
{
    switch (kind) {
    case MenuKind::genre:
        return "genre";
    case MenuKind::presets:
        return "presets";
    case MenuKind::context:
        return "context";
    case MenuKind::any:
        return "any";
    case MenuKind::autoKind:
        return "auto";
    }
    return "any";
}

std::optional<ShellAutomationScript::MenuKind> ShellAutomationScript::menuKindFromString(std::string_view raw)
{
    for (MenuKind kind : allMenuKinds) {
        if (toString(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

std::string ShellAutomationScript::SkinStep::description() const
{
    struct Text {
        std::string operator()(const OpenGenreMenu& s) const
        {
            return "openGenreMenu " + std::string(shell::toString(s.anchor));
        }
        std::string operator()(const WaitForMenu& s) const
        {
            return "waitForMenu " + std::string(ShellAutomationScript::toString(s.kind)) + " (" + formatReal(s.timeout)
                   + " s)";
        }
        std::string operator()(const SelectMenuItem& s) const { return "selectMenuItem " + s.path; }
        std::string operator()(const SelectMenuBarItem& s) const { return "selectMenuBarItem " + s.path; }
        std::string operator()(const PressControl& s) const
        {
            return "pressControl " + s.control + " [" + s.window + "]";
        }
        std::string operator()(const DragSlider& s) const
        {
            return "dragSlider " + s.control + " \u2192 " + formatReal(s.value) + " [" + s.window + "]";
        }
        std::string operator()(const LoadSkin& s) const
        {
            return "loadSkin " + s.path + (s.expectRejection ? " (expect rejected)" : "");
        }
        std::string operator()(const DumpMenus& s) const
        {
            return s.label ? "dumpMenus " + *s.label : std::string("dumpMenus");
        }
        std::string operator()(const SaveEQF& s) const { return "saveEQF " + s.path; }
        std::string operator()(const LoadEQF& s) const { return "loadEQF " + s.path; }
        std::string operator()(const OpenStreamURL& s) const { return "openStreamURL " + s.url; }
        std::string operator()(const PlayRow& s) const { return "playRow " + core::Numbers::format(s.row); }
        std::string operator()(const CancelMenu&) const { return "cancelMenu"; }
        std::string operator()(const ShowWindows&) const { return "showWindows"; }
    };
    return std::visit(Text{}, value);
}

} // namespace shell
