// The glass card: corner radius, the light's layout and colours, the fallback switch, which view a
// click belongs to (routedHit and Qt's delivery agreeing), and the backdrop drawn by the surface.
#include "ModernUI/Components/Chrome/GlassCard.hpp"

#include "ModernUI/Components/Chrome/FrostedBackdrop.hpp"
#include "ModernUI/Components/Chrome/WindowDragHost.hpp"

#include <QAccessible>
#include <QImage>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace modernui {

namespace {

// A window that takes both routes a press can end in: a drag reported through WindowDragHost goes
// into `began`, and a press delivered to the window's own handler counts in `presses`. Telling
// them apart shows whether the card passed a press on or swallowed it.
class CardDragWindow final : public QWidget, public WindowDragHost {
public:
    std::vector<QPointF> began;
    int presses = 0;

    void windowDragBegan(QPointF point, int) override { began.push_back(point); }
    void windowDragMoved(QPointF) override { }
    void windowDragEnded(QPointF) override { }

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// Stands in for a control on a page: it counts the presses it gets and keeps them.
class CardPressCounter final : public QWidget {
public:
    using QWidget::QWidget;
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        ++presses;
        // An ignored press would go on to the parent page, which starts a window drag; the drag
        // test relies on that not happening over a control.
        event->accept();
    }
};

QColor cardRgba(double r, double g, double b, double a)
{
    return QColor::fromRgbF(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), static_cast<float>(a));
}

// Compares channel by channel with a tolerance, since QColor stores 16 bits per channel: one step
// is about 0.000015, so 1e-4 allows for rounding but not for a visibly different colour.
void expectCardColor(const QColor& actual, const QColor& expected)
{
    EXPECT_NEAR(actual.redF(), expected.redF(), 1e-4);
    EXPECT_NEAR(actual.greenF(), expected.greenF(), 1e-4);
    EXPECT_NEAR(actual.blueF(), expected.blueF(), 1e-4);
    EXPECT_NEAR(actual.alphaF(), expected.alphaF(), 1e-4);
}

} // namespace

// cornerRadius() keeps the radius asked for, 30 by default, while drawnRadius() is the smaller of
// it and half the height: 40 gives 20, 0 gives 0, 100 gives 30. Glass, light and rim must share
// the drawn value or their edges would part.
TEST(GlassCard, DrawsAtMostHalfItsHeightAsCornerRadius)
{
    const std::pair<int, double> cases[] = {{40, 20}, {0, 0}, {100, 30}};
    for (const auto& [height, drawn] : cases) {
        GlassCard card(QRect(0, 0, 380, height));
        EXPECT_EQ(card.cornerRadius(), 30);
        EXPECT_DOUBLE_EQ(card.drawnRadius(), drawn) << height;
        EXPECT_DOUBLE_EQ(card.glass().cornerRadius(), drawn);
        EXPECT_DOUBLE_EQ(card.light().cornerRadius(), drawn);
        EXPECT_DOUBLE_EQ(card.rim().cornerRadius(), drawn);
    }
    GlassCard card(QRect(0, 0, 380, 262));
    card.show(); // a shown widget lays out as it is resized
    card.resize(380, 40);
    EXPECT_DOUBLE_EQ(card.drawnRadius(), 20);
    // 12 is below half of the 40-point height, so it is drawn as asked.
    card.setCornerRadius(12);
    EXPECT_DOUBLE_EQ(card.drawnRadius(), 12);
}

