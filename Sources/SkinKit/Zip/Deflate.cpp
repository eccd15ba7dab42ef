/*
 * Compresses a byte string in one pass. At each position `encode` looks up earlier positions
 * sharing a three-byte hash and sends either a literal or a length and distance pair for the
 * longest match it found. The codes come from two tables built on first use, already bit-reversed
 * because `BitWriter` packs the lowest bits first. Positions passed over are entered in the hash
 * chains, those inside a match too, so later searches can reach them.
 */
#include "SkinKit/Zip/Deflate.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace skinkit::Deflate {

namespace {

// Indexed by length symbol minus 257: a length is its base plus the value of the extra bits. 20
// has base 19 at index 12, so it goes out as symbol 269 and then 1 in two bits.
constexpr std::array<std::uint16_t, 29> lengthBase{3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                   31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> lengthExtra{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                   2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 30> distanceBase{1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                                     33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                                     1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> distanceExtra{0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                     6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

struct Code {
    std::uint32_t bits = 0;
    int length = 0;
};

// Huffman codes go into the stream highest bit first, while `BitWriter` sends the lowest first;
// 0x30 in eight bits, 00110000, becomes 00001100.
std::uint32_t reversed(std::uint32_t code, int length)
{
    std::uint32_t out = 0;
    for (int i = 0; i < length; ++i) {
        out = (out << 1) | (code & 1);
        code >>= 1;
    }
    return out;
}

// The fixed literal/length code of symbols 0-287, bit-reversed so it can go out LSB first.
const std::array<Code, 288>& reversedFixed()
{
    static const std::array<Code, 288> table = [] {
        std::array<Code, 288> codes{};
        for (std::uint32_t symbol = 0; symbol < 288; ++symbol) {
            std::uint32_t code;
            int length;
            if (symbol <= 143) {
                code = 0x30 + symbol;
                length = 8;
            } else if (symbol <= 255) {
                code = 0x190 + symbol - 144;
                length = 9;
            } else if (symbol <= 279) {
                code = symbol - 256;
                length = 7;
            } else {
                code = 0xC0 + symbol - 280;
                length = 8;
            }
            codes[symbol] = {reversed(code, length), length};
        }
        return codes;
    }();
    return table;
}

const std::array<std::uint32_t, 30>& reversedDistance()
{
    static const std::array<std::uint32_t, 30> table = [] {
        std::array<std::uint32_t, 30> codes{};
        for (std::uint32_t symbol = 0; symbol < 30; ++symbol)
            codes[symbol] = reversed(symbol, 5);
        return codes;
    }();
    return table;
}

// Between calls fewer than eight bits wait in `accumulator_`. A value must have no bits above
// `count`, or they would be ORed into what follows, and `flush` has to come last because it pads
// the final byte with zeros.
class BitWriter {
public:
    explicit BitWriter(std::string& out)
        : out_(out)
    {
    }

    void write(std::uint32_t value, int count)
    {
        if (count <= 0)
            return;
        accumulator_ |= static_cast<std::uint64_t>(value) << pending_;
        pending_ += count;
        while (pending_ >= 8) {
            out_.push_back(static_cast<char>(accumulator_ & 0xFF));
            accumulator_ >>= 8;
            pending_ -= 8;
        }
    }

    void flush()
    {
        if (pending_ > 0)
            out_.push_back(static_cast<char>(accumulator_ & 0xFF));
        accumulator_ = 0;
        pending_ = 0;
    }

private:
    std::string& out_;
    std::uint64_t accumulator_ = 0;
    int pending_ = 0;
};

// The bases ascend, so this finds the symbol whose range holds the value: distance 300 stops at
// 257, index 16, leaving 43 for seven extra bits.
template <std::size_t N>
std::size_t lastNotAbove(const std::array<std::uint16_t, N>& bases, std::uint32_t value)
{
    std::size_t index = 0;
    while (index + 1 < N && bases[index + 1] <= value)
        ++index;
    return index;
}

} // namespace

std::string encode(std::string_view input)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(input.data());
    const std::int64_t n = static_cast<std::int64_t>(input.size());
    const auto& fixed = reversedFixed();
    const auto& distances = reversedDistance();

    std::string out;
    out.reserve(input.size() / 4 + 16);
    BitWriter writer(out);
    writer.write(3, 3); // BFINAL = 1, BTYPE = 01

    // `head` holds the newest position for a hash, `chain` the one before it with the same hash,
    // stored at the position modulo 32768; -1 ends a chain.
    std::vector<std::int32_t> head(32768, -1);
    std::vector<std::int32_t> chain(32768, -1);
    auto hash = [&](std::int64_t p) {
        return ((std::uint32_t(bytes[p]) << 10) ^ (std::uint32_t(bytes[p + 1]) << 5) ^ bytes[p + 2]) & 0x7FFF;
    };
    auto insert = [&](std::int64_t p) {
        std::uint32_t h = hash(p);
        chain[p & 0x7FFF] = head[h];
        head[h] = static_cast<std::int32_t>(p);
    };

    std::int64_t i = 0;
    while (i < n) {
        std::int64_t bestLength = 0;
        std::int64_t bestDistance = 0;
        if (i + 3 <= n) {
            const std::int64_t limit = std::min<std::int64_t>(258, n - i);
            std::int64_t c = head[hash(i)];
            int candidates = 0;
            while (c != -1 && i - c <= 32768 && candidates < 256) {
                ++candidates;
                // To be longer, a match must also agree at offset `bestLength`, so one byte can
                // rule a candidate out. The read stays in bounds because the loop has ended once
                // `bestLength` reaches `limit`.
                if (!(bestLength > 0 && bytes[c + bestLength] != bytes[i + bestLength])) {
                    std::int64_t k = 0;
                    // `c + k` may run past `i`: the overlap is legal and lets distance 1 repeat a
                    // byte.
                    while (k < limit && bytes[c + k] == bytes[i + k])
                        ++k;
                    if (k > bestLength) {
                        bestLength = k;
                        bestDistance = i - c;
                    }
                }
                if (bestLength == limit)
                    break;
                std::int64_t next = chain[c & 0x7FFF];
                // A slot reused by a later position points forward: stale.
                if (next >= c)
                    break;
                c = next;
            }
        }
        // Hash collisions can leave a match of one or two bytes, for which there is no length
        // symbol.
        if (bestLength >= 3) {
            const auto length = static_cast<std::uint32_t>(bestLength);
            const auto distance = static_cast<std::uint32_t>(bestDistance);
            std::size_t lengthIndex = lastNotAbove(lengthBase, length);
            const Code& lengthCode = fixed[257 + lengthIndex];
            writer.write(lengthCode.bits, lengthCode.length);
            writer.write(length - lengthBase[lengthIndex], lengthExtra[lengthIndex]);
            std::size_t distanceIndex = lastNotAbove(distanceBase, distance);
            writer.write(distances[distanceIndex], 5);
            writer.write(distance - distanceBase[distanceIndex], distanceExtra[distanceIndex]);
            for (std::int64_t p = i; p < i + bestLength; ++p) {
                // `hash` reads three bytes, so the last two positions of the input are left out.
                if (p + 2 < n)
                    insert(p);
            }
            i += bestLength;
        } else {
            const Code& literal = fixed[bytes[i]];
            writer.write(literal.bits, literal.length);
            if (i + 2 < n)
                insert(i);
            ++i;
        }
    }
    writer.write(0, 7); // end of block
    writer.flush();
    return out;
}

} // namespace skinkit::Deflate
