// This process's environment as a map, for the policies that take an injected environment.
#pragma once

#include "Core/TimeSource.hpp"

namespace core {

// Entries without "=" or with an empty name are left out.
Environment processEnvironment();

} // namespace core