TEST(GlassCard, LaysTheGlowAndSheenOverTheLightHeight)
{
    GlassCard card(QRect(0, 0, 380, 312));
    EXPECT_EQ(card.naturalHeight(), 312);
    EXPECT_EQ(card.glow().frame(), QRectF(0, 0, 380, 312));
    EXPECT_EQ(card.sheen().frame(), QRectF(0, 0, 380, 120));
    card.setLightHeight(56);
    EXPECT_EQ(card.glow().frame(), QRectF(0, 0, 380, 56));
    EXPECT_DOUBLE_EQ(card.sheen().frame().height(), 0.55 * 56);
    // With the explicit height gone the natural height counts again. It moves the glow, the sheen
    // and the content page, while light, frost and clip keep the card's full 312.
    card.setLightHeight(std::nullopt);
    card.setNaturalHeight(100);
    EXPECT_DOUBLE_EQ(card.sheen().frame().height(), 55);
    EXPECT_EQ(card.light().frame(), QRectF(0, 0, 380, 312));
    EXPECT_EQ(card.frost().frame(), QRectF(0, 0, 380, 312));
    EXPECT_EQ(card.clip().geometry(), QRect(0, 0, 380, 312));
    EXPECT_EQ(card.content().geometry(), QRect(0, 0, 380, 100));
    // The offset moves the page within the clip without changing its height.
    card.setPageOffset(-4);
    EXPECT_EQ(card.content().geometry(), QRect(0, -4, 380, 100));
}

TEST(GlassCard, TheFallbackIsForcedOnlyByTheExactWord)
{
    const std::pair<const char*, bool> cases[] = {
        {"frosted", true}, {"Frosted", false}, {"glass", false}, {"", false}, {"frosted ", false}, {nullptr, false},
    };
    for (const auto& [value, forced] : cases)
        EXPECT_EQ(GlassCard::fallbackRequested(value), forced) << (value ? value : "(unset)");
    // Taken before the variable is touched, so it can be checked against the environment the
    // process began with. The opposite word is set next, so that a second reading would give a
    // different answer.
    const bool first = GlassCard::forceFallback();
    EXPECT_EQ(first, GlassCard::fallbackRequested(std::getenv("VARDLE_GLASS")));
    ::setenv("VARDLE_GLASS", first ? "glass" : "frosted", 1);
    EXPECT_EQ(GlassCard::forceFallback(), first); // read once per process
    ::unsetenv("VARDLE_GLASS");
    GlassCard card(QRect(0, 0, 100, 100));
    EXPECT_FALSE(card.usesSystemGlass());
    EXPECT_FALSE(card.rim().isHidden());
    EXPECT_EQ(card.rim().borderWidth(), 1);
}

// Checks each colour the palette hands to the card, in both appearances, and then a palette that
// has no window tint.
TEST(GlassCard, ApplyColoursTheGlassRimAndLight)
{
    for (const SystemAppearance appearance : {SystemAppearance::dark, SystemAppearance::light}) {
        const ModernPalette palette(ModernTint::blue, appearance);
        const bool dark = palette.isDark;
        GlassCard card(QRect(0, 0, 380, 262));
        card.apply(palette);
        ASSERT_TRUE(card.palette());
        expectCardColor(card.rim().borderColor(), cardRgba(1, 1, 1, dark ? 0.16 : 0.55));
        EXPECT_EQ(card.glass().material(),
                  dark ? FrostedBackdrop::Material::hudWindow : FrostedBackdrop::Material::popover);
        ASSERT_TRUE(palette.glassTint);
        ASSERT_TRUE(card.glass().tint());
        // The glass takes the palette's tint at 0.8 of its alpha. rgb() leaves alpha out, so the
        // next check compares the hue alone.
        EXPECT_NEAR(card.glass().tint()->alphaF(), palette.glassTint->alphaF() * 0.8, 1e-4);
        EXPECT_EQ(card.glass().tint()->rgb(), palette.glassTint->rgb());

        const ModernPalette::Wash frost = palette.frost();
        expectCardColor(card.frost().backgroundColor(), frost.color.cgColor(frost.alpha));
        const ModernPalette::Wash glow = palette.glow();
        // The count is asserted first because the lines below index into the list.
        ASSERT_EQ(card.glow().colors().size(), 3u);
        expectCardColor(card.glow().colors()[0], glow.color.cgColor(glow.alpha));
        // The middle stop, at 0.45 of the way, carries 0.35 of the glow's alpha, so the glow falls
        // off faster than a straight fade to the clear end.
        expectCardColor(card.glow().colors()[1], glow.color.cgColor(0.35 * glow.alpha));
        expectCardColor(card.glow().colors()[2], glow.color.cgColor(0));
        EXPECT_EQ(card.glow().locations(), (std::vector<double>{0, 0.45, 1}));
        EXPECT_EQ(card.glow().type(), GradientType::radial);
        EXPECT_EQ(card.glow().startPoint(), QPointF(0.12, 0));
        EXPECT_EQ(card.glow().endPoint(), QPointF(0.95, 1.05));
        ASSERT_EQ(card.sheen().colors().size(), 2u);
        expectCardColor(card.sheen().colors()[0], palette.sheen());
        // The clear end is the sheen's own colour at alpha 0, not transparent black;
        // expectCardColor compares the colour channels even where alpha is 0.
        QColor clearSheen = palette.sheen();
        clearSheen.setAlphaF(0);
        expectCardColor(card.sheen().colors()[1], clearSheen);
        EXPECT_EQ(card.sheen().locations(), (std::vector<double>{0, 1}));
    }
    // A window tint without a wash leaves the bare material.
    GlassCard card(QRect(0, 0, 380, 262));
    const ModernPalette graphite(ModernTint::graphite, SystemAppearance::dark);
    ASSERT_FALSE(graphite.glassTint);
    card.apply(graphite);
    EXPECT_FALSE(card.glass().tint());
    EXPECT_EQ(card.glass().fillColor(), FrostedBackdrop::baseColor(FrostedBackdrop::Material::hudWindow));
}

