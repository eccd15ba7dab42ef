/*
 * Counts a title's length in grapheme clusters, builds the looping text and turns elapsed seconds
 * into whole steps.
 */
#include "SkinKit/Text/MarqueeModel.hpp"

#include <cmath>

#include "Core/Graphemes.hpp"

namespace skinkit::MarqueeModel {

std::string loopText(std::string_view text)
{
    const auto length = static_cast<std::int64_t>(core::Graphemes::count(text));
    if (length < maxLength)
        return std::string(text) + std::string(static_cast<std::size_t>(maxLength - length), ' ');
    std::string loop(text);
    loop += separator;
    loop += text;
    return loop;
}

std::int64_t step(double elapsed)
{
    // The negated test also sends NaN to 0.
    if (!(elapsed > 0))
        return 0;
    const double steps = std::trunc(elapsed / stepInterval);
    // Casting a double beyond the int64 range is undefined, so values from 9.0e18, just below the
    // limit, become INT64_MAX.
    return steps >= 9.0e18 ? INT64_MAX : static_cast<std::int64_t>(steps);
}

std::int64_t stepOffset(std::string_view text, std::int64_t step, std::int64_t pixels)
{
    return stepOffset(static_cast<std::int64_t>(core::Graphemes::count(text)), step, pixels);
}

} // namespace skinkit::MarqueeModel
