// The window lights: which light a release presses, the fade, the hover glyphs, the colours and
// the accessibility elements.
#include "ModernUI/Components/Controls/WindowLights.hpp"

#include "ModernUI/Motion/MediaClock.hpp"
#include "ModernUI/Motion/Motion.hpp"

#include <QAccessible>
#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace modernui {

namespace {

// Puts a hand-driven clock in place of the shared media clock for one scope, so fades advance by
// exactly the seconds a test asks for. Declare it before the widgets: locals die in reverse order,
// so the lights are gone before the former clock returns.
class LightsClock {
public:
    LightsClock() { previous_ = MediaClock::replaceShared(&clock); }
    // The destructor body runs before the members are destroyed, so the shared clock no longer
    // points at the member when it goes.
    ~LightsClock() { MediaClock::replaceShared(previous_); }
    ManualMediaClock clock;

private:
    MediaClock* previous_ = nullptr;
};

// Stands for whatever lies under the lights. Accepting the press keeps Qt from passing it on to
// the parent window.
class LightsPressCounter final : public QWidget {
public:
    using QWidget::QWidget;
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        ++presses;
        event->accept();
    }
};

// Each callback appends a word and a space, so one string shows which lights fired, in what order
// and how often. The callbacks capture this, so the object must stay at its address while the
// lights may still call it.
struct LightsPresses {
    std::string log;
    void attach(WindowLights& lights)
    {
        lights.setOnClose([this] { log += "close "; });
        lights.setOnMinimize([this] { log += "minimize "; });
        lights.setOnMini([this] { log += "mini "; });
    }
};

// Sends a lone release straight to the widget, with no press before it. The height is fixed at 6,
// the middle of the 12-point discs, so just x varies. sendEvent delivers before it returns, so the
// log can be read right after.
void lightsRelease(WindowLights& lights, double x)
{
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(x, 6), lights.mapToGlobal(QPointF(x, 6)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&lights, &release);
}

} // namespace

TEST(WindowLights, AReleasePressesTheLightNearestInX)
{
    WindowLights lights;
    LightsPresses presses;
    presses.attach(lights);
    // The discs start at 0, 20 and 40 and are 12 wide, so their centres are 6, 26 and 46. At 16
    // close and minimize are both 10 away and the left one wins; at 17 it is 11 against 9, so
    // minimize. The same tie sits at 36.
    const std::pair<double, const char*> cases[] = {
        {16, "close "}, {17, "minimize "}, {36, "minimize "}, {37, "mini "}, {200, "mini "}, {-30, "close "},
    };
    for (const auto& [x, expected] : cases) {
        presses.log.clear();
        lightsRelease(lights, x);
        EXPECT_EQ(presses.log, expected) << x;
    }
    WindowLights bare;
    presses.log.clear();
    lightsRelease(bare, 46); // no callback: nothing happens
    bare.setOnMini([&] { presses.log = "bare mini"; });
    // Close has no callback here: its release must do nothing rather than fall through to mini,
    // which has one.
    lightsRelease(bare, 6);
    EXPECT_EQ(presses.log, "");
    lightsRelease(bare, 46);
    EXPECT_EQ(presses.log, "bare mini");
}

