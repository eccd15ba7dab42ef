// libFuzzer harness: any bytes as a scene sheet frames file. Decoding never fails hard; what it
// accepts keeps one frame per element with peaks present, and what it refuses says why.
#include "Core/Json.hpp"
#include "ModernUI/Visualizer/SceneSheetFrames.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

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
    const auto frames = modernui::SceneSheet::frames(bytes);
    if (!frames) {
        require(!frames.error().description().empty());
        return 0;
    }
    // Accepted bytes are an array of objects: one frame for each, peaks from the file or the bars.
    const auto json = core::Json::parse(bytes, 8);
    require(json && json->is_array() && json->size() == frames->size());
    for (std::size_t i = 0; i < frames->size(); ++i) {
        const auto& frame = (*frames)[i];
        require(frame.has_value());
        const auto& element = (*json)[i];
        require(frame->bars.size() == element["bars"].size() && frame->scope.size() == element["scope"].size());
        const auto peaks = element.find("peaks");
        if (peaks == element.end() || peaks->is_null())
            require(frame->peaks == frame->bars);
        else
            require(frame->peaks.size() == peaks->size());
    }
    return 0;
}
