#include "Shell/Harness/EngineSelfTest.hpp"

#include "Shell/Harness/HarnessStandIn.hpp"

namespace shell::EngineSelfTest {

Report run(const std::vector<std::string>&)
{
    HarnessStandIn::notBuilt("the engine self-test");
}

std::string json(const Report& report, bool)
{
    return report.ok ? "{\"ok\":true}" : "{\"ok\":false}";
}

} // namespace shell::EngineSelfTest
