// The benchmarks' skin archive: fourteen sheets of a busy pattern (about 890 KB deflated) and a
// viscolor.txt, the size of a full classic skin. Shared by the loader's benchmark and the skin
// library's import benchmark, which is measured against it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "SkinKit/Image/BMPWriter.hpp"
#include "SkinKit/Zip/ZipWriter.hpp"

namespace skinbench {

inline skinkit::Bitmap pattern(int width, int height)
{
    skinkit::Bitmap bitmap(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap.setPixel(
                x, y, skinkit::RGBA(std::uint8_t(x * 7), std::uint8_t(y * 3), std::uint8_t((x / 9 + y / 7) * 40), 255));
    return bitmap;
}

inline const std::string& fourteenSheetArchive()
{
    static const std::string archive = [] {
        const std::pair<const char*, std::pair<int, int>> sheets[] = {
            {"main", {275, 116}},   {"cbuttons", {136, 36}}, {"titlebar", {344, 87}}, {"posbar", {307, 10}},
            {"volume", {68, 433}},  {"balance", {47, 433}},  {"monoster", {58, 24}},  {"playpaus", {42, 9}},
            {"shufrep", {92, 85}},  {"numbers", {99, 13}},   {"text", {155, 18}},     {"eqmain", {275, 315}},
            {"pledit", {280, 186}}, {"eq_ex", {275, 82}},
        };
        std::vector<skinkit::ZipWriter::Entry> entries;
        for (const auto& [name, size] : sheets)
            entries.push_back({std::string("Skin/") + name + ".bmp",
                               skinkit::BMPWriter::encode(pattern(size.first, size.second)),
                               skinkit::ZipWriter::Method::deflate, std::nullopt});
        entries.push_back(
            {"Skin/viscolor.txt", "0,0,0\r\n24,33,41\r\n", skinkit::ZipWriter::Method::stored, std::nullopt});
        return skinkit::ZipWriter::archive(entries, "");
    }();
    return archive;
}

} // namespace skinbench
