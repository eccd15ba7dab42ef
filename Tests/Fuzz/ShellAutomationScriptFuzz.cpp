// Automation scripts: any bytes give a script or an error, never a crash. A script that parses
// has steps, each with a one-line text, and its UI steps keep to the grammar's values.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Shell/Harness/ShellAutomationScript.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using Script = shell::ShellAutomationScript;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto script = Script::parse(bytes);
    if (!script) {
        if (script.error().description().empty())
            __builtin_trap();
        return 0;
    }
    if (script->steps.empty())
        __builtin_trap();
    if (script->style && *script->style != "modern" && *script->style != "classic")
        __builtin_trap();
    for (const auto& step : script->steps) {
        if (step.description().empty())
            __builtin_trap();
        const auto* skin = step.skin();
        if (!skin)
            continue;
        if (const auto* row = skin->as<Script::SkinStep::PlayRow>(); row && row->row < 0)
            __builtin_trap();
        if (const auto* press = skin->as<Script::SkinStep::PressControl>();
            press && (press->control.empty() || !Script::windows().contains(press->window)))
            __builtin_trap();
        if (const auto* wait = skin->as<Script::SkinStep::WaitForMenu>(); wait && !(wait->timeout > 0))
            __builtin_trap();
    }
    script->appendSkips(static_cast<int>(size % 3), 1);
    return 0;
}