TEST(WindowLights, FadeInOnceAndLetClicksThroughWhenHidden)
{
    LightsClock time;
    QWidget window;
    window.resize(200, 100);
    LightsPressCounter below(&window);
    below.setGeometry(0, 0, 200, 100);
    // Created after the counter, so stacked above it as the later sibling: a click here reaches
    // the counter only if the lights let it pass.
    WindowLights lights(&window);
    lights.move(20, 20);
    LightsPresses presses;
    presses.attach(lights);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_FALSE(lights.isHidden());
    EXPECT_EQ(lights.layer().opacity(), 0);

    // Faded out: the click reaches what lies below.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(26, 26));
    EXPECT_EQ(below.presses, 1);
    EXPECT_TRUE(presses.log.empty());

    lights.setShown(true);
    EXPECT_TRUE(lights.isShown());
    // The layer's own value jumps to 1 at once; the animation carries the visible fade.
    EXPECT_EQ(lights.layer().opacity(), 1);
    const auto* fadeIn = dynamic_cast<const BasicAnimation*>(lights.layer().animations().animation("opacity"));
    ASSERT_NE(fadeIn, nullptr);
    EXPECT_DOUBLE_EQ(fadeIn->duration, 0.18);
    time.clock.advance(0.1);
    // Asking again for the same state must not restart the fade: elapsed has to read 0.1, not 0.
    lights.setShown(true);
    EXPECT_NEAR(lights.layer().animations().elapsed("opacity", time.clock.now()), 0.1, 1e-9);

    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(26, 26));
    EXPECT_EQ(presses.log, "close ");
    EXPECT_EQ(below.presses, 1);
    // A release far away still presses the light nearest in x.
    QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, QPoint(22, 26));
    // The press made the lights Qt's mouse grabber, so they get this release too. In their
    // coordinates it is at 190 - 20 = 170, nearest to mini.
    QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, QPoint(190, 90));
    EXPECT_EQ(presses.log, "close mini ");

    // 0.1 + 0.2 seconds is past the 0.18 of the fade in, so the fade out must start from full
    // opacity.
    time.clock.advance(0.2);
    lights.setShown(false);
    const auto* fadeOut = dynamic_cast<const BasicAnimation*>(lights.layer().animations().animation("opacity"));
    ASSERT_NE(fadeOut, nullptr);
    EXPECT_DOUBLE_EQ(fadeOut->duration, 0.3);
    EXPECT_DOUBLE_EQ(animatedAs<double>(*fadeOut->from, -1), 1);
    EXPECT_EQ(lights.layer().opacity(), 0);
    // No time has passed since the fade out began, yet the click already goes through: the state
    // set decides, not the opacity on screen.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(26, 26));
    EXPECT_EQ(below.presses, 2);
    EXPECT_EQ(presses.log, "close mini ");
    EXPECT_EQ(lights.focusPolicy(), Qt::NoFocus);
}

TEST(WindowLights, GlyphsFadeInWithThePointerNearby)
{
    LightsClock time;
    QWidget window;
    window.resize(200, 100);
    WindowLights lights(&window);
    lights.move(20, 20);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    lights.setShown(true);
    for (WindowLights::Light light : WindowLights::allLights)
        EXPECT_EQ(lights.glyph(light).opacity(), 0);

    QTest::mouseMove(window.windowHandle(), QPoint(150, 80));
    QTest::mouseMove(window.windowHandle(), QPoint(30, 26)); // over the lights
    EXPECT_TRUE(lights.glyphsShown());
    for (WindowLights::Light light : WindowLights::allLights) {
        EXPECT_EQ(lights.glyph(light).opacity(), 1);
        const auto* fade = dynamic_cast<const BasicAnimation*>(lights.glyph(light).animations().animation("opacity"));
        ASSERT_NE(fade, nullptr);
        EXPECT_DOUBLE_EQ(fade->duration, 0.12);
        EXPECT_EQ(fade->curve, Motion::easeOut());
    }
    // The lights span 52 by 12, so local (54, 14) lies just outside and still counts as near,
    // while 60 in the next move does not.
    QTest::mouseMove(window.windowHandle(), QPoint(20 + 54, 20 + 14)); // 2 points off the right and bottom
    EXPECT_TRUE(lights.glyphsShown());
    QTest::mouseMove(window.windowHandle(), QPoint(20 + 60, 20 + 6)); // 8 points off
    EXPECT_FALSE(lights.glyphsShown());
    EXPECT_EQ(lights.glyph(WindowLights::Light::close).opacity(), 0);
    QTest::mouseMove(window.windowHandle(), QPoint(18, 18)); // 2 points above and left
    EXPECT_TRUE(lights.glyphsShown());
}

