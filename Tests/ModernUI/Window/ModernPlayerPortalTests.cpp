// The modern window's first frame on a desktop whose portal (a fake one, on a private bus, on a
// thread of its own) says dark and Reduce Motion: the window is dark from its first paint and does
// not fade in.
#include "ModernUI/Window/ModernPlayer.hpp"

#include "../Motion/FakePortal.hpp"
#include "ModernPlayerFixture.hpp"
#include "ModernUI/Cards/NowPlayingCard.hpp"
#include "ModernUI/Components/Platform/AppearanceProvider.hpp"
#include "ModernUI/Drawing/Png.hpp"
#include "ModernUI/Motion/MotionPreference.hpp"
#include "ModernUI/Motion/PortalSettings.hpp"
#include "ModernUI/Window/ModernRootView.hpp"
#include "ModernUI/Window/ModernWindow.hpp"
#include "Support/Bus/PrivateBus.hpp"

#include <QEvent>
#include <QPropertyAnimation>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>

namespace modernui {

namespace {

using namespace std::chrono_literals;

// What the window looked like when it was first painted.
class FirstPaintProbe final : public QObject {
public:
    explicit FirstPaintProbe(ModernPlayer& player)
        : player_(player)
    {
        player.root().installEventFilter(this);
    }

    bool painted() const { return appearance.has_value(); }

    std::optional<SystemAppearance> appearance; // of the palette the root view painted with
    double opacity = -1;
    bool fading = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !painted() && watched == &player_.root()) {
            appearance = player_.root().palette() ? player_.root().palette()->appearance : SystemAppearance::light;
            opacity = player_.window().windowOpacity();
            for (const QPropertyAnimation* animation : player_.window().findChildren<QPropertyAnimation*>())
                fading = fading || animation->state() == QAbstractAnimation::Running;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    ModernPlayer& player_;
};

class ModernPlayerPortalTest : public playertest::PlayerTest {
protected:
    void SetUp() override
    {
        if (!bus_.ok())
            GTEST_SKIP() << bus_.skipReason().toStdString();
        // The fixture fixes Reduce Motion; here the desktop decides.
        MotionPreference::setOverride(std::nullopt);
    }
    void TearDown() override
    {
        player.reset();
        PortalSettings::shared().setFirstReadTimeout(PortalSettings::defaultFirstReadTimeout);
        PortalSettings::shared().useBus(QDBusConnection(QStringLiteral("no-bus")));
    }

    testsupport::PrivateBus bus_;
};

} // namespace

TEST_F(ModernPlayerPortalTest, ADarkReducedMotionDesktopGivesADarkFirstFrameWithoutAFade)
{
    testsupport::PortalThread thread(bus_);
    thread.portal().set("org.freedesktop.appearance", "color-scheme", QVariant::fromValue(uint(1)));
    thread.portal().set("org.gnome.desktop.interface", "enable-animations", false);
    ASSERT_TRUE(thread.start());

    // As at the start of the program: both keys are being read and nothing is known yet.
    AppearanceProvider::shared();
    MotionPreference::shared();
    PortalSettings& portal = PortalSettings::shared();
    // Long enough for a busy machine: the wait ends with the answer; the default is far shorter.
    portal.setFirstReadTimeout(30s);
    portal.useBus(bus_.connect());
    ASSERT_FALSE(portal.value("org.freedesktop.appearance", "color-scheme"));
    ASSERT_FALSE(MotionPreference::reduceMotion());

    ModernPlayer& p = make();
    EXPECT_TRUE(MotionPreference::reduceMotion()) << "known before the window shows";
    ASSERT_TRUE(p.root().palette());
    EXPECT_EQ(p.root().palette()->appearance, SystemAppearance::dark);

    int changes = 0;
    QObject::connect(&AppearanceProvider::shared(), &AppearanceProvider::appearanceChanged, &p.window(),
                     [&](QWidget* window, SystemAppearance) { changes += window == &p.window() ? 1 : 0; });
    FirstPaintProbe probe(p);
    p.show(false);
    EXPECT_EQ(p.window().windowOpacity(), 1) << "Reduce Motion: no fade-in";
    ASSERT_TRUE(testsupport::pumpUntil([&] { return probe.painted(); }, 30000));
    EXPECT_EQ(probe.appearance, SystemAppearance::dark);
    EXPECT_EQ(probe.opacity, 1);
    EXPECT_FALSE(probe.fading);
    testsupport::pump(50);
    EXPECT_EQ(changes, 0) << "no late switch from light to dark";

    // The card as painted, over a mid-grey desktop: dark glass.
    QImage picture(p.window().size() * 2, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(2);
    picture.fill(QColor(128, 128, 128));
    p.window().render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    const std::filesystem::path folder = std::filesystem::path(VARDLE_BINARY_DIR) / "Tests" / "ModernUI";
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(Png::write(picture, folder / "modern-first-frame-portal-dark.png").has_value());
    const QRect card = p.root().nowPlaying().geometry();
    double lightness = 0;
    int samples = 0;
    for (int y = card.top() + 8; y < card.bottom() - 8; y += 4) {
        for (int x = card.left() + 8; x < card.right() - 8; x += 4) {
            lightness += picture.pixelColor(2 * x, 2 * y).lightnessF();
            ++samples;
        }
    }
    EXPECT_LT(lightness / samples, 0.4) << "a light card on a dark desktop";
}

} // namespace modernui
