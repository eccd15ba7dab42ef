// The display link's frames of the picture and the live bar's light go straight into the modern
// window's backing store on a real X server: the parent test starts this binary again on a private
// Xvfb with the xcb platform (at device pixel ratios 1 and 2), where the translucent window's store
// has an alpha channel and is cleared where Qt paints. A tick written directly paints no widget and
// leaves the pixels, in the store and on the server, that Qt's paint of the same rectangles gives.
#include "ModernUI/Window/ModernPlayer.hpp"

#include "Core/Windowing/WindowPixelSender.hpp"
#include "ModernUI/Cards/MiniPlayerView.hpp"
#include "ModernUI/Cards/NowPlayingCard.hpp"
#include "ModernUI/Components/Artwork/ArtworkView.hpp"
#include "ModernUI/Components/Layers/LayerHost.hpp"
#include "ModernUI/Components/Layers/StillLayer.hpp"
#include "ModernUI/Components/Layers/ViewAlpha.hpp"
#include "ModernUI/Components/Views/LiveBar.hpp"
#include "ModernUI/Components/Views/SonarView.hpp"
#include "ModernUI/Motion/AnimationDriver.hpp"
#include "ModernUI/Motion/FrameClock.hpp"
#include "ModernUI/Motion/MediaClock.hpp"
#include "ModernUI/Motion/Motion.hpp"
#include "ModernUI/Motion/MotionPreference.hpp"
#include "ModernUI/Window/ModernRootView.hpp"
#include "ModernUI/Window/ModernWindow.hpp"
#include "ModernUI/Window/WindowEventWatch.hpp"
#include "ModernUI/Window/WindowVisibility.hpp"
#include "Support/PaintCounter.hpp"
#include "Support/TempDir.hpp"
#include "Support/X11/XDisplay.hpp"

#include <QApplication>
#include <QBackingStore>
#include <QEvent>
#include <QImage>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

using namespace modernui;
using testsupport::XDisplay;

namespace {

constexpr const char* directFramesChildVariable = "VARDLE_DIRECTFRAMES_X11_CHILD";

QImage storeImage(QWidget& window)
{
    QPaintDevice* device = window.backingStore()->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return {};
    return static_cast<QImage*>(device)->copy();
}

// `area` of `view` in the window, in points, and in the store's device pixels.
QRect inWindow(const QWidget& view, QWidget& window, const QRect& area)
{
    return area.translated(view.mapTo(&window, QPoint()));
}

// The smallest rectangle holding every pixel where two captures of one window differ.
QRect differingBox(const QImage& a, const QImage& b)
{
    QRect box;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    for (int row = 0; row < std::min(x.height(), y.height()); ++row) {
        for (int column = 0; column < std::min(x.width(), y.width()); ++column) {
            if (x.pixel(column, row) != y.pixel(column, row))
                box |= QRect(column, row, 1, 1);
        }
    }
    return box;
}

std::string rectText(const QRect& r)
{
    return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" + std::to_string(r.x()) + "+"
           + std::to_string(r.y());
}

QRect inStore(const QRect& rect, int scale)
{
    return QRect(rect.topLeft() * scale, rect.size() * scale);
}

// Where two pictures of one size differ, for the failure message.
std::string differences(const QImage& a, const QImage& b)
{
    QRect box;
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y)) {
                box |= QRect(x, y, 1, 1);
                ++count;
            }
        }
    }
    return std::to_string(count) + " pixels in " + std::to_string(box.x()) + "," + std::to_string(box.y()) + " "
           + std::to_string(box.width()) + "x" + std::to_string(box.height());
}

// The device pixels where two pictures of one size differ, as a rectangle.
QRect changedBox(const QImage& a, const QImage& b)
{
    QRect box;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y))
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

