// Paints the built-in classic skin on a thread of its own while Qt starts, for a launch that will
// show the skinned windows: they need it either as their skin or as the fallback of the skin they
// load, and painting it is the largest single piece of their first show. The skin is made once
// (its first readers wait for it), so a reader that comes before the thread is done just waits.
//
//   if (SkinWarmUp::wanted(settings.skinClass, shellArguments, launch.plain, script style))
//       SkinWarmUp::start();
//   ...
//   SkinWarmUp::wait();   // before the process ends
#pragma once

#include <optional>
#include <string>

#include "Shell/App/ShellArguments.hpp"

namespace shell::SkinWarmUp {

// Whether the launch starts in the classic style, as the style host will decide it: the --style
// value or else the script's style; without one, skin files on the command line or the settings.
bool wanted(const std::string& settingsSkinClass, const ShellArguments& arguments, bool plain,
            const std::optional<std::string>& scriptStyle);

// Starts the thread once; later calls do nothing.
void start();
// Waits for the thread when one was started and still runs.
void wait();

} // namespace shell::SkinWarmUp
