/*
 * Validates the settings of one file to load and writes them out as the name and text pairs that
 * libmpv takes. optionMap() does the work: it takes the fields in a fixed order, checks them with
 * the small character tests above it and returns at the first one refused. Joined lists need
 * separators that cannot occur unescaped in a name or key, which is what those tests secure.
 * radio() and progressive() only fill in the FFmpeg options; their values pass the same checks
 * later.
 */
#include "LoadFileOptions.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "Core/QuotedLiteral.hpp"

namespace mpv {

nlohmann::json toJson(const LavfOption& option)
{
    return nlohmann::json{{"key", option.key}, {"value", option.value}};
}

namespace {

bool isAsciiAlnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

} // namespace

std::string LoadFileOptionsError::rendering() const
{
    const char* name = "invalidValue";
    switch (kind) {
    case Kind::invalidHeaderName:
        name = "invalidHeaderName";
        break;
    case Kind::invalidValue:
        name = "invalidValue";
        break;
    case Kind::invalidLavfOption:
        name = "invalidLavfOption";
        break;
    }
    return std::string(name) + "(" + core::quotedLiteral(text) + ")";
}

const std::set<std::string, std::less<>>& LoadFileOptions::allowedExtraNames()
{
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid.
    static const std::set<std::string, std::less<>> names = {
        "start",
        "user-agent",
        "force-media-title",
        "cache",
        "cache-secs",
        "demuxer-donate-buffer",
        "demuxer-max-back-bytes",
        "demuxer-max-bytes",
        "demuxer-readahead-secs",
        "network-timeout",
    };
    return names;
}

std::expected<void, LoadFileOptionsError> LoadFileOptions::checkValue(std::string_view value)
{
    // The length 3 is needed because the literal starts with a NUL: without it the view would be
    // empty and nothing would ever be refused. An empty value passes.
    if (value.find_first_of(std::string_view("\0\n\r", 3)) != std::string_view::npos)
        return std::unexpected(LoadFileOptionsError::invalidValue(std::string(value)));
    return {};
}

// Accepts the characters of an HTTP token. Colon and comma are not among them, so a name cannot
// end early in "name: value" or split the joined list. An empty name returns true, so the caller
// tests for that first.
bool LoadFileOptions::isToken(std::string_view name)
{
    static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
    for (char c : name) {
        if (!isAsciiAlnum(c) && extra.find(c) == std::string_view::npos)
            return false;
    }
    return true;
}

bool LoadFileOptions::isLavfKey(std::string_view key)
{
    for (char c : key) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    }
    return true;
}

// Leaves out "," and "=", the two characters optionMap() joins with, so keys and values go into
// the list without escaping. Empty text passes here too and is refused by the caller.
bool LoadFileOptions::isLavfValue(std::string_view value)
{
    static constexpr std::string_view extra = "._:/-";
    for (char c : value) {
        if (!isAsciiAlnum(c) && extra.find(c) == std::string_view::npos)
            return false;
    }
    return true;
}

std::string LoadFileOptions::positionText(double seconds)
{
    if (std::isnan(seconds))
        return "nan";
    if (std::isinf(seconds))
        return seconds < 0 ? "-inf" : "inf";
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, seconds);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    // A whole number comes out of to_chars without a point: 90 gives "90" and becomes "90.0",
    // while 12.25 and 1e+20 stay as they are. NaN and infinity had to return earlier, or they
    // would gain ".0" as well.
    if (text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text;
}

std::expected<std::map<std::string, std::string>, LoadFileOptionsError> LoadFileOptions::optionMap() const
{
    std::map<std::string, std::string> map;

    if (!httpHeaders.empty()) {
        std::string joined;
        bool first = true;
        for (const auto& [name, value] : httpHeaders) { // ascending names
            if (name.empty() || !isToken(name))
                return std::unexpected(LoadFileOptionsError::invalidHeaderName(name));
            if (auto ok = checkValue(value); !ok)
                return std::unexpected(ok.error());
            std::string entry = name + ": ";
            for (char c : value) {
                // A bare comma separates two headers in the list, so one inside a value is
                // escaped: Accept with "a,b" and X-Id with "7" give "Accept: a\,b,X-Id: 7".
                if (c == ',')
                    entry += "\\,";
                else
                    entry += c;
            }
            if (!first)
                joined += ",";
            first = false;
            joined += entry;
        }
        map["http-header-fields"] = joined;
    }

    if (userAgent) {
        if (auto ok = checkValue(*userAgent); !ok)
            return std::unexpected(ok.error());
        map["user-agent"] = *userAgent;
    }

    if (mediaTitle) {
        if (auto ok = checkValue(*mediaTitle); !ok)
            return std::unexpected(ok.error());
        map["force-media-title"] = *mediaTitle;
    }

    if (start) {
        // NaN is not less than zero, so isfinite() has to catch it. Zero is accepted and becomes
        // "0.0".
        if (!std::isfinite(*start) || *start < 0)
            return std::unexpected(LoadFileOptionsError::invalidValue("start=" + positionText(*start)));
        map["start"] = positionText(*start);
    }

    if (httpProxy) {
        if (auto ok = checkValue(*httpProxy); !ok)
            return std::unexpected(ok.error());
        if (!httpProxy->starts_with("http://"))
            return std::unexpected(LoadFileOptionsError::invalidValue(*httpProxy));
        map["http-proxy"] = *httpProxy;
    }

    if (!lavf.empty()) {
        std::string joined;
        bool first = true;
        for (const auto& option : lavf) {
            if (option.key.empty() || !isLavfKey(option.key) || option.value.empty() || !isLavfValue(option.value))
                return std::unexpected(LoadFileOptionsError::invalidLavfOption(option.key + "=" + option.value));
            if (!first)
                joined += ",";
            first = false;
            joined += option.key + "=" + option.value;
        }
        map["stream-lavf-o"] = joined;
    }

    // Runs last, so an extra "start" or "user-agent" replaces the value from the field above, and
    // the later of two equal names wins. The header, proxy and lavf option names are not in the
    // allowed set, so those three can be set only through their checked fields.
    for (const auto& option : extra) {
        if (!allowedExtraNames().contains(option.name))
            return std::unexpected(LoadFileOptionsError::invalidValue(option.name + "=" + option.value));
        if (auto ok = checkValue(option.value); !ok)
            return std::unexpected(ok.error());
        map[option.name] = option.value;
    }

    return map;
}

LoadFileOptions LoadFileOptions::radio()
{
    LoadFileOptions options;
    // Bounded as the resolved streams' reconnects are: FFmpeg's default back-off grows to 120 s.
    options.lavf = {{"reconnect_streamed", "1"}, {"reconnect_delay_max", "10"}};
    return options;
}

LoadFileOptions LoadFileOptions::progressive(int64_t requestSize)
{
    const std::string size = fmt::format("{}", requestSize);
    LoadFileOptions options;
    // FFmpeg 5.1 has no request_size; libmpv passes it on and FFmpeg ignores it.
    options.lavf = {
        {"request_size", size},      {"short_seek_size", size},     {"reconnect", "1"},
        {"reconnect_streamed", "1"}, {"reconnect_delay_max", "10"},
    };
    return options;
}

} // namespace mpv
