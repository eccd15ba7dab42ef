#include "Shell/Harness/ModernPreview.hpp"

#include "Shell/Harness/HarnessStandIn.hpp"

namespace shell::ModernPreview {

void run(const std::vector<std::string>&)
{
    HarnessStandIn::notBuilt("the modern preview");
}

} // namespace shell::ModernPreview
