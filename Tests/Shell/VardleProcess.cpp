/*
 * Runs the player binary from the build tree as a child process and reports how it ended. A test
 * first builds an environment, which redirects the home and XDG folders, then starts the child
 * with it and ends with a wait or a termination that yields the exit code. Start, signals and
 * waits act on one QProcess, whose state decides whether a signal is sent or a wait is needed.
 */
#include "VardleProcess.hpp"

#include <csignal>

namespace fs = std::filesystem;

namespace testsupport {

namespace {
QString pathText(const fs::path& path)
{
    return QString::fromStdString(path.string());
}
} // namespace

fs::path testingPicture(const char* name)
{
    const auto testing = fs::path(VARDLE_BINARY_DIR) / "Testing";
    fs::create_directories(testing);
    // Without the removal, a test that fails before it writes its picture would leave an earlier
    // run's picture to be taken for its own.
    fs::remove(testing / name);
    return testing / name;
}

fs::path VardleProcess::binary()
{
    return fs::path(VARDLE_BINARY_DIR) / "vardle";
}

bool VardleProcess::built()
{
    return fs::exists(binary());
}

QProcessEnvironment VardleProcess::isolatedEnvironment(const fs::path& home)
{
    fs::create_directories(home);
    auto env = QProcessEnvironment::systemEnvironment();
    env.remove("VARDLE_HOME");
    env.remove("VARDLE_MUTE");
    env.insert("HOME", pathText(home));
    env.insert("XDG_DATA_HOME", pathText(home / "data"));
    env.insert("XDG_CACHE_HOME", pathText(home / "cache"));
    env.insert("XDG_STATE_HOME", pathText(home / "state"));
    env.insert("XDG_CONFIG_HOME", pathText(home / "config"));
    return env;
}

QProcessEnvironment VardleProcess::quietPlayerEnvironment(const fs::path& home, const fs::path& noBus)
{
    auto env = isolatedEnvironment(home);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("SDL_AUDIODRIVER", "dummy");
    env.insert("VARDLE_MUTE", "1");
    env.insert("VARDLE_ENGINE_MODE", "disabled");
    // Now Playing logs once that there is no bus and the player runs on.
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + pathText(noBus));
    return env;
}

QStringList VardleProcess::toQStrings(const std::vector<std::string>& texts)
{
    QStringList list;
    for (const auto& text : texts)
        list << QString::fromStdString(text);
    return list;
}

VardleProcess::~VardleProcess()
{
    stopProcess(process_);
}

bool VardleProcess::start(const std::vector<std::string>& arguments, const QProcessEnvironment& environment,
                          const fs::path& workingDirectory)
{
    return start(binary(), arguments, environment, workingDirectory);
}

bool VardleProcess::start(const fs::path& executable, const std::vector<std::string>& arguments,
                          const QProcessEnvironment& environment, const fs::path& workingDirectory)
{
    process_.setProcessEnvironment(environment);
    process_.setWorkingDirectory(pathText(workingDirectory));
    process_.start(pathText(executable), toQStrings(arguments));
    return process_.waitForStarted(30000);
}

void VardleProcess::signal(int number)
{
    // Once the child has ended its process id reads as 0, and kill() with 0 would signal the
    // test's own process group.
    if (running())
        ::kill(static_cast<pid_t>(process_.processId()), number);
}

int VardleProcess::finish(int limitMs)
{
    // waitForFinished() also gives false for a child that has already ended, so such a child skips
    // the wait and its exit code is still read.
    if (running() && !process_.waitForFinished(limitMs))
        return -1;
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

int VardleProcess::terminate(int limitMs)
{
    signal(SIGTERM);
    return finish(limitMs);
}

std::string VardleProcess::standardError()
{
    // Each read empties QProcess's buffer, so the text is gathered in error_ to stay available to
    // later calls.
    error_ += process_.readAllStandardError().toStdString();
    return error_;
}

} // namespace testsupport
