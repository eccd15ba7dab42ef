/*
 * Checks what a badge says, how it is coloured and when its text is laid out. The tests drive the
 * widget through setKind, setCompact and apply, then read back the accessible name, the label's
 * rich text, the dot and the background. The accessible name follows the kind at once, while a
 * badge hidden in a shown window holds its label's text back until a show or a grab. The pulse
 * test installs its clock before it builds the badge, then samples the dot's animation at chosen
 * times instead of waiting for them.
 */
#include "ModernUI/Components/Views/BadgeView.hpp"

#include "../Controls/ControlTestSupport.hpp"
#include "ModernUI/Components/Layers/PassiveLabel.hpp"

#include <QAccessible>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace modernui {

namespace {

using Tag = ModernPlayerState::SourceTag;

} // namespace

TEST(BadgeView, TextsForEachKindInBothForms)
{
    const struct {
        BadgeView::Kind kind;
        const char* compact;
        const char* full;
    } cases[] = {
        {BadgeView::Kind::source(Tag::youtube), "YT", "YOUTUBE"},
        {BadgeView::Kind::source(Tag::soundcloud), "SC", "SOUNDCLOUD"},
        {BadgeView::Kind::source(Tag::mixcloud), "MC", "MIXCLOUD"},
        {BadgeView::Kind::source(Tag::radio), "FM", "RADIO"},
        {BadgeView::Kind::live(), "LIVE", "LIVE"},
    };
    BadgeView badge;
    badge.resize(60, 16);
    badge.apply(ModernPalette(ModernTint::blue, SystemAppearance::dark));
    // The interface is fetched once and reads the badge live, so the same pointer gives the new
    // name after each setKind and setCompact.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&badge);
    ASSERT_NE(face, nullptr);
    for (const auto& c : cases) {
        badge.setKind(c.kind);
        badge.setCompact(true);
        EXPECT_EQ(face->text(QAccessible::Name), c.compact);
        badge.setCompact(false);
        EXPECT_EQ(face->text(QAccessible::Name), c.full);
        // The label holds rich text with spacing spans, so it goes through a document to be
        // compared as plain characters.
        QTextDocument shown;
        shown.setHtml(badge.label().text());
        EXPECT_EQ(shown.toPlainText(), c.full);
    }
}

