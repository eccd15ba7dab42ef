// libFuzzer harness: any bytes read as the refresh run's stored records (followed and discovered
// streams, a discovery state, the rotation state) and rendered as an upload name. Readers never
// crash, what they accept survives their own writer, and a rendering is clean UTF-8 text.
#include "Catalog/Curation/DiscoveredStream.hpp"
#include "Catalog/Curation/FollowSelector.hpp"
#include "Catalog/Curation/FollowedStream.hpp"
#include "Catalog/Curation/Rotation.hpp"
#include "Catalog/Curation/RotationState.hpp"
#include "Core/Utf8.hpp"

#include <nlohmann/json.hpp>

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

template <typename Record>
void roundTrip(const nlohmann::json& json)
{
    auto record = Record::decode(json);
    if (!record) {
        require(!record.error().message.empty());
        return;
    }
    auto again = Record::decode(record->encode());
    require(again && *again == *record);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto rendered = FollowSelector::render("{name} | {account}", {{"name", std::string(bytes)}, {"account", "A"}}))
        require(!rendered->empty() && core::Utf8::isValid(*rendered));
    (void)Rotation::shuffleKey(bytes, static_cast<std::int64_t>(size) - 100);

    const auto json = nlohmann::json::parse(bytes, nullptr, false);
    if (json.is_discarded())
        return 0;
    roundTrip<FollowedStream>(json);
    roundTrip<DiscoveredStream>(json);
    roundTrip<DiscoveryState>(json);
    roundTrip<RotationState>(json);
    if (auto stream = DiscoveredStream::decode(json))
        require(stream->json().kind() == OrderedJSON::Kind::object);
    return 0;
}
