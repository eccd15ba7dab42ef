/*
 * Picks a Qt platform name from an environment and writes it to QT_QPA_PLATFORM. The choosing
 * functions only read the environment they are given; their "use" partners apply the choice to the
 * process. A platform the caller has already set wins in both.
 */
#include "Shell/Harness/HarnessPlatform.hpp"

#include <cstdlib>

#include "Core/ProcessEnvironment.hpp"

namespace shell::HarnessPlatform {

namespace {

// An empty value counts as unset, so "QT_QPA_PLATFORM=" falls through to the next choice.
bool isPlatformVariableSet(const core::Environment& environment, const std::string& name)
{
    const auto found = environment.find(name);
    return found != environment.end() && !found->second.empty();
}

} // namespace

std::string forWindows(const core::Environment& environment)
{
    if (isPlatformVariableSet(environment, "QT_QPA_PLATFORM"))
        return environment.at("QT_QPA_PLATFORM");
    if (isPlatformVariableSet(environment, "DISPLAY"))
        return "xcb;offscreen";
    return "offscreen";
}

void useForWindows()
{
    ::setenv("QT_QPA_PLATFORM", forWindows(core::processEnvironment()).c_str(), 1);
}

std::string withoutWindows(const core::Environment& environment)
{
    if (isPlatformVariableSet(environment, "QT_QPA_PLATFORM"))
        return environment.at("QT_QPA_PLATFORM");
    return "offscreen";
}

void useWithoutWindows()
{
    ::setenv("QT_QPA_PLATFORM", withoutWindows(core::processEnvironment()).c_str(), 1);
}

} // namespace shell::HarnessPlatform
