// libFuzzer harness: any bytes as "resolver.json" and as a resolver status document. Decoding
// never fails hard; what it accepts survives writing and reading back unchanged.
#include "Core/Json.hpp"
#include "Resolver/Resolution/ResolverState.hpp"
#include "Resolver/Resolution/ResolverStatus.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace resolver;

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
    const auto json = core::Json::parse(bytes, 16);
    if (!json)
        return 0;
    if (auto state = ResolverState::decode(*json)) {
        const auto now = core::dateFromSeconds(1'800'000'000);
        if (state->bucket) {
            // The live bucket's arithmetic on whatever was stored.
            auto bucket = *state->bucket;
            (void)bucket.available(now);
            (void)bucket.nextRefill(now);
            (void)bucket.spend(ResolvePurpose::hover, now);
        }
        (void)state->tier.expire(now);
        (void)state->tier.recordStepUp(true, now);
        const auto text = ResolverState{*ResolverState::decode(*json)}.fileText();
        require(text.has_value());
        const auto again = core::Json::parse(*text);
        require(again.has_value());
        require(ResolverState::decode(*again) == ResolverState::decode(*json));
    }
    if (auto status = ResolverStatus::decode(*json)) {
        const auto text = core::Json::write(status->encode());
        require(text.has_value());
        const auto again = core::Json::parse(*text);
        require(again.has_value() && ResolverStatus::decode(*again) == status);
    }
    return 0;
}
