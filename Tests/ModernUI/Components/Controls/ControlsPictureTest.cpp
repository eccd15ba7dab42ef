// A sheet of the capsule buttons, badges, glyph buttons and sliders in their states, dark above
// and light below, written to <build>/Tests/ModernUI/controls.png for a look.
#include "ModernUI/Components/Views/BadgeView.hpp"

#include "ControlTestSupport.hpp"
#include "ModernUI/Components/Controls/CapsuleButton.hpp"
#include "ModernUI/Components/Controls/GlyphButton.hpp"
#include "ModernUI/Components/Controls/ModernSlider.hpp"
#include "ModernUI/Drawing/Png.hpp"

#include <QPainter>

#include <gtest/gtest.h>

#include <filesystem>
#include <cmath>
#include <functional>
#include <memory>

namespace modernui {

namespace {

// Both sizes are in points, for one panel. The image doubles them for its device scale of 2, and
// its height once more for the two panels.
constexpr int controlsSheetWidth = 1000;
constexpr int controlsPanelHeight = 330;

// Borrows the painter and the clock by reference, so both must outlive it. The row functions below
// share one sheet and therefore one clock, which runs on from row to row.
class ControlsSheet {
public:
    ControlsSheet(QPainter& painter, testcontrols::ControlClock& time)
        : painter_(painter)
        , time_(time)
    {
    }

    // Draws the control with its frame's top left at `at` (the overhang spills around it).
    void draw(LayerHost& control, QPoint at)
    {
        // The widget's own corner lies outside its frame by the overhang, so that is taken off:
        // with an overhang of 10, a frame wanted at x = 20 is rendered from x = 10.
        const QPoint origin = at - control.contentRect().topLeft();
        // Leaves out DrawWindowBackground, so the panel colour already painted shows through
        // around the control.
        control.render(&painter_, origin, QRegion(), QWidget::DrawChildren);
    }

