// The application object of a command-line harness: made only when the process has none yet
// (a test's or the player's own stays in charge). Qt's messages are routed by the entry.
#pragma once

#include <QApplication>
#include <QCoreApplication>

#include <memory>

namespace shell::HarnessApplication {

// A QCoreApplication named "vardle", or null when one exists already. Main thread only; keep it
// until the harness is done.
std::unique_ptr<QCoreApplication> ensure();

// The same as a QApplication, for harnesses that draw widgets without showing them. Choose the
// platform first (HarnessPlatform).
std::unique_ptr<QApplication> ensureWidgets();

} // namespace shell::HarnessApplication