xcb_connection_t* qtConnection()
{
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The window's pixels as the server holds them (GetImage), as big as the store.
QImage serverPixels(QWindow& window, const QImage& store)
{
    xcb_connection_t* connection = qtConnection();
    if (!connection)
        return {};
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, static_cast<xcb_window_t>(window.winId()), 0, 0,
                      static_cast<std::uint16_t>(store.width()), static_cast<std::uint16_t>(store.height()), ~0u),
        nullptr);
    if (!reply)
        return {};
    QImage image(store.size(), store.format());
    const auto rowBytes = static_cast<std::size_t>(store.width()) * 4;
    if (static_cast<std::size_t>(xcb_get_image_data_length(reply))
        == rowBytes * static_cast<std::size_t>(store.height())) {
        const std::uint8_t* data = xcb_get_image_data(reply);
        for (int y = 0; y < image.height(); ++y) {
            std::memcpy(image.scanLine(y), data + rowBytes * static_cast<std::size_t>(y), rowBytes);
            if (reply->depth != 32) {
                auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = 0; x < image.width(); ++x)
                    row[x] |= 0xff000000u;
            }
        }
    } else {
        image = QImage();
    }
    std::free(reply);
    return image;
}

// Counts the expose events Qt delivers to a window.
struct ExposeCounter final : QObject {
    explicit ExposeCounter(QWindow& window) { window.installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        exposes += event->type() == QEvent::Expose;
        return false;
    }
    int exposes = 0;
};

// An Expose of the whole window, as the server sends one when the window is uncovered: Qt answers
// it from its own store without painting.
void sendExpose(QWindow& window, QSize pixels)
{
    xcb_connection_t* connection = qtConnection();
    xcb_expose_event_t expose{};
    expose.response_type = XCB_EXPOSE;
    expose.window = static_cast<xcb_window_t>(window.winId());
    expose.width = static_cast<std::uint16_t>(pixels.width());
    expose.height = static_cast<std::uint16_t>(pixels.height());
    xcb_send_event(connection, false, expose.window, XCB_EVENT_MASK_EXPOSURE, reinterpret_cast<const char*>(&expose));
    xcb_flush(connection);
}

// QWidget::destroy() is protected: what Qt does when a window is made a child or given new flags.
struct WidgetDestroyer : QWidget {
    static void destroyOf(QWidget& widget) { (widget.*&WidgetDestroyer::destroy)(true, true); }
};

ModernVisualizerFrame directTestFrame(int tick)
{
    std::vector<float> bars;
    for (int i = 0; i < 19; ++i)
        bars.push_back(static_cast<float>((i * 5 + tick) % 19) / 18.0f);
    return ModernVisualizerFrame(std::move(bars), std::nullopt, std::vector<float>(76, 0.1f));
}

struct DirectCase {
    const char* name;
    ModernAppearance appearance;
    bool mini;
    bool live;
    bool reduceMotion;
};

// A playing window on the manual clock, its link driven by hand; `each` is called after each of
// the ticks that painted no widget of the picture yet moved it, with the store before and after.
struct DirectScene {
    explicit DirectScene(const DirectCase& c)
        : previous(MediaClock::replaceShared(&clock))
    {
        // The pointer away from the window: over the card it shows the window's lights, which
        // take every frame through Qt's paint.
        const XDisplay x(XDisplay::inherited);
        x.run("xdotool", {"mousemove", "0", "0"});
        MotionPreference::setOverride(c.reduceMotion);
        ModernPlayer::Configuration configuration;
        configuration.startsMini = c.mini;
        player = std::make_unique<ModernPlayer>(configuration, WindowList::null());
        player->setAppearance(c.appearance);
        player->setPausesWhenOccluded(false); // the null window list knows nothing of the server
        player->show(false);
        ready = QTest::qWaitForWindowExposed(&player->window(), 30000);
        ModernPlayerState state;
        state.playback = ModernPlayerState::Playback::playing;
        state.visualizer = ModernPlayerState::Visualizer::spectrum;
        state.isLive = c.live;
        state.title = "Harbour Radio";
        state.genre = "Synthwave"; // the prompt's breathing glow would move too
        player->setState(state);
        ready = ready && player->isVisualizerRunning();
        // Only the test's ticks: the link's own timer would step the picture at wall-clock times.
        player->displayLink()->setPaused(true);
        // The player resumes the link whenever the window may have been shown or hidden (an
        // expose, a change of its state, the application's activation, the end of its fade-in),
        // which the server's events can bring at any time: each is answered again right after
        // the player's answer, before the link's timer can fire.
        const auto hold = [this] {
            if (player)
                player->displayLink()->setPaused(true);
        };
        auto* watch = player->findChild<WindowEventWatch*>();
        ready = ready && watch;
        if (watch)
            QObject::connect(watch, &WindowEventWatch::visibilityChanged, &holder, hold);
        QObject::connect(qApp, &QGuiApplication::applicationStateChanged, &holder, hold);
        for (QPropertyAnimation* fade : player->window().findChildren<QPropertyAnimation*>())
            QObject::connect(fade, &QAbstractAnimation::finished, &holder, hold);
        player->visualizerProvider = [this] { return directTestFrame(frames++); };
        for (int i = 0; i < 40; ++i) // the first frames and the fade-in
            tick();
    }
    ~DirectScene()
    {
        player.reset();
        MotionPreference::setOverride(std::nullopt);
        MediaClock::replaceShared(previous);
    }

