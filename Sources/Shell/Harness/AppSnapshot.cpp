#include "Shell/AppSnapshot.hpp"

#include "Shell/HarnessStandIn.hpp"

namespace shell::AppSnapshot {

int run(const std::string&, const std::vector<std::string>&)
{
    HarnessStandIn::notBuilt("snapshots");
}

} // namespace shell::AppSnapshot
