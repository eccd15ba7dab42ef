// Peak memory of one feed decode, for /usr/bin/time -v beside the same run of another parser:
//
//   FeedDecodePeak <feed.json>          reads the file and decodes it once
//   FeedDecodePeak <feed.json> --parse  reads it and parses it into a JSONValue only
//   FeedDecodePeak <feed.json> --read   only reads the file (the baseline)
//
// Prints the stream count and the decode's own time.
#include "Catalog/FeedDecoder.hpp"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: FeedDecodePeak <feed.json> [--read]\n", stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (argc > 2 && std::string_view(argv[2]) == "--read") {
        std::printf("%zu bytes\n", bytes.size());
        return 0;
    }
    const auto start = std::chrono::steady_clock::now();
    if (argc > 2 && std::string_view(argv[2]) == "--parse") {
        const auto value = catalog::JSONValue::parse(bytes);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("%zu bytes, %s, %.1f ms\n", bytes.size(), value ? "parsed" : "not JSON", ms);
        return value ? 0 : 1;
    }
    const auto result = catalog::FeedDecoder::decode(bytes, catalog::EngineConfig::defaults());
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!result) {
        std::fputs("not a feed\n", stderr);
        return 1;
    }
    std::printf("%zu bytes, %zu streams, %.1f ms\n", bytes.size(), result->document.catalog.streams().size(), ms);
    return 0;
}
