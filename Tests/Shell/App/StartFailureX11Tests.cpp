// The start-failure alert on a real X server with openbox, for an audio driver that cannot open:
// the parent test starts this binary again on a private Xvfb display once per driver; the child
// takes SDL's real reason, shows the alert the delegate shows, and checks that every line of it is
// laid out whole. Screenshots, to look at, go to the build's Testing folder as
// start-failure-<driver>.png.
#include "Shell/App/AppDelegate.hpp"

#include "AppContextTestSupport.hpp"
#include "Audio/SDLAudioOutput.hpp"
#include "Core/Paths.hpp"
#include "Shell/App/AppContext.hpp"
#include "Support/X11/XDisplay.hpp"
#include "VardleProcess.hpp"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using testsupport::XDisplay;

constexpr const char* startFailureChildVariable = "VARDLE_START_FAILURE_X11_CHILD";
// The driver the child forces, handed down by the parent.
constexpr const char* startFailureDriverVariable = "VARDLE_START_FAILURE_DRIVER";

void startFailureRender(void*, float* interleaved, int frames) noexcept
{
    for (int i = 0; i < 2 * frames; ++i)
        interleaved[i] = 0;
}

// What the alert showed and whether each of its labels had room for its whole text.
struct ShownAlert {
    bool shown = false;
    QString informative;
    std::vector<std::string> cut; // labels whose text did not fit their geometry
    int reasonWidth = 0;          // the reason's column
    int reasonNatural = 0;        // the reason on one line
    QRect frame;
    QRect screen;
};

ShownAlert inspectAlert(QMessageBox& box)
{
    ShownAlert seen;
    seen.shown = true;
    seen.informative = box.informativeText();
    seen.frame = box.frameGeometry();
    seen.screen = box.screen() ? box.screen()->availableGeometry() : QRect();
    for (const QLabel* label : box.findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty() || !label->pixmap().isNull())
            continue;
        const QRect room = label->contentsRect();
        if (label->text() == box.informativeText()) {
            seen.reasonWidth = room.width();
            seen.reasonNatural = QFontMetrics(label->font()).horizontalAdvance(label->text());
        }
        const QRect needed =
            QFontMetrics(label->font())
                .boundingRect(QRect(0, 0, room.width(), 100000),
                              static_cast<int>(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0),
                              label->text());
        if (needed.width() > room.width() || needed.height() > room.height()
            || !box.rect().contains(QRect(label->mapTo(&box, QPoint(0, 0)), label->size())))
            seen.cut.push_back(label->objectName().toStdString() + ": needs " + std::to_string(needed.width()) + "x"
                               + std::to_string(needed.height()) + ", has " + std::to_string(room.width()) + "x"
                               + std::to_string(room.height()));
    }
    return seen;
}

} // namespace

TEST(StartFailureX11, TheAlertShowsTheWholeReasonOfAnAudioDriverThatCannotOpen)
{
    if (XDisplay::isChild(startFailureChildVariable))
        GTEST_SKIP() << "inside the X child";
    XDisplay x({.manager = XDisplay::WindowManager::openbox, .screen = {1024, 768}, .tools = {"import"}});
    if (!x.ok())
        GTEST_SKIP() << x.skipReason().toStdString();
    // ALSA with no device here, and the disk driver writing into a folder that does not exist.
    for (const char* driver : {"alsa", "disk"}) {
        SCOPED_TRACE(driver);
        ::setenv(startFailureDriverVariable, driver, 1);
        const XDisplay::ChildRun child = x.runChild(startFailureChildVariable, "StartFailureX11Child.*", 120000);
        ::unsetenv(startFailureDriverVariable);
        child.expectPassed();
    }
}

TEST(StartFailureX11Child, ShowsTheAlert)
{
    if (!XDisplay::isChild(startFailureChildVariable))
        GTEST_SKIP() << "runs only in the X child";
    const XDisplay x(XDisplay::inherited);
    ASSERT_TRUE(x.ok()) << x.skipReason().toStdString();
    const std::string driver = std::getenv(startFailureDriverVariable) ? std::getenv(startFailureDriverVariable) : "";
    ASSERT_FALSE(driver.empty());
    // Before SDL's audio starts in this process: it reads the driver once.
    ::setenv("SDL_AUDIODRIVER", driver.c_str(), 1);
    ::setenv("SDL_DISKAUDIOFILE", "/nonexistent/quillbox/output/of/the/disk/driver/audio.raw", 1);
    audio::SDLAudioOutput output(audio::GraphCallback{&startFailureRender, nullptr});
    const auto opened = output.prepare();
    if (opened)
        GTEST_SKIP() << driver << " opened a device on this machine";
    const std::string message = shell::AppContextError::engine(opened.error().description()).description();

    appcontexttest::Fixture f;
    shell::AppDelegate delegate(f.launch, shell::ShellArguments{},
                                core::Paths::resolve({"--profile", "/nonexistent/p"}, {}), nullptr, std::nullopt);
    std::vector<int> exits;
    delegate.setExit([&](int status) { exits.push_back(status); });
    delegate.setContextFactory([&]() -> std::expected<std::unique_ptr<shell::AppContext>, shell::AppContextError> {
        return std::unexpected(shell::AppContextError::engine(opened.error().description()));
    });
    ShownAlert seen;
    bool pictured = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        const QString id = XDisplay::windowId(box->winId());
        // Mapped and drawn: what a user would read.
        if (!x.geometry(id))
            return;
        poll.stop();
        QApplication::processEvents();
        seen = inspectAlert(*box);
        pictured =
            x.screenshot(testsupport::testingPicture(("start-failure-" + driver + ".png").c_str()).string(), "root");
        box->done(0);
    });
    poll.start(100);
    delegate.applicationWillFinishLaunching();
    poll.stop();

    EXPECT_EQ(exits, std::vector<int>{1});
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.informative.toStdString(), message);
    EXPECT_TRUE(seen.cut.empty()) << message << "\n" << seen.cut.front();
    EXPECT_TRUE(seen.screen.contains(seen.frame)) << "off the screen";
    // A paragraph, not a column of a word or two per line.
    EXPECT_GE(seen.reasonWidth, std::min(seen.reasonNatural, 400)) << seen.reasonWidth;
    EXPECT_TRUE(pictured);
}
