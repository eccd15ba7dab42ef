/*
 * Runs a PulseAudio daemon as a child process and questions it through the pactl and parec command
 * line tools. The constructor just prepares the folder: home, runtime directory and the server.pa
 * script. start() then launches the daemon on that script and waits until pactl gets an answer.
 * The queries reach the daemon through the socket path that server() builds, and its output
 * gathers in log_ whenever kill() or log() drains the process.
 */
#include "PrivatePulse.hpp"

#include "Support/StopProcess.hpp"
#include "Support/TestFiles.hpp"
#include "Support/TestSupport.hpp"

#include <QProcessEnvironment>
#include <QStandardPaths>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace testsupport {

namespace {

// The script the daemon loads and the address clients use must name the same socket, so both take
// it from here.
fs::path socketIn(const fs::path& folder)
{
    return folder / "native";
}

} // namespace

PrivatePulse::PrivatePulse(fs::path folder)
    : folder_(std::move(folder))
{
    fs::create_directories(folder_ / "home");
    fs::create_directories(folder_ / "runtime");
    // replace drops the group and other bits that the umask may have left, giving the owner-only
    // mode that XDG_RUNTIME_DIR calls for.
    fs::permissions(folder_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    // start() passes -n, which skips the default script, so the daemon has just these modules.
    // auth-anonymous=1 admits clients without the daemon's cookie, which a player with another
    // HOME does not share.
    writeFile(folder_ / "server.pa",
              "load-module module-native-protocol-unix socket=" + socketIn(folder_).string() + " auth-anonymous=1\n"
                  + "load-module module-null-sink sink_name=" + sink
                  + " rate=48000 format=float32le channels=2 sink_properties=device.description=QuillboxNull\n"
                  + "set-default-sink " + sink + "\n");
}

PrivatePulse::~PrivatePulse()
{
    kill();
}

std::optional<std::string> PrivatePulse::missingTools()
{
    // The first missing tool ends the search, so the answer names one tool even when several are
    // absent.
    for (const char* tool : {"pulseaudio", "pactl", "parec"}) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return std::string(tool) + " is not installed";
    }
    return std::nullopt;
}

bool PrivatePulse::start()
{
    // An earlier daemon has to be gone first: QProcess does not start a second program while one
    // runs, and both would use the same socket.
    kill();
    // Built from nothing rather than from the system environment, so a PULSE_SERVER or a session
    // bus address of the user does not reach the daemon.
    QProcessEnvironment env;
    env.insert("PATH", qEnvironmentVariable("PATH", "/usr/bin:/bin"));
    env.insert("HOME", QString::fromStdString((folder_ / "home").string()));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString((folder_ / "runtime").string()));
    env.insert("PULSE_RUNTIME_PATH", QString::fromStdString((folder_ / "runtime").string()));
    daemon_.setProcessEnvironment(env);
    daemon_.setWorkingDirectory(QString::fromStdString(folder_.string()));
    daemon_.setProcessChannelMode(QProcess::MergedChannels);
    // --daemonize=no keeps the daemon as the direct child, so processId() and the signals sent to
    // it hit the right process. --exit-idle-time=-1 keeps it alive while no client is connected.
    daemon_.start("pulseaudio",
                  {"-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes", "--use-pid-file=no",
                   "--log-target=stderr", "-F", QString::fromStdString((folder_ / "server.pa").string())});
    // A started process may not listen yet, so the wait below polls pactl info. It ends early when
    // the daemon exits, and the last running() turns that exit into false.
    if (!daemon_.waitForStarted(30000))
        return false;
    // Generous: a daemon started beside other tests can be slow to answer.
    return spinUntil([&] { return !running() || pactl({"info"}).has_value(); }, std::chrono::seconds(30)) && running();
}

void PrivatePulse::kill()
{
    if (!running())
        return;
    // SIGKILL also ends a daemon that pause() has stopped. The wait comes before readAll so that
    // the last output is in and start() can reuse daemon_.
    daemon_.kill();
    daemon_.waitForFinished(30000);
    log_ += daemon_.readAll().toStdString();
}

