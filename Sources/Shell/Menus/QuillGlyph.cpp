/*
 * Paints a quill glyph with QPainter, with or without a dot, and hands it out by reference. Each
 * variant is painted on its first request and kept in a function-local static.
 */
#include "Shell/Menus/QuillGlyph.hpp"

#include <QPainter>
#include <QPainterPath>

namespace shell::QuillGlyph {

namespace {

QImage paint(int width, bool dot)
{
    // Drawn at twice the size so the tray can scale it down crisply.
    constexpr int scale = 2;
    QImage image(width * scale, 16 * scale, QImage::Format_ARGB32_Premultiplied);
    // From here the painter works in logical units: y runs from 0 to 16 although the image has 32
    // pixel rows.
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    QPainterPath quill;
    quill.moveTo(13.5, 1.5);
    quill.cubicTo(7.5, 3.0, 4.0, 8.0, 3.0, 13.5);
    quill.lineTo(4.5, 13.0);
    quill.cubicTo(6.0, 9.5, 9.5, 6.5, 12.0, 5.5);
    quill.cubicTo(11.0, 8.0, 9.0, 10.0, 6.5, 11.0);
    quill.cubicTo(10.5, 10.5, 13.5, 6.5, 13.5, 1.5);
    painter.drawPath(quill);
    painter.drawRect(QRectF(2.0, 13.5, 4.0, 1.0));
    // The dot reaches from x 14.5 to 19.5, so it needs the 20-wide image.
    if (dot)
        painter.drawEllipse(QPointF(17.0, 4.0), 2.5, 2.5);
    // The painter has to release the image before it is changed and returned.
    painter.end();
    image.setText(QStringLiteral("Description"),
                  dot ? QStringLiteral("Quillbox, update ready") : QStringLiteral("Quillbox"));
    return image;
}

} // namespace

const QImage& menuBar()
{
    static const QImage image = paint(16, false);
    return image;
}

const QImage& menuBarWithDot()
{
    static const QImage image = paint(20, true);
    return image;
}

} // namespace shell::QuillGlyph
