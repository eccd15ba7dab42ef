// LoadFileOptions: the per-file settings of one "loadfile" command and their
// translation into libmpv's per-file option map.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "MPV/MPVOptions.hpp"

namespace mpv {

// One FFmpeg protocol option carried in "stream-lavf-o".
struct LavfOption {
    std::string key;
    std::string value;

    LavfOption() = default;
    LavfOption(std::string k, std::string v)
        : key(std::move(k))
        , value(std::move(v))
    {
    }
    bool operator==(const LavfOption&) const = default;
};

nlohmann::json toJson(const LavfOption& option);

struct LoadFileOptionsError {
    enum class Kind { invalidHeaderName, invalidValue, invalidLavfOption };
    Kind kind;
    std::string text;

    static LoadFileOptionsError invalidHeaderName(std::string t) { return {Kind::invalidHeaderName, std::move(t)}; }
    static LoadFileOptionsError invalidValue(std::string t) { return {Kind::invalidValue, std::move(t)}; }
    static LoadFileOptionsError invalidLavfOption(std::string t) { return {Kind::invalidLavfOption, std::move(t)}; }

    // The case name and the text as an escaped, double-quoted literal:
    // invalidValue("start=-1.0").
    std::string rendering() const;

    bool operator==(const LoadFileOptionsError&) const = default;
};

struct LoadFileOptions {
    std::map<std::string, std::string> httpHeaders;
    std::optional<std::string> userAgent;
    std::optional<std::string> mediaTitle;
    std::optional<double> start;
    std::optional<std::string> httpProxy;
    std::vector<LavfOption> lavf;
    std::vector<MPVOption> extra;

    // Per-file libmpv options that `extra` may set: the ones the player's own
    // load plans use. Anything else (stream-record, stream-dump, scripts, ...)
    // could write files or run code, and is refused.
    static const std::set<std::string, std::less<>>& allowedExtraNames();

    // The option map, or the first validation failure (nothing partial).
    std::expected<std::map<std::string, std::string>, LoadFileOptionsError> optionMap() const;

    static LoadFileOptions radio();
    static LoadFileOptions progressive(int64_t requestSize);

    // The text libmpv gets for a start position: shortest form with at least one
    // fractional digit ("90.0", "12.25"); "nan", "inf", "-inf".
    static std::string positionText(double seconds);

    bool operator==(const LoadFileOptions& other) const
    {
        if (start.has_value() != other.start.has_value())
            return false;
        if (start && !(*start == *other.start))
            return false;
        return httpHeaders == other.httpHeaders && userAgent == other.userAgent && mediaTitle == other.mediaTitle
               && httpProxy == other.httpProxy && lavf == other.lavf && extra == other.extra;
    }

private:
    static std::expected<void, LoadFileOptionsError> checkValue(std::string_view value);
    static bool isToken(std::string_view name);
    static bool isLavfKey(std::string_view key);
    static bool isLavfValue(std::string_view value);
};

} // namespace mpv