void PrivatePulse::pause()
{
    // Without a process processId() is 0, and signalling pid 0 would stop the test's own process
    // group. The leading :: picks the system call over the member kill().
    if (running())
        ::kill(static_cast<pid_t>(daemon_.processId()), SIGSTOP);
}

void PrivatePulse::resume()
{
    if (running())
        ::kill(static_cast<pid_t>(daemon_.processId()), SIGCONT);
}

QString PrivatePulse::server() const
{
    return QString::fromStdString("unix:" + socketIn(folder_).string());
}

std::optional<std::string> PrivatePulse::pactl(const QStringList& arguments) const
{
    QProcess process;
    // While the daemon is paused pactl gets no answer, so the call gives none once the 30 seconds
    // are over.
    process.start("pactl", QStringList{"-s", server()} + arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput().trimmed().toStdString();
}

int PrivatePulse::streamsOf(const std::string& binary) const
{
    const auto listed = pactl({"list", "sink-inputs"});
    if (!listed)
        return 0;
    // The closing quote belongs to the key, so "play" does not count streams of "player".
    const std::string key = "application.process.binary = \"" + binary + "\"";
    int count = 0;
    for (auto at = listed->find(key); at != std::string::npos; at = listed->find(key, at + 1))
        ++count;
    return count;
}

std::optional<std::string> PrivatePulse::sinkOf(const std::string& binary) const
{
    const auto listed = pactl({"list", "sink-inputs"});
    const auto sinks = pactl({"list", "short", "sinks"});
    if (!listed || !sinks)
        return std::nullopt;
    // Each input's block starts "Sink Input #n" and holds "Sink: <index>" before its properties.
    const std::string key = "application.process.binary = \"" + binary + "\"";
    const auto found = listed->find(key);
    if (found == std::string::npos)
        return std::nullopt;
    // Goes back from the property to the header of its block, then forward to the "Sink: " line. A
    // line found beyond the property would belong to a later input, so it is refused.
    const auto block = listed->rfind("Sink Input #", found);
    const auto line = listed->find("Sink: ", block == std::string::npos ? 0 : block);
    if (line == std::string::npos || line > found)
        return std::nullopt;
    // "Sink: " is six characters long, so "Sink: 3" yields "3".
    const std::string index = listed->substr(line + 6, listed->find('\n', line) - line - 6);
    std::istringstream rows(*sinks);
    for (std::string row; std::getline(rows, row);) {
        std::istringstream fields(row);
        std::string number;
        std::string name;
        fields >> number >> name;
        if (number == index)
            return name;
    }
    return std::nullopt;
}

bool PrivatePulse::audible(const std::string& onSink) const
{
    // A quarter second of the monitor, 16-bit stereo.
    QProcess recorder;
    recorder.start("parec", {"-s", server(), "--device=" + QString::fromStdString(onSink) + ".monitor", "--raw",
                             "--format=s16le", "--channels=2", "--rate=48000", "--latency-msec=20"});
    if (!recorder.waitForStarted(30000))
        return false;
    QByteArray bytes;
    // A quarter second is 12000 frames of 4 bytes, two channels of 2 bytes each: 48000 bytes.
    constexpr qsizetype wanted = 48000 / 4 * 4;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (bytes.size() < wanted && std::chrono::steady_clock::now() < until && recorder.state() == QProcess::Running) {
        recorder.waitForReadyRead(100);
        bytes += recorder.readAllStandardOutput();
    }
    stopProcess(recorder);
    // at + 1 < size leaves out a last odd byte when the recording ends inside a sample.
    for (qsizetype at = 0; at + 1 < bytes.size(); at += 2) {
        std::int16_t sample = 0;
        std::memcpy(&sample, bytes.constData() + at, sizeof sample);
        if (sample > 1 || sample < -1)
            return true;
    }
    return false;
}

std::string PrivatePulse::log()
{
    if (running())
        log_ += daemon_.readAll().toStdString();
    return log_;
}

} // namespace testsupport
