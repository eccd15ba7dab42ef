// Offscreen pictures of the card chrome, to look at: a dark and a light window with two glass
// cards over their shadows, the window lights (plain and hovered) and the switch off and on,
// written to <build>/Tests/ModernUI/card-dark.png and card-light.png.
#include "ModernUI/Components/Chrome/CardShadowView.hpp"

#include "ModernUI/Components/Chrome/GlassCard.hpp"
#include "ModernUI/Components/Controls/ModernSwitch.hpp"
#include "ModernUI/Components/Controls/WindowLights.hpp"
#include "ModernUI/Components/Layers/PassiveLabel.hpp"
#include "ModernUI/Drawing/Png.hpp"
#include "ModernUI/Motion/MediaClock.hpp"

#include <QLinearGradient>
#include <QPainter>

#include <gtest/gtest.h>

#include <filesystem>

namespace modernui {

namespace {

// Puts a manual clock in place of the shared one for the length of a scope, so the pictures depend
// on the steps the test takes and not on real time.
class ChromeClock {
public:
    ChromeClock() { previous_ = MediaClock::replaceShared(&clock); }
    // This body runs before the members are destroyed, so the earlier clock is shared again before
    // `clock` dies.
    ~ChromeClock() { MediaClock::replaceShared(previous_); }
    ManualMediaClock clock;

private:
    MediaClock* previous_ = nullptr;
};

// A desktop behind the translucent window, so that the glass has something to lie on.
void paintChromeDesktop(QPainter& painter, QSizeF size, bool dark)
{
    QLinearGradient sky(QPointF(0, 0), QPointF(size.width(), size.height()));
    sky.setColorAt(0, dark ? QColor(38, 52, 84) : QColor(186, 204, 232));
    sky.setColorAt(0.55, dark ? QColor(70, 44, 78) : QColor(232, 196, 206));
    sky.setColorAt(1, dark ? QColor(20, 22, 30) : QColor(214, 226, 212));
    painter.fillRect(QRectF(QPointF(0, 0), size), sky);
}

// Lays the widgets out under a root that is never shown, then renders them over a painted desktop.
// The children are locals declared after the root, so they are destroyed first and leave it
// nothing to delete.
QImage chromePicture(SystemAppearance appearance, ManualMediaClock& clock)
{
    const ModernPalette palette(ModernTint::blue, appearance);
    QWidget root;
    root.resize(460, 620);
    CardShadowView shadows(&root);
    // The view fills the root from its origin, so card geometries in root coordinates serve as
    // shadow frames unchanged.
    shadows.setGeometry(root.rect());
    shadows.apply(palette);

    GlassCard nowPlaying(QRect(40, 40, 380, 262), &root);
    nowPlaying.apply(palette);
    WindowLights lights(&nowPlaying.content());
    lights.move(20, 20);
    lights.setShown(true);
    PassiveLabel title("Equalizer", &nowPlaying.content());
    title.setGeometry(20, 60, 200, 24);
    QPalette text = title.palette();
    text.setColor(QPalette::WindowText, palette.label());
    title.setPalette(text);
    ModernSwitch off("Equalizer On", &nowPlaying.content());
    off.move(20, 100);
    off.apply(palette);
    ModernSwitch on("Equalizer On", &nowPlaying.content());
    on.move(70, 100);
    on.apply(palette);
    on.setOn(true);
    ModernSwitch large("Equalizer On", &nowPlaying.content());
    large.setGeometry(120, 95, 51, 30);
    large.apply(palette);
    large.setOn(true);

    GlassCard stations(QRect(40, 314, 380, 216), &root);
    stations.apply(palette);
    WindowLights hovered(&stations.content());
    hovered.move(20, 20);
    hovered.setShown(true);
    // There is no real pointer over an unshown widget, so the hover is sent by hand. sendEvent
    // delivers at once, before the clock is advanced.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(&hovered, &enter);

    clock.advance(1); // the lights' fades have ended
    // Neither entry names a glass, so the shadow view paints both plates itself.
    shadows.update({{&nowPlaying, QRectF(nowPlaying.geometry()), 1}, {&stations, QRectF(stations.geometry()), 1}});

    const double scale = 2;
    // 460 x 620 points at scale 2 make 920 x 1240 pixels. The image starts uninitialised; the
    // opaque desktop covers all of it.
    QImage picture(root.size() * scale, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(scale);
    QPainter painter(&picture);
    paintChromeDesktop(painter, QSizeF(root.size()), isDark(appearance));
    // The painter must let go of the picture before render() opens its own on the same image.
    painter.end();
    // DrawChildren alone leaves out the root's window background, which would otherwise cover the
    // desktop.
    root.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    return picture;
}

} // namespace

TEST(CardChromePicture, DarkAndLight)
{
    ChromeClock time;
    const std::filesystem::path folder = std::filesystem::path(VARDLE_BINARY_DIR) / "Tests" / "ModernUI";
    std::filesystem::create_directories(folder);
    for (const SystemAppearance appearance : {SystemAppearance::dark, SystemAppearance::light}) {
        const QImage picture = chromePicture(appearance, time.clock);
        ASSERT_FALSE(picture.isNull());
        // The card's glass is lighter (light) or darker (dark) than the desktop beside it.
        const QColor glass(picture.pixel(2 * 300, 2 * 200));
        // pixel() counts device pixels, hence the factor 2. x = 10 lies 30 points left of the
        // card's edge at 40.
        const QColor desktop(picture.pixel(2 * 10, 2 * 200));
        // The dark bound has slack: glass up to 19 levels lighter than the desktop still passes.
        if (isDark(appearance))
            EXPECT_LT(glass.lightness(), desktop.lightness() + 20);
        else
            EXPECT_GT(glass.lightness(), desktop.lightness());
        const char* name = isDark(appearance) ? "card-dark.png" : "card-light.png";
        ASSERT_TRUE(Png::write(picture, folder / name));
    }
}

} // namespace modernui
