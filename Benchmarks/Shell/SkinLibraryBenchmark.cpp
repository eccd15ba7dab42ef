// The skin library lists both folders whenever the Skins menu opens, and a dropped skin is loaded,
// hashed and recognised before it is applied. Targets: the entries of 100 user skins under 5 ms;
// importing an already imported 890 KB skin within 1.3x of loading it (BM_LoadFourteenSheetSkin of
// SkinKitBenchmarks, which loads the same archive).
#include "Shell/Styles/SkinLibrary.hpp"

#include "FourteenSheetSkin.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestFiles.hpp"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

void SkinLibraryEntriesOf100UserSkins(benchmark::State& state)
{
    testsupport::TempDir profile;
    const std::string archive = skinkit::ZipWriter::archive(
        {{"main.bmp", skinkit::BMPWriter::encode(skinkit::Bitmap(275, 116, skinkit::RGBA(0, 0, 255, 255))),
          skinkit::ZipWriter::Method::deflate, std::nullopt}},
        "");
    for (int n = 0; n < 100; ++n)
        testsupport::writeFile(profile / "Skins" / fmt::format("{} Skin {:03}.wsz", n % 2 ? "Night" : "day", n),
                               archive);
    shell::SkinLibrary library(std::nullopt, profile / "Skins");
    if (library.entries().size() != 101)
        state.SkipWithError("expected the painted default and 100 user skins");
    for (auto _ : state) {
        auto entries = library.entries();
        benchmark::DoNotOptimize(entries);
    }
}
BENCHMARK(SkinLibraryEntriesOf100UserSkins)->Unit(benchmark::kMillisecond);

void SkinLibraryImportOfAnImportedSkin(benchmark::State& state)
{
    testsupport::TempDir profile;
    const std::string& archive = skinbench::fourteenSheetArchive();
    const fs::path dropped = profile / "Downloads" / "Big Skin.wsz";
    testsupport::writeFile(dropped, archive);
    shell::SkinLibrary library(std::nullopt, profile / "Skins");
    if (!library.importSkin(dropped))
        state.SkipWithError("the first import failed");
    for (auto _ : state) {
        auto imported = library.importSkin(dropped);
        benchmark::DoNotOptimize(imported);
    }
    std::error_code error;
    const auto copies = std::distance(fs::directory_iterator(profile / "Skins", error), fs::directory_iterator());
    if (copies != 1)
        state.SkipWithError("a second import made another copy");
    state.counters["archiveBytes"] = double(archive.size());
}
BENCHMARK(SkinLibraryImportOfAnImportedSkin)->Unit(benchmark::kMillisecond);

} // namespace
