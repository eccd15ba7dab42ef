// Peak memory of one order-preserving parse, for /usr/bin/time -v beside Python's json.loads:
//
//   OrderedJSONPeak <file.json>          reads the file and parses it once
//   OrderedJSONPeak <file.json> --read   only reads it (the baseline)
#include "Catalog/Curation/OrderedJSON.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: OrderedJSONPeak <file.json> [--read]\n", stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (argc > 2 && std::string_view(argv[2]) == "--read")
        return 0;
    const auto value = curation::OrderedJSON::parse(bytes);
    if (!value) {
        std::fprintf(stderr, "%s\n", value.error().description().c_str());
        return 1;
    }
    return 0;
}
