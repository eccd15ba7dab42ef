/*
 * Starts a private X server, with openbox on it if asked, and drives and inspects it through
 * command-line X tools. The constructor learns the display number from the server, and each later
 * command gets it through DISPLAY. A setup step that fails stores a reason for skipping and stops
 * there instead of throwing. The waits run a tool again and again until its output fits or the
 * time is up.
 */
#include "XDisplay.hpp"

#include "VardleProcess.hpp"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QThread>

#include <cstring>
#include <utility>

namespace testsupport {

namespace {

QString xTool(const char* name)
{
    return QStandardPaths::findExecutable(QString::fromUtf8(name));
}

// The condition is tried before the clock is read, so it runs at least once even with a timeout of
// 0, and a slow condition can overrun the limit. The sleep blocks the thread without handling Qt
// events.
template <typename Condition>
bool waitForCondition(Condition condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QThread::msleep(50);
    }
    return true;
}

} // namespace

bool XDisplay::has(const char* name)
{
    return !xTool(name).isEmpty();
}

XDisplay::XDisplay(WindowManager manager)
{
    for (const char* name : {"Xvfb", "xdotool", "xprop", "xwininfo", "import"}) {
        if (!has(name)) {
            skipReason_ = QString::fromUtf8(name) + " is not installed (make setup installs it)";
            return;
        }
    }
    if (manager == WindowManager::openbox && !has("openbox")) {
        skipReason_ = "openbox is not installed (make setup installs it)";
        return;
    }
    // Stdout must carry the display number alone, so the server's messages stay apart on stderr.
    server_.setProcessChannelMode(QProcess::SeparateChannels);
    // -displayfd 1 lets the server pick a free number and write it to stdout, so parallel tests do
    // not compete for a fixed one.
    server_.start(xTool("Xvfb"), {"-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp"});
    if (!server_.waitForStarted(5000)) {
        skipReason_ = "Xvfb did not start";
        return;
    }
    // The number arrives on the descriptor once the server accepts clients.
    QByteArray out;
    QElapsedTimer timer;
    timer.start();
    // A read can bring part of the number, so the loop goes on to the newline: "10" followed by
    // "1\n" is display 101, not 10. It also ends when the server dies.
    while (!out.contains('\n') && timer.elapsed() < 10000 && server_.state() == QProcess::Running) {
        server_.waitForReadyRead(200);
        out += server_.readAllStandardOutput();
    }
    if (!out.contains('\n')) {
        skipReason_ = "Xvfb gave no display: " + QString::fromUtf8(server_.readAllStandardError());
        return;
    }
    display_ = ":" + QString::fromUtf8(out.trimmed());
    if (manager == WindowManager::openbox && !startOpenbox())
        skipReason_ = "openbox did not come up: " + QString::fromUtf8(manager_.readAll());
}

XDisplay::~XDisplay()
{
    // The window manager is a client of the server, so it goes first; otherwise it would lose its
    // display while still running.
    stopProcess(manager_);
    stopProcess(server_);
}

bool XDisplay::startOpenbox()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display_);
    manager_.setProcessEnvironment(env);
    manager_.setProcessChannelMode(QProcess::MergedChannels);
    manager_.start(xTool("openbox"), {"--sm-disable"});
    if (!manager_.waitForStarted(5000))
        return false;
    const QString pid = QString::number(manager_.processId());
    // A started process may not yet manage windows, so this waits for openbox to publish its own
    // process id on the root window. Matching with the " = " in front keeps 242 from passing for
    // 4242.
    return waitForCondition(
        [&] {
            return run("xprop", {"-root", "_OPENBOX_PID"}).out.trimmed().endsWith(" = " + pid);
        },
        10000);
}

std::string XDisplay::log()
{
    return (server_.readAllStandardError() + manager_.readAll()).toStdString();
}

QProcessEnvironment XDisplay::environment(QProcessEnvironment base) const
{
    base.insert("DISPLAY", display_);
    base.insert("QT_QPA_PLATFORM", "xcb");
    base.remove("WAYLAND_DISPLAY");
    return base;
}

XDisplay::Result XDisplay::run(const QString& program, const QStringList& arguments, int timeoutMs) const
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display_);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program.contains('/') ? program : xTool(program.toUtf8().constData()), arguments);
    Result result;
    if (!process.waitForStarted(5000))
        return result;
    result.finished = process.waitForFinished(timeoutMs);
    if (!result.finished)
        stopProcess(process);
    // A stopped tool that still exits normally gives its own code here, so `finished` is what
    // tells a timeout apart.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    return result;
}

bool XDisplay::hasVisibleWindow(const QString& name) const
{
    return !run("xdotool", {"search", "--onlyvisible", "--name", name}).out.trimmed().isEmpty();
}

std::optional<QString> XDisplay::waitForWindow(const QString& name, int timeoutMs) const
{
    std::optional<QString> found;
    waitForCondition(
        [&] {
            const QString out = run("xdotool", {"search", "--onlyvisible", "--name", name}).out.trimmed();
            if (!out.isEmpty())
                found = out.split('\n').first();
            return found.has_value();
        },
        timeoutMs);
    return found;
}

bool XDisplay::waitForNoWindow(const QString& name, int timeoutMs) const
{
    return waitForCondition([&] { return !hasVisibleWindow(name); }, timeoutMs);
}

int XDisplay::visibleWindowsOf(qint64 pid) const
{
    const QString out = run("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)}).out.trimmed();
    // Splitting an empty string gives one empty part, which would count as a window.
    return out.isEmpty() ? 0 : static_cast<int>(out.split('\n').size());
}

std::optional<XDisplay::Geometry> XDisplay::geometry(const QString& window) const
{
    // xwininfo, not xdotool: under a reparenting window manager xdotool's position is off by the frame.
    const auto result = run("xwininfo", {"-id", window});
    if (result.exitCode != 0)
        return std::nullopt;
    Geometry geometry;
    const std::pair<const char*, int*> fields[] = {{"Absolute upper-left X:", &geometry.x},
                                                   {"Absolute upper-left Y:", &geometry.y},
                                                   {"Width:", &geometry.width},
                                                   {"Height:", &geometry.height}};
    int found = 0;
    for (const QString& line : result.out.split('\n')) {
        // xwininfo indents its lines, so they are trimmed before a label is looked for at the
        // start. "Width: 550" then leaves " 550", which is read as 550.
        const QString trimmed = line.trimmed();
        for (const auto& [key, field] : fields) {
            if (trimmed.startsWith(QLatin1String(key))) {
                *field = trimmed.mid(static_cast<qsizetype>(std::strlen(key))).trimmed().toInt();
                ++found;
            }
        }
    }
    // Output that lacks a field gives no geometry at all, rather than one that is partly filled
    // in.
    if (found != 4)
        return std::nullopt;
    return geometry;
}

bool XDisplay::click(int x, int y) const
{
    // --sync waits for the pointer to arrive before the click is sent.
    return run("xdotool", {"mousemove", "--sync", QString::number(x), QString::number(y), "click", "1"}).exitCode == 0;
}

bool XDisplay::screenshot(const std::string& file) const
{
    return run("import", {"-window", "root", QString::fromStdString(file)}, 15000).exitCode == 0;
}

} // namespace testsupport
