/*
 * Hands out key text included at build time, valid for the whole run.
 */
#include "Resolver/Store/EngineSigningKey.hpp"

namespace resolver::EngineSigningKey {

std::string_view builtIn()
{
    static constexpr std::string_view key =
#include VARDLE_ENGINE_SIGNING_KEY_INC
        ;
    return key;
}

} // namespace resolver::EngineSigningKey
