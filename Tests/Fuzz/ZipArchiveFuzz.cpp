// libFuzzer harness: any bytes opened as a skin archive, then every entry read in one batch under
// the skin limits. Besides not crashing, what the reader returns must hold its own promises.
#include "SkinKit/Zip/ZipArchive.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace skinkit;

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto archive = ZipArchive::open(bytes, ZipLimits::skin);
    if (!archive) {
        require(archive.error().rejectsArchive() || archive.error().which == ZipError::Case::corrupt);
        require(!archive.error().description().empty());
        return 0;
    }
    require(static_cast<std::int64_t>(archive->entries().size()) <= ZipLimits::skin.maxEntries);
    for (const auto& entry : archive->entries())
        (void)entry.basename();
    auto results = archive->contents(archive->entries());
    if (!results) {
        require(results.error().which == ZipError::Case::entryTooLarge
                || results.error().which == ZipError::Case::totalTooLarge);
        return 0;
    }
    require(results->size() == archive->entries().size());
    for (std::size_t i = 0; i < results->size(); ++i) {
        const auto& result = (*results)[i];
        if (result)
            require(static_cast<std::int64_t>(result->size()) == archive->entries()[i].uncompressedSize);
        else
            require(!result.error().rejectsArchive());
    }
    return 0;
}
