/*
 * Copies the process's environment block into a map of names to values.
 */
#include "Core/ProcessEnvironment.hpp"

#include <string_view>

extern char** environ;

namespace core {

Environment processEnvironment()
{
    Environment environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const auto equals = text.find('=');
        // The first "=" ends the name, so "A=b=c" gives the name "A" and the value "b=c".
        if (equals == std::string_view::npos || equals == 0)
            continue;
        environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return environment;
}

} // namespace core
