#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include "Support/TempDir.hpp"

namespace fs = std::filesystem;

namespace {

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
    if (!process.waitForFinished(120'000))
        return result;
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
    played.remove(QStringLiteral("DESTDIR"));
    played.insert(QStringLiteral("HOME"), QString::fromStdString((stage / "home").string()));
    played.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    played.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    played.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    played.insert(QStringLiteral("LD_DEBUG_OUTPUT"), QString::fromStdString((stage / "ld").string()));
    const auto selfTest = run(QString::fromStdString((root / "bin/vardle").string()),
                              {QStringLiteral("--selftest"), QStringLiteral("--json")}, played);
    EXPECT_EQ(selfTest.exitCode, 0) << selfTest.out;
    std::string loads;
    for (const auto& entry : fs::directory_iterator(stage.path())) {
        if (entry.path().filename().string().starts_with("ld.")) {
            std::ifstream in(entry.path());
            loads.append(std::istreambuf_iterator<char>(in), {});
        }
    }
    const std::string own = "file=" + (root / "lib/quillbox/libmpv.so.2").string() + " ";
    EXPECT_NE(loads.find(own), std::string::npos) << "no " << own << " in the loader's trace";

    // A staged install leaves the caches to the packager.
    EXPECT_FALSE(fs::exists(root / "share/mime/mime.cache"));

    const auto validate = run(QStringLiteral("desktop-file-validate"),
                              {QString::fromStdString((root / "share/applications/quillbox.desktop").string())}, env);
    EXPECT_EQ(validate.exitCode, 0) << validate.out;
    EXPECT_EQ(validate.out, "");
}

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
    env.insert(QStringLiteral("XDG_DATA_DIRS"), QString::fromStdString((prefix / "share").string()) + ":/usr/share");
    env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.insert(QStringLiteral("GIO_USE_VFS"), QStringLiteral("local"));

    // An empty zip archive named as a skin.
    const fs::path skin = temp / "x.wsz";
    {
        std::ofstream out(skin, std::ios::binary);
        const char end[22] = {'P', 'K', 5, 6};
        out.write(end, sizeof end);
    }
    const auto type =
        run(QStringLiteral("xdg-mime"),
            {QStringLiteral("query"), QStringLiteral("filetype"), QString::fromStdString(skin.string())}, env);
    EXPECT_EQ(type.exitCode, 0) << type.out;
    EXPECT_EQ(QString::fromStdString(type.out).trimmed().toStdString(), "application/x-quillbox-skin");

    const auto skinHandler =
        run(QStringLiteral("xdg-mime"),
            {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("application/x-quillbox-skin")}, env);
    EXPECT_EQ(QString::fromStdString(skinHandler.out).trimmed().toStdString(), "quillbox.desktop");
    const auto zipHandler =
        run(QStringLiteral("xdg-mime"),
            {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("application/zip")}, env);
    EXPECT_EQ(zipHandler.out.find("quillbox"), std::string::npos) << zipHandler.out;
}