    void tick()
    {
        player->displayLink()->setPaused(true); // a state set by the test resumes it too
        clock.advance(1.0 / 30);
        player->displayLink()->fire();
        AnimationDriver::shared().frameClock().fire();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    // A tick, and whether the link's frame went straight into the store: the picture changed there
    // before anything painted (a refused frame only asks Qt for a paint, which comes later in the tick).
    bool directTick()
    {
        QWidget& window = player->window();
        ArtworkView& artwork = player->root().nowPlaying().artwork();
        const QRect picture = inWindow(artwork, window, artwork.contentRect());
        const int scale = static_cast<int>(storeImage(window).devicePixelRatio());
        const QImage before = storeImage(window).copy(inStore(picture, scale));
        PaintCounter paints(artwork);
        player->displayLink()->setPaused(true);
        clock.advance(1.0 / 30);
        player->displayLink()->fire();
        const bool direct = paints.paints == 0 && storeImage(window).copy(inStore(picture, scale)) != before;
        AnimationDriver::shared().frameClock().fire();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        return direct;
    }
    // Whether one of the next `ticks` ticks goes straight into the store.
    bool directWithin(int ticks)
    {
        for (int i = 0; i < ticks; ++i) {
            if (directTick())
                return true;
        }
        return false;
    }

    ManualMediaClock clock;
    MediaClock* previous;
    QObject holder; // the link's hold against the window's events
    std::unique_ptr<ModernPlayer> player;
    int frames = 0;
    bool ready = false;
};

} // namespace

TEST(ModernPlayerDirectFramesX11, RunsUnderXvfb)
{
    if (XDisplay::isChild(directFramesChildVariable))
        GTEST_SKIP() << "inside the Xvfb child";
    const XDisplay x({.screen = {1024, 768}, .tools = {"import", "compare", "xdotool"}});
    if (!x.ok())
        GTEST_SKIP() << x.skipReason().toStdString();
    x.runChild(directFramesChildVariable, "ModernPlayerDirectFramesX11Child.*").expectPassed();
    // The same at two device pixels a point.
    qputenv("QT_SCALE_FACTOR", "2");
    const XDisplay::ChildRun doubled = x.runChild(directFramesChildVariable, "ModernPlayerDirectFramesX11Child.*");
    qunsetenv("QT_SCALE_FACTOR");
    doubled.expectPassed();
    // Qt's store without shared memory keeps a server-side copy of its image, which an expose is
    // answered from: the frames sent straight to the window must be marked as not yet in it.
    qputenv("QT_XCB_NO_MITSHM", "1");
    const XDisplay::ChildRun copied =
        x.runChild(directFramesChildVariable, "ModernPlayerDirectFramesX11Child.AfterTickFrames*");
    qunsetenv("QT_XCB_NO_MITSHM");
    copied.expectPassed();
}

