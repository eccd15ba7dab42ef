/*
 * Puts an X display at a test's disposal and turns what the X command-line tools print into
 * values. Each constructor either leaves a usable display or records in skipReason_ why there is
 * none, so callers ask ok() before anything else. After that, queries and pointer actions each
 * start one tool through run(), which points it at display_, and judge its exit code or text.
 * Waits repeat such queries through waitUntil() in the mode held in waits_. runChild() and XClient
 * instead start longer-lived programs on the same display.
 */
#include "Support/X11/XDisplay.hpp"

#include "Support/StopProcess.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <utility>

namespace testsupport {

namespace {

// An empty result means the tool is not on this process's PATH; has() and the constructors rely on
// that.
QString xDisplayTool(const QString& name)
{
    return QStandardPaths::findExecutable(name);
}

QString xDisplayNotInstalled(const QString& tool)
{
    return tool + " is not installed (make setup installs it)";
}

QProcessEnvironment xDisplayEnvironment(const QString& display)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Only the copy handed to a started program changes; this process keeps its own DISPLAY.
    env.insert("DISPLAY", display);
    return env;
}

} // namespace

// The condition is tested before the clock, so one that already holds succeeds even with a limit
// of 0, and one that comes true during the last pause still counts. The limit does not interrupt a
// condition under way: one that calls run() can go past it by that tool's own time limit.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs, WaitMode mode)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        // Windows of this process are shown and painted only while its events run, so plain sleep
        // would hold up the very thing the condition waits for.
        if (mode == WaitMode::processEvents)
            QTest::qWait(20);
        else
            QThread::msleep(50);
    }
    return true;
}

bool XDisplay::has(const char* tool)
{
    return !xDisplayTool(QString::fromUtf8(tool)).isEmpty();
}

bool XDisplay::isChild(const char* variable)
{
    return std::getenv(variable) != nullptr;
}

// Writes the id in hexadecimal, so 4194305 becomes "0x400001".
QString XDisplay::windowId(quintptr window)
{
    return "0x" + QString::number(window, 16);
}

XDisplay::XDisplay(WindowManager manager)
    : XDisplay(Options{.manager = manager})
{
}

XDisplay::XDisplay(const Options& options)
{
    QStringList tools = QStringList{"Xvfb"} + options.tools;
    // xdotool asks the started openbox whether it handles requests yet.
    if (options.manager == WindowManager::openbox)
        tools << "openbox"
              << "xdotool";
    // All tools are looked up before anything starts, so a missing one leaves no server behind.
    // The first one missing gives the reason.
    for (const QString& tool : tools) {
        if (xDisplayTool(tool).isEmpty()) {
            skipReason_ = xDisplayNotInstalled(tool);
            return;
        }
    }
    // openbox can only start afterwards, because startServer() is what fills display_. On failure
    // it has already set skipReason_.
    if (!startServer(options.screen))
        return;
    if (options.manager == WindowManager::openbox)
        startOpenbox();
}

XDisplay::XDisplay(Inherited, WindowManager manager)
    : display_(qEnvironmentVariable("DISPLAY"))
    , waits_(WaitMode::processEvents)
{
    if (display_.isEmpty()) {
        skipReason_ = "DISPLAY is not set";
        return;
    }
    if (manager != WindowManager::openbox)
        return;
    if (!has("openbox"))
        skipReason_ = xDisplayNotInstalled("openbox");
    else if (!has("xdotool"))
        skipReason_ = xDisplayNotInstalled("xdotool");
    else
        startOpenbox();
}

// The window manager is a client of the server, so it is stopped while its connection still
// stands. On an inherited display server_ was never started, and without openbox neither was
// manager_, so stopProcess() is also handed processes that never ran.
XDisplay::~XDisplay()
{
    stopProcess(manager_);
    stopProcess(server_);
}

