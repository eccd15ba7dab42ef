// Loads the skin the settings name on a thread of its own while Qt starts, for a launch that will
// show the skinned windows, and paints the built-in classic skin where the windows need it (as
// their skin, or to fill what the loaded skin lacks): the two are the largest pieces of their
// first show. The painted skin is made once (its first readers wait for it); the skin library
// takes the loaded one instead of reading the file again.
//
//   if (SkinWarmUp::wanted(settings.skinClass, shellArguments, launch.plain, script style))
//       SkinWarmUp::start(SkinWarmUp::SkinRequest{*settings.skin, bundled, appSupport / "Skins"});
//   ...
//   SkinWarmUp::wait();   // before the process ends
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "Shell/App/ShellArguments.hpp"
#include "SkinKit/Archive/Skin.hpp"

namespace shell::SkinWarmUp {

// Whether the launch starts in the classic style, as the style host will decide it: the --style
// value or else the script's style; without one, skin files on the command line or the settings.
bool wanted(const std::string& settingsSkinClass, const ShellArguments& arguments, bool plain,
            const std::optional<std::string>& scriptStyle);

// The skin the settings name, which the thread loads from the library's folders (painting the
// built-in one only where that skin lacks something or does not load).
struct SkinRequest {
    std::string id;
    std::optional<std::filesystem::path> bundledDirectory;
    std::filesystem::path userDirectory;
};

// Starts the thread; a call while it runs (not yet waited for) does nothing.
void start(std::optional<SkinRequest> request = std::nullopt);
// Waits for the thread when one was started and still runs.
void wait();
// The skin the thread loaded for this id from this file, once; waits for the thread first.
std::optional<skinkit::Skin> take(const std::string& id, const std::filesystem::path& file);

} // namespace shell::SkinWarmUp
