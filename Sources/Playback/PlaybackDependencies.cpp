#include "Playback/PlaybackDependencies.hpp"

#include <string_view>

extern char** environ;

namespace playback {

namespace {

core::Environment processEnvironment()
{
    core::Environment environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const auto equals = text.find('=');
        if (equals == std::string_view::npos)
            continue;
        environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return environment;
}

} // namespace

ProxyProvider PlaybackDependencies::systemProxy()
{
    return [] { return core::SystemProxy::current(processEnvironment()); };
}

} // namespace playback
