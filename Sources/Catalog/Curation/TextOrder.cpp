#include "Catalog/Curation/TextOrder.hpp"

#include "Core/UnicodeText.hpp"

namespace curation::TextOrder {

bool isASCII(std::string_view text)
{
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

std::string canonical(std::string_view text)
{
    return isASCII(text) ? std::string(text) : core::UnicodeText::nfc(text);
}

bool equal(std::string_view a, std::string_view b)
{
    const bool asciiA = isASCII(a);
    const bool asciiB = isASCII(b);
    if (asciiA && asciiB)
        return a == b;
    // A non-ASCII text can still normalise to ASCII (U+212A KELVIN SIGN is "K").
    const std::string na = asciiA ? std::string(a) : core::UnicodeText::nfc(a);
    const std::string nb = asciiB ? std::string(b) : core::UnicodeText::nfc(b);
    return na == nb;
}

std::strong_ordering compare(std::string_view a, std::string_view b)
{
    // UTF-8 byte order is scalar-value order.
    if (isASCII(a) && isASCII(b))
        return a.compare(b) <=> 0;
    return canonical(a).compare(canonical(b)) <=> 0;
}

} // namespace curation::TextOrder
