// The INI layout of "pledit.txt" and "region.txt": "[section]" headers, then "key = value"
// lines. Section names and keys are lower-cased; nothing is ever reported, unreadable lines are
// skipped.
//
//   [Text]
//   Normal = "#00FF00"      -> {"text": {"normal": "#00FF00"}}
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace skinkit {

using IniSection = std::map<std::string, std::string>;
using IniDocument = std::map<std::string, IniSection>;

namespace IniParser {

IniDocument parse(std::string_view text);

// One quotation mark or apostrophe less at each end, each end on its own.
std::string stripQuotes(std::string_view value);

// Trims the white space and line breaks the skin files put around names and values.
std::string_view trim(std::string_view text);

} // namespace IniParser
} // namespace skinkit
