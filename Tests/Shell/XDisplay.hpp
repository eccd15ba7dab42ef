// A private X server (Xvfb) for whole-program tests, optionally with openbox managing its windows,
// and the X tools the tests drive it with (xdotool, xprop, xwininfo, ImageMagick's import).
//
//   testsupport::XDisplay x(testsupport::XDisplay::WindowManager::openbox);
//   if (!x.ok()) GTEST_SKIP() << x.skipReason();
//   auto env = x.environment(quietEnvironment);
//   const auto id = x.waitForWindow("Quillbox", 3000);
#pragma once

#include <optional>
#include <string>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace testsupport {

class XDisplay {
public:
    enum class WindowManager { none, openbox };

    // Starts Xvfb on a display number it picks itself (800 × 600), then the window manager.
    explicit XDisplay(WindowManager manager = WindowManager::none);
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    // False, with the reason, when a tool is missing or the server did not come up.
    bool ok() const { return skipReason_.isEmpty(); }
    const QString& skipReason() const { return skipReason_; }
    const QString& display() const { return display_; }
    std::string log();

    // `base` on this display with Qt's xcb platform.
    QProcessEnvironment environment(QProcessEnvironment base) const;

    struct Result {
        bool finished = false;
        int exitCode = -1;
        QString out;
    };
    // Runs an X tool on this display.
    Result run(const QString& program, const QStringList& arguments, int timeoutMs = 10000) const;

    // The first visible window whose name matches the pattern, once there is one; none after the limit.
    std::optional<QString> waitForWindow(const QString& name, int timeoutMs) const;
    // Whether a visible window matches the pattern now.
    bool hasVisibleWindow(const QString& name) const;
    // Waits until no visible window matches the pattern; false after the limit.
    bool waitForNoWindow(const QString& name, int timeoutMs) const;
    // The process's visible windows, its open menus included.
    int visibleWindowsOf(qint64 pid) const;

    struct Geometry {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };
    // The window's client area on the screen.
    std::optional<Geometry> geometry(const QString& window) const;
    // A real pointer click (XTEST) at a screen point.
    bool click(int x, int y) const;
    // Writes the whole screen to a PNG.
    bool screenshot(const std::string& file) const;

    static bool has(const char* tool);

private:
    bool startOpenbox();

    QProcess server_;
    QProcess manager_;
    QString display_;
    QString skipReason_;
};

} // namespace testsupport
