/*
 * Shows a short text in a child label and reports clicks on it through onClick. There are two ways
 * to refresh: setText() goes only to retext(), which cuts the text to the width, while accent,
 * alpha, size, font and appearance changes go to restyle(), which sets font and colour and then
 * calls retext(). text_ keeps the full string, so a wider label can show more of it again.
 */
#include "ModernUI/Components/Views/TimeLabel.hpp"

#include "ModernUI/Components/Layers/PassiveLabel.hpp"
#include "ModernUI/Components/Platform/AppearanceProvider.hpp"
#include "ModernUI/Theme/SystemColors.hpp"

#include <QEvent>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace modernui {

TimeLabel::TimeLabel(Qt::Alignment alignment, QWidget* parent)
    : QWidget(parent)
    , AccessibleElement(this, AccessibleRole::button)
    , label_(new PassiveLabel(QString(), this))
{
    label_->setAlignment(alignment | Qt::AlignVCenter);
    // Plain text keeps characters that look like markup from being interpreted.
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(false);
    setAccessiblePress([this] {
        // onClick is looked up at the time of the press, so the host may set or replace it at any
        // time.
        if (onClick)
            onClick();
        return true;
    });
    connect(&AppearanceProvider::shared(), &AppearanceProvider::appearanceChanged, this,
            [this](QWidget* window, SystemAppearance) {
                if (window == this->window())
                    restyle();
            });
    restyle();
}

void TimeLabel::setText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    setAccessibleLabel(text_);
    // The elapsed time changes every second: only the text, in the style it already has.
    retext();
}

void TimeLabel::setAccent(bool accent)
{
    if (accent == isAccent_)
        return;
    isAccent_ = accent;
    restyle();
}

void TimeLabel::setAlpha(double alpha)
{
    // NaN would pass through clamp unchanged, so anything not finite becomes 0; 1.5 becomes 1.
    alpha_ = std::isfinite(alpha) ? std::clamp(alpha, 0.0, 1.0) : 0.0;
    restyle();
}

QFont TimeLabel::styleFont() const
{
    QFont font = this->font();
    font.setPixelSize(isAccent_ ? 10 : 11);
    font.setWeight(isAccent_ ? QFont::Bold : QFont::Medium);
    return font;
}

QColor TimeLabel::styleColor() const
{
    if (isAccent_)
        return QColor::fromRgbF(1.0F, 0.36F, 0.37F, 1.0F);
    return SystemColors::resolve(SystemColor::secondaryLabel,
                                 AppearanceProvider::shared().effectiveAppearance(window()));
}

void TimeLabel::restyle()
{
    label_->setFont(styleFont());
    QColor color = styleColor();
    // The alpha multiplies the colour's own instead of replacing it: the accent at alpha 0.4 ends
    // at 0.4, and an already translucent colour gets fainter still.
    color.setAlphaF(static_cast<float>(color.alphaF() * alpha_));
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, color);
    label_->setPalette(palette);
    // Comes after the font is set, since the cut is measured with the label's font.
    retext();
}

void TimeLabel::retext()
{
    // One line, cut at the tail.
    const QFontMetrics metrics(label_->font());
    // The cut uses this widget's width, and text_ itself is left whole.
    label_->setText(metrics.elidedText(text_, Qt::ElideRight, std::max(0, width())));
}

bool TimeLabel::takesClicks() const
{
    return !isHidden() && alpha_ > 0.01;
}

void TimeLabel::mousePressEvent(QMouseEvent* event)
{
    if (!takesClicks() || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Taken, so the press neither drags the window nor reaches the card.
    pressed_ = true;
    event->accept();
}

void TimeLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // Only a release that follows a press taken here counts as a click; others go on to the
    // parent.
    if (!pressed_) {
        event->ignore();
        return;
    }
    pressed_ = false;
    event->accept();
    if (onClick)
        onClick();
}

void TimeLabel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The child is not in a layout, so it has to be resized by hand.
    label_->setGeometry(rect());
    restyle();
}

void TimeLabel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // restyle() changes the font and palette of the child only, so it does not trigger these
    // events here again. A new parent can mean another window, and with it another appearance.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::PaletteChange
        || event->type() == QEvent::FontChange)
        restyle();
}

} // namespace modernui
