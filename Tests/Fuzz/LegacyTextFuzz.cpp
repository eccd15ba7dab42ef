// libFuzzer harness: any bytes through the reading of text that may be UTF-8 or Windows-1252.
// The result is always UTF-8, keeps UTF-8 byte for byte, and otherwise reads each byte on its own.
#include "Core/Utf8.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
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
    const std::string text = core::Utf8::fromUtf8OrWindows1252(bytes);
    require(core::Utf8::isValid(text));
    require(core::Utf8::fromUtf8OrWindows1252(text) == text);
    if (core::Utf8::isValid(bytes)) {
        require(text == bytes);
        return 0;
    }
    require(text.size() >= size && text.size() <= 3 * size);
    std::string byByte;
    for (const char byte : bytes)
        byByte += core::Utf8::fromUtf8OrWindows1252(std::string_view(&byte, 1));
    require(byByte == text);
    return 0;
}