TEST(WindowLights, DiscsAndGlyphsHaveTheirFixedLook)
{
    WindowLights lights;
    struct Case {
        WindowLights::Light light;
        QRgb fill;
        double x;
    };
    const Case cases[] = {{WindowLights::Light::close, 0xFF5F57, 0},
                          {WindowLights::Light::minimize, 0xFEBC2E, 20},
                          {WindowLights::Light::mini, 0x28C840, 40}};
    for (const Case& c : cases) {
        const StillShapeLayer& disc = lights.disc(c.light);
        // The table holds colours without alpha, so the opaque byte is added before comparing.
        EXPECT_EQ(disc.fillColor(), QColor(QRgb(0xFF000000 | c.fill)));
        EXPECT_EQ(disc.lineWidth(), 0.5);
        const QColor fill(QRgb(0xFF000000 | c.fill));
        EXPECT_NEAR(disc.strokeColor().redF(), fill.redF() * 0.78, 1e-4);
        EXPECT_NEAR(disc.strokeColor().greenF(), fill.greenF() * 0.78, 1e-4);
        EXPECT_NEAR(disc.strokeColor().blueF(), fill.blueF() * 0.78, 1e-4);
        EXPECT_NEAR(disc.strokeColor().alphaF(), 0.6, 1e-4);
        // The outline is inset by half of the 0.5 line, 0.25 a side, so the stroke stays within
        // the 12-point frame: 12 - 0.5 = 11.5.
        EXPECT_EQ(disc.path().painterPath().boundingRect(), QRectF(c.x + 0.25, 0.25, 11.5, 11.5));
        EXPECT_EQ(WindowLights::frame(c.light), QRectF(c.x, 0, 12, 12));

        const StillShapeLayer& glyph = lights.glyph(c.light);
        EXPECT_NEAR(glyph.strokeColor().alphaF(), 0.55, 1e-4);
        EXPECT_EQ(glyph.lineCap(), LineCap::round);
        EXPECT_EQ(glyph.opacity(), 0);
    }
    EXPECT_EQ(lights.glyph(WindowLights::Light::close).lineWidth(), 1.2);
    EXPECT_FALSE(lights.glyph(WindowLights::Light::close).fillColor().isValid());
    EXPECT_EQ(lights.glyph(WindowLights::Light::mini).lineWidth(), 0);
    EXPECT_NEAR(lights.glyph(WindowLights::Light::mini).fillColor().alphaF(), 0.55, 1e-4);
    // A height of 0 means a flat line, from 22.2 to 29.8, centred on 26.
    EXPECT_EQ(lights.glyph(WindowLights::Light::minimize).path().painterPath().boundingRect(), QRectF(22.2, 6, 7.6, 0));
    EXPECT_EQ(lights.glyph(WindowLights::Light::mini).path().painterPath().boundingRect(), QRectF(41.1, 1.1, 9.8, 9.8));
    // Three discs and three glyphs; with the close glyph at index 3, the glyphs start after the
    // discs and draw over them.
    EXPECT_EQ(lights.layer().sublayers().size(), 6u);
    EXPECT_EQ(lights.layer().sublayers()[3].get(), &lights.glyph(WindowLights::Light::close));
}

TEST(WindowLights, EachLightIsAButtonForAssistiveTechnology)
{
    // Held by pointer so that the test can destroy the lights while an element still refers to
    // them.
    auto lights = std::make_unique<WindowLights>();
    LightsPresses presses;
    presses.attach(*lights);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(lights.get());
    ASSERT_NE(face, nullptr);
    ASSERT_EQ(face->childCount(), 3);
    const char* names[] = {"Close", "Minimize", "Mini Player"};
    for (int i = 0; i < 3; ++i) {
        QAccessibleInterface* element = face->child(i);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->role(), QAccessible::Button);
        EXPECT_EQ(element->text(QAccessible::Name), names[i]);
        EXPECT_EQ(element->parent(), face);
        EXPECT_EQ(face->indexOfChild(element), i);
        EXPECT_EQ(element->rect().size(), QSize(12, 12));
    }
    face->child(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(presses.log, "mini ");

    LightElement orphan(WindowLights::Light::close, lights.get());
    EXPECT_TRUE(orphan.press());
    EXPECT_EQ(presses.log, "mini close ");
    lights.reset();
    // With the lights gone the element must notice it, refuse the press and leave the log alone.
    EXPECT_FALSE(orphan.press());
    EXPECT_FALSE(orphan.isValid());
    EXPECT_EQ(presses.log, "mini close ");
}

} // namespace modernui
