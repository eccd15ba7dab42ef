// The signing key the wiring gives the engine store: the build setting VARDLE_ENGINE_SIGNING_KEY,
// by default the engine project's published key.
#pragma once

#include <string_view>

namespace resolver::EngineSigningKey {

// The ASCII-armoured public key block built into this program.
std::string_view builtIn();

} // namespace resolver::EngineSigningKey