TEST(ModernPlayerDirectFramesX11Child, TickFramesLeaveTheStoreAsQtsPaintOfTheirRectanglesDoes)
{
    if (!XDisplay::isChild(directFramesChildVariable))
        GTEST_SKIP() << "runs only in the Xvfb child";
    for (const DirectCase& c : {DirectCase{"dark live", ModernAppearance::dark, false, true, false},
                                DirectCase{"light live", ModernAppearance::light, false, true, false},
                                DirectCase{"dark, reduce motion", ModernAppearance::dark, false, false, true},
                                DirectCase{"light mini", ModernAppearance::light, true, false, false},
                                DirectCase{"dark mini, reduce motion", ModernAppearance::dark, true, false, true}}) {
        SCOPED_TRACE(c.name);
        DirectScene scene(c);
        ASSERT_TRUE(scene.ready);
        QWidget& window = scene.player->window();
        const QImage first = storeImage(window);
        ASSERT_EQ(first.format(), QImage::Format_ARGB32_Premultiplied);
        const int scale = static_cast<int>(first.devicePixelRatio());
        NowPlayingCard& card = scene.player->root().nowPlaying();
        ArtworkView& artwork = c.mini ? card.mini().artwork() : card.artwork();
        LiveBar& bar = card.liveBar();
        ASSERT_TRUE(artwork.isVisible());
        ASSERT_EQ(bar.isVisible(), c.live);
        const QRect picture = inWindow(artwork, window, artwork.contentRect());
        const QRect light = c.live ? inWindow(bar, window, bar.rect()) : QRect();
        int direct = 0;
        bool lightMoved = false;
        for (int i = 0; i < (c.mini ? 30 : 90) && direct < 6; ++i) {
            const QImage before = storeImage(window);
            PaintCounter artworkPaints(artwork);
            PaintCounter barPaints(bar);
            scene.tick();
            const QImage framed = storeImage(window);
            if (artworkPaints.paints > 0 || barPaints.paints > 0
                || framed.copy(inStore(picture, scale)) == before.copy(inStore(picture, scale)))
                continue;
            ++direct;
            // The picture, and where the light moved.
            QRegion ticked(picture);
            if (c.live) {
                const QRect moved = changedBox(before.copy(inStore(light, scale)), framed.copy(inStore(light, scale)));
                lightMoved = lightMoved || !moved.isEmpty();
                if (!moved.isEmpty())
                    ticked += QRect(light.topLeft() + moved.topLeft() / scale,
                                    QSize((moved.right() / scale) - (moved.left() / scale) + 1,
                                          (moved.bottom() / scale) - (moved.top() / scale) + 1));
            }
            window.repaint(ticked);
            const QImage painted = storeImage(window);
            ASSERT_EQ(painted.size(), framed.size());
            ASSERT_TRUE(painted == framed) << "direct tick " << direct << ": " << differences(painted, framed);
        }
        // Most ticks go straight to the store (a breath of the glow round the picture takes Qt's).
        // The mini player's picture lies within the band along the card's edge where the card's
        // rim draws over the pages: its frames all take Qt's paint.
        EXPECT_EQ(direct, c.mini ? 0 : 6);
        EXPECT_EQ(lightMoved, c.live);
    }
}

// The window hidden and shown again keeps its handle and store; destroyed and shown again, it has
// new ones: either way the ticks' frames then go into the store the window has, as Qt's paint of
// the picture leaves it (frames kept going to a store or handle Qt dropped would miss it or crash).
TEST(ModernPlayerDirectFramesX11Child, AWindowShownAgainTakesTheTickFramesIntoTheStoreItHasThen)
{
    if (!XDisplay::isChild(directFramesChildVariable))
        GTEST_SKIP() << "runs only in the Xvfb child";
    for (const bool destroyed : {false, true}) {
        SCOPED_TRACE(destroyed ? "destroyed and shown" : "hidden and shown");
        DirectScene scene(DirectCase{"dark", ModernAppearance::dark, false, false, false});
        ASSERT_TRUE(scene.ready);
        ASSERT_TRUE(scene.directWithin(30));
        QWidget& window = scene.player->window();
        const QPointer<QWindow> before = window.windowHandle();
        window.hide();
        if (destroyed)
            WidgetDestroyer::destroyOf(window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 30000));
        ASSERT_EQ(before.isNull(), destroyed);
        ASSERT_TRUE(scene.directWithin(30));
        ArtworkView& artwork = scene.player->root().nowPlaying().artwork();
        const QImage framed = storeImage(window);
        window.repaint(inWindow(artwork, window, artwork.contentRect()));
        const QImage painted = storeImage(window);
        ASSERT_EQ(painted.size(), framed.size());
        EXPECT_TRUE(painted == framed) << differences(painted, framed);
    }
}

