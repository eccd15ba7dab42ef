// A raw DEFLATE encoder of our own: one final block with the fixed Huffman codes, greedy LZ77 over
// hash chains (at most 256 candidates within a 32 KiB window), no lazy matching.
//
//   Deflate::encode("")            // 03 00
//   Deflate::encode(300 equal bytes)  // a literal, (258, 1), (41, 1)
#pragma once

#include <string>
#include <string_view>

namespace skinkit::Deflate {

std::string encode(std::string_view input);

} // namespace skinkit::Deflate
