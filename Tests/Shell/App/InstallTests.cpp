#include <gtest/gtest.h>

#include <filesystem>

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
                             "share/applications/quillbox.desktop", "share/icons/hicolor/512x512/apps/quillbox.png"})
        EXPECT_TRUE(fs::exists(root / file)) << file;

    const auto ldd = run(QStringLiteral("ldd"), {QString::fromStdString((root / "bin/vardle").string())}, env);
    ASSERT_EQ(ldd.exitCode, 0) << ldd.out;
    const std::string own = "libmpv.so.2 => " + (root / "bin/../lib/quillbox/libmpv.so.2").string();
    EXPECT_NE(ldd.out.find(own), std::string::npos) << ldd.out;

    const auto validate = run(QStringLiteral("desktop-file-validate"),
                              {QString::fromStdString((root / "share/applications/quillbox.desktop").string())}, env);
    EXPECT_EQ(validate.exitCode, 0) << validate.out;
    EXPECT_EQ(validate.out, "");
}