// routedHit takes points in the parent's coordinates, so each point is written as the card's
// origin, 40, plus a place inside the card. The parent is never shown, so routing has to work
// without anything being on screen.
TEST(GlassCard, RoutesHitsOnlyToItsPages)
{
    QWidget parent;
    parent.resize(460, 500);
    GlassCard card(QRect(40, 40, 380, 312), &parent);
    // The card is 312 high but its page only 262, which leaves a 50-point strip that belongs to
    // the card and to no page.
    card.setNaturalHeight(262);
    CardPressCounter control(&card.content());
    control.setGeometry(20, 20, 60, 30);

    EXPECT_EQ(card.routedHit(QPointF(40 + 200, 40 + 100)), &card.content());
    EXPECT_EQ(card.routedHit(QPointF(40 + 30, 40 + 30)), &control);
    EXPECT_EQ(card.routedHit(QPointF(40 + 200, 40 + 280)), nullptr); // below the 262-high page
    EXPECT_EQ(card.routedHit(QPointF(40 + 200, 40 + 262)), nullptr); // the page's bottom edge is outside
    EXPECT_EQ(card.routedHit(QPointF(20, 100)), nullptr);            // outside the card

    // Created without a parent. The card takes the page in as a child of its clip and gives it up
    // when another page or null replaces it, so the deletion further down is the test's own duty.
    FlippedView* mini = new FlippedView;
    card.setAlternatePage(mini, 56);
    EXPECT_EQ(mini->parentWidget(), &card.clip());
    EXPECT_EQ(mini->geometry(), QRect(0, 0, 380, 56));
    EXPECT_EQ(card.routedHit(QPointF(40 + 30, 40 + 30)), mini); // over content's control
    // Below the alternate page's 56 points the content page still takes the hit.
    EXPECT_EQ(card.routedHit(QPointF(40 + 30, 40 + 100)), &card.content());
    // A hidden alternate page no longer covers the content, so the same point reaches the control
    // again.
    mini->hide();
    EXPECT_EQ(card.routedHit(QPointF(40 + 30, 40 + 30)), &control);

    FlippedView replacement;
    card.setAlternatePage(&replacement, 40);
    EXPECT_EQ(mini->parentWidget(), nullptr); // detached, the caller's again
    delete mini;
    card.setAlternatePage(nullptr, 0);
    EXPECT_EQ(replacement.parentWidget(), nullptr);

    card.hide();
    EXPECT_EQ(card.routedHit(QPointF(40 + 200, 40 + 100)), nullptr);
}

