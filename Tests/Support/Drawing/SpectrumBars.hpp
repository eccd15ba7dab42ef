// Bars with round ends and a faint reflection, as the spectrum scene draws them: the picture the
// glow's blur is tested and timed on.
#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace testsupport {

inline QImage spectrumBars(QImage::Format format, int scale = 1)
{
    QImage image(70 * scale, 34 * scale, format);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    for (int i = 0; i < 19; ++i) {
        const double x = 0.4 + i * 3.67;
        const double h = 4 + (i * 7) % 23;
        QPainterPath bar;
        bar.addRoundedRect(QRectF(x, 27 - h, 2.49, h), 1.245, 1.245);
        painter.fillPath(bar, QColor::fromRgbF(1, 1, 1, 0.9f));
        painter.fillRect(QRectF(x, 28.2, 2.49, 2.5), QColor::fromRgbF(1, 1, 1, 0.18f));
        painter.fillRect(QRectF(x, 30.7, 2.49, 2.5), QColor::fromRgbF(1, 1, 1, 0.07f));
    }
    return image;
}

} // namespace testsupport
