// The real vardle binary as a child of a test: an environment of the test's own (home, XDG
// folders, no user profile), start, wait and stop.
//
//   auto env = testsupport::VardleProcess::quietPlayerEnvironment(temp / "home", temp / "no-bus");
//   testsupport::VardleProcess player;
//   ASSERT_TRUE(player.start({"--plain", "--profile", profile.string()}, env, temp.path()));
//   ...
//   EXPECT_EQ(player.terminate(), 0);
#pragma once

#include "Support/StopProcess.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

namespace testsupport {

// A picture's path in the build tree's Testing folder (made), kept there to be looked at; an
// older picture of that name is removed.
std::filesystem::path testingPicture(const char* name);

class VardleProcess {
public:
    // The binary in the build tree, and whether it has been built.
    static std::filesystem::path binary();
    static bool built();

    // The process environment with HOME and the XDG data, cache, state and config folders under
    // `home` (created), and no VARDLE_HOME or VARDLE_MUTE, so nothing reaches the user's profile.
    static QProcessEnvironment isolatedEnvironment(const std::filesystem::path& home);
    // That, plus offscreen Qt, SDL's dummy driver, VARDLE_MUTE=1, the engine disabled (nothing is
    // downloaded) and a session bus address at `noBus` where no bus listens.
    static QProcessEnvironment quietPlayerEnvironment(const std::filesystem::path& home,
                                                      const std::filesystem::path& noBus);

    static QStringList toQStrings(const std::vector<std::string>& texts);

    VardleProcess() = default;
    // Ends a player still running (SIGTERM, then SIGKILL).
    ~VardleProcess();
    VardleProcess(const VardleProcess&) = delete;
    VardleProcess& operator=(const VardleProcess&) = delete;

    // Starts the binary in `workingDirectory`; false when it does not start.
    bool start(const std::vector<std::string>& arguments, const QProcessEnvironment& environment,
               const std::filesystem::path& workingDirectory);
    // The same for another copy of the binary (an installed one).
    bool start(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
               const QProcessEnvironment& environment, const std::filesystem::path& workingDirectory);

    QProcess& process() { return process_; }
    qint64 pid() const { return process_.processId(); }
    bool running() const { return process_.state() != QProcess::NotRunning; }
    void signal(int number);

    // Waits for the end: the exit code, or -1 after a crash or when it runs past the limit (which
    // only ends a hung test: a busy machine can take long to end a player).
    int finish(int limitMs = 30000);
    // SIGTERM and finish().
    int terminate(int limitMs = 30000);

    // Everything the child wrote on stderr so far (kept, so it can be read again).
    std::string standardError();

private:
    QProcess process_;
    std::string error_;
};

} // namespace testsupport
