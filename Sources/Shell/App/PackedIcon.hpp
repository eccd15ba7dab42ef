// An icon's bitmaps kept deflated between uses: the window icon is set only when the player
// starts or stops dancing, and a megabyte of mostly transparent pixels packs to a few dozen
// kilobytes. Unpacking gives back the same pixels, format and device pixel ratio.
#pragma once

#include <vector>

#include <QByteArray>
#include <QImage>

#include "Shell/App/DockIcon.hpp"

namespace shell {

class PackedIcon {
public:
    PackedIcon() = default;
    explicit PackedIcon(const IconImage& image);

    IconImage unpack() const;
    bool empty() const { return bitmaps_.empty(); }

private:
    struct Bitmap {
        QSize size;
        QImage::Format format = QImage::Format_Invalid;
        qreal devicePixelRatio = 1;
        QByteArray bytes; // the rows without padding, deflated
    };
    std::vector<Bitmap> bitmaps_;
};

} // namespace shell
