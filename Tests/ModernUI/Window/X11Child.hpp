// Plumbing of the modern window's tests on a real X server: the parent test runs this binary again
// under xvfb-run with the xcb platform and a child variable set, the child drives X tools
// (xdotool, xprop, xmessage) and may start openbox on its display.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>

namespace testsupport::x11 {

inline bool isChild(const char* variable)
{
    return std::getenv(variable) != nullptr;
}

inline QString run(const QString& program, const QStringList& arguments, int* exitCode = nullptr)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    process.waitForFinished(20000);
    if (exitCode != nullptr)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

// Runs the event loop until the condition holds; false when it did not within the time.
inline bool waitFor(const std::function<bool()>& condition, int milliseconds = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QTest::qWait(20);
    }
    return true;
}

// The tools the child needs, or the reason to skip.
inline std::string missingTool(const QStringList& tools)
{
    for (const QString& tool : QStringList{"xvfb-run"} + tools) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return tool.toStdString() + " is not installed (make setup installs it)";
    }
    return {};
}

// Runs the tests matching `filter` in a child under Xvfb and checks that they passed.
inline void runChild(const char* variable, const QString& filter, int timeoutMs = 180000)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert(variable, "1");
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(
        QStandardPaths::findExecutable("xvfb-run"),
        {"-a", "-s", "-screen 0 1280x1024x24", QCoreApplication::applicationFilePath(), "--gtest_filter=" + filter});
    ASSERT_TRUE(child.waitForFinished(timeoutMs)) << filter.toStdString();
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_FALSE(output.contains("[  FAILED  ]")) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ]")) << output.toStdString();
    if (output.contains("[  SKIPPED ]"))
        std::cout << output.toStdString();
}

// openbox on the child's display while the value lives.
class Openbox {
public:
    Openbox()
    {
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.setStandardInputFile(QProcess::nullDevice());
        process_.start(QStandardPaths::findExecutable("openbox"), {"--sm-disable"});
        if (!process_.waitForStarted(5000))
            return;
        // The root's properties may be left over from an earlier openbox: wait for this one's.
        const QString pid = QString::number(process_.processId());
        running_ = waitFor([&] { return run("xprop", {"-root", "_OPENBOX_PID"}).trimmed().endsWith(" = " + pid); });
    }
    ~Openbox()
    {
        process_.terminate();
        if (!process_.waitForFinished(3000))
            process_.kill();
        process_.waitForFinished(3000);
    }
    Openbox(const Openbox&) = delete;
    Openbox& operator=(const Openbox&) = delete;
    bool running() const { return running_; }
    std::string log() { return process_.readAll().toStdString(); }

private:
    QProcess process_;
    bool running_ = false;
};

// A program shown on the display (xmessage) while the value lives.
class XClient {
public:
    XClient(const QString& program, const QStringList& arguments)
    {
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.setStandardInputFile(QProcess::nullDevice());
        process_.start(QStandardPaths::findExecutable(program), arguments);
        process_.waitForStarted(5000);
    }
    ~XClient()
    {
        process_.kill();
        process_.waitForFinished(3000);
    }
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;
    qint64 pid() const { return process_.processId(); }

private:
    QProcess process_;
};

} // namespace testsupport::x11
