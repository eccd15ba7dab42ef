// A writable image's rows, found from its bits taken once: each QImage::scanLine() of a writable
// image checks whether it must detach, which loops over a tick's rows would pay on every row.
#pragma once

#include <QImage>
#include <QRgb>

namespace modernui {

class ImageRows {
public:
    explicit ImageRows(QImage& image)
        : bits_(image.bits())
        , stride_(image.bytesPerLine())
    {
    }

    QRgb* operator[](int y) const { return reinterpret_cast<QRgb*>(bits_ + static_cast<qsizetype>(y) * stride_); }

private:
    uchar* bits_;
    qsizetype stride_;
};

} // namespace modernui
