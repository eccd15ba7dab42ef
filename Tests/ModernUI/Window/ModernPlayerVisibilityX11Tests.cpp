// The visualiser drive on a real X server under openbox, with another application's window in
// front: the parent test runs this binary again on a private Xvfb; the child covers the modern
// window with xmessage, makes it the active window (so ours is inactive), moves it with xdotool
// and sets its opacity with xprop.
#include "ModernUI/Window/ModernPlayer.hpp"

#include "Core/ScreenFlip.hpp"
#include "ModernUI/Window/ModernRootView.hpp"
#include "ModernUI/Window/ModernWindow.hpp"
#include "ModernUI/Motion/MotionPreference.hpp"
#include "ModernUI/Window/WindowVisibility.hpp"
#include "Support/X11/XDisplay.hpp"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace modernui;
using testsupport::waitUntil;
using testsupport::XDisplay;

namespace {

constexpr const char* visibilityChildVariable = "VARDLE_MODERNPLAYER_VISIBILITY_X11_CHILD";

// The platform's list, counting how often the windows above ours are read.
class CountingWindowList final : public WindowList {
public:
    CountingWindowList(std::unique_ptr<WindowList> list, int& reads)
        : list_(std::move(list))
        , reads_(reads)
    {
    }
    std::optional<std::uint32_t> frameOf(WId window) const override { return list_->frameOf(window); }
    bool isOnScreen(WId window) const override { return list_->isOnScreen(window); }
    std::vector<Entry> above(WId window) const override
    {
        ++reads_;
        return list_->above(window);
    }
    std::optional<std::uint32_t> windowAt(QPointF point) const override { return list_->windowAt(point); }
    bool isOnActiveDesktop(WId window) const override { return list_->isOnActiveDesktop(window); }

private:
    std::unique_ptr<WindowList> list_;
    int& reads_;
};

struct CoveredPlayer {
    CoveredPlayer()
    {
        EXPECT_TRUE(display.ok()) << display.skipReason().toStdString();
        MotionPreference::setOverride(true);
        player = std::make_unique<ModernPlayer>(ModernPlayer::Configuration{},
                                                std::make_unique<CountingWindowList>(WindowList::platform(), reads));
        player->onNotice = [this](const std::string& notice) { notices.push_back(notice); };
        player->show(false);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&player->window(), 30000));
        // Qt hears of openbox's placement a moment later: the cover goes where the server has it.
        EXPECT_TRUE(waitUntil([&] {
            const auto frame = display.geometry(XDisplay::windowId(id()));
            const QRect shown = player->window().geometry();
            return frame && frame->corner() == shown.topLeft() && frame->size() == shown.size();
        }));
        ModernPlayerState state;
        state.playback = ModernPlayerState::Playback::playing;
        player->setState(state);
    }
    ~CoveredPlayer()
    {
        player.reset();
        MotionPreference::setOverride(std::nullopt);
    }

    WId id() const { return player->window().winId(); }
    // The shown cards as y-up screen rectangles.
    std::vector<QRectF> cardAreas() const
    {
        const double height = QGuiApplication::primaryScreen()->geometry().height();
        std::vector<QRectF> areas;
        for (const QRectF& frame : player->root().shownCardFrames()) {
            const QPointF topLeft = player->root().mapToGlobal(frame.topLeft());
            areas.emplace_back(topLeft.x(), core::ScreenFlip::bottomYUp(topLeft.y(), frame.height(), height),
                               frame.width(), frame.height());
        }
        return areas;
    }
    bool uncovered() const { return WindowVisibility::isUncovered(*list, id(), cardAreas()); }

    // An xmessage window over the whole player, made the active window.
    QString cover()
    {
        // geometry(), not frameGeometry(): Qt may read the frame margins once from openbox's new
        // frame before openbox sizes it and keep them, making the frame 1 x 1. The window has no
        // decorations, and the constructor waited until its geometry is the server's.
        const QRect frame = player->window().geometry().adjusted(-60, -60, 60, 60);
        xmessage = std::make_unique<testsupport::XClient>(
            display, "xmessage",
            QStringList{"-geometry",
                        QString("%1x%2+%3+%4").arg(frame.width()).arg(frame.height()).arg(frame.x()).arg(frame.y()),
                        "over the player"});
        QString id;
        waitUntil([&] {
            id = display.run("xdotool", {"search", "--onlyvisible", "--class", "Xmessage"})
                     .out.trimmed()
                     .section('\n', 0, 0);
            return !id.isEmpty();
        });
        display.run("xdotool", {"windowactivate", "--sync", id});
        waitUntil([] { return QGuiApplication::applicationState() != Qt::ApplicationActive; });
        // In place once the platform's own list has it over the cards.
        waitUntil([&] { return !uncovered(); });
        return id;
    }

    // openbox first: it must run before the process shows its first window.
    XDisplay display{XDisplay::inherited, XDisplay::WindowManager::openbox};
    int reads = 0;
    std::unique_ptr<WindowList> list = WindowList::platform();
    std::unique_ptr<ModernPlayer> player;
    std::vector<std::string> notices;
    std::unique_ptr<testsupport::XClient> xmessage;
};

