// The real binary's plain window under a real X server (Xvfb), seen from outside with xdotool and
// captured with ImageMagick's import.
#include <csignal>
#include <filesystem>
#include <string>

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "Support/TempDir.hpp"

namespace fs = std::filesystem;

namespace {

const fs::path vardleBinary = fs::path(VARDLE_BINARY_DIR) / "vardle";

QString tool(const char* name)
{
    // Gives an empty string when the program is not on the PATH, which the test uses to skip.
    return QStandardPaths::findExecutable(QString::fromUtf8(name));
}

// Ends a child that may still run: SIGTERM first, SIGKILL if it will not go.
void stop(QProcess& process)
{
    // This check must come first: an ended process has the id 0, and kill with 0 would signal the
    // test's own process group.
    if (process.state() == QProcess::NotRunning)
        return;
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// A private X server on a display number it picks itself.
class Xvfb {
public:
    // Any failure leaves the display name empty, and the test checks that instead of an exception
    // or a status.
    Xvfb()
    {
        // Standard output must carry nothing but the display number, so the server's messages stay
        // on standard error, where log() reads them.
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(tool("Xvfb"), {"-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp"});
        if (!process_.waitForStarted(5000))
            return;
        // The number arrives on the descriptor once the server accepts clients.
        QByteArray out;
        QElapsedTimer timer;
        timer.start();
        // Output can arrive in pieces, so it is collected until the line end. The loop also stops
        // after about 10 seconds or when the server exits.
        while (!out.contains('\n') && timer.elapsed() < 10000 && process_.state() == QProcess::Running) {
            process_.waitForReadyRead(200);
            out += process_.readAllStandardOutput();
        }
        // Only the line end proves the number is complete: "9" could be the start of "99". The
        // output "99\n" becomes ":99".
        if (out.contains('\n'))
            display_ = ":" + QString::fromUtf8(out.trimmed());
    }
    ~Xvfb() { stop(process_); }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    const QString& display() const { return display_; }
    std::string log() { return process_.readAllStandardError().toStdString(); }

private:
    QProcess process_;
    QString display_;
};

class PlainWindowEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running without a binary.
        if (!fs::exists(vardleBinary))
            GTEST_SKIP() << "vardle is not built in " << VARDLE_BINARY_DIR;
        home = temp / "home";
        fs::create_directories(home);
    }

    // A home and XDG folders of the test's own, so nothing reaches the user's profile.
    QProcessEnvironment environment() const
    {
        // Starts from the real environment so that PATH and the like survive, then replaces
        // whatever could lead to the user's own files.
        auto env = QProcessEnvironment::systemEnvironment();
        env.remove("VARDLE_HOME");
        env.insert("HOME", QString::fromStdString(home.string()));
        env.insert("XDG_DATA_HOME", QString::fromStdString((home / "data").string()));
        env.insert("XDG_CACHE_HOME", QString::fromStdString((home / "cache").string()));
        env.insert("XDG_STATE_HOME", QString::fromStdString((home / "state").string()));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString((home / "config").string()));
        env.insert("VARDLE_ENGINE_MODE", "disabled");
        env.insert("VARDLE_MUTE", "1");
        env.insert("SDL_AUDIODRIVER", "dummy");
        // No session bus: the player must not touch the desktop's.
        env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString("unix:path=" + (temp / "no-bus").string()));
        return env;
    }

    testsupport::TempDir temp;
    fs::path home;
};

} // namespace

TEST_F(PlainWindowEndToEnd, WindowAppearsUnderXvfbAndIsCaptured)
{
    for (const char* name : {"Xvfb", "xdotool", "import"})
        if (tool(name).isEmpty())
            GTEST_SKIP() << name << " is not installed (make setup installs xvfb, xdotool and imagemagick)";

    // Declared before the player, so on an early return the player is destroyed first and does not
    // lose its display while running.
    Xvfb x;
    ASSERT_FALSE(x.display().isEmpty()) << "Xvfb gave no display: " << x.log();

    auto env = environment();
    env.insert("DISPLAY", x.display());
    // Makes Qt use X11. With the Wayland variable also gone, the window cannot end up on the
    // developer's own desktop.
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.remove("WAYLAND_DISPLAY");
    const auto profile = temp / "p";
    QProcess player;
    player.setProcessEnvironment(env);
    player.setWorkingDirectory(QString::fromStdString(temp.path().string()));
    player.start(QString::fromStdString(vardleBinary.string()),
                 {"--plain", "--profile", QString::fromStdString(profile.string()), "--feed",
                  QString::fromStdString((fs::path(VARDLE_FIXTURES_DIR) / "feed.json").string())});
    ASSERT_TRUE(player.waitForStarted(10000));

    // xdotool waits for the window itself; the outer timeout bounds that wait.
    QProcess search;
    search.setProcessEnvironment(env);
    // Three limits work together: --sync waits for a visible window, timeout ends that wait after
    // 20 seconds, and the 25 seconds below leave room for timeout to act first.
    search.start(tool("timeout"), {"20", tool("xdotool"), "search", "--sync", "--onlyvisible", "--name", "Quillbox"});
    ASSERT_TRUE(search.waitForStarted(5000));
    const bool searched = search.waitForFinished(25000);
    const auto windows = search.readAllStandardOutput().trimmed();
    if (!searched || search.exitCode() != 0 || windows.isEmpty()) {
        stop(search);
        // The player is stopped before its messages are read, so the failure text includes what it
        // wrote while shutting down.
        stop(player);
        FAIL() << "no Quillbox window appeared; player said: " << player.readAllStandardError().toStdString();
    }

    // The picture goes to the build directory and not to the temporary one, so it can still be
    // looked at after the run.
    const auto testing = fs::path(VARDLE_BINARY_DIR) / "Testing";
    fs::create_directories(testing);
    const auto shot = testing / "plain-window.png";
    // A picture left from an earlier run would otherwise satisfy the checks below even if nothing
    // was captured.
    fs::remove(shot);
    QProcess import;
    import.setProcessEnvironment(env);
    import.start(tool("import"), {"-window", "root", QString::fromStdString(shot.string())});
    ASSERT_TRUE(import.waitForStarted(5000));
    ASSERT_TRUE(import.waitForFinished(15000));
    EXPECT_EQ(import.exitCode(), 0) << import.readAllStandardError().toStdString();
    ASSERT_TRUE(fs::exists(shot));
    EXPECT_GT(fs::file_size(shot), 0u);

    ::kill(static_cast<pid_t>(player.processId()), SIGTERM);
    // The player has to handle SIGTERM and leave by itself with code 0. Were it simply killed by
    // the signal, Qt would report CrashExit.
    ASSERT_TRUE(player.waitForFinished(10000));
    EXPECT_EQ(player.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(player.exitCode(), 0) << player.readAllStandardError().toStdString();
}
