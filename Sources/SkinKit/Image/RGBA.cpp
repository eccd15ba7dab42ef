/*
 * Mixes colours and converts them to hex text and to and from JSON. Mixing treats each colour
 * channel separately in double precision and leaves alpha alone. Reading JSON checks the range of
 * each channel before narrowing it to 8 bits, so 256 is refused instead of wrapping to 0.
 */
#include "SkinKit/Image/RGBA.hpp"

#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace skinkit {

RGBA RGBA::mixed(RGBA other, double t) const
{
    // Written as a negation so that NaN also ends up as 0; a plain t <= 0 would let it through.
    if (!(t > 0))
        t = 0;
    else if (t > 1)
        t = 1;
    auto mix = [t](std::uint8_t from, std::uint8_t to) {
        // From 0 to 255 at t = 0.5 this gives 127.5, rounded to 128.
        double value = std::round(double(from) + t * (double(to) - double(from)));
        return static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
    };
    return {mix(r, other.r), mix(g, other.g), mix(b, other.b), a};
}

std::string RGBA::hexString() const
{
    return fmt::format("#{:02X}{:02X}{:02X}", r, g, b);
}

std::string RGBA::description() const
{
    if (a == 255)
        return hexString();
    return fmt::format("{}@{}", hexString(), a);
}

nlohmann::json RGBA::toJson() const
{
    return {{"r", r}, {"g", g}, {"b", b}, {"a", a}};
}

std::optional<RGBA> RGBA::fromJson(const nlohmann::json& json)
{
    if (!json.is_object())
        return std::nullopt;
    std::uint8_t channels[4];
    const char* keys[4] = {"r", "g", "b", "a"};
    for (int i = 0; i < 4; ++i) {
        auto found = json.find(keys[i]);
        if (found == json.end() || !found->is_number_integer())
            return std::nullopt;
        if (found->is_number_unsigned()) {
            auto value = found->get<std::uint64_t>();
            if (value > 255)
                return std::nullopt;
            channels[i] = static_cast<std::uint8_t>(value);
        } else {
            // JSON built from a C++ int is stored as signed even when positive, so this branch
            // must accept 0 to 255 too, not just refuse negatives.
            auto value = found->get<std::int64_t>();
            if (value < 0 || value > 255)
                return std::nullopt;
            channels[i] = static_cast<std::uint8_t>(value);
        }
    }
    return RGBA(channels[0], channels[1], channels[2], channels[3]);
}

} // namespace skinkit
