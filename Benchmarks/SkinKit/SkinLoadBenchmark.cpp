// Decoding a 275 x 315 sheet as 24-bit BMP (through QImageReader) and as 16-bit BMP (our own
// decoder), and loading a 14-sheet skin archive end to end without a fallback.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "FourteenSheetSkin.hpp"
#include "SkinKit/Archive/SkinLoader.hpp"
#include "SkinKit/Image/BMPWriter.hpp"
#include "SkinKit/Image/SheetDecoder.hpp"
#include "SkinKit/Zip/ByteAppend.hpp"
#include "SkinKit/Zip/ZipWriter.hpp"

using namespace skinkit;

namespace {

std::string bmp16(int width, int height)
{
    // Each BMP row fills a multiple of 4 bytes: 275 pixels take 550 bytes, and (550 + 3) / 4 * 4
    // gives 552.
    const int stride = (2 * width + 3) / 4 * 4;
    std::string out = "BM";
    appendU32(out, std::uint32_t(54 + stride * height));
    appendU32(out, 0);
    appendU32(out, 54);
    appendU32(out, 40);
    appendU32(out, std::uint32_t(width));
    // A positive height means the rows are stored bottom-up, so the loop's row y = 0 is the bottom
    // of the picture.
    appendU32(out, std::uint32_t(height));
    appendU16(out, 1);
    appendU16(out, 16);
    // Compression 0 at 16 bits per pixel means 5-5-5 colour with no mask table, which is why the
    // pixels below shift red by 10 and green by 5, and why the data can start right at byte 54.
    appendU32(out, 0);
    appendU32(out, std::uint32_t(stride * height));
    appendU32(out, 2835);
    appendU32(out, 2835);
    appendU32(out, 0);
    appendU32(out, 0);
    for (int y = 0; y < height; ++y) {
        std::string row;
        for (int x = 0; x < width; ++x)
            appendU16(row, std::uint16_t(((x & 31) << 10) | ((y & 31) << 5) | ((x + y) & 31)));
        row.resize(std::size_t(stride), '\0');
        out += row;
    }
    return out;
}

void BM_Decode24BitSheet(benchmark::State& state)
{
    // Static, because the library may call this function several times while it settles the
    // iteration count; the sheet is built once, outside the timed loop.
    static const std::string file = BMPWriter::encode(skinbench::pattern(275, 315));
    for (auto _ : state)
        benchmark::DoNotOptimize(SheetDecoder::decode(file));
}

void BM_Decode16BitSheet(benchmark::State& state)
{
    static const std::string file = bmp16(275, 315);
    for (auto _ : state)
        benchmark::DoNotOptimize(SheetDecoder::decode(file));
}

void BM_LoadFourteenSheetSkin(benchmark::State& state)
{
    const std::string& archive = skinbench::fourteenSheetArchive();
    for (auto _ : state)
        benchmark::DoNotOptimize(SkinLoader::load(archive, "bench", {}, ZipLimits::skin));
    state.counters["archiveBytes"] = double(archive.size());
}

} // namespace

BENCHMARK(BM_Decode24BitSheet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode16BitSheet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFourteenSheetSkin)->Unit(benchmark::kMillisecond);
