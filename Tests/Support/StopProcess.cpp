/*
 * Asks the child to end, then forces it, waiting up to limitMs each time, so a call may last twice
 * that.
 */
#include "Support/StopProcess.hpp"

#include <csignal>

namespace testsupport {

void stopProcess(QProcess& process, int limitMs)
{
    if (process.state() == QProcess::NotRunning)
        return;
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    if (!process.waitForFinished(limitMs)) {
        process.kill();
        process.waitForFinished(limitMs);
    }
}

} // namespace testsupport