// What the server shows of the window after direct frames is what Qt's paint of the picture shows,
// also when the window's own events come (the player answers them by resuming its link, whose
// frames would then come between the captures): an expose after the ticks, which Qt answers from
// its store, and the window activated mid-run, which Qt paints.
TEST(ModernPlayerDirectFramesX11Child, TickFramesOnTheServerAreWhatAPaintShows)
{
    if (!XDisplay::isChild(directFramesChildVariable))
        GTEST_SKIP() << "runs only in the Xvfb child";
    const XDisplay x(XDisplay::inherited);
    ASSERT_TRUE(x.ok()) << x.skipReason().toStdString();
    struct Disturbance {
        const char* name;
        int afterDirect;                    // direct ticks before it
        std::function<bool(QWidget&)> make; // false when it did not reach the window
    };
    const auto expose = [](QWidget& window) {
        ExposeCounter counter(*window.windowHandle());
        sendExpose(*window.windowHandle(), storeImage(window).size());
        return testsupport::waitUntil([&] { return counter.exposes > 0; });
    };
    const auto activate = [](QWidget& window) {
        window.activateWindow();
        return testsupport::waitUntil([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; });
    };
    for (const Disturbance& disturbance :
         {Disturbance{"undisturbed", 5, nullptr}, Disturbance{"exposed after the ticks", 5, expose},
          Disturbance{"activated mid-run", 2, activate}}) {
        SCOPED_TRACE(disturbance.name);
        testsupport::TempDir dir;
        const QString folder = QString::fromStdString(dir.path().string());
        DirectScene scene({"dark, reduce motion", ModernAppearance::dark, false, false, true});
        ASSERT_TRUE(scene.ready);
        QWidget& window = scene.player->window();
        ArtworkView& artwork = scene.player->root().nowPlaying().artwork();
        const QRect picture = inWindow(artwork, window, artwork.contentRect());
        int direct = 0;
        bool disturbed = !disturbance.make;
        for (int i = 0; i < 90 && (direct < 5 || !disturbed); ++i) {
            if (direct == disturbance.afterDirect && !disturbed) {
                ASSERT_TRUE(disturbance.make(window));
                disturbed = true;
                continue;
            }
            direct += scene.directTick();
        }
        ASSERT_EQ(direct, 5);
        ASSERT_TRUE(disturbed);
        QGuiApplication::sync();
        const QString id = XDisplay::windowId(window.winId());
        const XDisplay::Result framed = x.run("import", {"-window", id, folder + "/framed.png"});
        ASSERT_EQ(framed.exitCode, 0) << framed.combined().toStdString();

        window.repaint(picture);
        QGuiApplication::sync();
        const XDisplay::Result painted = x.run("import", {"-window", id, folder + "/painted.png"});
        ASSERT_EQ(painted.exitCode, 0) << painted.combined().toStdString();
        const QString metric = x.differingPixels(folder + "/framed.png", folder + "/painted.png");
        EXPECT_EQ(metric, "0") << metric.toStdString() << " pixels differ, within "
                               << rectText(
                                      differingBox(QImage(folder + "/framed.png"), QImage(folder + "/painted.png")))
                               << " of the window; the picture is at " << rectText(picture);
    }
}

