// Against a real, private pulseaudio daemon with null sinks: the default-sink calls and
// the watcher's events. Skips where the daemon is missing or will not start.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "Audio/PulseDefaultDevice.hpp"
#include "Audio/SDLAudioOutput.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestSupport.hpp"

using namespace std::chrono_literals;

namespace {

class PulseAudioDaemonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        daemonProgram_ = QStandardPaths::findExecutable("pulseaudio");
        pactl_ = QStandardPaths::findExecutable("pactl");
        if (daemonProgram_.isEmpty() || pactl_.isEmpty())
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

        startDaemon();
        if (!up_)
            GTEST_SKIP() << "pulseaudio could not start here: " << daemon_.readAll().toStdString();
    }

    // Starts the daemon on the fixture's socket (again, after stopDaemon()); up_ says whether
    // it answers.
    void startDaemon()
    {
        const auto home = dir_ / "home";
        const auto runtime = dir_ / "run";
        const auto socket = dir_ / "native";
        const auto script = dir_ / "server.pa";
        QProcessEnvironment env;
        env.insert("PATH", qEnvironmentVariable("PATH", "/usr/bin:/bin"));
        env.insert("HOME", QString::fromStdString(home.string()));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
        env.insert("PULSE_RUNTIME_PATH", QString::fromStdString(runtime.string()));
        daemon_.setProcessEnvironment(env);
        daemon_.setWorkingDirectory(QString::fromStdString(dir_.path().string()));
        daemon_.setProcessChannelMode(QProcess::MergedChannels);
        daemon_.start(daemonProgram_,
                      {"-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes", "--use-pid-file=no",
                       "--log-target=stderr", "-F", QString::fromStdString(script.string())});
        up_ = false;
        if (!daemon_.waitForStarted(30000))
            return;

        if (!envSet_) {
            if (const char* old = std::getenv("PULSE_SERVER"))
                oldServer_ = old;
            ::setenv("PULSE_SERVER", server_.c_str(), 1);
            envSet_ = true;
        }

        up_ = testsupport::spinUntil(
                  [&] {
                      if (daemon_.state() == QProcess::NotRunning)
                          return true;
                      return std::filesystem::exists(socket)
                             && audio::PulseDefaultDevice::defaultSinkDescription().has_value();
                  },
                  30s)
              && daemon_.state() != QProcess::NotRunning;
    }

    void stopDaemon()
    {
        if (daemon_.state() != QProcess::NotRunning) {
            daemon_.terminate();
            if (!daemon_.waitForFinished(30000)) {
                daemon_.kill();
                daemon_.waitForFinished(30000);
            }
        }
    }

    void TearDown() override
    {
        watcher_.stop();
        stopDaemon();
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
        ASSERT_TRUE(watcher_.start({.defaultChanged = [this] { ++defaultChanges_; },
                                    .sinksChanged = [this] { ++sinkChanges_; },
                                    .lost = [this] { ++losses_; }}));
    }

    // Whether a client of that name is connected to the daemon.
    bool hasClient(const std::string& name)
    {
        const auto clients = pactl({"list", "clients"});
        return clients && clients->find("application.name = \"" + name + "\"") != std::string::npos;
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
    QString daemonProgram_;
    QString pactl_;
    bool up_ = false;
    std::string server_;
    QProcess daemon_;
    std::optional<std::string> oldServer_;
    bool envSet_ = false;
    std::atomic<int> defaultChanges_{0};
    std::atomic<int> sinkChanges_{0};
    std::atomic<int> losses_{0};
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

TEST_F(PulseAudioDaemonTest, WatcherReportsTheServerGoingAway)
{
    startWatcher();
    stopDaemon();
    EXPECT_TRUE(waitFor(losses_, 1));
    EXPECT_EQ(losses_.load(), 1);
}

// The device watcher of the whole process follows the server across a restart: it reconnects
// while none answers and hands default-sink changes to its listeners.
TEST_F(PulseAudioDaemonTest, DeviceWatcherFollowsTheServerAcrossARestart)
{
    auto& system = audio::SDLAudioSystem::shared();
    ASSERT_TRUE(system.initialised());
    std::atomic<int> defaults{0};
    int owner = 0;
    system.addListener(&owner, {.devicesChanged = {}, .removed = {}, .defaultChanged = [&] { ++defaults; }});
    struct Remove {
        int* owner;
        ~Remove() { audio::SDLAudioSystem::shared().removeListener(owner); }
    } remove{&owner};

    // The subscription may trail the connection by a moment: move the default to and fro
    // until the listener hears it.
    const auto moveUntilHeard = [&] {
        const int before = defaults.load();
        bool toB = true;
        return testsupport::spinUntil(
            [&] {
                if (defaults.load() > before)
                    return true;
                (void)pactl({"set-default-sink", toB ? "b" : "a"});
                toB = !toB;
                std::this_thread::sleep_for(100ms);
                return defaults.load() > before;
            },
            60s);
    };

    ASSERT_TRUE(loadSinkB().has_value());
    ASSERT_TRUE(testsupport::spinUntil([&] { return hasClient("Quillbox watcher"); }, 30s));
    ASSERT_TRUE(moveUntilHeard());

    stopDaemon();
    startDaemon();
    ASSERT_TRUE(up_) << daemon_.readAll().toStdString();
    ASSERT_TRUE(loadSinkB().has_value());
    // Back within the retry period, plus the time a busy machine takes.
    ASSERT_TRUE(testsupport::spinUntil([&] { return hasClient("Quillbox watcher"); }, 60s));
    EXPECT_TRUE(moveUntilHeard());
}

} // namespace

namespace {

// The server's return is itself a change: whoever had a device open on the old one hears that
// the devices and the default changed, with no sink moved on the new one.
TEST_F(PulseAudioDaemonTest, DeviceWatcherAnnouncesTheServersReturn)
{
    auto& system = audio::SDLAudioSystem::shared();
    ASSERT_TRUE(system.initialised());
    std::atomic<int> devices{0};
    std::atomic<int> defaults{0};
    int owner = 0;
    system.addListener(&owner,
                       {.devicesChanged = [&] { ++devices; }, .removed = {}, .defaultChanged = [&] { ++defaults; }});
    struct Remove {
        int* owner;
        ~Remove() { audio::SDLAudioSystem::shared().removeListener(owner); }
    } remove{&owner};
    ASSERT_TRUE(testsupport::spinUntil([&] { return hasClient("Quillbox watcher"); }, 30s));

    stopDaemon();
    const int devicesBefore = devices.load();
    const int defaultsBefore = defaults.load();
    startDaemon();
    ASSERT_TRUE(up_) << daemon_.readAll().toStdString();
    EXPECT_TRUE(waitFor(devices, devicesBefore + 1));
    EXPECT_TRUE(waitFor(defaults, defaultsBefore + 1));
    EXPECT_TRUE(testsupport::spinUntil([&] { return hasClient("Quillbox watcher"); }, 30s));
}

} // namespace
