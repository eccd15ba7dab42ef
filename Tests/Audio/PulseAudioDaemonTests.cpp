// Against a real, private pulseaudio daemon with null sinks: the default-sink calls, the
// watcher's events, and the output's own connection and stream (PulseServer, PulseAudioOutput).
// Skips where the daemon is missing or will not start.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include "Audio/OutputDevices.hpp"
#include "Audio/PulseAudioOutput.hpp"
#include "Audio/PulseDefaultDevice.hpp"
#include "Audio/PulseLibrary.hpp"
#include "Audio/PulseServer.hpp"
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

// A server that takes the connection but is slow to answer its first reads is kept; when it then
// goes, the end is reported like any other, though the reads never came back.
TEST_F(PulseAudioDaemonTest, AConnectionLostBeforeItsFirstReadsCameBackIsReported)
{
    const auto& library = audio::PulseLibrary::shared();
    ASSERT_TRUE(library.has_value()) << library.error();
    // The server's answer to "server info" never reaches the connection.
    static audio::PulseLibrary::Functions unanswered = *library;
    unanswered.contextGetServerInfo = [](pa_context* context, pa_server_info_cb_t, void*) {
        return audio::PulseLibrary::shared()->contextGetServerInfo(
            context, [](pa_context*, const pa_server_info*, void*) {}, nullptr);
    };
    std::string why;
    auto server = audio::PulseServer::open(why, "Quillbox slow reads", unanswered);
    ASSERT_NE(server, nullptr) << why;
    EXPECT_NE(why.find("has not answered"), std::string::npos) << why;
    ASSERT_TRUE(server->connected());
    std::atomic<int> changes{0};
    server->addListener(this, {.sinksChanged = {}, .defaultChanged = {}, .connectionChanged = [&] { ++changes; }});

    stopDaemon();
    EXPECT_TRUE(waitFor(changes, 1));
    EXPECT_FALSE(server->connected());
    server->removeListener(this);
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

namespace {

// A graph that plays a constant and says when "the current load" first sounded.
struct ScriptedGraph {
    std::atomic<int> renders{0};
    std::atomic<uint64_t> firstAudio{0};

    static void render(void* context, float* interleaved, int frames) noexcept
    {
        auto* self = static_cast<ScriptedGraph*>(context);
        std::fill(interleaved, interleaved + static_cast<ptrdiff_t>(frames) * 2, 0.25f);
        self->renders.fetch_add(1);
    }
    static uint64_t stamp(void* context) noexcept { return static_cast<ScriptedGraph*>(context)->firstAudio.load(); }
    audio::GraphCallback callback() { return {&render, this, &stamp}; }
};

// A graph that plays from a buffer like libmpv's: 9600 frames, which its decoder fills up again
// a little after a quarter has drained. A pull that finds less than it asks for plays a gap. The
// refill follows the clock rather than a thread of its own, so that a loaded machine waking a
// thread late makes no gap the output did not make.
struct BufferedGraph {
    static constexpr int capacity = 9600;
    static constexpr auto refillDelay = std::chrono::milliseconds(10);
    // The output's own thread alone renders.
    int level = capacity;
    std::optional<std::chrono::steady_clock::time_point> refillAt;
    std::atomic<int> gaps{0};
    std::atomic<int64_t> frames{0};

    static void render(void* context, float* interleaved, int count) noexcept
    {
        auto* self = static_cast<BufferedGraph*>(context);
        std::fill(interleaved, interleaved + static_cast<ptrdiff_t>(count) * 2, 0.25f);
        const auto now = std::chrono::steady_clock::now();
        if (self->refillAt && now >= *self->refillAt) {
            self->level = capacity;
            self->refillAt.reset();
        }
        if (self->level < count)
            self->gaps.fetch_add(1);
        self->level = std::max(self->level - count, 0);
        if (!self->refillAt && self->level <= capacity - capacity / 4)
            self->refillAt = now + refillDelay;
        self->frames.fetch_add(count);
    }
    static uint64_t stamp(void*) noexcept { return 0; }
    audio::GraphCallback callback() { return {&render, this, &stamp}; }
};

class PulseOutputTest : public PulseAudioDaemonTest {
protected:
    void SetUp() override
    {
        PulseAudioDaemonTest::SetUp();
        if (IsSkipped())
            return;
        std::string why;
        server_ = audio::PulseServer::open(why);
        ASSERT_NE(server_, nullptr) << why;
        server_->addListener(this, {.sinksChanged = [this] { ++serverSinks_; },
                                    .defaultChanged = [this] { ++serverDefaults_; },
                                    .connectionChanged = [this] { ++connections_; }});
    }
    void TearDown() override
    {
        if (server_)
            server_->removeListener(this);
        audio::OutputDevices::setSystem(nullptr);
        output_.reset();
        server_.reset();
        PulseAudioDaemonTest::TearDown();
    }

    audio::PulseAudioOutput& makeOutput()
    {
        output_ = std::make_unique<audio::PulseAudioOutput>(*server_, graph_.callback());
        output_->setConfigurationChangeHandler([this] { ++outputChanges_; });
        return *output_;
    }

    // Our playback stream as the daemon lists it; empty when there is none.
    std::string ourStream()
    {
        const auto inputs = pactl({"list", "sink-inputs"}).value_or("");
        return inputs.find("media.name = \"Quillbox\"") != std::string::npos ? inputs : std::string();
    }

    std::unique_ptr<audio::PulseServer> server_;
    std::unique_ptr<audio::PulseAudioOutput> output_;
    ScriptedGraph graph_;
    std::atomic<int> serverSinks_{0};
    std::atomic<int> serverDefaults_{0};
    std::atomic<int> connections_{0};
    std::atomic<int> outputChanges_{0};
};

TEST_F(PulseOutputTest, TheConnectionListsSinksByDescriptionAndFollowsTheDefault)
{
    ASSERT_TRUE(server_->connected());
    EXPECT_EQ(server_->defaultSinkName().value_or(""), "a");
    ASSERT_EQ(server_->sinks().size(), 1u);
    EXPECT_EQ(server_->sinks()[0].description, "QuillboxA");

    ASSERT_TRUE(loadSinkB().has_value());
    ASSERT_TRUE(waitFor(serverSinks_, 1));
    EXPECT_EQ(server_->sinkNameForDescription("QuillboxB").value_or(""), "b");
    // The menu's list is the sinks' descriptions, with their formats.
    audio::OutputDevices::setSystem(audio::makePulseOutputDevices(*server_));
    std::vector<std::string> names;
    for (const auto& device : audio::OutputDevices::all())
        names.push_back(device.name);
    EXPECT_EQ(names, (std::vector<std::string>{"QuillboxA", "QuillboxB"}));

    // Changed from outside, and by us.
    ASSERT_TRUE(pactl({"set-default-sink", "b"}).has_value());
    ASSERT_TRUE(waitFor(serverDefaults_, 1));
    EXPECT_EQ(server_->defaultSinkName().value_or(""), "b");
    EXPECT_EQ(audio::OutputDevices::defaultOutput(), audio::OutputDevices::idForOutputName("QuillboxB"));
    const auto a = audio::OutputDevices::idForOutputName("QuillboxA");
    ASSERT_TRUE(a.has_value());
    ASSERT_TRUE(audio::OutputDevices::setDefaultOutput(*a).has_value());
    ASSERT_TRUE(waitFor(serverDefaults_, 2));
    EXPECT_EQ(pactl({"get-default-sink"}).value_or(""), "a");
    EXPECT_EQ(connections_.load(), 0);
}

// Prepared, the stream is made corked and nothing is pulled; started, the graph feeds the
// server's requests; a new load's first audio drops what was queued ahead of it.
TEST_F(PulseOutputTest, AStreamStartsCorkedIsFedFromTheGraphAndFlushesForANewLoad)
{
    auto& output = makeOutput();
    ASSERT_TRUE(output.prepare().has_value());
    ASSERT_TRUE(testsupport::spinUntil([&] { return ourStream().find("Corked: yes") != std::string::npos; }, 30s))
        << ourStream();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(graph_.renders.load(), 0) << "a prepared stream pulled the graph";
    EXPECT_FALSE(output.isRunning());

    ASSERT_TRUE(output.start().has_value());
    EXPECT_TRUE(output.isRunning());
    ASSERT_TRUE(testsupport::spinUntil([&] { return ourStream().find("Corked: no") != std::string::npos; }, 30s))
        << ourStream();
    ASSERT_TRUE(testsupport::spinUntil([&] { return graph_.renders.load() > 0; }, 30s));
    ASSERT_TRUE(output.ioBufferDuration().has_value());
    EXPECT_GT(output.presentationLatency(), 0.0);

    const uint64_t before = audio::PulseAudioOutput::flushes();
    graph_.firstAudio.store(12345);
    EXPECT_TRUE(testsupport::spinUntil([&] { return audio::PulseAudioOutput::flushes() > before; }, 30s));
    // Once per load.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(audio::PulseAudioOutput::flushes(), before + 1);

    output.stop();
    EXPECT_FALSE(output.isRunning());
    EXPECT_TRUE(testsupport::spinUntil([&] { return ourStream().empty(); }, 30s));
    const int rendered = graph_.renders.load();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(graph_.renders.load(), rendered) << "the graph was pulled after stop()";
}

// The server asks for more than libmpv holds at once; each request is taken in passes that
// libmpv can serve, so the sound has no gaps.
TEST_F(PulseOutputTest, RequestsLargerThanTheDecodersBufferPlayWithoutGaps)
{
    BufferedGraph graph;
    audio::PulseAudioOutput output(*server_, graph.callback());
    ASSERT_TRUE(output.start().has_value());
    // Three seconds of sound, many requests.
    ASSERT_TRUE(testsupport::spinUntil([&] { return graph.frames.load() >= 3 * 48000; }, 60s));
    output.stop();
    // Without the passes every large request plays gaps (about 70 pulls in these 3 s).
    EXPECT_EQ(graph.gaps.load(), 0);
}

// Neither a close nor a new open waits for a server that does not answer.
TEST_F(PulseOutputTest, CloseAndOpenReturnAtOnceWhileTheServerIsStopped)
{
    auto& output = makeOutput();
    ASSERT_TRUE(output.start().has_value());
    ASSERT_TRUE(testsupport::spinUntil([&] { return graph_.renders.load() > 0; }, 30s));
    const auto pid = static_cast<pid_t>(daemon_.processId());
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    struct Continue {
        pid_t pid;
        ~Continue() { ::kill(pid, SIGCONT); }
    } resume{pid};

    // The calls return while the server is still stopped: one that waited for it would return
    // only after SIGCONT. The deadline only ends a hung test (the server is then let go).
    auto calls = std::async(std::launch::async, [&] {
        output.stop();
        const bool started = output.start().has_value();
        output.abandon();
        output_.reset();
        return started;
    });
    const bool returned = calls.wait_for(30s) == std::future_status::ready;
    if (!returned)
        ::kill(pid, SIGCONT);
    EXPECT_TRUE(returned) << "a close or an open waited for the stopped server";
    EXPECT_TRUE(calls.get());
}

// A server that goes away is announced, opens fail with libpulse's reason, and the return is
// announced once its sinks are read again: the same connection object, no restart of anything.
TEST_F(PulseOutputTest, AServerThatGoesAndComesBackIsFollowed)
{
    auto& output = makeOutput();
    ASSERT_TRUE(output.start().has_value());
    ASSERT_TRUE(testsupport::spinUntil([&] { return graph_.renders.load() > 0; }, 30s));

    stopDaemon();
    ASSERT_TRUE(waitFor(connections_, 1));
    EXPECT_TRUE(waitFor(outputChanges_, 1));
    EXPECT_FALSE(server_->connected());
    EXPECT_FALSE(output.isRunning());
    EXPECT_TRUE(server_->sinks().empty());
    output.stop();
    const auto refused = output.start();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().source, "libpulse");
    EXPECT_NE(refused.error().message.find("pa_stream_new failed"), std::string::npos) << refused.error().message;
    // A launch meanwhile still starts: its trial waits for the server like any open, and makes
    // no stream.
    audio::PulseAudioOutput trial(*server_, graph_.callback(), true);
    EXPECT_TRUE(trial.prepare().has_value());
    trial.stop();

    startDaemon();
    ASSERT_TRUE(up_) << daemon_.readAll().toStdString();
    ASSERT_TRUE(waitFor(connections_, 2));
    EXPECT_TRUE(server_->connected());
    EXPECT_EQ(server_->defaultSinkName().value_or(""), "a");
    const int rendered = graph_.renders.load();
    ASSERT_TRUE(output.start().has_value());
    EXPECT_TRUE(testsupport::spinUntil([&] { return graph_.renders.load() > rendered; }, 30s));
}

// Bound to a sink by its id, the stream plays there; when that sink is unloaded the server moves
// the stream, and the output says its configuration changed.
TEST_F(PulseOutputTest, ABoundSinkIsUsedAndItsRemovalIsAChange)
{
    const auto module = loadSinkB();
    ASSERT_TRUE(module.has_value());
    ASSERT_TRUE(waitFor(serverSinks_, 1));
    audio::OutputDevices::setSystem(audio::makePulseOutputDevices(*server_));
    const auto b = audio::OutputDevices::idForOutputName("QuillboxB");
    ASSERT_TRUE(b.has_value());

    auto& output = makeOutput();
    EXPECT_FALSE(output.bind(9999).has_value());
    ASSERT_TRUE(output.bind(*b).has_value());
    ASSERT_TRUE(output.start().has_value());
    ASSERT_TRUE(testsupport::spinUntil([&] { return output.currentDevice() == b; }, 30s));
    ASSERT_TRUE(testsupport::spinUntil([&] { return graph_.renders.load() > 0; }, 30s));

    const int before = outputChanges_.load();
    ASSERT_TRUE(pactl({"unload-module", QString::fromStdString(*module)}).has_value());
    EXPECT_TRUE(waitFor(outputChanges_, before + 1));
}

} // namespace
