/*
 * Damages archives at two levels. `mutate` edits the raw bytes itself for truncation, bit flips,
 * false sizes and a false end record; for the other mutations it opens the archive, copies out the
 * files it can read and hands them to `rewrite`, which alters the entries and packs a new archive.
 * One generator is passed through all of this, so the order of draws is part of the result:
 * adding, removing or moving a draw changes what a seed produces.
 */
#include "SkinKit/Zip/SkinFuzzer.hpp"

#include <QString>

#include "SkinKit/Text/Utf8Scan.hpp"
#include "SkinKit/Zip/ByteAppend.hpp"
#include "SkinKit/Zip/RandomDraws.hpp"
#include "SkinKit/Zip/ZipArchive.hpp"

namespace skinkit::SkinFuzzer {

namespace {

using namespace RandomDraws;

constexpr std::array<std::int64_t, 7> wrongSizeValues{0,          1, 4'294'967'295, 2'147'483'647, 1'073'741'824,
                                                      41'943'040, 54};
const std::array<std::string, 5> folderNames{"Skin", "my skin", "__MACOSX", "x", "Winamp Skins"};
// Kept in lower case because `rewrite` compares them with paths that went through `asciiLower`.
const std::array<std::string, 3> hostileFiles{"region.txt", "viscolor.txt", "pledit.txt"};

// In the order of the `Mutation` enumerators, since `toString` uses the enumerator's value as the
// index.
constexpr std::string_view names[] = {"truncate",   "bitFlips",      "wrongSizes", "nestedFolders", "cp437Names",
                                      "duplicates", "corruptImages", "endRecord",  "hostileText"};

// Going through QString changes the case of non-ASCII letters too; ill-formed UTF-8 comes back as
// U+FFFD.
std::string upper(const std::string& text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size())).toUpper().toStdString();
}
std::string lower(const std::string& text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size())).toLower().toStdString();
}

std::string asciiLower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

char randomByte(core::SeededRandom& random, int lowest, int highest)
{
    return static_cast<char>(static_cast<unsigned char>(range(random, lowest, highest)));
}

std::string randomBytes(core::SeededRandom& random, std::int64_t count, int lowest, int highest)
{
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i)
        bytes.push_back(randomByte(random, lowest, highest));
    return bytes;
}

// Last non-empty piece of the path split at "/" (the whole path when there is none).
std::string lastSlashPiece(const std::string& path)
{
    // For `skin/a.bmp/` the end moves back to 10 and the slash before it is at 4, which leaves
    // `a.bmp`.
    std::size_t end = path.size();
    while (end > 0 && path[end - 1] == '/')
        --end;
    if (end == 0)
        return path;
    std::size_t start = path.rfind('/', end - 1);
    return path.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

// Steps by code point, one coin for each, so that `upper` and `lower` never get part of a
// well-formed character.
std::string randomCase(const std::string& name, core::SeededRandom& random)
{
    std::string out;
    std::size_t i = 0;
    while (i < name.size()) {
        std::size_t next = 0;
        Utf8Scan::decode(name, i, next);
        std::string character = name.substr(i, next - i);
        out += coin(random) ? upper(character) : lower(character);
        i = next;
    }
    return out;
}

// Works on its own copy of the entries, then packs them with a storage method drawn for each, so
// even a mutation that changed no entry yields a newly built archive.
std::string rewrite(std::vector<ZipWriter::Entry> entries, Mutation mutation, core::SeededRandom& random)
{
    switch (mutation) {
    // One folder chain serves the whole archive, but the separator is drawn per file: with folders
    // `Skin` and `x`, `main.bmp` may become `Skin/x/MaIn.bmp` while its neighbour gets
    // backslashes. Old folders are dropped, so files from different folders can end up with the
    // same name.
    case Mutation::nestedFolders: {
        std::int64_t depth = range(random, 1, 4);
        std::vector<std::string> folders;
        for (std::int64_t i = 0; i < depth; ++i)
            folders.push_back(element(random, std::span<const std::string>(folderNames)));
        for (auto& entry : entries) {
            std::string name = randomCase(lastSlashPiece(entry.path), random);
            std::string separator = coin(random) ? "/" : "\\";
            std::string path;
            for (const auto& folder : folders)
                path += folder + separator;
            entry.path = path + name;
        }
        break;
    }
    case Mutation::cp437Names:
        for (auto& entry : entries) {
            std::int64_t k = range(random, 0, 6);
            std::string high = randomBytes(random, k, 0x80, 0xFF);
            entry.rawName = coin(random) ? high + "/" + entry.path : entry.path + high;
        }
        break;
    case Mutation::duplicates: {
        // Inserting into `entries` invalidates iterators over it, so the loop runs over a copy;
        // this also keeps duplicates from being duplicated again.
        const std::vector<ZipWriter::Entry> originals = entries;
        for (const auto& original : originals) {
            if (!coin(random))
                continue;
            ZipWriter::Entry duplicate = original;
            duplicate.path = coin(random) ? upper(original.path) : "dup/" + original.path;
            duplicate.data = randomBytes(random, range(random, 0, 512), 0, 255);
            auto at = range(random, 0, static_cast<std::int64_t>(entries.size()));
            entries.insert(entries.begin() + at, std::move(duplicate));
        }
        break;
    }
    case Mutation::corruptImages:
        for (auto& entry : entries) {
            // The coin is drawn just for `.bmp` entries; testing it first would shift the later
            // draws of a seed.
            if (!asciiLower(entry.path).ends_with(".bmp") || !coin(random))
                continue;
            switch (below(random, 4)) {
            case 0:
                entry.data.resize(
                    static_cast<std::size_t>(range(random, 0, static_cast<std::int64_t>(entry.data.size()))));
                break;
            case 1:
                entry.data = randomBytes(random, range(random, 0, 4096), 0, 255);
                break;
            case 2: {
                auto width = static_cast<std::int32_t>(range(random, 3000, 60000));
                auto height = static_cast<std::int32_t>(range(random, -60000, 60000));
                entry.data = hugeBMPHeader(width, height);
                break;
            }
            default:
                if (entry.data.size() > 30) {
                    // Bytes 18 to 29 hold width, height, plane count and bits per pixel; the rest
                    // of the file stays as it was.
                    for (std::size_t i = 18; i < 30; ++i)
                        entry.data[i] = randomByte(random, 0, 255);
                }
                break;
            }
        }
        break;
    case Mutation::hostileText:
        for (const auto& file : hostileFiles) {
            if (!coin(random))
                continue;
            std::string text = element(random, std::span<const std::string>(hostileTexts()));
            if (coin(random))
                text += randomBytes(random, 64, 0x80, 0xFF);
            // Clears out entries whose path ends in this name, in whatever folder or ASCII case,
            // so the hostile file added below is the only one.
            std::erase_if(entries,
                          [&](const ZipWriter::Entry& entry) { return asciiLower(entry.path).ends_with(file); });
            std::string path = coin(random) ? upper(file) : file;
            entries.push_back({path, text, ZipWriter::Method::stored, std::nullopt});
        }
        break;
    default:
        break;
    }
    for (auto& entry : entries)
        entry.method = coin(random) ? ZipWriter::Method::stored : ZipWriter::Method::deflate;
    return ZipWriter::archive(entries, "");
}

} // namespace

