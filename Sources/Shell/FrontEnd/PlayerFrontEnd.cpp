/*
 * Gives the abstract interface its one out-of-line member, the defaulted destructor.
 */
#include "Shell/FrontEnd/PlayerFrontEnd.hpp"

namespace shell {

PlayerFrontEnd::~PlayerFrontEnd() = default;

} // namespace shell