// A tick writes only where its picture differs from the one the store holds: after runs of such
// ticks (moving bars, a still bass, a theme and a scene changed mid-run, a kicking bass again) the
// store is what Qt's paint of the picture (and of the live bar, whose light moves) leaves.
TEST(ModernPlayerDirectFramesX11Child, RunsOfTicksWritingWhatChangedLeaveTheStoreAsQtsPaintDoes)
{
    if (!XDisplay::isChild(directFramesChildVariable))
        GTEST_SKIP() << "runs only in the Xvfb child";
    for (const DirectCase& c : {DirectCase{"reduce motion", ModernAppearance::dark, false, false, true},
                                DirectCase{"motion", ModernAppearance::dark, false, false, false},
                                DirectCase{"live", ModernAppearance::dark, false, true, false}}) {
        SCOPED_TRACE(c.name);
        DirectScene scene(c);
        ASSERT_TRUE(scene.ready);
        QWidget& window = scene.player->window();
        NowPlayingCard& card = scene.player->root().nowPlaying();
        ArtworkView& artwork = card.artwork();
        LiveBar& bar = card.liveBar();
        ASSERT_EQ(bar.isVisible(), c.live);
        const QRect picture = inWindow(artwork, window, artwork.contentRect());
        // With the light, Qt's paint of the whole bar as well: the light moves on the same ticks.
        const QRegion repainted = c.live ? QRegion(picture) | inWindow(bar, window, bar.rect()) : QRegion(picture);
        const auto still = [&scene] {
            scene.player->visualizerProvider = [] {
                return ModernVisualizerFrame(std::vector<float>(19, 0.4f), std::nullopt, std::vector<float>(76, 0.1f));
            };
        };
        const auto kicking = [&scene] {
            scene.player->visualizerProvider = [&scene] { return directTestFrame(scene.frames++); };
        };
        const auto changeTheme = [&scene] { scene.player->setAppearance(ModernAppearance::light); };
        const auto changeScene = [&scene] {
            ModernPlayerState state = scene.player->state();
            state.visualizer = ModernPlayerState::Visualizer::leds;
            scene.player->setState(state);
        };
        const std::vector<std::pair<const char*, std::function<void()>>> steps{{"kicking", kicking},
                                                                               {"still", still},
                                                                               {"still again", still},
                                                                               {"kicking again", kicking},
                                                                               {"theme change", changeTheme},
                                                                               {"kicking", kicking},
                                                                               {"scene change", changeScene},
                                                                               {"kicking", kicking},
                                                                               {"still", still}};
        int direct = 0;
        for (const auto& [name, step] : steps) {
            SCOPED_TRACE(name);
            step();
            for (int i = 0; i < 6; ++i) {
                PaintCounter paints(artwork);
                scene.tick();
                direct += paints.paints == 0;
            }
            const QImage framed = storeImage(window);
            window.repaint(repainted);
            const QImage painted = storeImage(window);
            ASSERT_TRUE(painted == framed) << differences(painted, framed);
        }
        EXPECT_GT(direct, 20);
    }
}