std::string_view toString(Mutation mutation)
{
    return names[static_cast<std::size_t>(mutation)];
}

std::optional<Mutation> mutationFromString(std::string_view text)
{
    for (Mutation mutation : allMutations) {
        if (toString(mutation) == text)
            return mutation;
    }
    return std::nullopt;
}

const std::vector<std::string>& hostileTexts()
{
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> list;
        // Counts too big for 64 bits, a number beyond the range of double, and points with missing
        // halves.
        list.push_back("[Normal]\r\nNumPoints=99999999999999999999,3,-7,NaN\r\n"
                       "PointList=1e309,5 -99999999999999999999,0, 3,4, 5,,,6\r\n");
        std::string numerous = "[Normal]\nNumPoints=";
        for (int i = 0; i < 4000; ++i)
            numerous += "3,";
        numerous += "\nPointList=";
        for (int i = 0; i < 9000; ++i)
            numerous += "1,2 ";
        list.push_back(std::move(numerous));
        list.push_back(
            "[WindowShade]\nNumPoints=4\nPointList=0,0 275,0\n 275,14 0,14\n[Equalizer]\nNumPoints=\nPointList=1,1");
        std::string colours;
        // Far more lines than the 24 colours `ViscolorParser` fills, so as a `viscolor.txt` the
        // broken line comes after the slots are full.
        for (int i = 0; i < 400; ++i)
            colours += "255,255,255\n";
        colours += "999999,-1,abc\n";
        // The length is given because the literal begins with a NUL, which would otherwise end it
        // at once.
        colours += std::string("\0\x01", 2);
        colours += "\xEF\xBF\xBD";
        list.push_back(std::move(colours));
        std::string style = "[Text]\nNormal=#\nCurrent=#GGGGGG\nNormalBG=\"\nSelectedBG='#12\nFont=";
        style += std::string(70'000, 'W');
        list.push_back(std::move(style));
        list.push_back("\xEF\xBB\xBF[text]\r\nnormal = 00ff00 = trailing = more\r\n;comment=1\r\n[");
        return list;
    }();
    return texts;
}

