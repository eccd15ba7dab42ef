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
#include "VardleProcess.hpp"

namespace fs = std::filesystem;
using testsupport::stopProcess;

namespace {

QString tool(const char* name)
{
    return QStandardPaths::findExecutable(QString::fromUtf8(name));
}

// A private X server on a display number it picks itself.
class Xvfb {
public:
    Xvfb()
    {
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(tool("Xvfb"), {"-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp"});
        if (!process_.waitForStarted(5000))
            return;
        // The number arrives on the descriptor once the server accepts clients.
        QByteArray out;
        QElapsedTimer timer;
        timer.start();
        while (!out.contains('\n') && timer.elapsed() < 10000 && process_.state() == QProcess::Running) {
            process_.waitForReadyRead(200);
            out += process_.readAllStandardOutput();
        }
        if (out.contains('\n'))
            display_ = ":" + QString::fromUtf8(out.trimmed());
    }
    ~Xvfb() { stopProcess(process_); }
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
        if (!testsupport::VardleProcess::built())
            GTEST_SKIP() << "vardle is not built in " << VARDLE_BINARY_DIR;
    }

    testsupport::TempDir temp;
};

} // namespace

TEST_F(PlainWindowEndToEnd, WindowAppearsUnderXvfbAndIsCaptured)
{
    for (const char* name : {"Xvfb", "xdotool", "import"})
        if (tool(name).isEmpty())
            GTEST_SKIP() << name << " is not installed (make setup installs xvfb, xdotool and imagemagick)";

    Xvfb x;
    ASSERT_FALSE(x.display().isEmpty()) << "Xvfb gave no display: " << x.log();

    auto env = testsupport::VardleProcess::quietPlayerEnvironment(temp / "home", temp / "no-bus");
    env.insert("DISPLAY", x.display());
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.remove("WAYLAND_DISPLAY");
    const auto profile = temp / "p";
    testsupport::VardleProcess player;
    ASSERT_TRUE(player.start(
        {"--plain", "--profile", profile.string(), "--feed", (fs::path(VARDLE_FIXTURES_DIR) / "feed.json").string()},
        env, temp.path()));

    // xdotool waits for the window itself; the outer timeout bounds that wait.
    QProcess search;
    search.setProcessEnvironment(env);
    search.start(tool("timeout"), {"20", tool("xdotool"), "search", "--sync", "--onlyvisible", "--name", "Quillbox"});
    ASSERT_TRUE(search.waitForStarted(5000));
    const bool searched = search.waitForFinished(25000);
    const auto windows = search.readAllStandardOutput().trimmed();
    if (!searched || search.exitCode() != 0 || windows.isEmpty()) {
        stopProcess(search);
        stopProcess(player.process());
        FAIL() << "no Quillbox window appeared; player said: " << player.standardError();
    }

    const auto testing = fs::path(VARDLE_BINARY_DIR) / "Testing";
    fs::create_directories(testing);
    const auto shot = testing / "plain-window.png";
    fs::remove(shot);
    QProcess import;
    import.setProcessEnvironment(env);
    import.start(tool("import"), {"-window", "root", QString::fromStdString(shot.string())});
    ASSERT_TRUE(import.waitForStarted(5000));
    ASSERT_TRUE(import.waitForFinished(15000));
    EXPECT_EQ(import.exitCode(), 0) << import.readAllStandardError().toStdString();
    ASSERT_TRUE(fs::exists(shot));
    EXPECT_GT(fs::file_size(shot), 0u);

    player.signal(SIGTERM);
    ASSERT_TRUE(player.process().waitForFinished(10000));
    EXPECT_EQ(player.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(player.process().exitCode(), 0) << player.standardError();
}