// The frames go to the X window without Qt's flush, yet the store keeps them as not yet in its own
// server-side copy: after them, and after Qt's later flushes (an expose, which it answers from that
// copy without painting; a paint of the whole card), the server holds the picture as the store has
// it, and the store what Qt's paint shows.
TEST(ModernPlayerDirectFramesX11Child, AfterTickFramesQtsOwnFlushesSendWhatTheStoreHolds)
{
    if (!XDisplay::isChild(directFramesChildVariable))
        GTEST_SKIP() << "runs only in the Xvfb child";
    for (const DirectCase& c : {DirectCase{"dark, reduce motion", ModernAppearance::dark, false, false, true},
                                DirectCase{"light", ModernAppearance::light, false, false, false}}) {
        SCOPED_TRACE(c.name);
        DirectScene scene(c);
        ASSERT_TRUE(scene.ready);
        QWidget& window = scene.player->window();
        QWindow& handle = *window.windowHandle();
        NowPlayingCard& card = scene.player->root().nowPlaying();
        ArtworkView& artwork = card.artwork();
        const QImage first = storeImage(window);
        const int scale = static_cast<int>(first.devicePixelRatio());
        const QRect picture = inStore(inWindow(artwork, window, artwork.contentRect()), scale);
        // The window takes the store's bytes as they are: its frames go straight to it.
        core::WindowPixelSender probe;
        ASSERT_TRUE(probe.canSend(handle, first.format()));
        // The picture on the server against the store (the card is opaque there; the server holds
        // faint shadow pixels outside it apart from the store whichever way they were sent).
        const auto serverHoldsTheStore = [&](const char* when) {
            QGuiApplication::sync();
            const QImage store = storeImage(window).copy(picture);
            const QImage server = serverPixels(handle, storeImage(window)).copy(picture);
            return ::testing::AssertionResult(server == store) << when << ": " << differences(server, store);
        };

        // Ticks that change the picture and take no paint of Qt's.
        const auto directTicks = [&](int wanted) {
            int direct = 0;
            for (int i = 0; i < 90 && direct < wanted; ++i) {
                PaintCounter paints(artwork);
                const QImage before = storeImage(window).copy(picture);
                scene.tick();
                direct += paints.paints == 0 && storeImage(window).copy(picture) != before;
            }
            return direct;
        };
        const auto expose = [&] {
            ExposeCounter counter(handle);
            sendExpose(handle, first.size());
            const bool exposed = testsupport::waitUntil([&] { return counter.exposes > 0; });
            QCoreApplication::processEvents();
            return exposed;
        };
        ASSERT_EQ(directTicks(5), 5);
        EXPECT_TRUE(serverHoldsTheStore("after the ticks"));

        ASSERT_TRUE(expose());
        EXPECT_TRUE(serverHoldsTheStore("after an expose"));

        // After Qt's flush of the expose the ticks mark their frames for its next flush again.
        ASSERT_EQ(directTicks(3), 3);
        ASSERT_TRUE(expose());
        EXPECT_TRUE(serverHoldsTheStore("after ticks that followed an expose, then another expose"));

        const QImage framed = storeImage(window);
        window.repaint(inWindow(card, window, card.rect()));
        const QImage painted = storeImage(window);
        EXPECT_TRUE(painted == framed) << "the store after Qt's paint of the card: " << differences(painted, framed);
        EXPECT_TRUE(testsupport::waitUntil([&] { return bool(serverHoldsTheStore("")); }))
            << serverHoldsTheStore("after Qt's paint of the card").message();

        // And so after Qt's paint of the card.
        ASSERT_EQ(directTicks(3), 3);
        ASSERT_TRUE(expose());
        EXPECT_TRUE(serverHoldsTheStore("after ticks that followed Qt's paint of the card, then an expose"));
    }
}