// Sends clicks through the native window, so Qt's own delivery picks the receiver. The results
// have to match what routedHit answers for the same kinds of place.
TEST(GlassCard, APressOnTheEmptyPageDragsTheWindowAndBelowItReachesNothing)
{
    CardDragWindow window;
    window.resize(460, 400);
    GlassCard card(QRect(40, 40, 380, 312), &window);
    card.setNaturalHeight(262);
    CardPressCounter control(&card.content());
    control.setGeometry(20, 20, 60, 30);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(40 + 200, 40 + 100));
    EXPECT_EQ(window.began.size(), 1u);
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(40 + 30, 40 + 30));
    EXPECT_EQ(control.presses, 1);
    EXPECT_EQ(window.began.size(), 1u);

    // 290 lies between the page's end at 262 and the card's at 312: the press is swallowed,
    // starting no drag and not falling through to the window.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(40 + 200, 40 + 290));
    EXPECT_EQ(window.began.size(), 1u);
    // This covers all three clicks so far: neither the drag on the page nor the press on the
    // control reached the window's own handler as well.
    EXPECT_EQ(window.presses, 0);
    // Outside the card the window's own handler runs, as it does without any card.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(window.presses, 1);
}

TEST(GlassCard, IsAGroupForAssistiveTechnology)
{
    GlassCard card(QRect(0, 0, 380, 262));
    // The interface belongs to Qt's accessibility cache, so the test must not delete it.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&card);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::Grouping);
}

