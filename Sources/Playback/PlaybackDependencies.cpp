/*
 * Builds the default proxy provider as a lambda without captures, so its copies share no state.
 */
#include "Playback/PlaybackDependencies.hpp"
#include "Core/ProcessEnvironment.hpp"

#include <string_view>

namespace playback {

namespace {

} // namespace

ProxyProvider PlaybackDependencies::systemProxy()
{
    return [] { return core::SystemProxy::current(core::processEnvironment()); };
}

} // namespace playback
