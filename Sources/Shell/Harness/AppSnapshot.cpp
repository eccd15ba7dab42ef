#include "Shell/Harness/AppSnapshot.hpp"

#include "Shell/Harness/HarnessStandIn.hpp"

namespace shell::AppSnapshot {

int run(const std::string&, const std::vector<std::string>&)
{
    HarnessStandIn::notBuilt("snapshots");
}

} // namespace shell::AppSnapshot
