// Our fixed-Huffman Deflate::encode beside zlib at levels 1 and 6 on the same 1 MiB inputs (rows of
// a skin-like 24-bit bitmap, and skin text), and reading every entry of a 14-sheet archive. Each
// encode run reports the output size as `bytes`.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include "Core/SeededRandom.hpp"
#include "SkinKit/Zip/Deflate.hpp"
#include "SkinKit/Zip/ZipArchive.hpp"
#include "SkinKit/Zip/ZipWriter.hpp"

using namespace skinkit;

namespace {

constexpr std::size_t mebibyte = 1 << 20;

// Rows of 275 BGR pixels: flat panels, gradients, a few noisy sprites, as skin sheets look.
std::string bitmapRows(std::size_t size, std::uint64_t seed = 1)
{
    core::SeededRandom random(seed);
    std::string bytes;
    // A row adds 275 * 3 + 1 = 826 bytes and the last one starts below `size`, so the overshoot is
    // at most 825 bytes and the 1024 spare ones avoid a reallocation.
    bytes.reserve(size + 1024);
    for (int y = 0; bytes.size() < size; ++y) {
        for (int x = 0; x < 275; ++x) {
            std::uint8_t b, g, r;
            // Tiles of 23 by 18 pixels take turns in three styles, and each row of tiles starts
            // one style later: x = 0, 23 and 46 give 0, 1 and 2 at y = 0, but 1, 2 and 0 at y =
            // 18.
            if ((x / 23 + y / 18) % 3 == 0) {
                b = std::uint8_t(40 + y % 64);
                g = std::uint8_t(40 + x % 64);
                r = 60;
            } else if ((x / 23 + y / 18) % 3 == 1) {
                b = g = r = std::uint8_t(((x + y) % 5 == 0) ? 200 : 24);
            } else {
                // One random word serves all three channels, each masked to 0..63, so the noise
                // stays dark.
                std::uint64_t word = random.next();
                b = std::uint8_t(word & 0x3F);
                g = std::uint8_t((word >> 8) & 0x3F);
                r = std::uint8_t((word >> 16) & 0x3F);
            }
            bytes.push_back(char(b));
            bytes.push_back(char(g));
            bytes.push_back(char(r));
        }
        bytes.push_back(0); // row padding to a multiple of 4
    }
    bytes.resize(size);
    return bytes;
}

std::string skinText(std::size_t size)
{
    std::string text;
    for (int i = 0; text.size() < size; ++i) {
        // The remainder plus 100000 always has six digits, so it reads as a colour: i = 1 gives
        // 107919, and i = 114 gives 902766 % 900000 + 100000 = 102766.
        text += "[Text]\r\nNormal=#" + std::to_string(100000 + (i * 7919) % 900000)
                + "\r\nCurrent=#FFFFFF\r\nNormalBG=#000000\r\n";
        text += std::to_string(i % 256) + "," + std::to_string((i * 3) % 256) + "," + std::to_string((i * 7) % 256)
                + "\r\n";
        text += "PointList=0,0 275,0 275," + std::to_string(i % 116) + " 0,116\r\n";
    }
    text.resize(size);
    return text;
}

// Both inputs are built on the first call, whichever is asked for, so the benchmarks fetch theirs
// before the timed loop.
const std::string& input(int which)
{
    static const std::string rows = bitmapRows(mebibyte);
    static const std::string text = skinText(mebibyte);
    return which == 0 ? rows : text;
}

void label(benchmark::State& state, int which)
{
    state.SetLabel(which == 0 ? "bitmap rows" : "text");
    // Holds for both inputs, because each is resized to exactly one mebibyte.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(mebibyte));
}

void BM_DeflateEncode(benchmark::State& state)
{
    const std::string& data = input(int(state.range(0)));
    std::size_t size = 0;
    for (auto _ : state) {
        std::string encoded = Deflate::encode(data);
        size = encoded.size();
        benchmark::DoNotOptimize(encoded);
    }
    label(state, int(state.range(0)));
    state.counters["bytes"] = double(size);
}

void BM_ZlibDeflate(benchmark::State& state)
{
    const std::string& data = input(int(state.range(0)));
    const int level = int(state.range(1));
    // compressBound covers the worst case for this input size, so the single deflate call below
    // has room to finish; the buffer is allocated once, outside the timing.
    std::string out(compressBound(uLong(data.size())) + 64, '\0');
    std::size_t size = 0;
    for (auto _ : state) {
        z_stream stream{};
        // Negative window bits ask for a raw deflate stream, without the zlib header and checksum,
        // over a 32 KiB window. Setup and teardown sit inside the loop, so their cost counts.
        deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        stream.avail_in = uInt(data.size());
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = uInt(out.size());
        deflate(&stream, Z_FINISH);
        size = stream.total_out;
        deflateEnd(&stream);
        benchmark::DoNotOptimize(out.data());
    }
    label(state, int(state.range(0)));
    state.counters["bytes"] = double(size);
}

// Fourteen sheets of skin-like pixels at the classic sheet sizes, deflated by our writer.
const std::string& fourteenSheetArchive()
{
    static const std::string archive = [] {
        const std::pair<const char*, std::size_t> sheets[] = {
            {"main.bmp", 275 * 116},   {"cbuttons.bmp", 136 * 36}, {"titlebar.bmp", 344 * 87},
            {"posbar.bmp", 307 * 10},  {"volume.bmp", 68 * 433},   {"balance.bmp", 47 * 433},
            {"monoster.bmp", 58 * 24}, {"playpaus.bmp", 42 * 9},   {"shufrep.bmp", 92 * 85},
            {"numbers.bmp", 99 * 13},  {"text.bmp", 155 * 18},     {"eqmain.bmp", 275 * 315},
            {"pledit.bmp", 280 * 186}, {"eq_ex.bmp", 275 * 82},
        };
        std::vector<ZipWriter::Entry> entries;
        // Each sheet gets its own seed, 10 to 23, so the noise is not drawn from one seed for all
        // of them.
        std::uint64_t seed = 10;
        // With "BM" in front the length is pixels * 3 + 54, that of 24-bit pixels and a BMP header
        // without row padding: playpaus has 378 pixels and so 1188 bytes.
        for (const auto& [name, pixels] : sheets)
            entries.push_back({std::string("Skin/") + name, "BM" + bitmapRows(pixels * 3 + 52, seed++),
                               ZipWriter::Method::deflate, std::nullopt});
        return ZipWriter::archive(entries, "");
    }();
    return archive;
}

void BM_ReadFourteenEntries(benchmark::State& state)
{
    const std::string& bytes = fourteenSheetArchive();
    std::int64_t total = 0;
    for (auto _ : state) {
        auto archive = ZipArchive::open(std::string_view(bytes), ZipLimits::skin);
        auto results = archive->contents(archive->entries());
        // Reset each round, so the counter reports one pass over the entries and not the sum of
        // all rounds.
        total = 0;
        for (const auto& result : *results)
            total += std::int64_t(result->size());
        benchmark::DoNotOptimize(total);
    }
    state.counters["archiveBytes"] = double(bytes.size());
    state.counters["entryBytes"] = double(total);
}

} // namespace

BENCHMARK(BM_DeflateEncode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// Each pair is the input (0 for bitmap rows, 1 for text) and the zlib level.
BENCHMARK(BM_ZlibDeflate)->Args({0, 1})->Args({0, 6})->Args({1, 1})->Args({1, 6})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFourteenEntries)->Unit(benchmark::kMillisecond);
