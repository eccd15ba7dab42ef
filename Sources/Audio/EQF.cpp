/*
 * Translates between the bytes of an .eqf library and EQPreset values. A file is a header with a
 * four-byte marker, followed by fixed-size entries of a zero-padded name, ten band bytes and one
 * preamp byte. decode() and encode() handle this layout in memory, with names passing through
 * iconv and gains through value() and decibels(). readFile() puts checks on file type and size in
 * front of decode() and maps its errors to FileError.
 */
#include "Audio/EQF.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Core/Numbers.hpp"
#include "Core/Utf8.hpp"

namespace audio::EQF {
namespace {

constexpr std::array<std::uint8_t, 4> marker{0x1A, 0x21, 0x2D, 0x2D};
constexpr const char* codePage = "WINDOWS-1252";

// Owns one iconv handle and closes it on destruction; copying is disabled because two owners would
// close it twice. Check valid() before calling convert().
class Converter {
public:
    Converter(const char* to, const char* from)
        : handle_(iconv_open(to, from))
    {
    }
    ~Converter()
    {
        if (valid())
            iconv_close(handle_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

    // The whole input converted, or false on any invalid or unrepresentable sequence.
    bool convert(std::string_view input, std::string& output)
    {
        // Returns the handle to its initial state, because encodeName() reuses one converter after
        // a failed conversion.
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        output.clear();
        // iconv takes a non-const pointer but only advances it and does not write to the input.
        char* in = const_cast<char*>(input.data());
        std::size_t inLeft = input.size();
        char buffer[1024];
        while (inLeft > 0) {
            char* out = buffer;
            std::size_t outLeft = sizeof buffer;
            const std::size_t result = iconv(handle_, &in, &inLeft, &out, &outLeft);
            output.append(buffer, static_cast<std::size_t>(out - buffer));
            // E2BIG only means the 1024-byte buffer is full: what was converted is already
            // appended, and the loop goes on from the advanced input. Other errors stop here and
            // leave partial text in output.
            if (result == static_cast<std::size_t>(-1) && errno != E2BIG)
                return false;
        }
        char* out = buffer;
        std::size_t outLeft = sizeof buffer;
        // A call without input flushes what a stateful encoding still has to emit at the end.
        if (iconv(handle_, nullptr, nullptr, &out, &outLeft) == static_cast<std::size_t>(-1))
            return false;
        output.append(buffer, static_cast<std::size_t>(out - buffer));
        return true;
    }

private:
    iconv_t handle_;
};

// One UTF-8 sequence at `i`: its code point and length, or length of the maximal invalid
// subpart (at least 1) with ok false.
struct Sequence {
    char32_t codePoint;
    std::size_t length;
    bool ok;
};

Sequence nextSequence(std::string_view bytes, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
    const std::uint8_t lead = byte(i);
    if (lead < 0x80)
        return {lead, 1, true};
    std::size_t need;
    char32_t value;
    // Bounds for the next byte. The lead bytes E0, ED, F0 and F4 narrow them for the second byte,
    // which excludes overlong forms, surrogates and code points above U+10FFFF.
    std::uint8_t low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        value = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        value = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return {0, 1, false};
    }
    std::size_t length = 1;
    for (std::size_t k = 0; k < need; ++k) {
        if (i + length >= bytes.size())
            return {0, length, false};
        const std::uint8_t next = byte(i + length);
        // The offending byte is not counted in length, so the caller examines it again as a new
        // lead: E2 82 41 gives an invalid sequence of two bytes, then a plain "A".
        if (next < low || next > high)
            return {0, length, false};
        low = 0x80;
        high = 0xBF;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        value = (value << 6) | (next & 0x3F);
        ++length;
    }
    return {value, length, true};
}

// UTF-8 with every invalid sequence replaced by U+FFFD.
std::string decodeUTF8Lossy(std::string_view bytes)
{
    std::string out;
    for (std::size_t i = 0; i < bytes.size();) {
        const Sequence sequence = nextSequence(bytes, i);
        if (sequence.ok)
            out.append(bytes.substr(i, sequence.length));
        else
            core::Utf8::append(out, 0xFFFD);
        i += sequence.length;
    }
    return out;
}

// The name ends at the first zero byte, or fills the whole field if there is none. When the code
// page conversion is unavailable or rejects a byte, the raw bytes are read as UTF-8 instead.
std::string decodeName(std::string_view field)
{
    const std::size_t end = field.find('\0');
    const std::string_view bytes = field.substr(0, end);
    Converter converter("UTF-8", codePage);
    std::string text;
    if (converter.valid() && converter.convert(bytes, text))
        return text;
    return decodeUTF8Lossy(bytes);
}

// Lossy: a character the code page lacks (or an invalid UTF-8 byte) becomes "?".
std::string encodeName(std::string_view name)
{
    Converter converter(codePage, "UTF-8");
    if (!converter.valid())
        return {};
    std::string bytes;
    if (converter.convert(name, bytes))
        return bytes;
    // The failed attempt may have left the start of the name here, which would otherwise appear
    // twice.
    bytes.clear();
    std::string one;
    // Retries one character at a time so that only the failing ones are lost: U+00E9 followed by
    // U+6F22 becomes the bytes E9 3F.
    for (std::size_t i = 0; i < name.size();) {
        const Sequence sequence = nextSequence(name, i);
        if (sequence.ok && converter.convert(name.substr(i, sequence.length), one))
            bytes += one;
        else
            bytes += '?';
        i += sequence.length;
    }
    return bytes;
}

// The file stores gains upside down: +12 dB is value 64 and byte 0, 0 dB is value 33 and byte 31,
// -12 dB is value 1 and byte 63.
std::uint8_t byteFor(float gain)
{
    return static_cast<std::uint8_t>(64 - value(gain));
}

} // namespace

// Zero sits at 33, off the middle of 1...64, so the two sides have different steps: 32 steps of
// 0.375 dB below it and 31 steps of 12/31 dB above. Value 32 gives -0.375 dB, value 64 gives 12
// dB.
float decibels(int value)
{
    const int v = std::clamp(value, valueRange.lowerBound, valueRange.upperBound);
    if (v <= 32)
        return static_cast<float>(33 - v) * -12.0f * 0.03125f;
    return static_cast<float>(v - 33) * 12.0f / 31.0f;
}

int value(float decibels)
{
    // NaN is tested first because clamp would let it through, and converting NaN to int is
    // undefined.
    float db = std::isnan(decibels) ? 0.0f : std::clamp(decibels, -12.0f, 12.0f);
    int v;
    // Mirrors the two slopes of decibels(). For -6 dB the offset is 16 and the value 17; for +6 dB
    // it is 15.5, rounded away from zero to 16, and the value is 49.
    if (db < 0)
        v = 33 - static_cast<int>(std::round(-32.0f * db / 12.0f));
    else
        v = 33 + static_cast<int>(std::round(31.0f * db / 12.0f));
    return std::clamp(v, valueRange.lowerBound, valueRange.upperBound);
}

std::expected<std::vector<EQPreset>, DecodeError> decode(std::span<const std::uint8_t> bytes)
{
    return decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::expected<std::vector<EQPreset>, DecodeError> decode(std::string_view bytes)
{
    // The length test comes first so that the marker bytes can be indexed: 27 characters of text
    // and 4 of marker make up the 31.
    if (bytes.size() < headerLength || bytes.substr(0, header.size()) != header)
        return std::unexpected(DecodeError::badHeader);
    for (std::size_t i = 0; i < marker.size(); ++i)
        if (static_cast<std::uint8_t>(bytes[header.size() + i]) != marker[i])
            return std::unexpected(DecodeError::badHeader);

    std::vector<EQPreset> presets;
    // The subtraction cannot wrap, since offset starts within the checked length and advances only
    // past a complete entry. A trailing partial entry is ignored: 600 bytes hold two presets of
    // 268 bytes and 33 left over.
    for (std::size_t offset = headerLength; bytes.size() - offset >= entryLength; offset += entryLength) {
        const std::string_view entry = bytes.substr(offset, entryLength);
        float gains[11];
        for (std::size_t k = 0; k < 11; ++k) {
            const auto byte = static_cast<std::uint8_t>(entry[nameFieldLength + k]);
            // Bytes above 63 count as 63, the lowest gain, so a byte of 200 reads as -12 dB.
            gains[k] = decibels(64 - std::min<int>(byte, 63));
        }
        // The preamp is the eleventh byte, after the bands, unlike the order fromWinampValues()
        // takes.
        presets.emplace_back(decodeName(entry.substr(0, nameFieldLength)), gains[10],
                             std::span<const float>(gains, 10));
    }
    if (presets.empty())
        return std::unexpected(DecodeError::noPresets);
    return presets;
}

// An empty span produces the header and marker alone, which decode() answers with noPresets.
std::vector<std::uint8_t> encode(std::span<const EQPreset> presets)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(headerLength + presets.size() * entryLength);
    for (char c : header)
        bytes.push_back(static_cast<std::uint8_t>(c));
    for (std::uint8_t b : marker)
        bytes.push_back(b);
    for (const EQPreset& preset : presets) {
        std::string name = encodeName(preset.name);
        // Leaves room for at least one terminating zero. The code page uses one byte per
        // character, so the cut cannot split one.
        if (name.size() > nameFieldLength - 1)
            name.resize(nameFieldLength - 1);
        bytes.insert(bytes.end(), name.begin(), name.end());
        bytes.insert(bytes.end(), nameFieldLength - name.size(), 0);
        // A hand-edited list of another length is written as ten bands, missing ones at 0 dB.
        for (std::size_t i = 0; i < static_cast<std::size_t>(EQSettings::bandCount); ++i)
            bytes.push_back(byteFor(i < preset.bands.size() ? preset.bands[i] : 0.0f));
        bytes.push_back(byteFor(preset.preamp));
    }
    return bytes;
}

std::vector<std::uint8_t> encode(const EQPreset& preset)
{
    return encode(std::span<const EQPreset>(&preset, 1));
}

std::string FileError::description() const
{
    switch (kind) {
    case Kind::unreadable:
        return "cannot read the equalizer preset file: " + detail;
    case Kind::notRegularFile:
        return "not an equalizer preset file: not a regular file";
    case Kind::tooLarge:
        return "not an equalizer preset file: " + detail + " bytes is too large";
    case Kind::badHeader:
        return "not an equalizer preset file: the header is not \"Winamp EQ library file v1.1\"";
    case Kind::noPresets:
        return "the equalizer preset file holds no presets";
    }
    return "equalizer preset file error";
}

std::expected<std::vector<EQPreset>, FileError> readFile(const std::filesystem::path& path)
{
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang before the file type could
    // be checked.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::unexpected(FileError{FileError::Kind::unreadable, std::strerror(errno)});
    // Closes the descriptor on every return path below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info { };
    // Asks the open descriptor and not the path, so the checks apply to the very file that is
    // read.
    if (::fstat(fd, &info) != 0)
        return std::unexpected(FileError{FileError::Kind::unreadable, std::strerror(errno)});
    if (!S_ISREG(info.st_mode))
        return std::unexpected(FileError{FileError::Kind::notRegularFile, {}});
    if (static_cast<std::uintmax_t>(info.st_size) > maxFileBytes)
        return std::unexpected(
            FileError{FileError::Kind::tooLarge, core::Numbers::format(static_cast<std::int64_t>(info.st_size))});

    std::string bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            // A signal interrupted the read before any data arrived, so it is simply repeated.
            if (errno == EINTR)
                continue;
            return std::unexpected(FileError{FileError::Kind::unreadable, std::strerror(errno)});
        }
        if (got == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(got));
        // The file may have grown since fstat.
        if (bytes.size() > maxFileBytes)
            return std::unexpected(
                FileError{FileError::Kind::tooLarge, core::Numbers::format(static_cast<std::uint64_t>(bytes.size()))});
    }
    auto presets = decode(std::string_view(bytes));
    if (!presets)
        return std::unexpected(FileError{
            presets.error() == DecodeError::badHeader ? FileError::Kind::badHeader : FileError::Kind::noPresets, {}});
    return std::move(*presets);
}

} // namespace audio::EQF
