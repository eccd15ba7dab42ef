// An X server for tests and the X tools they drive it with (xdotool, xprop, xwininfo, ImageMagick's
// import): a private Xvfb this process starts, or the display this process was started on, either
// optionally with openbox managing its windows.
//
// The real binary on a private server:
//   testsupport::XDisplay x(testsupport::XDisplay::WindowManager::openbox);
//   if (!x.ok()) GTEST_SKIP() << x.skipReason().toStdString();
//   auto env = x.environment(quietEnvironment);
//   const auto id = x.waitForWindow("Quillbox", 30000);
//
// A test binary that runs its own widgets' tests again on a private server:
//   TEST(Foo, RunsUnderXvfb) {
//       if (XDisplay::isChild(fooChildVariable)) GTEST_SKIP() << "inside the Xvfb child";
//       XDisplay x({.screen = {1024, 768}, .tools = {"xdotool"}});
//       if (!x.ok()) GTEST_SKIP() << x.skipReason().toStdString();
//       x.runChild(fooChildVariable, "FooChild.*").expectPassed();
//   }
//   TEST(FooChild, Drags) {
//       if (!XDisplay::isChild(fooChildVariable)) GTEST_SKIP() << "runs only in the Xvfb child";
//       XDisplay x(XDisplay::inherited, XDisplay::WindowManager::openbox);
//       ASSERT_TRUE(x.ok()) << x.skipReason().toStdString();
//       ...
//   }
//
// Everything here runs on the test's main thread.
#pragma once

#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>

namespace testsupport {

// How a wait passes its time: running this thread's events (the windows are this process's) or
// asleep (they are another process's, and nothing of this one should run meanwhile).
enum class WaitMode { processEvents, sleep };

// Polls the condition until it holds; false when it did not within the time. The default only ends
// a hung test: X servers and window managers started beside other tests can be slow to answer.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 30000, WaitMode mode = WaitMode::processEvents);

class XDisplay {
public:
    enum class WindowManager { none, openbox };

    struct Options {
        WindowManager manager = WindowManager::none;
        QSize screen{800, 600};
        // The tools the test drives the server with; a missing one is the reason to skip.
        QStringList tools{"xdotool", "xprop", "xwininfo", "import"};
    };

    struct Inherited { };
    static constexpr Inherited inherited{};

    // Starts Xvfb on a display number it picks itself, then the window manager. Its waits sleep:
    // the windows on it belong to the programs the test starts.
    explicit XDisplay(WindowManager manager = WindowManager::none);
    explicit XDisplay(const Options& options);
    // The display in DISPLAY, which this process was started on, and the manager started on it.
    // Its waits run the event loop: the windows on it are this process's.
    explicit XDisplay(Inherited, WindowManager manager = WindowManager::none);
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    // False, with the reason, when a tool is missing or the server or its manager did not come up.
    bool ok() const { return skipReason_.isEmpty(); }
    const QString& skipReason() const { return skipReason_; }
    const QString& display() const { return display_; }
    // What the server and the window manager wrote so far.
    std::string log();

    // `base` on this display with Qt's xcb platform.
    QProcessEnvironment environment(QProcessEnvironment base) const;

    struct Result {
        bool finished = false;
        int exitCode = -1;
        QString out;
        QString err;
        // Both streams, standard output first: some tools (ImageMagick's compare) answer on stderr.
        QString combined() const { return out + err; }
    };
    // Runs a program (an X tool, or any other) on this display.
    Result run(const QString& program, const QStringList& arguments, int timeoutMs = 30000) const;

    // The first visible window whose name matches the pattern, once there is one; none after the limit.
    std::optional<QString> waitForWindow(const QString& name, int timeoutMs) const;
    // Whether a visible window matches the pattern now.
    bool hasVisibleWindow(const QString& name) const;
    // Waits until no visible window matches the pattern; false after the limit.
    bool waitForNoWindow(const QString& name, int timeoutMs) const;
    // The process's visible windows, its open menus included.
    int visibleWindowsOf(qint64 pid) const;
    // Every window of the process, mapped or not, one line each (id, map state, name): what a
    // failed wait for a window reports.
    std::string windowsOf(qint64 pid) const;

    struct Geometry {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        QPoint corner() const { return {x, y}; }
        QSize size() const { return {width, height}; }
    };
    // The window's client area on the screen, by id ("0x…").
    std::optional<Geometry> geometry(const QString& window) const;
    // The same for the window whose name is exactly `name`.
    std::optional<Geometry> geometryOfName(const QString& name) const;
    // A window id as the X tools take it.
    static QString windowId(quintptr window);
    // A real pointer click (XTEST) at a screen point.
    bool click(int x, int y) const;
    // Writes the window ("root": the whole screen) to a PNG.
    bool screenshot(const std::string& file, const QString& window = "root") const;
    // How many pixels two pictures differ in, as ImageMagick's compare counts them: "0" when they
    // are the same, else its count or its error.
    QString differingPixels(const QString& a, const QString& b) const;

    static bool has(const char* tool);

    // Whether this process is the child that runChild started with `variable` set.
    static bool isChild(const char* variable);

    struct ChildRun {
        QString filter;
        bool finished = false;
        bool normalExit = false;
        int exitCode = -1;
        QString output;
        // The child's tests ran and passed; its output is shown when some were skipped.
        void expectPassed() const;
    };
    // Runs this test binary again on this display with the xcb platform, `variable` set, and only
    // the tests matching `filter`.
    ChildRun runChild(const char* variable, const QString& filter, int timeoutMs = 180000) const;

private:
    // Each sets skipReason_ when it fails.
    bool startServer(QSize screen);
    bool startOpenbox();
    // None once openbox's event loop handles requests; else which request it left unanswered.
    std::optional<QString> openboxUnansweredRequest() const;
    std::optional<Geometry> xwininfoGeometry(const QStringList& target) const;

    QProcess server_;
    QProcess manager_;
    QString display_;
    QString skipReason_;
    WaitMode waits_ = WaitMode::sleep;
};

// A program showing its window on the display (xmessage) while the value lives.
class XClient {
public:
    XClient(const XDisplay& display, const QString& program, const QStringList& arguments);
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;
    qint64 pid() const { return process_.processId(); }

private:
    QProcess process_;
};

} // namespace testsupport