bool XDisplay::startServer(QSize screen)
{
    // Standard output must carry nothing but the display number; the server's messages stay apart
    // on standard error for the skip reason and log().
    server_.setProcessChannelMode(QProcess::SeparateChannels);
    server_.setStandardInputFile(QProcess::nullDevice());
    const QString size = QString("%1x%2x24").arg(screen.width()).arg(screen.height());
    // -noreset: once its last client leaves, the server would start over and refuse those that
    // connect meanwhile, such as the next player of a test that runs no window manager.
    server_.start(xDisplayTool("Xvfb"), {"-displayfd", "1", "-noreset", "-screen", "0", size, "-nolisten", "tcp"});
    if (!server_.waitForStarted(30000)) {
        skipReason_ = "Xvfb did not start";
        return false;
    }
    // The number arrives on the descriptor once the server accepts clients.
    QByteArray out;
    QElapsedTimer timer;
    timer.start();
    // Waits for the newline rather than the first bytes, since the number may come in pieces: "1"
    // followed by "07\n" would otherwise be taken for display 1. The loop also ends when the
    // server exits, so an early failure does not cost the full 30 s.
    while (!out.contains('\n') && timer.elapsed() < 30000 && server_.state() == QProcess::Running) {
        server_.waitForReadyRead(200);
        out += server_.readAllStandardOutput();
    }
    if (!out.contains('\n')) {
        skipReason_ = "Xvfb gave no display: " + QString::fromUtf8(server_.readAllStandardError());
        return false;
    }
    // Output of "107\n" becomes ":107".
    display_ = ":" + QString::fromUtf8(out.trimmed());
    return true;
}

bool XDisplay::startOpenbox()
{
    // The reason names the wait that ran out, so that a rare failure beside a full suite reads.
    const auto failed = [this](const QString& what) {
        QString reason = "openbox did not come up on " + display_ + ": " + what;
        // NotRunning also holds for a process that never started, and such a process has no exit
        // code worth reporting.
        if (manager_.state() == QProcess::NotRunning && manager_.error() != QProcess::FailedToStart)
            reason += QString("; openbox has exited with %1").arg(manager_.exitCode());
        skipReason_ = reason + "; its output: " + QString::fromUtf8(manager_.readAll());
        return false;
    };
    manager_.setProcessEnvironment(xDisplayEnvironment(display_));
    manager_.setProcessChannelMode(QProcess::MergedChannels);
    manager_.setStandardInputFile(QProcess::nullDevice());
    manager_.start(xDisplayTool("openbox"), {"--sm-disable"});
    if (!manager_.waitForStarted(30000))
        return failed("the process did not start: " + manager_.errorString());
    // The root's properties may be left over from an earlier openbox: wait for this one's.
    const QString pid = QString::number(manager_.processId());
    Result last;
    const bool claimed = waitUntil(
        [&] {
            // xprop prints the property as "_OPENBOX_PID(CARDINAL) = 4242". Comparing with " = "
            // in front keeps a wanted pid of 242 from matching a leftover 4242. The last answer is
            // kept outside the lambda for the failure messages below.
            last = run("xprop", {"-root", "_OPENBOX_PID"});
            return last.out.trimmed().endsWith(" = " + pid);
        },
        // A loaded machine running tests side by side can take this long.
        30000, waits_);
    // A nonzero code, including the -1 of an xprop that could not run, means there was no answer
    // at all; the next case is an answer with some other value.
    if (!claimed && last.exitCode != 0)
        return failed("the X server did not answer xprop within 30 s: " + last.combined().trimmed());
    if (!claimed)
        return failed("openbox's own start did not set _OPENBOX_PID to " + pid
                      + " on the root within 30 s; xprop says: " + last.out.trimmed());
    if (const auto unanswered = openboxUnansweredRequest())
        return failed("openbox holds the window manager's place but its event loop " + *unanswered);
    return true;
}

std::optional<QString> XDisplay::openboxUnansweredRequest() const
{
    // openbox claims the root and sets _OPENBOX_PID well before its event loop runs, and requests
    // that reach it in between can lie unhandled until some later event wakes it: a window shown
    // then is neither mapped nor placed. A change of the desktop count is made only by the running
    // loop, so one made and undone means it handles what comes next. Each try sends the request
    // again, which also wakes a loop asleep on requests it already holds.
    const auto desktops = [this] {
        // An unreadable answer counts as 0, which the first wait below treats as not ready yet.
        bool ok = false;
        const int count = run("xdotool", {"get_num_desktops"}).out.trimmed().toInt(&ok);
        return ok ? count : 0;
    };
    int count = 0;
    if (!waitUntil([&] { return (count = desktops()) > 0; }, 30000, waits_))
        return "gave no desktop count (xdotool get_num_desktops) within 30 s";
    // With 4 desktops this asks for 5, waits until 5 is read back, then asks for 4 again. The
    // first number has to differ from the current one, or reading it back would prove nothing, and
    // the second leaves the display as it was found.
    for (const int wanted : {count + 1, count}) {
        int seen = count;
        const bool answered = waitUntil(
            [&] {
                run("xdotool", {"set_num_desktops", QString::number(wanted)});
                return (seen = desktops()) == wanted;
            },
            30000, waits_);
        if (!answered)
            return QString("did not change the desktop count to %1 within 30 s (xdotool set_num_desktops; it "
                           "reads %2)")
                .arg(wanted)
                .arg(seen);
    }
    return std::nullopt;
}

