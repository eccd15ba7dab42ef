// Full Unicode case mapping with ICU's root locale ("ß" upper-cases to "SS") and normalisation.
#pragma once

#include <string>
#include <string_view>

namespace core::UnicodeText {

std::string lower(std::string_view utf8);
std::string upper(std::string_view utf8);

std::string nfc(std::string_view utf8);
std::string nfd(std::string_view utf8);

// Equal after Unicode case folding, whatever the locale.
bool equalIgnoringCase(std::string_view a, std::string_view b);

} // namespace core::UnicodeText
