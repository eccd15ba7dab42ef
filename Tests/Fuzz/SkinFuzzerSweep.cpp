// Not a libFuzzer harness: a plain program, built with the sanitizers, that
//   - writes seed archives for ZipArchiveFuzz (writer output and each mutation of it) to argv[1];
//   - runs every mutation over 1,000 seeds through the reader, as the unit test does, so that a
//     fault the test would miss shows up under the address and undefined-behaviour sanitizers.
#include "SkinKit/Zip/SkinFuzzer.hpp"
#include "SkinKit/Zip/ZipArchive.hpp"
#include "SkinKit/Zip/ZipBomb.hpp"
#include "SkinKit/Zip/ZipWriter.hpp"

#include <cstdio>
#include <fstream>
#include <string>

using namespace skinkit;
using SkinFuzzer::Mutation;
using ZipWriter::Method;

namespace {

std::string skin()
{
    std::string bmp = SkinFuzzer::hugeBMPHeader(4, 4) + std::string(200, '\x20');
    return ZipWriter::archive({{"Skin/", "", Method::stored, std::nullopt},
                               {"Skin/main.bmp", bmp, Method::deflate, std::nullopt},
                               {"Skin/cbuttons.bmp", bmp, Method::stored, std::nullopt},
                               {"Skin/\xC3\xA9viscolor.txt", "0,0,0\r\n24,33,41\r\n", Method::stored, std::nullopt},
                               {"Skin/region.txt", "[Normal]\nNumPoints=4\nPointList=0,0 275,0 275,116 0,116\n",
                                Method::deflate, std::nullopt},
                               {"x", "raw", Method::stored, std::string("\x80\x81\xFF", 3)}},
                              "comment");
}

void write(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

std::size_t readAll(const std::string& bytes)
{
    auto archive = ZipArchive::open(std::string_view(bytes), ZipLimits::skin);
    if (!archive)
        return 0;
    auto results = archive->contents(archive->entries());
    std::size_t count = 0;
    if (results) {
        for (const auto& result : *results)
            count += result ? 1 : 0;
    }
    return count;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string base = skin();
    if (argc > 1) {
        std::string folder = argv[1];
        write(folder + "/seed-skin", base);
        write(folder + "/seed-empty", ZipWriter::archive({}, ""));
        write(folder + "/seed-bomb", ZipBomb::make("main.bmp", 1 << 20, 1000));
        for (Mutation mutation : SkinFuzzer::allMutations) {
            for (std::uint64_t seed = 0; seed < 4; ++seed) {
                core::SeededRandom random(seed);
                write(folder + "/seed-" + std::string(SkinFuzzer::toString(mutation)) + "-" + std::to_string(seed),
                      SkinFuzzer::mutate(base, mutation, random));
            }
        }
    }
    std::size_t archives = 0, entries = 0;
    for (Mutation mutation : SkinFuzzer::allMutations) {
        for (std::uint64_t seed = 0; seed < 1000; ++seed) {
            core::SeededRandom random(seed);
            entries += readAll(SkinFuzzer::mutate(base, mutation, random));
            ++archives;
        }
    }
    std::printf("sweep: %zu mutated archives, %zu entries read\n", archives, entries);
    return 0;
}
