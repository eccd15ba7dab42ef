// Test helpers: run a coroutine to completion on the test's event loop, fixture paths.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <qcoro/qcorotask.h>

namespace testsupport {

// Runs the event loop until the task has finished and returns its value.
template <typename T>
T run(QCoro::Task<T>&& task)
{
    return QCoro::waitFor(std::move(task));
}

// Spins the event loop until `done()` holds or the limit passes; returns done(). The default only
// ends a hung test: a busy machine can be slow to bring the event about.
template <typename Pred>
bool spinUntil(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limit.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Wall seconds since `start`, for checks that something took about as long as it should.
inline double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Bytes this process has taken in through read() and its kin so far (rchar in /proc/self/io): for
// checks that something refused input without reading it. Zero where the kernel does not say.
inline std::uint64_t bytesReadSoFar()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:")
            return value;
    }
    return 0;
}

inline std::filesystem::path fixture(const std::string& name)
{
    return std::filesystem::path(VARDLE_FIXTURES_DIR) / name;
}

} // namespace testsupport
