/*
 * Makes a Qt application object with a one-entry argument list in static storage, or returns null
 * when the process has one, so the caller owns only what was made here.
 */
#include "Shell/Harness/HarnessApplication.hpp"

namespace shell::HarnessApplication {

std::unique_ptr<QCoreApplication> ensure()
{
    if (QCoreApplication::instance())
        return nullptr;
    // Qt keeps references to both for the object's life.
    static int harnessArgc = 1;
    // A writable array, because Qt takes the arguments as char**.
    static char harnessName[] = "vardle";
    static char* harnessArgv[] = {harnessName, nullptr};
    return std::make_unique<QCoreApplication>(harnessArgc, harnessArgv);
}

std::unique_ptr<QApplication> ensureWidgets()
{
    if (QCoreApplication::instance())
        return nullptr;
    static int widgetHarnessArgc = 1;
    static char widgetHarnessName[] = "vardle";
    static char* widgetHarnessArgv[] = {widgetHarnessName, nullptr};
    return std::make_unique<QApplication>(widgetHarnessArgc, widgetHarnessArgv);
}

} // namespace shell::HarnessApplication
