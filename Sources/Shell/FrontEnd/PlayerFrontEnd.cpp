#include "Shell/PlayerFrontEnd.hpp"

namespace shell {

PlayerFrontEnd::~PlayerFrontEnd() = default;

} // namespace shell
