// The built-in skin "Quillbox Dark": painted in code, laid out as a classic skin's files and loaded
// through the ordinary loader, so it is exactly what loading its own archive would give.
//
//   const Skin& skin = VardleDark::skin();       // built on first use, kept for the process
//   std::string wsz = VardleDark::archive();     // the same skin as a .wsz file
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "SkinKit/Archive/Skin.hpp"

namespace skinkit::VardleDark {

inline constexpr std::string_view fileName = "vardle-dark.wsz";

// File name -> contents (14 sheets and three text files), painted anew on every call.
std::map<std::string, std::string> files();
// The files as one ZIP archive in ascending name order, deflated, without a comment.
std::string archive();

// Painted, written and loaded once, on first use; concurrent first readers wait for that one build.
const Skin& skin();

// A fresh build of what skin() keeps: paint, write, load. For measuring the first use.
Skin build();
// How many times skin() has run its one-time build (0 or 1).
std::size_t skinBuilds();

} // namespace skinkit::VardleDark