void setX11Opacity(const XDisplay& x, const QString& id, double alpha)
{
    const auto value = static_cast<std::uint32_t>(alpha * 0xFFFFFFFFu);
    x.run("xprop",
          {"-id", id, "-f", "_NET_WM_WINDOW_OPACITY", "32c", "-set", "_NET_WM_WINDOW_OPACITY", QString::number(value)});
}

} // namespace

TEST(ModernPlayerVisibilityX11, RunsUnderXvfb)
{
    if (XDisplay::isChild(visibilityChildVariable))
        GTEST_SKIP() << "inside the Xvfb child";
    // One display and child per test: openbox must start before the process shows its first window.
    for (const char* test :
         {"ACoverPausesAndAMoveAwayResumes", "FaintWindowsDoNotCover", "TheDesktopAnswerFollowsBothDesktops"}) {
        const XDisplay x({.screen = {1280, 1024}, .tools = {"openbox", "xdotool", "xprop", "xmessage"}});
        if (!x.ok())
            GTEST_SKIP() << x.skipReason().toStdString();
        x.runChild(visibilityChildVariable, QString("ModernPlayerVisibilityX11Child.") + test).expectPassed();
    }
}

TEST(ModernPlayerVisibilityX11Child, ACoverPausesAndAMoveAwayResumes)
{
    if (!XDisplay::isChild(visibilityChildVariable))
        GTEST_SKIP() << "runs only in the Xvfb child";
    CoveredPlayer x;
    ASSERT_TRUE(x.display.ok()) << x.display.skipReason().toStdString();
    ASSERT_TRUE(x.player->isVisualizerRunning()) << x.player->visualizerDiagnostics();
    EXPECT_TRUE(x.uncovered());

    const QString id = x.cover();
    ASSERT_FALSE(id.isEmpty());
    ASSERT_NE(QGuiApplication::applicationState(), Qt::ApplicationActive);
    EXPECT_TRUE(waitUntil([&] { return !x.uncovered(); })) << x.player->visualizerDiagnostics();
    EXPECT_TRUE(waitUntil([&] { return !x.player->isVisualizerRunning(); })) << x.player->visualizerDiagnostics();

    // Paused, the windows above are still read, on a poll of about a second: three reads span two
    // polls. The lower bound is the poll's own interval; a busy machine only makes it longer.
    const int before = x.reads;
    QElapsedTimer paused;
    paused.start();
    EXPECT_TRUE(waitUntil([&] { return x.reads - before >= 3; })) << x.player->visualizerDiagnostics();
    EXPECT_GE(paused.elapsed(), 1500) << x.reads - before << " reads";
    EXPECT_FALSE(x.player->isVisualizerRunning());

    // Without the pause rule it runs covered; with it again it pauses again.
    x.player->setPausesWhenOccluded(false);
    EXPECT_TRUE(x.player->isVisualizerRunning());
    x.player->setPausesWhenOccluded(true);
    EXPECT_TRUE(waitUntil([&] { return !x.player->isVisualizerRunning(); }));

    // Moved off the player, the picture comes back: the poll sees the cover gone.
    const QRect frame = x.player->window().geometry();
    x.display.run("xdotool", {"windowmove", id, "0", QString::number(frame.bottom() + 80)});
    EXPECT_TRUE(waitUntil([&] { return x.player->isVisualizerRunning(); })) << x.player->visualizerDiagnostics();
    EXPECT_TRUE(x.uncovered());
    EXPECT_NE(QGuiApplication::applicationState(), Qt::ApplicationActive);

    // An area of no width is never uncovered, even with nothing over it.
    const QRectF card = x.cardAreas().front();
    EXPECT_FALSE(WindowVisibility::isUncovered(*x.list, x.id(), {QRectF(card.x(), card.y(), 0, card.height())}));
    EXPECT_TRUE(WindowVisibility::isUncovered(*x.list, x.id(), {QRectF(card.x(), card.y(), 4, card.height())}));
}