// The card's surface draws the backdrop under its light, so that a repaint inside the card paints
// one view less. The picture is the one the two views gave apart, and once the surface is hidden
// the backdrop paints itself again.
TEST(GlassCard, TheSurfaceDrawsTheBackdropUnderItsLightAsTheTwoDidApart)
{
    // Renders at two pixels a point onto a cleared image; a new QImage is uninitialised, and the
    // translucent card would blend with whatever it held.
    const auto render = [](GlassCard& card) {
        QImage image(card.size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        card.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    // Gives the largest gap in any of the four 8-bit channels, alpha included. Both images must
    // have the same size, because the loops follow the first one's.
    const auto largestDifference = [](const QImage& a, const QImage& b) {
        int largest = 0;
        for (int y = 0; y < a.height(); ++y) {
            const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
            const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
            for (int x = 0; x < a.width(); ++x) {
                for (const int shift : {0, 8, 16, 24})
                    largest = std::max(largest, std::abs(int((pa[x] >> shift) & 0xff) - int((pb[x] >> shift) & 0xff)));
            }
        }
        return largest;
    };
    for (const SystemAppearance appearance : {SystemAppearance::dark, SystemAppearance::light}) {
        GlassCard card(QRect(0, 0, 380, 262));
        card.apply(ModernPalette(ModernTint::blue, appearance));
        auto& backdrop = const_cast<FrostedBackdrop&>(card.glass());
        auto& surface = const_cast<QWidget&>(card.clip());
        // A new card already has its surface drawing the backdrop. Without this the two pictures
        // would be made the same way and prove nothing.
        ASSERT_TRUE(backdrop.isDrawnBy(surface));
        const QImage through = render(card);
        // Null hands the painting back to the backdrop, which gives the reference picture.
        backdrop.setDrawnBy(nullptr);
        const QImage apart = render(card);
        // Compositing in another order rounds differently, by a level or two at most.
        EXPECT_LE(largestDifference(through, apart), 2);
        // Colours may round differently, but the alpha at the centre must agree exactly.
        EXPECT_EQ(qAlpha(through.pixel(through.width() / 2, through.height() / 2)),
                  qAlpha(apart.pixel(apart.width() / 2, apart.height() / 2)));

        // The link is set again and left in place. Hiding the surface alone must make isDrawnBy
        // answer false, or nobody would paint the backdrop.
        backdrop.setDrawnBy(&surface);
        surface.hide();
        EXPECT_FALSE(backdrop.isDrawnBy(surface));
        const QImage alone = render(card);
        // Frost and light vanish with the surface and the rim has nothing at the centre, so the
        // fill's own alpha is all that remains there.
        EXPECT_EQ(qAlpha(alone.pixel(alone.width() / 2, alone.height() / 2)), backdrop.fillColor().alpha());
    }
}

// The cover check asks the rim of every tick's area: it draws nothing unless the area meets the
// band within 3 points of the rounded edge, and the kept band follows the card's size and radius.
TEST(GlassCard, TheRimDrawsNothingOnlyAwayFromItsEdgeBandAsTheCardChanges)
{
    GlassCard card(QRect(0, 0, 200, 120));
    card.show(); // a hidden card lays out its views only when shown
    const QWidget* rim = nullptr;
    // Picks the rim view out of the card's direct children by its letting the mouse through.
    // Should several children have that attribute, the last one found is used.
    for (const QWidget* child : card.findChildren<const QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->testAttribute(Qt::WA_TransparentForMouseEvents))
            rim = child;
    }
    ASSERT_NE(rim, nullptr);
    EXPECT_TRUE(GlassCard::rimPaintsNothingIn(*rim, QRect(60, 40, 80, 40)));
    EXPECT_FALSE(GlassCard::rimPaintsNothingIn(*rim, QRect(0, 0, 4, 4)));
    // For a widget other than the rim the answer is false even where the rim would say true, so a
    // caller cannot take it as leave to skip that widget.
    EXPECT_FALSE(GlassCard::rimPaintsNothingIn(card, QRect(60, 40, 80, 40)));
    EXPECT_FALSE(GlassCard::rimPaintsNothingIn(card.glass(), QRect(60, 40, 80, 40)));

    // Works out the expected answer afresh from the card's present size and radius and compares it
    // over a grid of areas, so a band kept from an earlier state shows up as a mismatch.
    const auto sweep = [&](const char* state) {
        SCOPED_TRACE(state);
        const QRegion band = QRegion(card.rect()) - GlassCard::wholeInside(QRectF(card.rect()), card.drawnRadius(), 3);
        int drawn = 0;
        // The empty size meets no band and must count as drawing nothing. The others run from a
        // single pixel to a strip longer than the card's corners.
        for (const QSize size : {QSize(0, 0), QSize(1, 1), QSize(5, 3), QSize(24, 24), QSize(120, 20)}) {
            // Starting at -6 and ending past the far edge includes areas that straddle the card's
            // border or lie wholly outside it.
            for (int y = -6; y <= card.height() + 2; y += 2) {
                for (int x = -6; x <= card.width() + 2; x += 3) {
                    const QRect area(QPoint(x, y), size);
                    const bool nothing = (QRegion(area) & band).isEmpty();
                    drawn += nothing ? 0 : 1;
                    // A failure here leaves only the lambda; the test goes on with the next state.
                    ASSERT_EQ(GlassCard::rimPaintsNothingIn(*rim, area), nothing)
                        << x << "," << y << " " << size.width() << "x" << size.height();
                }
            }
        }
        // Guards against an empty band, with which each comparison could pass without the rim ever
        // being found to draw.
        EXPECT_GT(drawn, 0);
    };
    sweep("200x120, radius 30");
    // Half of 40 is 20, so this resize changes the drawn radius along with the size.
    card.resize(260, 40);
    sweep("260x40, radius 20");
    card.setCornerRadius(8);
    sweep("260x40, radius 8");
    // The area covers columns 254 to 257, and at width 260 the band begins at 257, so they meet in
    // one column. At width 300 it begins at 297, and the same area is clear of it.
    EXPECT_FALSE(GlassCard::rimPaintsNothingIn(*rim, QRect(254, 20, 4, 4)));
    card.resize(300, 40);
    EXPECT_TRUE(GlassCard::rimPaintsNothingIn(*rim, QRect(254, 20, 4, 4)));
}

} // namespace modernui