// What lies over and under the picture is kept between ticks: a change of the window's tree
// mid-run (a widget shown, moved or raised over the picture, a fading view put under it) makes the
// next ticks take Qt's paint, and its end lets them go direct again.
TEST(ModernPlayerDirectFramesX11Child, AWidgetOverThePictureOrAFadeUnderItMidRunTakesQtsPaint)
{
    if (!XDisplay::isChild(directFramesChildVariable))
        GTEST_SKIP() << "runs only in the Xvfb child";
    struct Change {
        const char* name;
        // Puts the change in place (the widget made beforehand, out of the way) and takes it away.
        std::function<void(QWidget& widget, const QRect& over)> make;
        std::function<void(QWidget& widget)> undo;
    };
    // Out of the way: beside the picture, in the card's coordinates.
    static QPoint aside;
    const auto shown = [](QWidget& widget, const QRect& over) {
        widget.setGeometry(over);
        widget.show();
    };
    const std::vector<Change> changes{
        {"shown over the picture", shown, [](QWidget& widget) { widget.hide(); }},
        {"moved over the picture", [](QWidget& widget, const QRect& over) { widget.move(over.topLeft()); },
         [](QWidget& widget) { widget.move(aside); }},
        {"raised over the picture", [](QWidget& widget, const QRect&) { widget.raise(); },
         [](QWidget& widget) { widget.lower(); }},
    };
    DirectScene scene({"dark, reduce motion", ModernAppearance::dark, false, false, true});
    ASSERT_TRUE(scene.ready);
    NowPlayingCard& card = scene.player->root().nowPlaying();
    ArtworkView& artwork = card.artwork();
    // Over part of the picture, in the card's coordinates.
    const QRect over(artwork.mapTo(&card, artwork.contentRect().center()), QSize(20, 20));
    aside = over.topLeft() + QPoint(artwork.width() + 40, 0);
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        QWidget widget(&card);
        widget.setAutoFillBackground(true);
        widget.setGeometry(QRect(aside, over.size()));
        const std::string name = change.name;
        if (name == "raised over the picture") {
            widget.setGeometry(over);
            widget.lower();
        }
        if (name != "shown over the picture")
            widget.show();
        ASSERT_TRUE(scene.directWithin(30)) << "before";
        ASSERT_TRUE(scene.directWithin(30)) << "before, with the lists kept";
        change.make(widget, over);
        for (int i = 0; i < 8; ++i)
            EXPECT_FALSE(scene.directTick()) << "tick " << i << " after the change";
        change.undo(widget);
        EXPECT_TRUE(scene.directWithin(30)) << "after it was undone";
    }

    // A view under the picture fading on its own frames.
    ASSERT_TRUE(scene.directWithin(30));
    auto fading = std::make_unique<LayerHost>(artwork.parentWidget());
    fading->setGeometry(QRect(artwork.pos() + artwork.contentRect().topLeft(), QSize(30, 30)));
    fading->lower();
    fading->show();
    auto square = StillLayer::make();
    square->setFrame(QRectF(0, 0, 30, 30));
    square->setBackgroundColor(Qt::red);
    fading->layer().addSublayer(square);
    square->setOpacity(1);
    square->addAnimation("opacity", BasicAnimation(0.0, 1.0, 60.0, Motion::easeOut()));
    ASSERT_TRUE(fading->animatesOnItsOwn());
    for (int i = 0; i < 8; ++i)
        EXPECT_FALSE(scene.directTick()) << "tick " << i << " of the fade";
    fading.reset();
    EXPECT_TRUE(scene.directWithin(30)) << "after the fading view went";
}

// What was found round the picture is kept from tick to tick without a change of the tree, but not
// past a change that leaves the tree as it is and repaints: an effect switched on over the picture,
// the sonar over it starting to draw. The next ticks take Qt's paint, and go direct again after.
TEST(ModernPlayerDirectFramesX11Child, AnEffectOrTheSonarOverThePictureMidRunTakesQtsPaint)
{
    if (!XDisplay::isChild(directFramesChildVariable))
        GTEST_SKIP() << "runs only in the Xvfb child";
    DirectScene scene({"dark, reduce motion", ModernAppearance::dark, false, false, true});
    ASSERT_TRUE(scene.ready);
    NowPlayingCard& card = scene.player->root().nowPlaying();
    struct Change {
        const char* name;
        std::function<void()> make;
        std::function<void()> undo;
        int settle; // ticks the undoing may take to show nothing again
    };
    const std::vector<Change> changes{
        {"an effect on the card", [&card] { ViewAlpha::set(card, 0.5); }, [&card] { ViewAlpha::set(card, 1); }, 30},
        {"the sonar listening", [&card] { card.sonar().startListening(); }, [&card] { card.sonar().stop(false); }, 300},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        ASSERT_TRUE(scene.directWithin(30)) << "before";
        ASSERT_TRUE(scene.directWithin(30)) << "before, with what lies round it kept";
        change.make();
        for (int i = 0; i < 8; ++i)
            EXPECT_FALSE(scene.directTick()) << "tick " << i << " after the change";
        change.undo();
        EXPECT_TRUE(scene.directWithin(change.settle)) << "after it was undone";
    }
}