TEST(BadgeView, ColoursFollowTheTableNotTheBrand)
{
    EXPECT_EQ(BadgeView::color(Tag::youtube, true).description(), "#FF6B6B");
    EXPECT_EQ(BadgeView::color(Tag::youtube, false).description(), "#D92D2D");
    EXPECT_EQ(BadgeView::color(Tag::soundcloud, false).description(), "#E0620F");
    EXPECT_EQ(BadgeView::color(Tag::mixcloud, true).description(), "#8FA2FF");
    EXPECT_EQ(BadgeView::color(Tag::radio, false).description(), "#16915C");
    EXPECT_EQ(BadgeView::liveColor(true).description(), "#FF5A5F");

    BadgeView badge;
    badge.resize(60, 16);
    EXPECT_FALSE(badge.background().backgroundColor().isValid()); // nothing until a palette comes
    badge.setKind(BadgeView::Kind::source(Tag::youtube));
    badge.apply(ModernPalette(ModernTint::blue, SystemAppearance::light));
    EXPECT_EQ(badge.label().palette().color(QPalette::WindowText), RGB::fromHex(0xD92D2D).cgColor());
    // Text and background share one hex value; the background thins it to 12 % in light and to 20
    // % in dark.
    EXPECT_EQ(badge.background().backgroundColor(), RGB::fromHex(0xD92D2D).cgColor(0.12));
    badge.apply(ModernPalette(ModernTint::blue, SystemAppearance::dark));
    EXPECT_EQ(badge.background().backgroundColor(), RGB::fromHex(0xFF6B6B).cgColor(0.2));
    EXPECT_TRUE(badge.testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(BadgeView, TheLiveDotPulsesUntilTheBadgeShowsASource)
{
    testcontrols::ControlClock time;
    BadgeView badge;
    badge.resize(44, 16);
    badge.apply(ModernPalette(ModernTint::blue, SystemAppearance::dark));
    EXPECT_FALSE(badge.dot().isHidden());
    // A 5 point dot in a 16 point high badge has its top at (16 - 5) / 2 = 5.5.
    EXPECT_EQ(badge.dot().frame(), QRectF(6, 5.5, 5, 5));
    EXPECT_EQ(badge.label().geometry().x(), 9);
    const double start = time.now();
    // Reads the opacity at a time after the start without moving the clock.
    const auto dotAt = [&](double t) { return badge.dot().presented("opacity", badge.dot().opacity(), start + t); };
    EXPECT_DOUBLE_EQ(dotAt(0), 1);
    EXPECT_NEAR(dotAt(0.9), 0.25, 1e-9);
    EXPECT_NEAR(dotAt(1.8), 1, 1e-9);
    // 900 s are 500 rounds of 1.8 s, so 900.9 s falls half a round in, at the dimmest point again.
    EXPECT_NEAR(dotAt(900.9), 0.25, 1e-6);

    badge.setKind(BadgeView::Kind::source(Tag::radio));
    EXPECT_TRUE(badge.dot().isHidden());
    EXPECT_TRUE(badge.dot().animations().isEmpty());
    EXPECT_EQ(badge.label().geometry().x(), 0);

    testcontrols::ReducedMotion reduced(true);
    badge.setKind(BadgeView::Kind::live());
    EXPECT_FALSE(badge.dot().isHidden());
    EXPECT_TRUE(badge.dot().animations().isEmpty());
}

// A badge nobody sees lays out its text at its show, or when a grab paints it, and then shows
// what it would have shown at once.
TEST(BadgeView, AHiddenBadgeSetsItsTextAtItsShowOrAGrab)
{
    const struct {
        const char* name;
        bool grab;
    } cases[] = {{"show", false}, {"grab", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(120, 40);
        // The window owns the badge and deletes it at the end of each pass.
        auto* badge = new BadgeView(&window);
        badge->setGeometry(10, 10, 60, 16);
        // An explicit hide keeps the child hidden when its window shows.
        badge->hide();
        badge->setKind(BadgeView::Kind::source(Tag::radio));
        badge->apply(ModernPalette(ModernTint::blue, SystemAppearance::dark));
        window.show();
        // Its window shows, the badge stays hidden: its text waits, its name does not.
        EXPECT_TRUE(badge->label().text().isEmpty());
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(badge);
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->text(QAccessible::Name), "RADIO");
        if (c.grab)
            (void)badge->grab();
        else
            badge->show();
        EXPECT_EQ(badge->label().text(), BadgeView::kernedText("RADIO"));
        EXPECT_EQ(badge->label().geometry().x(), 0);
        EXPECT_GT(badge->label().geometry().height(), 0);
    }
}

TEST(BadgeView, KerningSparesTheLastCharacterAndSingleCharacters)
{
    EXPECT_EQ(BadgeView::kernedText("L"), "L");
    EXPECT_EQ(BadgeView::kernedText(""), "");
    EXPECT_EQ(BadgeView::kernedText("FM"), "<span style=\"letter-spacing:0.6px\">F</span>M");
    // The ampersand counts as one character, escaped inside the span, so the text is split before
    // it is escaped or with entities kept whole.
    EXPECT_EQ(BadgeView::kernedText("A&B"), "<span style=\"letter-spacing:0.6px\">A&amp;</span>B");

    // The spacing reaches the drawn text: three gaps of 0.6 in "LIVE".
    QTextDocument plain;
    plain.setDocumentMargin(0);
    // setDefaultFont copies the font, so the temporary badge may go at the end of the statement.
    plain.setDefaultFont(BadgeView().label().font());
    QTextDocument kerned;
    kerned.setDocumentMargin(0);
    kerned.setDefaultFont(plain.defaultFont());
    plain.setHtml("LIVE");
    kerned.setHtml(BadgeView::kernedText("LIVE"));
    // The tolerance still tells the gaps apart: four would give 2.4 and two 1.2, both further than
    // 0.35 from 1.8.
    EXPECT_NEAR(kerned.idealWidth() - plain.idealWidth(), 1.8, 0.35);
}

} // namespace modernui
