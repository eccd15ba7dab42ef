// The main window's scrolling title: constants and the step and offset arithmetic.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace skinkit::MarqueeModel {

inline constexpr std::string_view separator = "  ***  ";
inline constexpr std::int64_t separatorLength = 7;
inline constexpr std::int64_t characterWidth = 5;
inline constexpr std::int64_t maxLength = 31;
inline constexpr double stepInterval = 0.22; // seconds
inline constexpr double resumeDelay = 1.0;   // seconds

// Does not fit in 31 characters.
constexpr bool isLong(std::int64_t characters)
{
    return characters > 30;
}

// Short titles padded to 31 characters; long ones twice, with the separator between.
std::string loopText(std::string_view text);

// Whole 0.22-second steps passed; 0 for no time (or none that counts).
std::int64_t step(double elapsed);

// Never negative; `modulus` is positive.
constexpr std::int64_t mod(std::int64_t a, std::int64_t modulus)
{
    return ((a % modulus) + modulus) % modulus;
}

// Pixels the loop text is shifted left: one character per step plus the drag displacement,
// around the loop period; 0 for a title that does not scroll.
constexpr std::int64_t stepOffset(std::int64_t length, std::int64_t step, std::int64_t pixels)
{
    if (length < maxLength)
        return 0;
    const std::int64_t period = length + separatorLength;
    const std::int64_t periodPixels = characterWidth * period;
    return mod(characterWidth * mod(step, period) + mod(pixels, periodPixels), periodPixels);
}

// The same with the text's character count.
std::int64_t stepOffset(std::string_view text, std::int64_t step, std::int64_t pixels);

} // namespace skinkit::MarqueeModel
