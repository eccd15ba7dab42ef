// libFuzzer harness: any bytes as "modern-layout.json". Decoding never fails hard; what it
// accepts has finite positions within ±1,000,000, panels that are strings, and open panels that
// name only known panels; the written form of an accepted layout decodes back equal.
#include "Core/Json.hpp"
#include "ModernUI/Model/ModernLayout.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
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
    const auto layout = modernui::ModernLayout::decode(bytes);
    if (!layout)
        return 0;
    for (double position : {layout->x, layout->top})
        require(std::isfinite(position) && std::fabs(position) <= modernui::ModernLayout::positionLimit);
    require(layout->openPanels().size() <= 2);
    nlohmann::json json = {
        {"x", layout->x}, {"top", layout->top}, {"panels", layout->panels}, {"alwaysOnTop", layout->alwaysOnTop}};
    if (layout->mini)
        json["mini"] = *layout->mini;
    core::Json::repairUTF8(json);
    const auto written = core::Json::write(json, {.indented = true});
    require(written.has_value());
    const auto again = modernui::ModernLayout::decode(*written);
    require(again.has_value() && again->x == layout->x && again->top == layout->top
            && again->alwaysOnTop == layout->alwaysOnTop && again->mini == layout->mini
            && again->openPanels() == layout->openPanels());
    return 0;
}
