// Against a real, private pulseaudio daemon with null sinks: the default-sink calls and
// the watcher's events. Skips where the daemon is missing or will not start.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "Audio/PulseDefaultDevice.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestSupport.hpp"

using namespace std::chrono_literals;

namespace {

class PulseAudioDaemonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString daemon = QStandardPaths::findExecutable("pulseaudio");
        pactl_ = QStandardPaths::findExecutable("pactl");
        if (daemon.isEmpty() || pactl_.isEmpty())
            GTEST_SKIP() << "pulseaudio or pactl is not installed";

        const auto home = dir_ / "home";
        const auto runtime = dir_ / "run";
        std::filesystem::create_directories(home);
        std::filesystem::create_directories(runtime);
        const auto socket = dir_ / "native";
        server_ = "unix:" + socket.string();
        const auto script = dir_ / "server.pa";
        {
            std::ofstream out(script);
            out << "load-module module-native-protocol-unix socket=" << socket.string() << " auth-anonymous=1\n"
                << "load-module module-null-sink sink_name=a sink_properties=device.description=QuillboxA\n";
        }

        QProcessEnvironment env;
        env.insert("PATH", qEnvironmentVariable("PATH", "/usr/bin:/bin"));
        env.insert("HOME", QString::fromStdString(home.string()));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
        env.insert("PULSE_RUNTIME_PATH", QString::fromStdString(runtime.string()));
        daemon_.setProcessEnvironment(env);
        daemon_.setWorkingDirectory(QString::fromStdString(dir_.path().string()));
        daemon_.setProcessChannelMode(QProcess::MergedChannels);
        daemon_.start(daemon, {"-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes", "--use-pid-file=no",
                               "--log-target=stderr", "-F", QString::fromStdString(script.string())});
        if (!daemon_.waitForStarted(30000))
            GTEST_SKIP() << "pulseaudio did not start: " << daemon_.errorString().toStdString();

        if (const char* old = std::getenv("PULSE_SERVER"))
            oldServer_ = old;
        ::setenv("PULSE_SERVER", server_.c_str(), 1);
        envSet_ = true;

        const bool up = testsupport::spinUntil(
            [&] {
                if (daemon_.state() == QProcess::NotRunning)
                    return true;
                return std::filesystem::exists(socket)
                       && audio::PulseDefaultDevice::defaultSinkDescription().has_value();
            },
            30s);
        if (!up || daemon_.state() == QProcess::NotRunning)
            GTEST_SKIP() << "pulseaudio could not start here: " << daemon_.readAll().toStdString();
    }

    void TearDown() override
    {
        watcher_.stop();
        if (daemon_.state() != QProcess::NotRunning) {
            daemon_.terminate();
            if (!daemon_.waitForFinished(2000)) {
                daemon_.kill();
                daemon_.waitForFinished(2000);
            }
        }
        if (envSet_) {
            if (oldServer_)
                ::setenv("PULSE_SERVER", oldServer_->c_str(), 1);
            else
                ::unsetenv("PULSE_SERVER");
        }
    }

    // Runs pactl against our daemon; its trimmed output, or none when it fails.
    std::optional<std::string> pactl(const QStringList& args)
    {
        QProcess process;
        process.start(pactl_, QStringList{"-s", QString::fromStdString(server_)} + args);
        if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return std::nullopt;
        return process.readAllStandardOutput().trimmed().toStdString();
    }

    void startWatcher()
    {
        ASSERT_TRUE(watcher_.start(
            {.defaultChanged = [this] { ++defaultChanges_; }, .sinksChanged = [this] { ++sinkChanges_; }}));
    }

    std::optional<std::string> loadSinkB()
    {
        return pactl(
            {"load-module", "module-null-sink", "sink_name=b", "sink_properties=device.description=QuillboxB"});
    }

    static bool waitFor(const std::atomic<int>& counter, int atLeast)
    {
        // Generous: the daemon's events come late on a machine running tests side by side.
        return testsupport::spinUntil([&] { return counter.load() >= atLeast; }, 30s);
    }

    testsupport::TempDir dir_;
    QString pactl_;
    std::string server_;
    QProcess daemon_;
    std::optional<std::string> oldServer_;
    bool envSet_ = false;
    std::atomic<int> defaultChanges_{0};
    std::atomic<int> sinkChanges_{0};
    audio::PulseServerWatcher watcher_;
};

