// Test helpers: run a coroutine to completion on the test's event loop, fixture paths.
#pragma once

#include <chrono>
#include <filesystem>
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

// Spins the event loop until `done()` holds or the limit passes; returns done().
template <typename Pred>
bool spinUntil(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(10))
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

inline std::filesystem::path fixture(const std::string& name)
{
    return std::filesystem::path(VARDLE_FIXTURES_DIR) / name;
}

} // namespace testsupport
