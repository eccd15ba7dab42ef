/*
 * Writes one line to standard error, flushes it and ends the process, so callers need no code
 * after the call.
 */
#include "Shell/Harness/HarnessStandIn.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace shell::HarnessStandIn {

void notBuilt(std::string_view what)
{
    const std::string line = "vardle: " + std::string(what) + " is not built yet\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    std::exit(1);
}

} // namespace shell::HarnessStandIn
