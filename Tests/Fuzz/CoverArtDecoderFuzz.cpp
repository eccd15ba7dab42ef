// Cover art from the network: any bytes give a picture or none, never a crash, a hang or an
// allocation past the decoder's limit. A picture is never larger than the limit allows.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <QImage>

#include "ModernUI/Components/Artwork/CoverArtDecoder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto image = modernui::CoverArtDecoder::decode(bytes);
    if (image) {
        if (image->isNull() || image->width() > modernui::CoverArtDecoder::largestSide
            || image->height() > modernui::CoverArtDecoder::largestSide)
            __builtin_trap();
        if (image->format() != QImage::Format_ARGB32_Premultiplied)
            __builtin_trap();
        if (!modernui::CoverArtDecoder::sniff(bytes))
            __builtin_trap();
    }
    return 0;
}
