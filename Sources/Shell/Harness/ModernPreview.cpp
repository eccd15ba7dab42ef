#include "Shell/ModernPreview.hpp"

#include "Shell/HarnessStandIn.hpp"

namespace shell::ModernPreview {

void run(const std::vector<std::string>&)
{
    HarnessStandIn::notBuilt("the modern preview");
}

} // namespace shell::ModernPreview
