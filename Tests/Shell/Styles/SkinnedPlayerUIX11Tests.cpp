// The classic front end on a real X server: the parent test starts this binary again on a private
// Xvfb display with openbox and the xcb platform; the child shows the windows at scale 2 and
// checks them with xwininfo, xdotool and ImageMagick.
#include "Shell/Styles/SkinnedPlayerUI.hpp"

#include "AppContextTestSupport.hpp"
#include "Styles/SkinFixtures.hpp"
#include "Support/TempDir.hpp"
#include "XDisplay.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>

namespace {

constexpr const char* classicChildVariable = "VARDLE_CLASSIC_X11_CHILD";

class ClassicQuietWake final : public skinui::WakeSource {
public:
    skinui::WakeSubscription subscribe(std::function<void()>) override { return {}; }
};

QString classicTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(20000);
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

bool classicWaitFor(const std::function<bool()>& condition, int milliseconds = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QTest::qWait(20);
    }
    return true;
}

struct ClassicGeometry {
    int x = 0, y = 0, width = 0, height = 0;
};

ClassicGeometry classicXwininfo(const QString& name)
{
    const QString info = classicTool("xwininfo", {"-name", name});
    const auto number = [&info](const char* label) {
        return QRegularExpression(QString(label) + ":\\s+(-?\\d+)").match(info).captured(1).toInt();
    };
    return {number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height")};
}

TEST(SkinnedPlayerUIX11, RunsOnAPrivateXServer)
{
    if (std::getenv(classicChildVariable))
        GTEST_SKIP() << "inside the X child";
    testsupport::XDisplay x(testsupport::XDisplay::WindowManager::openbox);
    if (!x.ok())
        GTEST_SKIP() << x.skipReason().toStdString();
    QProcess child;
    QProcessEnvironment environment = x.environment(QProcessEnvironment::systemEnvironment());
    environment.insert(classicChildVariable, "1");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=SkinnedPlayerUIX11Child.*"});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

TEST(SkinnedPlayerUIX11Child, ShowsClicksAndPicturesTheWindows)
{
    if (!std::getenv(classicChildVariable))
        GTEST_SKIP() << "runs only in the X child";
    appcontexttest::Fixture f;
    f.make();
    shell::ShellArguments arguments;
    arguments.scale = 2;
    auto library = std::make_shared<shell::SkinLibrary>(std::nullopt, f.context->paths().appSupport / "Skins");
    shell::SkinnedPlayerUI ui(*f.context, library, arguments, std::nullopt, false,
                              skinui::WindowManager::Services{nullptr, std::make_shared<ClassicQuietWake>()});
    ui.show(true);
    ASSERT_TRUE(classicWaitFor([] { return classicXwininfo("Quillbox").width == 550; }));
    QTest::qWait(500);
    const ClassicGeometry main = classicXwininfo("Quillbox");
    const ClassicGeometry playlist = classicXwininfo("Playlist");
    EXPECT_EQ(main.height, 232);
    EXPECT_EQ(playlist.width, 550);
    EXPECT_EQ(playlist.height, 464);
    EXPECT_EQ(playlist.y, main.y + main.height);
    EXPECT_EQ(playlist.x, main.x);

    testsupport::TempDir dir;
    const std::string snapshot = (dir / "snapshot.png").string();
    const std::string grabbed = (dir / "grabbed.png").string();
    ASSERT_TRUE(ui.snapshot(snapshot));
    classicTool("import", {"-window", "Quillbox", QString::fromStdString(grabbed)});
    // The marquee strip scrolls between the two pictures; everything else must be equal.
    const QString compare =
        classicTool("compare", {"-metric", "AE", "-region", "550x14+0+0", QString::fromStdString(snapshot),
                                QString::fromStdString(grabbed), "null:"});
    const auto masked = [](const std::string& file, const std::string& out) {
        classicTool("convert", {QString::fromStdString(file), "-fill", "black", "-draw", "rectangle 222,54 530,66",
                                QString::fromStdString(out)});
    };
    masked(snapshot, (dir / "a.png").string());
    masked(grabbed, (dir / "b.png").string());
    const QString difference =
        classicTool("compare", {"-metric", "AE", QString::fromStdString((dir / "a.png").string()),
                                QString::fromStdString((dir / "b.png").string()), "null:"});
    EXPECT_EQ(difference.trimmed().toStdString(), "0");
    (void)compare;

    classicTool("xdotool", {"mousemove", QString::number(main.x + 461), QString::number(main.y + 128), "click", "1"});
    ASSERT_TRUE(classicWaitFor([] { return classicXwininfo("Equalizer").width == 550; }));
    EXPECT_EQ(classicXwininfo("Equalizer").height, 232);
    if (const char* shot = std::getenv("VARDLE_CLASSIC_SCREENSHOT"))
        classicTool("import", {"-window", "root", shot});
    ui.publishDebugState();
    ASSERT_TRUE(f.controller().shellUI() && f.controller().shellUI()->windows);
    EXPECT_TRUE(f.controller().shellUI()->windows->at("equalizer").open);
    ui.close();
}

} // namespace
