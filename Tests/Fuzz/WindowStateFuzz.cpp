// libFuzzer harness: any bytes as a window-state document. Reading never crashes, and whatever it
// accepts writes and reads back equal (NaN cannot come from JSON).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Core/Json.hpp"
#include "SkinKit/Render/WindowState.hpp"

using namespace skinkit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto json = core::Json::parse(std::string_view(reinterpret_cast<const char*>(data), size), 64);
    if (!json)
        return 0;
    const auto state = WindowState::fromJson(*json);
    if (!state)
        return 0;
    const auto text = core::Json::write(state->toJson());
    if (!text)
        return 0; // a huge number may not survive; nothing to compare
    const auto again = WindowState::fromJson(*core::Json::parse(*text));
    if (!again || !(*again == *state))
        std::abort();
    return 0;
}
