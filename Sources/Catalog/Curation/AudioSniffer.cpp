/*
 * Recognises MPEG audio, ADTS and Ogg in raw bytes by following frames: each header gives its
 * frame's length, and another valid header must stand where that frame ends. The search tries each
 * start offset within a window and keeps the longest run, since a chance match of a few bytes
 * seldom leads to a second header. A separate function removes the metadata blocks a station
 * interleaves with its audio, which would otherwise break such a run. No state is kept between
 * calls.
 */
#include "Catalog/Curation/AudioSniffer.hpp"

#include <array>
#include <cstddef>

namespace curation::AudioSniffer {

namespace {

// kbit/s by bit-rate index 0…14: MPEG-1 Layer I, II, III; MPEG-2 Layer I; MPEG-2 Layers II and III.
constexpr std::array<std::array<std::int64_t, 15>, 5> sniffBitrates{{
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
}};
constexpr std::array<std::int64_t, 3> sniffMpegRates{44100, 48000, 32000};
constexpr std::array<std::int64_t, 13> sniffAdtsRates{96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                                      22050, 16000, 12000, 11025, 8000,  7350};
// A run this long ends the search over start offsets. It does not cap the run itself, which chain
// follows as far as the data goes.
constexpr std::int64_t sniffEnoughFrames = 32;

// What one header tells. The length covers header and body, so it is the distance to the next
// header, and must be positive or chain would never advance; a rate or kbps of 0 means the parser
// did not get one.
struct SniffFrame {
    std::int64_t length = 0;
    std::int64_t rate = 0;
    std::int64_t kbps = 0;
};

using SniffBytes = std::basic_string_view<unsigned char>;

// Whether `count` bytes lie within the data from `at`, without overflowing.
bool sniffHas(SniffBytes bytes, std::size_t at, std::size_t count)
{
    return at <= bytes.size() && bytes.size() - at >= count;
}

std::optional<SniffFrame> mpegFrame(SniffBytes b, std::size_t at)
{
    // The sync is eleven set bits: all of the first byte and the top three of the second.
    if (!sniffHas(b, at, 4) || b[at] != 0xFF || b[at + 1] < 0xE0)
        return std::nullopt;
    const unsigned version = (b[at + 1] >> 3) & 0x3;   // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const unsigned layerBits = (b[at + 1] >> 1) & 0x3; // 3: I, 2: II, 1: III
    if (version == 1 || layerBits == 0)
        return std::nullopt;
    const unsigned bitrateIndex = b[at + 2] >> 4;
    const unsigned rateIndex = (b[at + 2] >> 2) & 0x3;
    const std::int64_t padding = (b[at + 2] >> 1) & 0x1;
    // Index 0 means a free-format bit rate, from which no length can be worked out; 15 and rate
    // index 3 are not valid values.
    if (bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return std::nullopt;
    // For the bytes FF FB 90 00, version is 3 and layerBits 1, so this is MPEG-1 Layer III, row 2.
    // Bit-rate index 9 gives 128 kbit/s and rate index 0 gives 44100 Hz, so the length is 144000 *
    // 128 / 44100 = 417 bytes without padding.
    const int layer = 4 - static_cast<int>(layerBits);
    const bool mpeg1 = version == 3;
    const std::size_t row = mpeg1 ? static_cast<std::size_t>(layer - 1) : (layer == 1 ? 3 : 4);
    const std::int64_t kbps = sniffBitrates[row][bitrateIndex];
    std::int64_t rate = sniffMpegRates[rateIndex];
    if (version == 2)
        rate /= 2;
    else if (version == 0)
        rate /= 4;
    std::int64_t length = 0;
    if (layer == 1)
        length = (12000 * kbps / rate + padding) * 4;
    else if (layer == 2 || mpeg1)
        length = 144000 * kbps / rate + padding;
    else
        length = 72000 * kbps / rate + padding;
    if (length <= 20)
        return std::nullopt;
    return SniffFrame{length, rate, kbps};
}

std::optional<SniffFrame> adtsFrame(SniffBytes b, std::size_t at)
{
    // The mask keeps the rest of the sync and the two layer bits, which must be 0; the version and
    // protection bits may be either.
    if (!sniffHas(b, at, 7) || b[at] != 0xFF || (b[at + 1] & 0xF6) != 0xF0)
        return std::nullopt;
    const unsigned rateIndex = (b[at + 2] >> 2) & 0xF;
    if (rateIndex > 12)
        return std::nullopt;
    // Thirteen bits spread over three bytes: 2, then 8, then 3. With low bits 0 in the first, 0x2E
    // in the second and 0x60 in the third, the length is 46 * 8 + 3 = 371.
    const std::int64_t length = (static_cast<std::int64_t>(b[at + 3] & 0x3) << 11)
                                | (static_cast<std::int64_t>(b[at + 4]) << 3) | (b[at + 5] >> 5);
    // The length includes the header of at least 7 bytes, so a smaller one cannot be real.
    if (length < 7)
        return std::nullopt;
    return SniffFrame{length, sniffAdtsRates[rateIndex], 0};
}

std::optional<SniffFrame> oggPage(SniffBytes b, std::size_t at)
{
    if (!sniffHas(b, at, 27) || b[at] != 'O' || b[at + 1] != 'g' || b[at + 2] != 'g' || b[at + 3] != 'S'
        || b[at + 4] != 0)
        return std::nullopt;
    const std::size_t segments = b[at + 26];
    if (!sniffHas(b, at + 27, segments))
        return std::nullopt;
    // The page is its 27-byte header, the segment table and the segments themselves: a table of
    // 255 and 10 gives 27 + 2 + 265 = 294. Only the table has to be present, not the body.
    std::int64_t length = 27 + static_cast<std::int64_t>(segments);
    for (std::size_t i = 0; i < segments; ++i)
        length += b[at + 27 + i];
    return SniffFrame{length, 0, 0};
}

std::optional<Match> chain(SniffBytes b, std::size_t start)
{
    if (!sniffHas(b, start, 4))
        return std::nullopt;
    Format format;
    // ADTS is tested first because its second byte also passes the wider MPEG test below. The
    // format chosen here holds for the whole run, so a header of another kind ends it.
    if (b[start] == 0xFF && (b[start + 1] & 0xF6) == 0xF0)
        format = Format::adts;
    else if (b[start] == 0xFF && b[start + 1] >= 0xE0)
        format = Format::mpeg;
    else if (b[start] == 'O' && b[start + 1] == 'g' && b[start + 2] == 'g' && b[start + 3] == 'S')
        format = Format::ogg;
    else
        return std::nullopt;

    Match match{format, 0, static_cast<std::int64_t>(start), 0, 0};
    std::size_t at = start;
    while (true) {
        std::optional<SniffFrame> frame;
        switch (format) {
        case Format::mpeg:
            frame = mpegFrame(b, at);
            break;
        case Format::adts:
            frame = adtsFrame(b, at);
            break;
        case Format::ogg:
            frame = oggPage(b, at);
            break;
        }
        if (!frame)
            break;
        // Rate and bit rate come from the first frame alone; later frames may differ without
        // ending the run.
        if (match.chained == 0) {
            match.sampleRate = format == Format::ogg ? 0 : frame->rate;
            match.kbps = format == Format::mpeg ? frame->kbps : 0;
        }
        // A frame counts on its header, so a last frame cut off by the end of the data is
        // included.
        ++match.chained;
        // Lengths are positive and far below the address range, so this cannot wrap.
        at += static_cast<std::size_t>(frame->length);
        if (!sniffHas(b, at, 4))
            break;
    }
    if (match.chained == 0)
        return std::nullopt;
    return match;
}

} // namespace

std::string_view toString(Format format)
{
    switch (format) {
    case Format::mpeg:
        return "mpeg";
    case Format::adts:
        return "adts";
    case Format::ogg:
        return "ogg";
    }
    return "mpeg";
}

std::optional<Format> fromString(std::string_view text)
{
    for (Format format : {Format::mpeg, Format::adts, Format::ogg})
        if (toString(format) == text)
            return format;
    return std::nullopt;
}

std::optional<Match> sniff(std::string_view data, std::int64_t minimum, std::int64_t window)
{
    const SniffBytes bytes(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    if (window < 1 || bytes.empty())
        return std::nullopt;
    // The window limits where a run may start, not how far it may reach.
    const std::size_t n =
        static_cast<std::uint64_t>(window) < bytes.size() ? static_cast<std::size_t>(window) : bytes.size();
    std::optional<Match> best;
    for (std::size_t start = 0; start < n; ++start) {
        auto run = chain(bytes, start);
        // Strictly longer, so the earliest start wins a tie.
        if (run && (!best || run->chained > best->chained))
            best = run;
        if (best && best->chained >= sniffEnoughFrames)
            break;
    }
    if (!best || best->chained < minimum)
        return std::nullopt;
    return best;
}

std::string strippingICYMetadata(std::string_view data, std::int64_t interval)
{
    if (interval < 1)
        return std::string(data);
    std::string audio;
    audio.reserve(data.size());
    std::size_t at = 0;
    while (at < data.size()) {
        // Compare the interval with what remains rather than adding it: the station chooses it.
        const std::size_t remaining = data.size() - at;
        // No length byte follows, so everything left is audio. Past this test, data[blockEnd] is
        // within the data.
        if (static_cast<std::uint64_t>(interval) >= remaining) {
            audio.append(data.substr(at));
            break;
        }
        const std::size_t blockEnd = at + static_cast<std::size_t>(interval);
        audio.append(data.substr(at, static_cast<std::size_t>(interval)));
        // The length byte counts units of 16, so 3 means 48 bytes and 0 means no metadata. Without
        // the unsigned cast, values above 127 could turn negative where char is signed.
        const std::size_t metadata = 16 * static_cast<std::size_t>(static_cast<unsigned char>(data[blockEnd]));
        // Stops when the metadata reaches or passes the end of the data, so the next start is
        // always inside it.
        if (data.size() - blockEnd - 1 <= metadata)
            break;
        at = blockEnd + 1 + metadata;
    }
    return audio;
}

} // namespace curation::AudioSniffer
