#include "Resolver/Resolution/Tracklist.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "Core/Graphemes.hpp"

namespace resolver::Tracklist {

namespace {

constexpr double maxFirstStart = 600;
constexpr std::size_t maxTitleCharacters = 160;

// Code points of UTF-8 text; invalid bytes become U+FFFD.
std::u32string decode(std::string_view utf8)
{
    std::u32string out;
    out.reserve(utf8.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto length = static_cast<int32_t>(std::min<std::size_t>(utf8.size(), INT32_MAX));
    int32_t i = 0;
    while (i < length) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return out;
}

std::string encode(std::u32string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char32_t c : text) {
        uint8_t buffer[U8_MAX_LENGTH];
        int32_t n = 0;
        UBool error = false;
        U8_APPEND(buffer, n, U8_MAX_LENGTH, static_cast<UChar32>(c), error);
        if (!error)
            out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
    }
    return out;
}

bool isDigit(char32_t c)
{
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}
bool isLetter(char32_t c)
{
    return u_isalpha(static_cast<UChar32>(c));
}
bool isSpaceOrTab(char32_t c)
{
    return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}
bool isWhiteSpace(char32_t c)
{
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool isControl(char32_t c)
{
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

bool isDecoration(char32_t c)
{
    static constexpr std::u32string_view decoration = U" \u2022\u00B7*-\u2013\u2014\u25B6\u25BA>\u266A\u266B\U0001F3B5";
    return decoration.find(c) != std::u32string_view::npos;
}

// White space and the punctuation that surrounds titles in descriptions.
bool isTitleTrim(char32_t c)
{
    static constexpr std::u32string_view punctuation = U"-\u2013\u2014|:\u2022\u00B7\"\u201C\u201D";
    return isWhiteSpace(c) || punctuation.find(c) != std::u32string_view::npos;
}

bool isNewline(char32_t c)
{
    return c == U'\n' || c == U'\v' || c == U'\f' || c == U'\r' || c == U'\u0085' || c == U'\u2028' || c == U'\u2029';
}

template <typename Pred>
std::u32string_view trimmed(std::u32string_view text, Pred trim)
{
    while (!text.empty() && trim(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && trim(text.back()))
        text.remove_suffix(1);
    return text;
}

std::optional<double> clockOf(std::u32string_view text)
{
    std::vector<std::u32string_view> fields;
    for (;;) {
        const auto colon = text.find(U':');
        fields.push_back(text.substr(0, colon));
        if (colon == std::u32string_view::npos)
            break;
        text.remove_prefix(colon + 1);
    }
    if (fields.size() != 2 && fields.size() != 3)
        return std::nullopt;
    double value = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto field = fields[i];
        if (field.empty() || field.size() > 3 || (i > 0 && field.size() != 2))
            return std::nullopt;
        int number = 0;
        for (const char32_t c : field) {
            if (c < U'0' || c > U'9')
                return std::nullopt;
            number = number * 10 + static_cast<int>(c - U'0');
        }
        if (i > 0 && number > 59)
            return std::nullopt;
        value = value * 60 + number;
    }
    return value;
}

bool isClockCharacter(char32_t c)
{
    return c == U':' || isDigit(c);
}

std::optional<TimeMatch> leadingTimeOf(std::u32string_view text)
{
    std::size_t i = 0;
    char32_t partner = 0;
    if (!text.empty() && (text[0] == U'[' || text[0] == U'(')) {
        partner = text[0] == U'[' ? U']' : U')';
        ++i;
    }
    const std::size_t runStart = i;
    while (i < text.size() && isClockCharacter(text[i]))
        ++i;
    const auto seconds = clockOf(text.substr(runStart, i - runStart));
    if (!seconds)
        return std::nullopt;
    if (partner != 0) {
        if (i >= text.size() || text[i] != partner)
            return std::nullopt;
        ++i;
    }
    if (i < text.size() && isLetter(text[i]))
        return std::nullopt;
    return TimeMatch{*seconds, i};
}

std::optional<TimeMatch> trailingTimeOf(std::u32string_view text)
{
    std::size_t end = text.size();
    char32_t partner = 0;
    if (end > 0 && (text[end - 1] == U']' || text[end - 1] == U')')) {
        partner = text[end - 1] == U']' ? U'[' : U'(';
        --end;
    }
    std::size_t runStart = end;
    while (runStart > 0 && isClockCharacter(text[runStart - 1]))
        --runStart;
    const auto seconds = clockOf(text.substr(runStart, end - runStart));
    if (!seconds)
        return std::nullopt;
    std::size_t start = runStart;
    if (partner != 0) {
        if (start == 0 || text[start - 1] != partner)
            return std::nullopt;
        --start;
    }
    if (start == 0)
        return std::nullopt;
    const char32_t before = text[start - 1];
    if (before != U' ' && before != U'-' && before != U'|')
        return std::nullopt;
    return TimeMatch{*seconds, text.size() - start};
}

std::optional<MixTrack> trackOf(double start, std::u32string_view text)
{
    if (!std::isfinite(start) || start < 0)
        return std::nullopt;
    std::u32string kept;
    kept.reserve(text.size());
    for (const char32_t c : text) {
        if (!isControl(c))
            kept.push_back(c);
    }
    const auto body = trimmed(std::u32string_view(kept), isTitleTrim);
    if (body.empty() || std::none_of(body.begin(), body.end(), isLetter))
        return std::nullopt;
    std::string utf8 = encode(body);
    if (core::Graphemes::count(utf8) > maxTitleCharacters)
        utf8 = core::Graphemes::prefix(utf8, maxTitleCharacters);
    const std::u32string cut = decode(utf8);
    for (const std::u32string_view separator : {U" - ", U" \u2013 ", U" \u2014 "}) {
        const auto at = cut.find(separator);
        if (at == std::u32string::npos)
            continue;
        const auto left = trimmed(std::u32string_view(cut).substr(0, at), isTitleTrim);
        const auto right = trimmed(std::u32string_view(cut).substr(at + separator.size()), isTitleTrim);
        if (!left.empty() && !right.empty())
            return MixTrack{start, encode(right), encode(left)};
    }
    return MixTrack{start, std::move(utf8), std::nullopt};
}

bool isGenericTitle(std::u32string_view title)
{
    std::u32string lower;
    lower.reserve(title.size());
    for (const char32_t c : title)
        lower.push_back(static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
    for (const std::u32string_view word : {U"chapter", U"part", U"track", U"section", U"<untitled chapter"}) {
        if (!std::u32string_view(lower).starts_with(word))
            continue;
        const auto rest = std::u32string_view(lower).substr(word.size());
        if (std::all_of(rest.begin(), rest.end(), [](char32_t c) { return c == U' ' || c == U'>' || isDigit(c); }))
            return true;
    }
    return false;
}

} // namespace

std::optional<std::vector<MixTrack>> parse(const nlohmann::json& root, std::optional<double> duration)
{
    if (!root.is_object())
        return std::nullopt;
    if (const auto chapters = root.find("chapters");
        chapters != root.end() && chapters->is_array()
        && std::all_of(chapters->begin(), chapters->end(), [](const nlohmann::json& c) { return c.is_object(); })) {
        if (auto tracks = fromChapters(*chapters, duration))
            return tracks;
    }
    if (const auto description = root.find("description"); description != root.end() && description->is_string())
        return fromDescription(description->get_ref<const std::string&>(), duration);
    return std::nullopt;
}

std::optional<std::size_t> index(double position, const std::vector<MixTrack>& tracks)
{
    if (!std::isfinite(position) || tracks.empty())
        return std::nullopt;
    const double limit = position + 0.25;
    const auto after = std::upper_bound(tracks.begin(), tracks.end(), limit,
                                        [](double value, const MixTrack& track) { return value < track.start; });
    if (after == tracks.begin())
        return std::nullopt;
    return static_cast<std::size_t>(after - tracks.begin()) - 1;
}

std::optional<std::vector<MixTrack>> fromChapters(const nlohmann::json& chapters, std::optional<double> duration)
{
    if (!chapters.is_array())
        return std::nullopt;
    std::vector<MixTrack> kept;
    bool allGeneric = true;
    for (const auto& chapter : chapters) {
        if (!chapter.is_object())
            continue;
        const auto start = chapter.find("start_time");
        const auto title = chapter.find("title");
        if (start == chapter.end() || !start->is_number() || title == chapter.end() || !title->is_string())
            continue;
        const auto text = decode(title->get_ref<const std::string&>());
        auto track = trackOf(start->get<double>(), text);
        if (!track)
            continue;
        if (!isGenericTitle(decode(track->title)))
            allGeneric = false;
        kept.push_back(std::move(*track));
    }
    if (kept.empty() || allGeneric)
        return std::nullopt;
    return validated(std::move(kept), duration, 2);
}

std::optional<std::vector<MixTrack>> fromDescription(std::string_view description, std::optional<double> duration)
{
    const auto text = decode(description);
    std::vector<MixTrack> tracks;
    std::size_t lineStart = 0;
    const auto takeLine = [&](std::size_t end) {
        if (end > lineStart) {
            if (auto track = parseLine(encode(std::u32string_view(text).substr(lineStart, end - lineStart))))
                tracks.push_back(std::move(*track));
        }
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!isNewline(text[i]))
            continue;
        takeLine(i);
        if (text[i] == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n')
            ++i;
        lineStart = i + 1;
    }
    takeLine(text.size());
    return validated(std::move(tracks), duration, 3);
}

std::optional<MixTrack> parseLine(std::string_view line)
{
    const auto decoded = decode(line);
    auto text = trimmed(std::u32string_view(decoded), isSpaceOrTab);
    while (!text.empty() && isDecoration(text.front()))
        text.remove_prefix(1);

    std::size_t run = 0;
    while (run < text.size() && (text[run] == U'#' || isDigit(text[run])))
        ++run;
    if (run >= 1 && run <= 3 && run < text.size() && (text[run] == U'.' || text[run] == U')')) {
        text.remove_prefix(run + 1);
        while (!text.empty() && text.front() == U' ')
            text.remove_prefix(1);
    }

    if (const auto time = leadingTimeOf(text))
        return trackOf(time->seconds, text.substr(time->length));
    if (const auto time = trailingTimeOf(text))
        return trackOf(time->seconds, text.substr(0, text.size() - time->length));
    return std::nullopt;
}

std::optional<TimeMatch> leadingTime(std::string_view text)
{
    return leadingTimeOf(decode(text));
}
std::optional<TimeMatch> trailingTime(std::string_view text)
{
    return trailingTimeOf(decode(text));
}
std::optional<double> clock(std::string_view text)
{
    return clockOf(decode(text));
}
std::optional<MixTrack> track(double start, std::string_view text)
{
    return trackOf(start, decode(text));
}

std::optional<std::vector<MixTrack>> validated(std::vector<MixTrack> candidates, std::optional<double> duration,
                                               std::size_t minimum)
{
    std::vector<MixTrack> kept;
    kept.reserve(std::min(candidates.size(), maxTracks + 1));
    for (auto& candidate : candidates) {
        if (!kept.empty()) {
            if (candidate.start == kept.back().start)
                continue;
            if (candidate.start < kept.back().start)
                return std::nullopt;
        }
        kept.push_back(std::move(candidate));
    }
    if (kept.empty() || kept.size() < minimum)
        return std::nullopt;
    if (kept.front().start > maxFirstStart)
        return std::nullopt;
    if (duration && std::isfinite(*duration) && *duration > 0 && kept.back().start >= *duration + 1)
        return std::nullopt;
    if (kept.size() > maxTracks)
        kept.resize(maxTracks);
    return kept;
}

} // namespace resolver::Tracklist
