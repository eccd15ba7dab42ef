// The view on a real X server: the parent test starts this binary again under xvfb-run with the
// xcb platform, and the child checks the screenshot, the window shape and a synthetic click.
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "SkinKit/Archive/SkinLoader.hpp"
#include "SkinKit/Generator/VardleDark.hpp"
#include "SkinKit/Render/Layout.hpp"
#include "SkinKit/Render/WindowComposer.hpp"
#include "SkinKit/Zip/ZipWriter.hpp"
#include "SkinUI/SkinView.hpp"
#include "Support/TempDir.hpp"

using namespace skinui;

namespace {

constexpr const char* childVariable = "VARDLE_SKINVIEW_X11_CHILD";

bool isChild()
{
    return std::getenv(childVariable) != nullptr;
}

// The built-in skin with a "normal" region that keeps only the left 200 columns.
skinkit::Skin regionSkin()
{
    std::vector<skinkit::ZipWriter::Entry> entries;
    for (const auto& [name, data] : skinkit::VardleDark::files())
        entries.push_back({name, data, skinkit::ZipWriter::Method::stored, std::nullopt});
    entries.push_back({"region.txt", "[Normal]\nNumPoints=4\nPointList=0,0 200,0 200,116 0,116\n",
                       skinkit::ZipWriter::Method::stored, std::nullopt});
    const std::string archive = skinkit::ZipWriter::archive(entries, "");
    auto loaded = skinkit::SkinLoader::load(
        archive, "region", [] { return std::optional(skinkit::VardleDark::skin()); }, skinkit::ZipLimits::skin);
    EXPECT_TRUE(loaded.skin);
    return loaded.skin ? *loaded.skin : skinkit::VardleDark::skin();
}

QString run(const QString& program, const QStringList& arguments, int* exitCode = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(20000);
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

struct Shown {
    explicit Shown(const skinkit::Skin& skin)
    {
        host = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
        view = new SkinView(SkinWindowRole::main, skin, 2.0, false, host.get());
        view->onOutput = [this](const SkinInteractionOutput& output, SkinView&) {
            outputs.push_back(output.description());
        };
        host->setFixedSize(view->size());
        host->move(40, 40);
        host->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        QTest::qWait(300);
    }
    QString windowId() const { return "0x" + QString::number(host->winId(), 16); }

    std::unique_ptr<QWidget> host;
    SkinView* view = nullptr;
    std::vector<std::string> outputs;
};

} // namespace

TEST(SkinViewX11, RunsUnderXvfb)
{
    if (isChild())
        GTEST_SKIP() << "inside the Xvfb child";
    const QString xvfbRun = QStandardPaths::findExecutable("xvfb-run");
    if (xvfbRun.isEmpty())
        GTEST_SKIP() << "xvfb-run is not installed (make setup installs xvfb)";
    for (const char* tool : {"import", "compare", "xwininfo", "xdotool"}) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            GTEST_SKIP() << tool << " is not installed (make setup installs it)";
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert(childVariable, "1");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(xvfbRun, {"-a", "-s", "-screen 0 1024x768x24", QCoreApplication::applicationFilePath(),
                          "--gtest_filter=SkinViewX11Child.*"});
    ASSERT_TRUE(child.waitForFinished(90000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

TEST(SkinViewX11Child, ScreenshotShapeAndClick)
{
    if (!isChild())
        GTEST_SKIP() << "runs only in the Xvfb child";
    testsupport::TempDir dir;
    const QString folder = QString::fromStdString(dir.path().string());

    {
        // The screenshot is the composed picture, each skin pixel a 2 x 2 square.
        Shown shown(skinkit::VardleDark::skin());
        skinkit::WindowState state = shown.view->windowState();
        state.options.drawDynamicLayers = true;
        const skinkit::RenderResult composed =
            skinkit::WindowComposer::render(skinkit::WindowKind::main, state, skinkit::VardleDark::skin(), false);
        const QImage expected = composed.bitmap.toQImage()
                                    .convertToFormat(QImage::Format_RGB32)
                                    .scaled(550, 232, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        ASSERT_TRUE(expected.save(folder + "/expected.png"));
        int code = 0;
        const QString shot = folder + "/shot.png";
        const QString imported = run("import", {"-window", shown.windowId(), shot}, &code);
        ASSERT_EQ(code, 0) << imported.toStdString();
        const QString metric =
            run("compare", {"-metric", "AE", shot, folder + "/expected.png", folder + "/diff.png"}, &code);
        EXPECT_EQ(metric.trimmed(), "0") << metric.toStdString();

        // A synthetic click on play through the X server.
        const QPoint play = shown.view->globalRect(skinkit::MainLayout::play).center().toPoint();
        const QString clicked =
            run("xdotool", {"mousemove", "--sync", QString::number(play.x()), QString::number(play.y()), "click", "1"},
                &code);
        ASSERT_EQ(code, 0) << clicked.toStdString();
        QTest::qWait(300);
        EXPECT_EQ(shown.outputs, std::vector<std::string>{"event(play)"});
    }
    {
        // The region keeps the left 200 of 275 columns: 400 x 232 at scale 2.
        Shown shown(regionSkin());
        int code = 0;
        const QString shape = run("xwininfo", {"-shape", "-id", shown.windowId()}, &code);
        ASSERT_EQ(code, 0) << shape.toStdString();
        EXPECT_TRUE(shape.contains("shape extents:  400x232+0+0")) << shape.toStdString();
    }
}
