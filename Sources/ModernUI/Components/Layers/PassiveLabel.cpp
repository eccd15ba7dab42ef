/*
 * Paints plain text from a kept picture. paintEvent() takes a snapshot of the label's properties
 * with drawnNow() and draws the text again only when it differs from the snapshot stored with the
 * picture. Empty labels, and those that drawsPlainText() turns down, go to QLabel's own painting
 * and leave the picture as it was.
 */
#include "ModernUI/Components/Layers/PassiveLabel.hpp"

#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QTextDocument>

#include <cmath>

namespace modernui {

PassiveLabel::PassiveLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setTextInteractionFlags(Qt::NoTextInteraction);
}

PassiveLabel::Drawn PassiveLabel::drawnNow() const
{
    // A property that comes to affect the drawing has to be added here and to Drawn, or the old
    // picture stays after it changes.
    return Drawn{text(),
                 font(),
                 palette().cacheKey(),
                 size(),
                 devicePixelRatioF(),
                 static_cast<int>(alignment()),
                 indent(),
                 margin(),
                 wordWrap(),
                 isEnabled(),
                 static_cast<int>(textFormat()),
                 static_cast<int>(foregroundRole()),
                 contentsMargins()};
}

bool PassiveLabel::drawsPlainText() const
{
    // The label's own layout beyond its margin (a frame, an indent, rich text, a picture) is left
    // to it.
    if (!pixmap().isNull() || movie() || frameWidth() != 0 || indent() > 0)
        return false;
    return textFormat() == Qt::PlainText || (textFormat() == Qt::AutoText && !Qt::mightBeRichText(text()));
}

void PassiveLabel::paintEvent(QPaintEvent* event)
{
    if (text().isEmpty() || size().isEmpty() || !drawsPlainText()) {
        QLabel::paintEvent(event);
        return;
    }
    const Drawn now = drawnNow();
    if (picture_.isNull() || !(now == drawn_)) {
        // Rounded up so that a fractional scale cuts off no edge: 101 wide at 1.25 is 126.25, so
        // 127 pixels.
        const QSize pixels(static_cast<int>(std::ceil(width() * now.scale)),
                           static_cast<int>(std::ceil(height() * now.scale)));
        picture_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        picture_.setDevicePixelRatio(now.scale);
        // A new QImage holds uninitialised memory; clearing it also lets what lies behind the
        // label show round the text.
        picture_.fill(Qt::transparent);
        QPainter painter(&picture_);
        painter.setFont(font());
        // As the label lays out plain text.
        const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
        int flags = QStyle::visualAlignment(layoutDirection(), alignment());
        if (wordWrap())
            flags |= Qt::TextWordWrap;
        style()->drawItemText(&painter, area, flags, palette(), isEnabled(), text(), foregroundRole());
        drawn_ = now;
    }
    QPainter painter(this);
    painter.setClipRegion(event->region());
    painter.drawImage(QPoint(0, 0), picture_);
}

} // namespace modernui