TEST(ModernPlayerVisibilityX11Child, FaintWindowsDoNotCover)
{
    if (!XDisplay::isChild(visibilityChildVariable))
        GTEST_SKIP() << "runs only in the Xvfb child";
    CoveredPlayer x;
    ASSERT_TRUE(x.display.ok()) << x.display.skipReason().toStdString();
    const QString id = x.cover();
    ASSERT_FALSE(id.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !x.player->isVisualizerRunning(); })) << x.player->visualizerDiagnostics();
    const std::vector<std::string> hiddenWhileShown{"modern window: WindowServer reports the window hidden while it "
                                                    "shows; the visualizer checks the windows above it instead"};
    // On a loaded machine the server may report the player hidden a moment before the cover is in
    // place; the player then says so already, and only once.
    EXPECT_TRUE(x.notices.empty() || x.notices == hiddenWhileShown) << x.notices.front();

    // 0.01 lets the player show through: the link runs though the server reports it obscured,
    // and says so once.
    setX11Opacity(x.display, id, 0.01);
    EXPECT_TRUE(waitUntil([&] { return x.uncovered(); }));
    EXPECT_TRUE(waitUntil([&] { return x.player->isVisualizerRunning(); })) << x.player->visualizerDiagnostics();
    // Settles, then checks the notice came only once.
    QTest::qWait(1200);
    EXPECT_EQ(x.notices, hiddenWhileShown);

    setX11Opacity(x.display, id, 0.02);
    EXPECT_TRUE(waitUntil([&] { return !x.uncovered(); }));
    EXPECT_TRUE(waitUntil([&] { return !x.player->isVisualizerRunning(); })) << x.player->visualizerDiagnostics();
    EXPECT_EQ(x.notices.size(), 1u);
}

// The platform's list reads the window's desktop and the current one afresh on every question (the
// window's root is the one thing it keeps): each change of either is in the next answer.
TEST(ModernPlayerVisibilityX11Child, TheDesktopAnswerFollowsBothDesktops)
{
    if (!XDisplay::isChild(visibilityChildVariable))
        GTEST_SKIP() << "runs only in the Xvfb child";
    CoveredPlayer x;
    ASSERT_TRUE(x.display.ok()) << x.display.skipReason().toStdString();
    const QString id = XDisplay::windowId(x.id());
    const auto set = [&](const QStringList& target, const QString& name, std::uint32_t value) {
        x.display.run("xprop", target + QStringList{"-f", name, "32c", "-set", name, QString::number(value)});
    };
    struct Case {
        std::uint32_t ours;
        std::uint32_t current;
        bool onActive;
    };
    for (const Case& c : {Case{1, 0, false}, Case{1, 1, true}, Case{0xFFFFFFFFu, 0, true}, Case{2, 0, false},
                          Case{0, 0, true}, Case{3, 2, false}, Case{2, 2, true}}) {
        set({"-id", id}, "_NET_WM_DESKTOP", c.ours);
        set({"-root"}, "_NET_CURRENT_DESKTOP", c.current);
        // The answer is kept until the server reports the change, which the event loop brings.
        EXPECT_TRUE(waitUntil([&] { return x.list->isOnActiveDesktop(x.id()) == c.onActive; }))
            << c.ours << " with " << c.current << " current";
    }
}
