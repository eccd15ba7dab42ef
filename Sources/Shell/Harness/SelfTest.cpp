#include "Shell/Harness/SelfTest.hpp"

#include "Shell/Harness/HarnessStandIn.hpp"

namespace shell {

std::string SelfTestReport::json(bool) const
{
    return ok ? "{\"ok\":true}" : "{\"ok\":false}";
}

SelfTestReport SelfTest::run(const std::vector<std::string>&)
{
    HarnessStandIn::notBuilt("the self-test");
}

} // namespace shell
