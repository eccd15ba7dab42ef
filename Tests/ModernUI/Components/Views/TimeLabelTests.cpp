/*
 * Checks a small time label from outside: the font and colour it reports against those its inner
 * label carries, the clicks it takes or lets through, and the press it offers to accessibility.
 * Clicks go in as mouse events sent straight to the widget, and a counter raised by onClick shows
 * whether they arrived. The last test draws three labels in a row in each appearance and requires
 * only that the pictures can be written, so their look is left to the eye. Widgets are made
 * throughout, so a QApplication must exist before the tests run.
 */
#include "ModernUI/Components/Views/TimeLabel.hpp"

#include "ModernUI/Components/Layers/PassiveLabel.hpp"
#include "ModernUI/Components/Platform/AppearanceProvider.hpp"
#include "ViewShots.hpp"

#include <QAccessible>
#include <QCoreApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace modernui {

namespace {

// Answers whether the label took the press; the release follows only then.
bool clickTimeLabel(TimeLabel& label)
{
    const QPointF at(5, 5);
    QMouseEvent press(QEvent::MouseButtonPress, at, at, label.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // sendEvent skips Qt's search for the widget under the mouse, so the label itself has to turn
    // the press down. The event starts out accepted and comes back ignored when neither the label
    // nor a parent wants it.
    QCoreApplication::sendEvent(&label, &press);
    if (!press.isAccepted())
        return false;
    QMouseEvent release(QEvent::MouseButtonRelease, at, at, label.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(&label, &release);
    return true;
}

} // namespace

TEST(TimeLabel, AccentStyleIsBoldRedAtTenPoints)
{
    TimeLabel label(Qt::AlignLeft);
    EXPECT_EQ(label.styleFont().pixelSize(), 11);
    EXPECT_EQ(label.styleFont().weight(), QFont::Medium);
    label.setAccent(true);
    EXPECT_EQ(label.styleFont().pixelSize(), 10);
    EXPECT_EQ(label.styleFont().weight(), QFont::Bold);
    const QColor accent = label.styleColor();
    // Values such as 0.36 have no exact form in a QColor, hence the tolerance; an alpha of 1 has
    // one and is compared exactly.
    EXPECT_NEAR(accent.redF(), 1.0, 1e-3);
    EXPECT_NEAR(accent.greenF(), 0.36, 1e-3);
    EXPECT_NEAR(accent.blueF(), 0.37, 1e-3);
    EXPECT_EQ(accent.alphaF(), 1.0F);
    EXPECT_EQ(label.label().font().pixelSize(), 10);
}

// The style follows the font the label inherits, and a new text keeps the style.
TEST(TimeLabel, TheStyleFollowsTheInheritedFontAcrossTexts)
{
    QWidget parent;
    auto* label = new TimeLabel(Qt::AlignLeft, &parent);
    label->resize(80, 14);
    label->setText("0:01");
    QFont font = parent.font();
    // Takes whichever family is not the current one, so that setFont below is a real change
    // whatever the default font is.
    font.setFamily(font.family() == "DejaVu Serif" ? "DejaVu Sans" : "DejaVu Serif");
    parent.setFont(font);
    EXPECT_EQ(label->label().font().family(), label->styleFont().family());
    EXPECT_EQ(label->label().font().pixelSize(), 11);
    label->setText("0:02");
    EXPECT_EQ(label->label().text(), "0:02");
    EXPECT_EQ(label->label().font(), label->styleFont());
    EXPECT_EQ(label->label().palette().color(QPalette::WindowText), label->styleColor());
}

TEST(TimeLabel, HiddenOrTransparentLabelLetsClicksPass)
{
    QWidget card;
    auto* label = new TimeLabel(Qt::AlignRight, &card);
    label->setGeometry(0, 0, 60, 14);
    int clicks = 0;
    label->onClick = [&] { ++clicks; };

    struct Case {
        bool hidden;
        double alpha;
        bool takes;
    };
    // One label goes through all the cases, so each sets both values again. The least alpha that
    // still takes a click must lie above 0.01 and at or below 0.02.
    for (const Case& c : {Case{false, 1, true}, Case{true, 1, false}, Case{false, 0.01, false}, Case{false, 0.02, true},
                          Case{false, 0, false}}) {
        label->setHidden(c.hidden);
        label->setAlpha(c.alpha);
        const int before = clicks;
        EXPECT_EQ(clickTimeLabel(*label), c.takes) << c.hidden << " " << c.alpha;
        EXPECT_EQ(clicks - before, c.takes ? 1 : 0);
    }
}

TEST(TimeLabel, AccessibilityPressCallsOnClick)
{
    TimeLabel label(Qt::AlignLeft);
    int clicks = 0;
    label.onClick = [&] { ++clicks; };
    label.setText("1:05");
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&label);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::Button);
    EXPECT_EQ(face->text(QAccessible::Name), "1:05");
    face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks, 1);
}

TEST(TimeLabel, PicturesInBothAppearances)
{
    for (const SystemAppearance appearance : {SystemAppearance::dark, SystemAppearance::light}) {
        QWidget row;
        row.resize(220, 16);
        AppearanceProvider::shared().setAppearance(
            &row, appearance == SystemAppearance::dark ? ModernAppearance::dark : ModernAppearance::light);
        auto* elapsed = new TimeLabel(Qt::AlignLeft, &row);
        auto* remaining = new TimeLabel(Qt::AlignRight, &row);
        auto* live = new TimeLabel(Qt::AlignRight, &row);
        elapsed->setGeometry(0, 0, 60, 16);
        remaining->setGeometry(60, 0, 60, 16);
        live->setGeometry(160, 0, 60, 16);
        elapsed->setText("1:05");
        remaining->setText("-2:47");
        live->setAccent(true);
        live->setText("LIVE");
        // The suffix chosen from the appearance keeps the two pictures apart under one name.
        EXPECT_TRUE(viewshots::write(viewshots::grab(row, appearance), "time-label", appearance));
    }
}

} // namespace modernui
