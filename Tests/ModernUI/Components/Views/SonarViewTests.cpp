/*
 * Checks the ring that glows and turns around the artwork while the app listens. Setting the
 * artwork rectangle places the layers, startListening fades in the glow and spins the comet, and
 * stop fades the glow out, with a flare when something was found. The spin outlives the stop for a
 * short while, so the tests move a clock by hand to see when it ends and that a new start keeps
 * it. Applying a palette recolours the layers without disturbing a running spin.
 */
#include "ModernUI/Components/Views/SonarView.hpp"

#include "../Controls/ControlTestSupport.hpp"
#include "ModernUI/Components/Layers/StillLayer.hpp"
#include "ModernUI/Motion/Animation.hpp"
#include "ViewShots.hpp"
#include "ViewTime.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace modernui {

namespace {

// Each animation runs under the property it moves: the fade, the spin and the flare.
constexpr const char* sonarFadeKey = "opacity";
constexpr const char* sonarSpinKey = "transform.rotation.z";
constexpr const char* sonarFlareKey = "shadowRadius";

double glowOpacity(const SonarView& sonar, double now)
{
    return sonar.glowHost().presented<double>(sonarFadeKey, sonar.glowHost().opacity(), now);
}

// Gives -1 when no basic fade is running, so a comparison with an expected duration fails plainly
// instead of reading through null.
double sonarFadeDuration(const SonarView& sonar)
{
    const auto* fade = dynamic_cast<const BasicAnimation*>(sonar.glowHost().animations().animation(sonarFadeKey));
    return fade ? fade->duration : -1;
}

} // namespace

TEST(SonarView, RingFollowsTheArtwork)
{
    SonarView sonar;
    testcontrols::place(sonar, QRect(0, 0, 300, 120));
    // Until an artwork rectangle is set there is no ring, whatever the size of the view.
    EXPECT_EQ(sonar.glowHost().frame(), QRectF());
    EXPECT_TRUE(sonar.track().path().painterPath().isEmpty());
    sonar.setArtworkRect(QRectF(14, 14, 92, 92));
    // The ring reaches 1.5 points past the artwork on each side: 14 - 1.5 = 12.5 and 92 + 3 = 95.
    EXPECT_EQ(sonar.glowHost().frame(), QRectF(12.5, 12.5, 95, 95));
    // The comet is one and a half times the ring's side, 95 * 1.5 = 142.5. That is more than the
    // ring's diagonal of about 134.4, so the corners stay covered at every angle of the spin.
    EXPECT_EQ(sonar.comet().bounds().size(), QSizeF(142.5, 142.5));
    EXPECT_EQ(sonar.comet().position(), QPointF(47.5, 47.5));
    // The path is inset by 0.75 on each side, 95 - 1.5 = 93.5.
    EXPECT_EQ(sonar.track().path().painterPath().boundingRect(), QRectF(0.75, 0.75, 93.5, 93.5));
    // A radius past half the side gives a circle.
    sonar.setCornerRadius(500);
    const QPainterPath circle = sonar.edgeMask().path().painterPath();
    // The middle of the top edge is inside the circle. The point (3, 3) is about 63 from the
    // centre, beyond the radius of 47.5, so a square with small corners would fail here.
    EXPECT_TRUE(circle.contains(QPointF(47.5, 1.5)));
    EXPECT_FALSE(circle.contains(QPointF(3, 3)));
}

TEST(SonarView, StartsAndStopsOnlyOnChange)
{
    viewtime::ViewTime time;
    testcontrols::ReducedMotion motion(false);
    SonarView sonar;
    // Stopping a ring that never started must not set off a fade or a flare.
    sonar.stop(true);
    EXPECT_TRUE(sonar.glowHost().animations().isEmpty());
    EXPECT_TRUE(sonar.comet().animations().isEmpty());
    sonar.startListening();
    ASSERT_TRUE(sonar.comet().animations().has(sonarSpinKey));
    const auto* spin = dynamic_cast<const BasicAnimation*>(sonar.comet().animations().animation(sonarSpinKey));
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(spin->duration, 1.8);
    EXPECT_TRUE(std::isinf(spin->repeatCount));
    // Half of the 1.8 s turn is an angle of pi, read ahead without moving the clock.
    EXPECT_NEAR(sonar.comet().presented<double>(sonarSpinKey, 0.0, time.now() + 0.9), std::numbers::pi, 1e-9);
    time.advance(0.5);
    sonar.startListening();
    // A second start while listening leaves the spin alone: it has run for 0.5 s, where a restart
    // would show 0.
    EXPECT_NEAR(sonar.comet().animations().elapsed(sonarSpinKey, time.now()), 0.5, 1e-9);
    EXPECT_EQ(glowOpacity(sonar, time.now()), 1);
}