// Reading empties both buffers, so a second call returns only what was written since the first.
std::string XDisplay::log()
{
    return (server_.readAllStandardError() + manager_.readAll()).toStdString();
}

QProcessEnvironment XDisplay::environment(QProcessEnvironment base) const
{
    base.insert("DISPLAY", display_);
    // Replaces the "offscreen" that the widget test main sets in its own process. That main does
    // not overwrite an existing value, so xcb also survives in a child started by runChild().
    base.insert("QT_QPA_PLATFORM", "xcb");
    // With this variable left in, a program that prefers Wayland could open its window in the
    // desktop session instead of on this display.
    base.remove("WAYLAND_DISPLAY");
    return base;
}

// A program containing a slash is started as given; any other name is looked up on PATH. One that
// cannot start yields the default Result: not finished, code -1, no output. One that runs out of
// time is stopped and keeps the output it had written, so `finished` is what tells a timeout
// apart.
XDisplay::Result XDisplay::run(const QString& program, const QStringList& arguments, int timeoutMs) const
{
    QProcess process;
    process.setProcessEnvironment(xDisplayEnvironment(display_));
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program.contains('/') ? program : xDisplayTool(program), arguments);
    Result result;
    if (!process.waitForStarted(30000))
        return result;
    result.finished = process.waitForFinished(timeoutMs);
    if (!result.finished)
        stopProcess(process);
    // A crash becomes -1, so callers that only compare the code with 0 see it as a failure.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

bool XDisplay::hasVisibleWindow(const QString& name) const
{
    return !run("xdotool", {"search", "--onlyvisible", "--name", name}).out.trimmed().isEmpty();
}

std::optional<QString> XDisplay::waitForWindow(const QString& name, int timeoutMs) const
{
    std::optional<QString> found;
    waitUntil(
        [&] {
            const QString out = run("xdotool", {"search", "--onlyvisible", "--name", name}).out.trimmed();
            // xdotool prints one id per line; when several windows match, the first line is taken.
            if (!out.isEmpty())
                found = out.split('\n').first();
            return found.has_value();
        },
        timeoutMs, waits_);
    return found;
}

bool XDisplay::waitForNoWindow(const QString& name, int timeoutMs) const
{
    return waitUntil([&] { return !hasVisibleWindow(name); }, timeoutMs, waits_);
}

