/*
 * Installs the built program with cmake into a temporary folder and examines the result from
 * outside, through the loader's trace, the desktop tools and a system call trace. Each test skips
 * if the program or a tool it needs is absent, then installs and starts further processes with an
 * environment pointed at the temporary folder. Two tests stage the install with DESTDIR; the one
 * on file types installs straight into a prefix, because that is where the MIME cache gets built.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include "Core/BuildTree.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestFiles.hpp"

namespace fs = std::filesystem;

namespace {

// An exit code of -1 means that the process did not start, crashed or ran out of time. The text
// holds standard output and errors together.
struct Run {
    int exitCode = -1;
    std::string out;
};

Run run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Run result;
    // False on a timeout and also when the program could not be started. The text stays empty
    // then, and a process still running is killed as the QProcess goes out of scope.
    if (!process.waitForFinished(120'000))
        return result;
    // After a crash the exit code means nothing, so it is replaced by -1 and cannot pass for
    // success.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAll().toStdString();
    return result;
}

} // namespace

TEST(Install, AStagedInstallRunsWithItsOwnEngineAndAValidDesktopEntry)
{
    const fs::path build = VARDLE_BINARY_DIR;
    if (!fs::exists(build / "vardle"))
        GTEST_SKIP() << "vardle is not built in " << build;
    for (const char* tool : {"cmake", "ldd", "desktop-file-validate"}) {
        if (QStandardPaths::findExecutable(QString::fromUtf8(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    }
    testsupport::TempDir stage;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // cmake puts DESTDIR in front of the prefix: the files land in the stage under
    // opt/quillbox-test, while the install itself is made for /opt/quillbox-test. Running it from
    // the stage therefore also shows that the program finds its files from where it lies.
    env.insert(QStringLiteral("DESTDIR"), QString::fromStdString(stage.path().string()));
    const auto install = run(QStringLiteral("cmake"),
                             {QStringLiteral("--install"), QString::fromStdString(build.string()),
                              QStringLiteral("--prefix"), QStringLiteral("/opt/quillbox-test")},
                             env);
    ASSERT_EQ(install.exitCode, 0) << install.out;

    const fs::path root = stage / "opt/quillbox-test";
    for (const char* file : {"bin/vardle", "lib/quillbox/libmpv.so.2", "share/quillbox/catalog/feed.json",
                             "share/quillbox/icons/AppIcon.png", "share/quillbox/icons/AppIconDancing.png",
                             "share/applications/quillbox.desktop", "share/icons/hicolor/512x512/apps/quillbox.png",
                             "share/mime/packages/quillbox.xml"})
        EXPECT_TRUE(fs::exists(root / file)) << file;

    // libmpv is not linked: the program opens the copy beside it when it first plays.
    const auto ldd = run(QStringLiteral("ldd"), {QString::fromStdString((root / "bin/vardle").string())}, env);
    ASSERT_EQ(ldd.exitCode, 0) << ldd.out;
    EXPECT_EQ(ldd.out.find("libmpv"), std::string::npos) << ldd.out;
    QProcessEnvironment played = env;
    // DESTDIR is meant for the install step; the program is run without it, and with a home inside
    // the stage so that the user's own files stay out of the test.
    played.remove(QStringLiteral("DESTDIR"));
    played.insert(QStringLiteral("HOME"), QString::fromStdString((stage / "home").string()));
    played.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    played.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    // Makes the glibc loader record the files it opens, including libraries opened at run time,
    // which ldd does not list.
    played.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    played.insert(QStringLiteral("LD_DEBUG_OUTPUT"), QString::fromStdString((stage / "ld").string()));
    const auto selfTest = run(QString::fromStdString((root / "bin/vardle").string()),
                              {QStringLiteral("--selftest"), QStringLiteral("--json")}, played);
    EXPECT_EQ(selfTest.exitCode, 0) << selfTest.out;
    std::string loads;
    for (const auto& entry : fs::directory_iterator(stage.path())) {
        // The loader adds a dot and the process id to the name it is given, so there can be
        // several files; their texts are joined.
        if (entry.path().filename().string().starts_with("ld.")) {
            std::ifstream in(entry.path());
            loads.append(std::istreambuf_iterator<char>(in), {});
        }
    }
    // The blank at the end closes the path, so a longer file name that begins the same way does
    // not match.
    const std::string own = "file=" + (root / "lib/quillbox/libmpv.so.2").string() + " ";
    EXPECT_NE(loads.find(own), std::string::npos) << "no " << own << " in the loader's trace";

    // A staged install leaves the caches to the packager.
    EXPECT_FALSE(fs::exists(root / "share/mime/mime.cache"));

    const auto validate = run(QStringLiteral("desktop-file-validate"),
                              {QString::fromStdString((root / "share/applications/quillbox.desktop").string())}, env);
    EXPECT_EQ(validate.exitCode, 0) << validate.out;
    // The validator can print warnings and still exit with 0, so its output has to be empty as
    // well.
    EXPECT_EQ(validate.out, "");
}

// Installs into a real prefix and asks the desktop tools what they make of it: skin files must
// belong to this program, while plain zip archives must not, although a skin is a zip archive
// inside.
TEST(Install, AnInstallIntoAPrefixClaimsSkinFilesAndNotEveryZipArchive)
{
    const fs::path build = VARDLE_BINARY_DIR;
    if (!fs::exists(build / "vardle"))
        GTEST_SKIP() << "vardle is not built in " << build;
    // gio answers xdg-mime's file-type queries the way a GNOME-like desktop does.
    for (const char* tool : {"cmake", "xdg-mime", "update-mime-database", "update-desktop-database", "gio"}) {
        if (QStandardPaths::findExecutable(QString::fromUtf8(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    }
    testsupport::TempDir temp;
    const fs::path prefix = temp / "prefix";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A DESTDIR inherited from the caller would move the files away from the prefix and turn this
    // into a staged install, which builds no cache.
    env.remove(QStringLiteral("DESTDIR"));
    const auto install = run(QStringLiteral("cmake"),
                             {QStringLiteral("--install"), QString::fromStdString(build.string()),
                              QStringLiteral("--prefix"), QString::fromStdString(prefix.string())},
                             env);
    ASSERT_EQ(install.exitCode, 0) << install.out;
    EXPECT_TRUE(fs::exists(prefix / "share/mime/packages/quillbox.xml"));
    EXPECT_TRUE(fs::exists(prefix / "share/mime/mime.cache")) << "update-mime-database did not run";

    // A desktop that knows only this install and the system's own data.
    const fs::path home = temp / "home";
    fs::create_directories(home);
    env.insert(QStringLiteral("HOME"), QString::fromStdString(home.string()));
    env.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString((home / "data").string()));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString((home / "config").string()));
    // The prefix comes before the system's folder. With the user's data and config folders moved
    // into the empty home, associations set on this machine cannot change the answers.
    env.insert(QStringLiteral("XDG_DATA_DIRS"), QString::fromStdString((prefix / "share").string()) + ":/usr/share");
    env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
    // Without a session bus address and with GIO's local file access, the queries do not lean on
    // services of the running desktop.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.insert(QStringLiteral("GIO_USE_VFS"), QStringLiteral("local"));

    // An empty zip archive named as a skin.
    const fs::path skin = temp / "x.wsz";
    {
        std::ofstream out(skin, std::ios::binary);
        // The end record of a zip archive: its four-byte signature, then zeros for no entries and
        // no comment, 22 bytes in all. That is the smallest valid archive.
        const char end[22] = {'P', 'K', 5, 6};
        out.write(end, sizeof end);
    }
    const auto type =
        run(QStringLiteral("xdg-mime"),
            {QStringLiteral("query"), QStringLiteral("filetype"), QString::fromStdString(skin.string())}, env);
    EXPECT_EQ(type.exitCode, 0) << type.out;
    // The content says zip and the name says skin; the type declared for the name has to win.
    EXPECT_EQ(QString::fromStdString(type.out).trimmed().toStdString(), "application/x-quillbox-skin");

    const auto skinHandler =
        run(QStringLiteral("xdg-mime"),
            {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("application/x-quillbox-skin")}, env);
    EXPECT_EQ(QString::fromStdString(skinHandler.out).trimmed().toStdString(), "quillbox.desktop");
    const auto zipHandler =
        run(QStringLiteral("xdg-mime"),
            {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("application/zip")}, env);
    // Another program may be the default for zip archives, or none at all; it just must not be
    // this one.
    EXPECT_EQ(zipHandler.out.find("quillbox"), std::string::npos) << zipHandler.out;
}

namespace {

// The folders of this build: the source and build trees and the private libmpv's prefix, each as
// given and as it really is.
std::vector<std::string> buildFolders()
{
    std::vector<fs::path> folders = {VARDLE_SOURCE_DIR, VARDLE_BINARY_DIR};
    // Going up twice drops the file name and the folder it lies in: a path ending in
    // prefix/lib/libmpv.so.2 would give the prefix.
    if (const auto& tree = core::BuildTree::folder())
        folders.push_back(*tree / fs::path(core::BuildTree::libmpvFile).parent_path().parent_path());
    // A set, since a folder without symbolic links gives the same text both ways and would
    // otherwise be checked twice.
    std::set<std::string> texts;
    for (const auto& folder : folders) {
        texts.insert(folder.lexically_normal().string());
        std::error_code error;
        // Resolves symbolic links and accepts parts that do not exist. On an error the folder is
        // still checked in the form it was given.
        const auto real = fs::weakly_canonical(folder, error);
        if (!error)
            texts.insert(real.string());
    }
    // An empty text is found in any file and "/" in nearly any program, so either one would make
    // the checks fail for nothing.
    texts.erase("");
    texts.erase("/");
    return {texts.begin(), texts.end()};
}

// Compares whole path parts: /a/build covers /a/build and /a/build/x but not /a/build2. The index
// is in range, because a path that starts with the folder and is not equal to it must be longer.
bool isUnder(const std::string& path, const std::string& folder)
{
    return path == folder || (path.starts_with(folder) && path[folder.size()] == '/');
}

} // namespace

TEST(Install, TheInstalledProgramNamesNoFolderOfTheBuildAndLooksAtNothingThere)
{
    const fs::path build = VARDLE_BINARY_DIR;
    if (!fs::exists(build / "vardle"))
        GTEST_SKIP() << "vardle is not built in " << build;
    for (const char* tool : {"cmake", "strace"}) {
        if (QStandardPaths::findExecutable(QString::fromUtf8(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    }
    // Without the build tree the libmpv prefix would be left out of the list, and the test would
    // pass while checking less.
    ASSERT_TRUE(core::BuildTree::folder()) << "this test program does not find its build tree";
    const auto folders = buildFolders();

    testsupport::TempDir stage;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DESTDIR"), QString::fromStdString(stage.path().string()));
    const auto install = run(QStringLiteral("cmake"),
                             {QStringLiteral("--install"), QString::fromStdString(build.string()),
                              QStringLiteral("--prefix"), QStringLiteral("/opt/quillbox-test")},
                             env);
    ASSERT_EQ(install.exitCode, 0) << install.out;
    const fs::path root = stage / "opt/quillbox-test";

    // The programs hold no text of the build's folders.
    for (const char* program : {"bin/vardle", "bin/catalog-tool"}) {
        const std::string bytes = testsupport::readFile(root / program);
        // A program that could not be read would contain no folder either and pass the search
        // below.
        ASSERT_FALSE(bytes.empty()) << program;
        for (const auto& folder : folders)
            EXPECT_EQ(bytes.find(folder), std::string::npos) << program << " names " << folder;
    }

    // A launch of the installed program, through an automation run that builds the composition
    // root, makes its window, readies the engine and reports: it opens, stats and reads nothing
    // there.
    const fs::path script = stage / "script.json";
    testsupport::writeFile(script, R"({"steps": ["dumpState"]})");
    const fs::path trace = stage / "trace";
    QProcessEnvironment played = env;
    played.remove(QStringLiteral("DESTDIR"));
    played.insert(QStringLiteral("HOME"), QString::fromStdString((stage / "home").string()));
    played.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    played.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    played.insert(QStringLiteral("VARDLE_MUTE"), QStringLiteral("1"));
    played.insert(QStringLiteral("VARDLE_ENGINE_MODE"), QStringLiteral("disabled"));
    // Points at a socket in the stage that the test does not create, so the launch does not reach
    // the user's session bus.
    played.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                  QString::fromStdString("unix:path=" + (stage / "no-bus").string()));
    // Not started through run, because the working directory has to be set as well: it lies in the
    // stage, so that the launch does not begin in a folder of the build.
    QProcess launch;
    launch.setProcessEnvironment(played);
    launch.setWorkingDirectory(QString::fromStdString(stage.path().string()));
    launch.setProcessChannelMode(QProcess::MergedChannels);
    // Follows child processes and threads and records the calls that take a file name. The trace
    // goes to a file of its own, which keeps it apart from the program's report.
    launch.start(QStringLiteral("strace"),
                 {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-e"), QStringLiteral("trace=%file"),
                  QStringLiteral("-o"), QString::fromStdString(trace.string()),
                  QString::fromStdString((root / "bin/vardle").string()), QStringLiteral("--profile"),
                  QString::fromStdString((stage / "profile").string()), QStringLiteral("--automation"),
                  QString::fromStdString(script.string()), QStringLiteral("--json")});
    ASSERT_TRUE(launch.waitForFinished(120'000));
    const std::string said = launch.readAll().toStdString();
    EXPECT_EQ(launch.exitCode(), 0) << said;
    EXPECT_NE(said.find("\"ok\":true"), std::string::npos) << said;

    const std::string calls = testsupport::readFile(trace);
    ASSERT_FALSE(calls.empty());
    std::size_t paths = 0;
    // Takes the quoted texts of the trace one by one: from openat(AT_FDCWD, "/etc/x", ...) it gets
    // /etc/x. Moving to end + 1 steps over the closing quote, which would otherwise be taken for
    // the next opening one.
    for (std::size_t at = calls.find('"'); at != std::string::npos; at = calls.find('"', at)) {
        const std::size_t end = calls.find('"', at + 1);
        if (end == std::string::npos)
            break;
        const std::string path = calls.substr(at + 1, end - at - 1);
        at = end + 1;
        // Relative names and other quoted arguments are passed over; the build's folders are
        // compared as absolute paths.
        if (!path.starts_with('/'))
            continue;
        ++paths;
        for (const auto& folder : folders)
            EXPECT_FALSE(isUnder(path, folder)) << "the installed launch touched " << path;
    }
    // Guards against an empty success: a trace with few paths would mean that the launch or the
    // scan did not work, and then finding no build folder proves nothing.
    EXPECT_GT(paths, 100u) << calls.substr(0, 2000);
}