    // Moves the manual clock without waiting, so a change of state that animates is drawn further
    // along, or finished, and not at its first moment.
    void settle(double seconds = 1) { time_.clock.advance(seconds); }

private:
    QPainter& painter_;
    testcontrols::ControlClock& time_;
};

void drawCapsuleRow(ControlsSheet& sheet, const ModernPalette& palette, int y)
{
    int x = 20;
    bool drawnWhilePressed = false;
    // Makes one button, brings it into its state, draws it and moves x on by its width and a gap
    // of 14. Style and symbol are set before measuring because the fitting width depends on both.
    const auto capsule = [&](const QString& title, CapsuleButton::Style style,
                             std::function<void(CapsuleButton&)> state) {
        CapsuleButton button(title);
        button.setStyle(style);
        if (style == CapsuleButton::Style::prompt)
            button.setLeadingSymbol("sparkles");
        button.apply(palette);
        const int width = static_cast<int>(std::ceil(button.fittingWidth()));
        testcontrols::place(button, QRect(0, 0, width, 26));
        if (state)
            state(button);
        if (!drawnWhilePressed)
            sheet.draw(button, QPoint(x, y));
        drawnWhilePressed = false;
        x += width + 14;
    };
    const auto hover = [](CapsuleButton& b) { testcontrols::sendEnter(b, QPointF(20, 13)); };
    capsule("Ambient", CapsuleButton::Style::chip, nullptr);
    capsule("Ambient", CapsuleButton::Style::chip, hover);
    capsule("Ambient", CapsuleButton::Style::chip, [&](CapsuleButton& b) {
        // The button is down only while onPress runs, so the drawing has to happen in here. The
        // clock moves half a second first, to let the scale arrive.
        b.onPress = [&] {
            sheet.settle(0.5);
            sheet.draw(b, QPoint(x, y));
        };
        testcontrols::sendMouse(b, QEvent::MouseButtonPress, QPointF(20, 13));
        b.onPress = nullptr;
        // Tells the helper that this button is already on the sheet; drawing it again after the
        // press would paint the released look over it. The helper clears the flag for the next
        // one.
        drawnWhilePressed = true;
    });
    // After 1.6 s the prompt's glow is at the 0.75 peak of its first breath, while the hovered one
    // beside it is drawn at the start of its own.
    capsule("Pick a Genre", CapsuleButton::Style::prompt, [&](CapsuleButton&) { sheet.settle(1.6); });
    capsule("Pick a Genre", CapsuleButton::Style::prompt, hover);
    capsule("Presets", CapsuleButton::Style::neutral, nullptr);
    capsule("Presets", CapsuleButton::Style::neutral, hover);
    CapsuleButton retry("Retry");
    retry.setStyle(CapsuleButton::Style::neutral);
    retry.setShowsChevron(false);
    retry.apply(palette);
    testcontrols::place(retry, QRect(0, 0, static_cast<int>(std::ceil(retry.fittingWidth())), 21));
    // At 21 high this button is shorter than the row's 26, so it is drawn 2 lower to sit about in
    // the middle.
    sheet.draw(retry, QPoint(x, y + 2));
}

void drawBadgeRow(ControlsSheet& sheet, const ModernPalette& palette, int y)
{
    using Tag = ModernPlayerState::SourceTag;
    int x = 20;
    const auto badge = [&](BadgeView::Kind kind, bool compact, int width) {
        BadgeView view;
        view.setKind(kind);
        view.setCompact(compact);
        view.apply(palette);
        testcontrols::place(view, QRect(0, 0, width, 16));
        sheet.draw(view, QPoint(x, y));
        x += width + 10;
    };
    for (Tag tag : allCases<Tag>)
        badge(BadgeView::Kind::source(tag), true, 26);
    // The full badges get fixed widths by hand, and one tag needs 86 where 68 serves the rest. A
    // new tag joins both loops by itself but may need a width of its own here.
    for (Tag tag : allCases<Tag>)
        badge(BadgeView::Kind::source(tag), false, tag == Tag::soundcloud ? 86 : 68);
    badge(BadgeView::Kind::live(), false, 46);
}

void drawGlyphRows(ControlsSheet& sheet, const ModernPalette& palette, int y)
{
    int x = 20;
    const auto glyph = [&](const char* symbol, GlyphButton::Style style, int side,
                           std::function<void(GlyphButton&)> state) {
        const bool prominent = style == GlyphButton::Style::prominent;
        GlyphButton button(symbol, prominent ? 22 : 15, prominent ? QFont::Bold : QFont::DemiBold, style, "Glyph");
        button.apply(palette);
        testcontrols::place(button, QRect(0, 0, side, side));
        if (state)
            state(button);
        sheet.settle();
        // Centres the button in a row 54 high: a side of 34 is drawn 10 lower, a side of 54 not at
        // all. Then x moves on by 34 + 14 = 48 or 54 + 36 = 90.
        sheet.draw(button, QPoint(x, y + (54 - side) / 2));
        x += side + (prominent ? 36 : 14);
    };
    const auto hover = [](GlyphButton& b) { testcontrols::sendEnter(b, QPointF(10, 10)); };
    const auto press = [](GlyphButton& b) {
        testcontrols::sendEnter(b, QPointF(10, 10));
        // No release is sent, so the button is still held down when it is drawn.
        testcontrols::sendMouse(b, QEvent::MouseButtonPress, QPointF(10, 10));
    };
    const auto plain = GlyphButton::Style::plain;
    glyph("heart", plain, 34, nullptr);
    glyph("heart", plain, 34, hover);
    glyph("heart", plain, 34, press);
    glyph("heart", plain, 34, [](GlyphButton& b) { b.setEnabled(false); });
    glyph("heart.fill", plain, 34, [](GlyphButton& b) { b.setOn(true); });
    glyph("shuffle", plain, 34, [](GlyphButton& b) { b.setTone(GlyphButton::Tone::secondary); });
    glyph("shuffle", plain, 34, [](GlyphButton& b) { b.setTone(GlyphButton::Tone::accent); });
    glyph("waveform", plain, 34, [](GlyphButton& b) { b.setListening(true); });
    // The colour check at the end of the test counts on eight plain glyphs of 48 each and this
    // extra 10. Adding or removing a glyph above moves the disc it samples.
    x += 10;
    const auto prominent = GlyphButton::Style::prominent;
    glyph("play.fill", prominent, 54, nullptr);
    glyph("play.fill", prominent, 54, hover);
    glyph("play.fill", prominent, 54, press);
    glyph("pause.fill", prominent, 54, [](GlyphButton& b) { b.setWorking(true); });
    glyph("play.fill", prominent, 54, [](GlyphButton& b) { b.setEnabled(false); });
    glyph("play.fill", prominent, 54, [](GlyphButton& b) { b.setListening(true); });
}

void drawSliderRow(ControlsSheet& sheet, const ModernPalette& palette, int y)
{
    int x = 20;
    const auto slider = [&](double value, std::function<void(ModernSlider&)> state) {
        ModernSlider view(ModernSlider::Axis::horizontal, "Slider");
        view.apply(palette);
        testcontrols::place(view, QRect(0, 0, 120, 16));
        view.setValue(value);
        if (state)
            state(view);
        sheet.settle();
        sheet.draw(view, QPoint(x, y));
        x += 120 + 22;
        // Wraps after five sliders: the fourth leaves x at 20 + 4 * 142 = 588, which is not past
        // the limit, and the fifth at 730, which is. y is the function's own copy, so the caller's
        // row does not move.
        if (x > 20 + 4 * 142) {
            x = 20;
            y += 30;
        }
    };
    slider(0.6, nullptr);
    slider(0.6, [](ModernSlider& s) { testcontrols::sendEnter(s, QPointF(60, 8)); });
    slider(0.6, [](ModernSlider& s) {
        testcontrols::sendEnter(s, QPointF(60, 8));
        testcontrols::sendMouse(s, QEvent::MouseButtonPress, QPointF(74, 8));
    });
    slider(0.6, [](ModernSlider& s) { s.setEnabled(false); });
    slider(0.3, [](ModernSlider& s) { s.setMuted(true); });
    slider(0.25, [](ModernSlider& s) {
        s.setFillOrigin(0.5);
        s.apply(*s.palette());
    });
    slider(0.45, [](ModernSlider& s) { s.setMarks({0.2, 0.55, 0.8}); });
    slider(0.7, [](ModernSlider& s) { s.setKnobAlwaysVisible(false); });
    slider(0, nullptr);
    slider(1, nullptr);
}

void drawVerticalSliders(ControlsSheet& sheet, const ModernPalette& palette, QPoint at)
{
    const double values[] = {0.5, 0.8, 0.25, 0.5};
    // The first band is plain; the others get a detent and a fill origin at 0.5, with values
    // above, below and at that origin, and the last is disabled too. Bands 22 wide every 30 leave
    // gaps of 8.
    for (int i = 0; i < 4; ++i) {
        ModernSlider band(ModernSlider::Axis::vertical, "Band");
        band.apply(palette);
        testcontrols::place(band, QRect(0, 0, 22, 90));
        band.setValue(values[i]);
        if (i > 0) {
            band.setDetents({0.5});
            band.setFillOrigin(0.5);
            band.apply(palette);
        }
        if (i == 3)
            band.setEnabled(false);
        sheet.draw(band, at + QPoint(i * 30, 0));
    }
}

} // namespace

TEST(ControlsPicture, EveryControlInEveryStateInBothAppearances)
{
    testcontrols::ControlClock time;
    QImage sheet(controlsSheetWidth * 2, controlsPanelHeight * 4, QImage::Format_ARGB32_Premultiplied);
    sheet.setDevicePixelRatio(2);
    sheet.fill(Qt::transparent);
    QPainter painter(&sheet);
    ControlsSheet controls(painter, time);
    // Dark has to come first: the colour check below samples the top panel and compares it with
    // the dark palette.
    const SystemAppearance appearances[] = {SystemAppearance::dark, SystemAppearance::light};
    for (int panel = 0; panel < 2; ++panel) {
        const ModernPalette palette(ModernTint::blue, appearances[panel]);
        const int top = panel * controlsPanelHeight;
        painter.fillRect(QRect(0, top, controlsSheetWidth, controlsPanelHeight),
                         panel == 0 ? QColor(38, 40, 47) : QColor(238, 239, 243));
        drawCapsuleRow(controls, palette, top + 20);
        drawBadgeRow(controls, palette, top + 66);
        drawGlyphRows(controls, palette, top + 100);
        drawSliderRow(controls, palette, top + 180);
        drawVerticalSliders(controls, palette, QPoint(800, top + 180));
    }
    // The painter must let go of the image before its pixels are read and the file is written.
    painter.end();

    // The dark panel's prominent play button is filled with the accent.
    const ModernPalette dark(ModernTint::blue, SystemAppearance::dark);
    // Samples the first prominent button in device pixels. Its left edge is 20 + 8 * 48 + 10 = 414
    // and 27 more reaches its middle; 47 down of 54 is low on the disc, away from the symbol at
    // the centre.
    const QColor disc = QColor(sheet.pixel(2 * (20 + 8 * 48 + 10 + 27), 2 * (100 + 47)));
    // Only the hue is compared, on a scale of 0 to 1, so shading that makes the disc lighter or
    // darker does not fail the test.
    EXPECT_LT(std::abs(disc.hueF() - dark.accent.cgColor().hueF()), 0.08) << disc.name().toStdString();

    const std::filesystem::path folder = std::filesystem::path(VARDLE_BINARY_DIR) / "Tests" / "ModernUI";
    // Does nothing if the folder is already there, and throws if it cannot be made, which also
    // fails the test.
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(Png::write(sheet, folder / "controls.png"));
}

} // namespace modernui
