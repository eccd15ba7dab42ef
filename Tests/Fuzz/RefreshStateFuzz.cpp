// libFuzzer harness: any bytes read as the refresh run's state.json. decode never crashes, its
// errors have a text, and a state it accepts survives its own writer: encoded, decoded again and
// equal, with the same bytes when encoded once more.
#include "Catalog/Curation/RefreshState.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace curation;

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
    auto state = RefreshState::decode(bytes);
    if (!state) {
        require(!state.error().description().empty());
        return 0;
    }
    require(state->version == RefreshState::currentVersion);
    auto written = state->encoded();
    require(written.has_value() && written->ends_with("}\n"));
    auto again = RefreshState::decode(*written);
    require(again && *again == *state);
    require(again->encoded() == written);

    // Recording verdicts keeps the state writable.
    for (const auto& verdict : {HealthVerdict::gone("g"), HealthVerdict::unreachable("u"), HealthVerdict::ok()})
        state->record(verdict, "yt:dQw4w9WgXcQ", std::chrono::sys_seconds{});
    require(state->encoded().has_value());
    return 0;
}
