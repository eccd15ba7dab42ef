// A transient popover of the modern window: a Qt::Popup top-level (an outside click closes it)
// that draws a rounded backdrop and holds one content view at the content's preferred size. It
// opens next to its anchor and never over it (below, else above, else beside it: frameNear), lined
// up with the column it is given (the card it covers), inside the available area of the anchor's
// screen, and fades in unless Reduce Motion is on. Every hide, whoever asks for it, is reported
// through onWillClose first. Keys without Control (or Meta) are its own, ahead of any shortcut
// the window carries; with Control held they are the menu bar's shortcuts.
//
// Frames are Qt's global y-down pixels. Thread: main thread only.
#pragma once

#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QPropertyAnimation;

namespace modernui {

class WindowShape;

class PopoverWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr double cornerRadius = 12;
    static constexpr double fadeSeconds = 0.2;

    // Takes `content` into the window; `parent` is the window it pops up from.
    PopoverWindow(QWidget* content, QSize contentSize, QWidget* parent = nullptr);
    ~PopoverWindow() override;

    // Called when the popover is about to hide, for any reason.
    std::function<void(PopoverWindow*)> onWillClose;

    QWidget* content() const { return content_; }
    bool isDark() const { return dark_; }
    void setDark(bool dark);

    // Shows it next to `anchor`; `animated` fades it in. `column` (global) is the card it covers.
    void popUp(const QWidget& anchor, bool animated, const std::optional<QRectF>& column = std::nullopt);
    // Follows the content's new preferred size, keeping the anchor.
    void setContentSize(QSize size);
    // The anchor's global frame last used.
    const QRectF& anchorFrame() const { return anchor_; }

    // The frame of a popover of `size` at `anchor`, inside `available`:
    // - below it (top at the anchor's bottom) when that fits, else above it (bottom at the anchor's
    //   top); horizontally centred on the anchor, moved inside `column` (centred on it when wider),
    //   then inside `available` (the left edge wins when it is wider);
    // - when it fits neither way, beside it, on the side with more room (inside `column` when that
    //   leaves room for it, else on the screen), vertically centred on the anchor and moved inside
    //   `available` (the top edge wins when it is taller).
    // It never meets the anchor unless the area cannot hold it beside the anchor either.
    static QRect frameNear(const QRectF& anchor, QSize size, const QRect& available,
                           const std::optional<QRectF>& column = std::nullopt);
    // The available area of the screen holding `point`, else the primary screen's, else
    // (0, 0, 1440, 900).
    static QRect availableArea(QPointF point);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void reposition();
    // Without a compositing manager the translucent corners would show black: cut them off, and
    // again whenever a manager starts or stops.
    void updateShape();

    QPointer<QWidget> content_;
    QRectF anchor_;
    std::optional<QRectF> column_;
    bool dark_ = false;
    QPointer<QPropertyAnimation> fade_;
    std::unique_ptr<WindowShape> shape_;
};

} // namespace modernui
