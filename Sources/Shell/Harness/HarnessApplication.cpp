#include "Shell/Harness/HarnessApplication.hpp"

namespace shell::HarnessApplication {

std::unique_ptr<QCoreApplication> ensure()
{
    if (QCoreApplication::instance())
        return nullptr;
    // Qt keeps references to both for the object's life.
    static int harnessArgc = 1;
    static char harnessName[] = "vardle";
    static char* harnessArgv[] = {harnessName, nullptr};
    return std::make_unique<QCoreApplication>(harnessArgc, harnessArgv);
}

} // namespace shell::HarnessApplication
