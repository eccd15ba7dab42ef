// One line of text, left-aligned and vertically centred. Text that fits sits still; wider text
// scrolls: it is drawn once into a strip holding two copies 44 points apart, and the strip slides
// left at 30 points a second after a 2.4 s pause per cycle, so the loop is seamless and nothing is
// redrawn while it runs. Soft fades at the edges (16 points, at most 10 % of the width) hide where
// the text enters and leaves. Under Reduce Motion, overflowing text is cut with an ellipsis and
// carries the whole text as its tool tip; with isScrolling off it rests at its start.
//
// The strip is at most 16,384 pixels wide: a longer text (a stream's title of some kilobytes) is
// cut, between grapheme clusters, before it is drawn. Presses drag the window.
// Accessible as static text whose value is the text. Thread: main thread only.
#pragma once

#include "ModernUI/Components/Controls/AccessibleControl.hpp"
#include "ModernUI/Components/Layers/LayerHost.hpp"
#include "ModernUI/Model/ModernTheme.hpp"

#include <QColor>
#include <QFont>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QWindow>

#include <memory>
#include <optional>

namespace modernui {

class DragSurface;
class StillGradientLayer;

class MarqueeView final : public LayerHost, public AccessibleElement {
    Q_OBJECT
public:
    static constexpr double gap = 44;
    static constexpr double speed = 30;      // points a second
    static constexpr double pause = 2.4;     // seconds at the start of every cycle
    static constexpr double edgeFade = 16;   // points, at most 10 % of the width
    static constexpr double tolerance = 0.5; // points a text may overflow without scrolling
    static constexpr int maxStripPixels = 16384;

    explicit MarqueeView(QWidget* parent = nullptr);
    ~MarqueeView() override;

    const QString& text() const { return text_; }
    // A different text is drawn again; the same one does nothing.
    void setText(const QString& text);
    const QFont& font() const { return font_; }
    void setFont(const QFont& font);
    // None: the label colour of the view's appearance.
    const std::optional<QColor>& textColor() const { return textColor_; }
    void setTextColor(std::optional<QColor> color);
    bool isScrolling() const { return isScrolling_; }
    void setScrolling(bool scrolling);

    // The window's device pixel ratio, else the primary screen's, else 2.
    double backingScale() const;

    // What the view shows, for the owner and tests.
    double textWidth() const { return textWidth_; }
    // The text drawn: the whole text, or the part that fits the strip.
    const QString& drawnText() const { return drawnText_; }
    bool scrolls() const { return scrolls_; }
    const StillLayer& strip() const { return *strip_; }
    const StillGradientLayer& fade() const { return *fade_; }
    // How many times the strip was drawn.
    int rebuildCount() const { return rebuildCount_; }

    void rebuildIfNeeded();
    void rebuild();

protected:
    void paintEvent(QPaintEvent* event) override;
    // While the display link ticks, the strip moves on its ticks; one in the pause at the start
    // of a cycle paints nothing.
    QRegion tickArea() const override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Key {
        double width = 0;
        double scale = 0;
        SystemAppearance appearance = SystemAppearance::light;
        QString text;
        bool operator==(const Key&) const = default;
    };
    Key currentKey() const;
    void build(bool evenHidden);
    SystemAppearance appearance() const;
    QColor resolvedColor() const;
    QString fittingText(double maxWidth) const;
    void updateAnimation();

    QString text_;
    QFont font_;
    std::optional<QColor> textColor_;
    bool isScrolling_ = true;
    std::shared_ptr<StillLayer> strip_;
    std::shared_ptr<StillGradientLayer> fade_;
    double textWidth_ = 0;
    QString drawnText_;
    bool scrolls_ = false;
    std::optional<Key> builtFor_;
    bool stripWaits_ = false;
    int rebuildCount_ = 0;
    DragSurface* dragSurface_ = nullptr;
    QPointer<QWindow> watchedWindow_;
    QMetaObject::Connection screenWatch_;
    std::optional<double> paintedOffset_; // the strip's x when last painted
};

} // namespace modernui
