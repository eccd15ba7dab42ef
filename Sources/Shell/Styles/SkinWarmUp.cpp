#include "Shell/Styles/SkinWarmUp.hpp"

#include <mutex>
#include <thread>

#include "SkinKit/Generator/VardleDark.hpp"

namespace shell::SkinWarmUp {

namespace {

std::mutex mutex;
std::thread worker;
bool started = false;

} // namespace

bool wanted(const std::string& settingsSkinClass, const ShellArguments& arguments, bool plain,
            const std::optional<std::string>& scriptStyle)
{
    if (plain)
        return false;
    const std::optional<std::string>& style = arguments.style ? arguments.style : scriptStyle;
    if (style == "modern")
        return false;
    if (style == "classic")
        return true;
    return !arguments.skinFiles.empty() || settingsSkinClass == "classic";
}

void start()
{
    const std::lock_guard lock(mutex);
    if (started)
        return;
    started = true;
    worker = std::thread([] { (void)skinkit::VardleDark::skin(); });
}

void wait()
{
    const std::lock_guard lock(mutex);
    if (worker.joinable())
        worker.join();
}

} // namespace shell::SkinWarmUp
