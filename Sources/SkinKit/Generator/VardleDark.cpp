#include "SkinKit/Generator/VardleDark.hpp"

#include <atomic>
#include <chrono>
#include <vector>

#include "SkinKit/Archive/SkinArchive.hpp"
#include "SkinKit/Archive/SkinLoader.hpp"
#include "SkinKit/Generator/VardleDarkPainter.hpp"
#include "SkinKit/Generator/VardleDarkTheme.hpp"
#include "SkinKit/Generator/WszWriter.hpp"
#include "SkinKit/Zip/ZipLimits.hpp"
#include "SkinKit/Zip/ZipWriter.hpp"

namespace skinkit::VardleDark {

namespace {

std::atomic<std::size_t> builds{0};

} // namespace

std::map<std::string, std::string> files()
{
    VardleDarkPainter painter(VardleDarkTheme::theme());
    return WszWriter::files(painter);
}

std::string archive()
{
    std::vector<ZipWriter::Entry> entries;
    // The map is already in ascending byte order of the names.
    for (auto& [name, data] : files())
        entries.push_back({name, std::move(data), ZipWriter::Method::deflate, std::nullopt});
    return ZipWriter::archive(entries, "");
}

Skin build()
{
    const auto started = std::chrono::steady_clock::now();
    std::vector<SkinFile> list;
    for (auto& [name, data] : files())
        list.push_back({name, std::move(data)});
    // The last resort: it falls back on nothing.
    return SkinLoader::build(SkinArchive::fromFiles(list), VardleDarkTheme::theme().name, 0, nullptr, ZipLimits::skin,
                             started);
}

const Skin& skin()
{
    // A function-local static: the first readers wait for the one initialisation.
    static const Skin value = [] {
        builds.fetch_add(1, std::memory_order_relaxed);
        return build();
    }();
    return value;
}

std::size_t skinBuilds()
{
    return builds.load(std::memory_order_relaxed);
}

} // namespace skinkit::VardleDark
