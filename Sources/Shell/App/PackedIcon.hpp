// An icon's bitmaps kept deflated between uses: the window icon is set only when the player
// starts or stops dancing, and a megabyte of mostly transparent pixels packs to a few dozen
// kilobytes. Unpacking gives back the same pixels, format and device pixel ratio.
#pragma once

#include <cstddef>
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
    std::size_t count() const { return bitmaps_.size(); }
    // The size in pixels of bitmap `index`, and that bitmap alone unpacked.
    QSize size(std::size_t index) const { return bitmaps_.at(index).size; }
    QImage unpack(std::size_t index) const;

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
