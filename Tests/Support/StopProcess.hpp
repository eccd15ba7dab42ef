// Ending a child process that a test started and may still run.
#pragma once

#include <QProcess>

namespace testsupport {

// Ends any child that may still run: SIGTERM first, SIGKILL if it will not go within the limit.
void stopProcess(QProcess& process, int limitMs = 5000);

} // namespace testsupport
