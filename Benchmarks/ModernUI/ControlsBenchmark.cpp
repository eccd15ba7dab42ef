// One slider drag event (pointer to fraction, the set with its phase, and the layout), and one
// hover restyle of a plain and a prominent glyph button. The sliders and buttons are laid out
// but not shown.
#include "ModernUI/Components/Controls/GlyphButton.hpp"

#include "ModernUI/Components/Controls/ModernSlider.hpp"
#include "ModernUI/Theme/ModernPalette.hpp"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QEvent>
#include <QMouseEvent>
#include <QResizeEvent>

#include <benchmark/benchmark.h>

namespace {

// Gives the control its frame plus the overhang on each side. Qt holds back the resize event of a
// hidden widget until it is shown, so one is sent by hand to have the control laid out. The old
// size must be read before the geometry changes.
void controlsBenchmarkPlace(modernui::LayerHost& control, QRect frame)
{
    const QSize old = control.size();
    control.setGeometry(frame.marginsAdded(control.overhang()));
    QResizeEvent resize(control.size(), old);
    QCoreApplication::sendEvent(&control, &resize);
}

// Takes a point relative to the frame and moves it by the content's corner, since the widget's own
// origin lies out in the overhang. The same point serves as local, scene and global position.
void controlsBenchmarkMouse(modernui::LayerHost& control, QEvent::Type type, QPointF framePoint)
{
    const QPointF local = framePoint + QPointF(control.contentRect().topLeft());
    // Follows Qt's rule for buttons: a move names no causing button but reports the left one held,
    // and a release names the left one with none still held.
    QMouseEvent event(type, local, local, local, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&control, &event);
}

void BM_SliderDragEvent(benchmark::State& state)
{
    using namespace modernui;
    ModernSlider slider(ModernSlider::Axis::horizontal, "Position");
    slider.apply(ModernPalette(ModernTint::blue, SystemAppearance::dark));
    slider.setMarks({0.1, 0.25, 0.4, 0.6, 0.8});
    slider.setDetents({0.5});
    controlsBenchmarkPlace(slider, QRect(0, 0, 348, 16));
    double reported = 0;
    slider.onChange = [&](double value, ModernSlider::Phase) { reported = value; };
    // The press comes before the loop, so the timed moves arrive with the button held; the release
    // after it ends the drag untimed.
    controlsBenchmarkMouse(slider, QEvent::MouseButtonPress, QPointF(100, 8));
    double x = 100;
    for (auto _ : state) {
        // Moves 1.5 points per event from 100. After 134 moves x is 301, and the next one jumps
        // back to 20, which keeps the pointer within the 348-point frame.
        x = x > 300 ? 20 : x + 1.5;
        controlsBenchmarkMouse(slider, QEvent::MouseMove, QPointF(x, 8));
        benchmark::DoNotOptimize(reported);
    }
    controlsBenchmarkMouse(slider, QEvent::MouseButtonRelease, QPointF(x, 8));
}
BENCHMARK(BM_SliderDragEvent);

void BM_GlyphHoverRestyle(benchmark::State& state)
{
    using namespace modernui;
    const bool prominent = state.range(0) == 1;
    GlyphButton button(prominent ? "play.fill" : "heart", prominent ? 22 : 15, QFont::DemiBold,
                       prominent ? GlyphButton::Style::prominent : GlyphButton::Style::plain, "Glyph");
    button.apply(ModernPalette(ModernTint::blue, SystemAppearance::dark));
    controlsBenchmarkPlace(button, QRect(0, 0, prominent ? 54 : 34, prominent ? 54 : 34));
    const QPointF inside = QPointF(10, 10) + QPointF(button.contentRect().topLeft());
    bool in = false;
    // Each pass sends one event, enter first and then leave in turn, so the reported time is the
    // mean of the two. Building the event is timed too.
    for (auto _ : state) {
        in = !in;
        if (in) {
            QEnterEvent enter(inside, inside, inside);
            QCoreApplication::sendEvent(&button, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(&button, &leave);
        }
    }
    benchmark::DoNotOptimize(button.isHovering());
}
// Argument 0 is the plain heart in a 34-point square, 1 the prominent play glyph in a 54-point
// one.
BENCHMARK(BM_GlyphHoverRestyle)->Arg(0)->Arg(1);

} // namespace
