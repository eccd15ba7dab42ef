// libFuzzer harness: any bytes sniffed with a window, a minimum and an ICY interval taken from the
// input's first bytes (signed, so negative and huge values occur), raw and after stripping. Nothing
// reads out of bounds, and every match lies within the data and the window.
#include "Catalog/Curation/AudioSniffer.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

std::int64_t takeSigned(std::string_view& data, std::size_t width)
{
    std::uint64_t value = 0;
    const std::size_t n = data.size() < width ? data.size() : width;
    std::memcpy(&value, data.data(), n);
    data.remove_prefix(n);
    std::int64_t out = 0;
    std::memcpy(&out, &value, sizeof out);
    // Small widths stay small and signed, so ordinary windows and intervals are common.
    if (width < 8)
        out = static_cast<std::int64_t>(static_cast<std::int16_t>(value & 0xFFFF)) * (width == 1 ? 1 : 4);
    return out;
}

void checkMatch(const std::optional<curation::AudioSniffer::Match>& match, std::string_view data, std::int64_t minimum,
                std::int64_t window)
{
    if (!match)
        return;
    require(match->chained >= 1 && match->chained >= minimum);
    require(match->offset >= 0 && match->offset < window && match->offset < static_cast<std::int64_t>(data.size()));
    require(match->sampleRate >= 0 && match->kbps >= 0);
    if (match->format != curation::AudioSniffer::Format::mpeg)
        require(match->kbps == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    std::string_view data(reinterpret_cast<const char*>(bytes), size);
    const std::uint8_t mode = data.empty() ? 0 : static_cast<std::uint8_t>(data[0]);
    if (!data.empty())
        data.remove_prefix(1);
    const std::int64_t window = takeSigned(data, (mode & 1) ? 8 : 2);
    const std::int64_t minimum = takeSigned(data, 1);
    const std::int64_t interval = takeSigned(data, (mode & 2) ? 8 : 2);

    checkMatch(curation::AudioSniffer::sniff(data, minimum, window), data, minimum, window);
    const std::string stripped = curation::AudioSniffer::strippingICYMetadata(data, interval);
    require(stripped.size() <= data.size());
    if (interval < 1)
        require(stripped == data);
    checkMatch(curation::AudioSniffer::sniff(stripped, minimum, window), stripped, minimum, window);
    return 0;
}
