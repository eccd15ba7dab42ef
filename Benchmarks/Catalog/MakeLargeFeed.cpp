// Writes a feed of the shipped feed's shape: MakeLargeFeed <genres> <streams> <out.json>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "LargeFeed.hpp"

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fputs("usage: MakeLargeFeed <genres> <streams> <out.json>\n", stderr);
        return 2;
    }
    const int genres = std::atoi(argv[1]);
    const int streams = std::atoi(argv[2]);
    // atoi gives 0 for text that isn't a number, so this catches that too. It also keeps a genre
    // count of zero away from the generator, which takes remainders by it.
    if (genres < 1 || streams < 1) {
        std::fputs("MakeLargeFeed: genres and streams must be at least 1\n", stderr);
        return 2;
    }
    std::ofstream out(argv[3], std::ios::binary);
    out << catalogbench::largeFeed(genres, streams);
    return out.good() ? 0 : 1;
}
