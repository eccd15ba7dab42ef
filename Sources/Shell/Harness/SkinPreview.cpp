#include "Shell/Harness/SkinPreview.hpp"

#include "Shell/Harness/HarnessStandIn.hpp"

namespace shell::SkinPreview {

void run(const std::vector<std::string>&)
{
    HarnessStandIn::notBuilt("the skin preview");
}

} // namespace shell::SkinPreview