TEST_F(PulseAudioDaemonTest, ReadsTheDefaultSinkDescription)
{
    const auto description = audio::PulseDefaultDevice::defaultSinkDescription();
    ASSERT_TRUE(description.has_value()) << audio::PulseDefaultDevice::errorText(description.error());
    EXPECT_EQ(*description, "QuillboxA");
}

TEST_F(PulseAudioDaemonTest, SettingAnUnknownSinkFailsAndKeepsTheDefault)
{
    const auto result = audio::PulseDefaultDevice::setDefaultSinkByDescription("No Such Sink");
    ASSERT_FALSE(result.has_value());
    EXPECT_FALSE(audio::PulseDefaultDevice::errorText(result.error()).empty());
    EXPECT_EQ(audio::PulseDefaultDevice::defaultSinkDescription().value_or(""), "QuillboxA");
}

TEST_F(PulseAudioDaemonTest, WatcherReportsSinksAddedAndRemoved)
{
    startWatcher();
    const auto module = loadSinkB();
    ASSERT_TRUE(module.has_value());
    ASSERT_TRUE(waitFor(sinkChanges_, 1)) << "no event for the added sink";

    const int afterAdd = sinkChanges_.load();
    ASSERT_TRUE(pactl({"unload-module", QString::fromStdString(*module)}).has_value());
    EXPECT_TRUE(waitFor(sinkChanges_, afterAdd + 1)) << "no event for the removed sink";
    // Neither touched the default sink.
    EXPECT_EQ(defaultChanges_.load(), 0);
}

TEST_F(PulseAudioDaemonTest, OurSetterMovesTheDefaultAndRaisesDefaultChanged)
{
    startWatcher();
    // The added sink's event shows that the watcher's subscription is live before the default
    // moves; otherwise a quick move can come before the subscription and go unseen.
    ASSERT_TRUE(loadSinkB().has_value());
    ASSERT_TRUE(waitFor(sinkChanges_, 1));

    const auto set = audio::PulseDefaultDevice::setDefaultSinkByDescription("QuillboxB");
    ASSERT_TRUE(set.has_value()) << audio::PulseDefaultDevice::errorText(set.error());
    ASSERT_TRUE(waitFor(defaultChanges_, 1));
    EXPECT_EQ(audio::PulseDefaultDevice::defaultSinkDescription().value_or(""), "QuillboxB");
    EXPECT_EQ(pactl({"get-default-sink"}).value_or(""), "b");
}

TEST_F(PulseAudioDaemonTest, OutsideChangesOfTheDefaultAreSeen)
{
    const auto module = loadSinkB();
    ASSERT_TRUE(module.has_value());
    startWatcher();

    ASSERT_TRUE(pactl({"set-default-sink", "b"}).has_value());
    ASSERT_TRUE(waitFor(defaultChanges_, 1));
    EXPECT_EQ(audio::PulseDefaultDevice::defaultSinkDescription().value_or(""), "QuillboxB");

    // Removing the default sink makes the server fall back, which is a change too.
    const int sinksBefore = sinkChanges_.load();
    ASSERT_TRUE(pactl({"unload-module", QString::fromStdString(*module)}).has_value());
    ASSERT_TRUE(waitFor(defaultChanges_, 2));
    EXPECT_TRUE(waitFor(sinkChanges_, sinksBefore + 1));
    EXPECT_EQ(audio::PulseDefaultDevice::defaultSinkDescription().value_or(""), "QuillboxA");
}

} // namespace