TEST(SonarView, StopFlaresFadesAndLetsTheSpinGo)
{
    struct Case {
        bool reduce;
        bool found;
        bool flare;
        double fade;
    };
    // The flare needs both a match and full motion. The length of the fade depends on the match
    // alone, 0.8 s with one and 0.4 s without, also under Reduce Motion.
    for (const Case& c : {Case{false, true, true, 0.8}, Case{false, false, false, 0.4}, Case{true, true, false, 0.8},
                          Case{true, false, false, 0.4}}) {
        viewtime::ViewTime time;
        testcontrols::ReducedMotion motion(c.reduce);
        SonarView sonar;
        sonar.startListening();
        EXPECT_EQ(sonar.comet().animations().has(sonarSpinKey), !c.reduce);
        time.advance(0.4);
        sonar.stop(c.found);
        EXPECT_EQ(sonar.glowHost().animations().has(sonarFlareKey), c.flare);
        EXPECT_EQ(sonarFadeDuration(sonar), c.fade);
        // The layer's own opacity drops to 0 at once, and the fade animation covers the change, so
        // the ring stays dark when that animation ends.
        EXPECT_EQ(sonar.glowHost().opacity(), 0);
    }

    viewtime::ViewTime time;
    testcontrols::ReducedMotion motion(false);
    SonarView sonar;
    sonar.startListening();
    sonar.stop(false);
    time.advance(0.8);
    EXPECT_TRUE(sonar.comet().animations().has(sonarSpinKey)) << "still turning while the ring fades";
    // 0.9 s after the stop the spin is gone, well after the 0.4 s fade, so the comet never freezes
    // while it can be seen.
    time.advance(0.1);
    EXPECT_FALSE(sonar.comet().animations().has(sonarSpinKey));

    // Listening again within 0.85 s keeps the new spin.
    sonar.startListening();
    sonar.stop(false);
    time.advance(0.5);
    sonar.startListening();
    // One second after the stop, its delayed removal of the spin is past due and must have spared
    // the spin of the new start.
    time.advance(0.5);
    EXPECT_TRUE(sonar.comet().animations().has(sonarSpinKey));
}

TEST(SonarView, CometTakesTheListeningHues)
{
    viewtime::ViewTime time;
    testcontrols::ReducedMotion motion(false);
    SonarView sonar;
    const ModernPalette dark(ModernTint::blue, SystemAppearance::dark);
    sonar.apply(dark);
    const auto hues = dark.listeningHues();
    // Seven colours go with the seven locations below. The three hues sit at 0.45, 0.66 and 0.85,
    // and both ends are transparent, so the comet has no hard edge where the gradient closes.
    ASSERT_EQ(sonar.comet().colors().size(), 7U);
    EXPECT_EQ(sonar.comet().colors()[2], hues[0].cgColor(1));
    EXPECT_EQ(sonar.comet().colors()[3], hues[1].cgColor(1));
    EXPECT_EQ(sonar.comet().colors()[4], hues[2].cgColor(1));
    EXPECT_EQ(sonar.comet().colors()[0].alphaF(), 0);
    EXPECT_EQ(sonar.comet().colors()[6].alphaF(), 0);
    EXPECT_EQ(sonar.comet().locations(), (std::vector<double>{0, 0.2, 0.45, 0.66, 0.85, 0.97, 1}));
    EXPECT_EQ(sonar.track().strokeColor(), hues[1].cgColor(0.22));
    EXPECT_EQ(sonar.glowHost().shadowColor(), hues[1].cgColor(1));

    sonar.startListening();
    time.advance(0.3);
    const ModernPalette light(ModernTint::green, SystemAppearance::light);
    sonar.apply(light);
    EXPECT_EQ(sonar.comet().colors()[3], light.listeningHues()[1].cgColor(1));
    // The track uses the middle hue in both appearances, but is fainter in the light one, 0.18
    // against 0.22.
    EXPECT_EQ(sonar.track().strokeColor(), light.listeningHues()[1].cgColor(0.18));
    // The new palette came 0.3 s into the spin, and the spin has run on from there.
    EXPECT_NEAR(sonar.comet().animations().elapsed(sonarSpinKey, time.now()), 0.3, 1e-9);
}

TEST(SonarView, PicturesInBothAppearances)
{
    viewtime::ViewTime time;
    testcontrols::ReducedMotion motion(false);
    for (const SystemAppearance appearance : {SystemAppearance::dark, SystemAppearance::light}) {
        SonarView sonar;
        testcontrols::place(sonar, QRect(0, 0, 120, 120));
        sonar.setArtworkRect(QRectF(14, 14, 92, 92));
        sonar.apply(ModernPalette(ModernTint::blue, appearance));
        sonar.startListening();
        // A third of the 1.8 s turn, so the picture shows the comet away from where it started.
        time.advance(0.6);
        EXPECT_TRUE(viewshots::write(viewshots::grab(sonar, appearance), "sonar", appearance));
    }
}

} // namespace modernui