// The sizes add up for the 70 bytes written, 14 + 40 + 16, but not for the picture claimed: 60000
// by 60000 at three bytes a pixel would need 10.8 billion bytes.
std::string hugeBMPHeader(std::int32_t width, std::int32_t height)
{
    std::string bytes = "BM";
    appendU32(bytes, 70);
    appendU32(bytes, 0);
    appendU32(bytes, 54);
    appendU32(bytes, 40);
    appendU32(bytes, static_cast<std::uint32_t>(width));
    appendU32(bytes, static_cast<std::uint32_t>(height));
    appendU16(bytes, 1);
    appendU16(bytes, 24);
    appendU32(bytes, 0);
    appendU32(bytes, 16);
    appendU32(bytes, 2835);
    appendU32(bytes, 2835);
    appendU32(bytes, 0);
    appendU32(bytes, 0);
    bytes += std::string(16, '\x7F');
    return bytes;
}

// Matches the bare bytes, so a signature that turns up inside file data is returned as well.
std::vector<std::size_t> signatureOffsets(std::string_view bytes, std::string_view signature)
{
    std::vector<std::size_t> offsets;
    if (bytes.size() < 4 || signature.size() != 4)
        return offsets;
    for (std::size_t p = 0; p + 4 <= bytes.size(); ++p) {
        if (bytes.substr(p, 4) == signature)
            offsets.push_back(p);
    }
    return offsets;
}

void write32(std::string& bytes, std::int64_t offset, std::uint32_t value)
{
    if (offset < 0 || offset + 4 > static_cast<std::int64_t>(bytes.size()))
        return;
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<std::size_t>(offset) + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string mutate(std::string_view input, Mutation mutation, core::SeededRandom& random)
{
    std::string bytes(input);
    const auto n = static_cast<std::int64_t>(bytes.size());
    switch (mutation) {
    case Mutation::truncate:
        if (n == 0)
            return bytes;
        bytes.resize(static_cast<std::size_t>(below(random, n)));
        return bytes;
    case Mutation::bitFlips: {
        if (n == 0)
            return bytes;
        std::int64_t count = range(random, 1, 64);
        // Positions may repeat, and the same bit drawn twice is flipped back.
        for (std::int64_t i = 0; i < count; ++i) {
            auto position = static_cast<std::size_t>(below(random, n));
            auto bit = range(random, 0, 7);
            bytes[position] = static_cast<char>(static_cast<unsigned char>(bytes[position]) ^ (1u << bit));
        }
        return bytes;
    }
    case Mutation::wrongSizes: {
        for (std::size_t h : signatureOffsets(bytes, std::string_view("PK\x01\x02", 4))) {
            if (!coin(random))
                continue;
            // Compressed and uncompressed size in a central directory header, each left alone or
            // replaced on its own coin.
            for (std::int64_t field : {20, 24}) {
                if (static_cast<std::int64_t>(h) + field + 4 <= n && coin(random)) {
                    std::int64_t value = coin(random) ? element(random, std::span<const std::int64_t>(wrongSizeValues))
                                                      : range(random, 0, 200'000);
                    write32(bytes, static_cast<std::int64_t>(h) + field, static_cast<std::uint32_t>(value));
                }
            }
        }
        for (std::size_t l : signatureOffsets(bytes, std::string_view("PK\x03\x04", 4))) {
            // Offset 22 is the uncompressed size in a local header; it ends at 26, which must lie
            // within the bytes.
            if (coin(random) && static_cast<std::int64_t>(l) + 26 <= n)
                write32(bytes, static_cast<std::int64_t>(l) + 22,
                        static_cast<std::uint32_t>(range(random, 0, 4'294'967'295)));
        }
        return bytes;
    }
    case Mutation::endRecord: {
        // The end record is 22 bytes long and closes the archive when it has no comment; if its
        // first two letters are not found here, the input comes back unchanged.
        if (n < 22 || bytes[static_cast<std::size_t>(n - 22)] != 'P' || bytes[static_cast<std::size_t>(n - 21)] != 'K')
            return bytes;
        auto count = static_cast<std::uint16_t>(range(random, 0, 65'535));
        // Both entry counts, for this disk and in total, get the same value, so they agree with
        // each other.
        for (std::int64_t at : {n - 14, n - 12}) {
            bytes[static_cast<std::size_t>(at)] = static_cast<char>(count & 0xFF);
            bytes[static_cast<std::size_t>(at + 1)] = static_cast<char>(count >> 8);
        }
        // The central directory offset; up to 100 past the end of the input is possible.
        if (coin(random))
            write32(bytes, n - 6, static_cast<std::uint32_t>(range(random, 0, n + 100)));
        return bytes;
    }
    default:
        break;
    }
    auto archive = ZipArchive::open(std::string_view(bytes), ZipLimits::skin);
    if (!archive)
        return bytes;
    std::vector<ZipWriter::Entry> entries;
    // Directories and entries whose contents cannot be read are left out, so the rebuilt archive
    // may hold fewer files.
    for (const auto& entry : archive->entries()) {
        if (entry.isDirectory())
            continue;
        auto contents = archive->contents(entry);
        if (!contents)
            continue;
        entries.push_back({entry.path, std::move(*contents), ZipWriter::Method::stored, std::nullopt});
    }
    return rewrite(std::move(entries), mutation, random);
}

} // namespace skinkit::SkinFuzzer