int XDisplay::visibleWindowsOf(qint64 pid) const
{
    const QString out = run("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)}).out.trimmed();
    // Splitting empty text still gives one empty piece, so no output has to be handled apart or it
    // would count as one window.
    return out.isEmpty() ? 0 : static_cast<int>(out.split('\n').size());
}

std::string XDisplay::windowsOf(qint64 pid) const
{
    const QString ids = run("xdotool", {"search", "--pid", QString::number(pid)}).out.trimmed();
    if (ids.isEmpty())
        return "no window of pid " + std::to_string(pid);
    std::string report;
    for (const QString& id : ids.split('\n')) {
        const QString info = run("xwininfo", {"-id", id}).out;
        // A window that closes after the search leaves no state line, so it is still listed, with
        // "?" and no name.
        QString state = "?";
        QString name;
        for (const QString& line : info.split('\n')) {
            const QString trimmed = line.trimmed();
            // The 10 is the length of "Map State:". In the title line, such as `xwininfo: Window
            // id: 0x400001 "My window"`, the fields from the fifth on are the name, spaces
            // included.
            if (trimmed.startsWith(QLatin1String("Map State:")))
                state = trimmed.mid(10).trimmed();
            else if (trimmed.startsWith(QLatin1String("xwininfo: Window id:")))
                name = trimmed.section(' ', 4);
        }
        report += (id + " " + state + " " + name + "\n").toStdString();
    }
    return report;
}

std::optional<XDisplay::Geometry> XDisplay::geometry(const QString& window) const
{
    return xwininfoGeometry({"-id", window});
}

std::optional<XDisplay::Geometry> XDisplay::geometryOfName(const QString& name) const
{
    return xwininfoGeometry({"-name", name});
}

std::optional<XDisplay::Geometry> XDisplay::xwininfoGeometry(const QStringList& target) const
{
    // xwininfo, not xdotool: under a reparenting window manager xdotool's position is off by the frame.
    const auto result = run("xwininfo", target);
    if (result.exitCode != 0)
        return std::nullopt;
    Geometry geometry;
    // Each label is paired with the member its number goes to. Matching at the start of the
    // trimmed line keeps "Relative upper-left X:" and "Border width:" from being taken for these.
    const std::pair<const char*, int*> fields[] = {{"Absolute upper-left X:", &geometry.x},
                                                   {"Absolute upper-left Y:", &geometry.y},
                                                   {"Width:", &geometry.width},
                                                   {"Height:", &geometry.height}};
    int found = 0;
    for (const QString& line : result.out.split('\n')) {
        const QString trimmed = line.trimmed();
        for (const auto& [key, field] : fields) {
            if (trimmed.startsWith(QLatin1String(key))) {
                *field = trimmed.mid(static_cast<qsizetype>(std::strlen(key))).trimmed().toInt();
                ++found;
            }
        }
    }
    // Output lacking one of the four lines gives no geometry, rather than one with a zero that
    // looks measured.
    if (found != 4)
        return std::nullopt;
    return geometry;
}

bool XDisplay::click(int x, int y) const
{
    // --sync holds the click back until the pointer has moved, so the button is pressed at the new
    // place.
    return run("xdotool", {"mousemove", "--sync", QString::number(x), QString::number(y), "click", "1"}).exitCode == 0;
}

bool XDisplay::screenshot(const std::string& file, const QString& window) const
{
    return run("import", {"-window", window, QString::fromStdString(file)}).exitCode == 0;
}

QString XDisplay::differingPixels(const QString& a, const QString& b) const
{
    // The exit code is not used, since compare also returns nonzero when the pictures merely
    // differ. "null:" discards the difference picture it would otherwise write.
    return run("compare", {"-metric", "AE", a, b, "null:"}).combined().trimmed();
}

// The child is this same executable, so `variable` is what lets its tests tell, through isChild(),
// that they are in the child. A child that exceeds the limit is stopped, and its output so far is
// kept for expectPassed() to show.
XDisplay::ChildRun XDisplay::runChild(const char* variable, const QString& filter, int timeoutMs) const
{
    QProcessEnvironment env = environment(QProcessEnvironment::systemEnvironment());
    env.insert(variable, "1");
    QProcess child;
    child.setProcessEnvironment(env);
    // One stream keeps GoogleTest's lines and the messages on standard error together in the
    // report.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setStandardInputFile(QProcess::nullDevice());
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=" + filter});
    ChildRun result;
    result.filter = filter;
    result.finished = child.waitForFinished(timeoutMs);
    if (!result.finished)
        stopProcess(child);
    result.normalExit = child.exitStatus() == QProcess::NormalExit;
    result.exitCode = child.exitCode();
    result.output = QString::fromUtf8(child.readAll());
    return result;
}

void XDisplay::ChildRun::expectPassed() const
{
    // Ends the function here on a timeout, since the exit status of a stopped child says nothing
    // about its tests.
    ASSERT_TRUE(finished) << filter.toStdString() << " ran past its time:\n" << output.toStdString();
    EXPECT_TRUE(normalExit) << filter.toStdString();
    EXPECT_EQ(exitCode, 0) << output.toStdString();
    EXPECT_FALSE(output.contains("[  FAILED  ]")) << output.toStdString();
    // Catches a child that exits with code 0 before GoogleTest prints its summary; the checks
    // above would let it through.
    EXPECT_TRUE(output.contains("[  PASSED  ]")) << output.toStdString();
    if (output.contains("[  SKIPPED ]"))
        std::cout << output.toStdString();
}

// Takes only the display's name and keeps no reference to the XDisplay. Declared after it, the
// client is destroyed first, while the server still runs. A failed start is not reported here;
// pid() is then 0.
XClient::XClient(const XDisplay& display, const QString& program, const QStringList& arguments)
{
    process_.setProcessEnvironment(xDisplayEnvironment(display.display()));
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.setStandardInputFile(QProcess::nullDevice());
    process_.start(QStandardPaths::findExecutable(program), arguments);
    process_.waitForStarted(30000);
}

XClient::~XClient()
{
    // kill() only sends the signal. The wait lets QProcess notice the end, as destroying it with
    // the program still running prints a warning.
    process_.kill();
    process_.waitForFinished(3000);
}

} // namespace testsupport
