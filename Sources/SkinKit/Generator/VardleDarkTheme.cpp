/*
 * Supplies the built-in skin's fixed theme and derives longer colour lists from it. theme() holds
 * the base colours, the Palette constructor blends them into ramps through lerp(), and palette()
 * keeps one Palette made from theme(). Code that works with another theme builds its own Palette
 * from it.
 */
#include "SkinKit/Generator/VardleDarkTheme.hpp"

#include <cmath>

namespace skinkit::VardleDarkTheme {

RGBA lerp(RGBA a, RGBA b, double t)
{
    // Written as !(t > 0) so that NaN also becomes 0. With t inside 0...1 the blend stays between
    // the two channel values, which keeps the cast to 8 bits in range.
    if (!(t > 0))
        t = 0;
    else if (t > 1)
        t = 1;
    auto channel = [t](std::uint8_t from, std::uint8_t to) {
        return static_cast<std::uint8_t>(std::round(t * (double(to) - double(from)) + double(from)));
    };
    return {channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b), 255};
}

Palette::Palette(const SkinTheme& theme)
{
    viscolors.push_back(theme.lcd);
    viscolors.push_back(theme.visGrid);
    for (int k = 0; k < 16; ++k) {
        const double t = k / 15.0;
        // The middle colour sits 45% of the way down, between two steps: k = 6 (t = 0.4) still
        // blends from the top colour, while k = 7 (t = 0.467) is already about 3% past the middle.
        viscolors.push_back(t < 0.45 ? lerp(theme.spectrumTop, theme.spectrumMiddle, t / 0.45)
                                     : lerp(theme.spectrumMiddle, theme.spectrumBottom, (t - 0.45) / 0.55));
    }
    for (int k = 0; k < 5; ++k)
        viscolors.push_back(lerp(theme.lcdOn, theme.lcdDim, k * 0.25));
    viscolors.push_back(theme.peak);

    playlistStyle = PlaylistStyle{theme.lcdOn, theme.playlistCurrent, theme.lcd, theme.playlistSelected, "Arial"};

    for (int j = 0; j < 19; ++j) {
        const double o = j / 18.0;
        // Here a step does land on the middle: j = 9 gives o = 0.5, which takes the second branch
        // with a blend of 0.
        eqGraphColors.push_back(o < 0.5 ? lerp(theme.graphTop, theme.graphMiddle, o * 2)
                                        : lerp(theme.graphMiddle, theme.graphBottom, (o - 0.5) * 2));
    }
}

const SkinTheme& theme()
{
    // Designated initialisers must follow the order in which SkinTheme declares its fields.
    static const SkinTheme value{
        .id = "vardle-dark",
        .name = "Quillbox Dark",
        .title = "QUILLBOX",
        .eqTitle = "QUILLBOX EQUALIZER",
        .face = RGBA::hex(0x15171A),
        .faceButton = RGBA::hex(0x1E2125),
        .facePressed = RGBA::hex(0x101214),
        .faceLight = RGBA::hex(0x3A3F46),
        .faceHighlight = RGBA::hex(0x596069),
        .faceDark = RGBA::hex(0x050607),
        .thumbPressed = RGBA::hex(0x2E3339),
        .titleBar = RGBA::hex(0x111316),
        .titleBarInactive = RGBA::hex(0x16181B),
        .groove = RGBA::hex(0x08090A),
        .label = RGBA::hex(0x7E8791),
        .icon = RGBA::hex(0xD3D9DF),
        .iconDim = RGBA::hex(0x7E8791),
        .titleText = tealBright,
        .titleTextInactive = RGBA::hex(0x68707A),
        .indicatorOff = RGBA::hex(0x2C3136),
        .lcd = RGBA::hex(0x050908),
        .lcdGhost = RGBA::hex(0x0C1C1A),
        .lcdOn = tealBright,
        .lcdDim = RGBA::hex(0x0A5650),
        .accent = tealBright,
        .accentDim = RGBA::hex(0x0B3F3A),
        .stopRed = RGBA::hex(0xD9534F),
        .levelLow = teal,
        .levelMid = tealBright,
        .levelHigh = RGBA::hex(0x99F6E4),
        .visGrid = RGBA::hex(0x0E1A19),
        .spectrumTop = RGBA::hex(0xCCFBF1),
        .spectrumMiddle = tealBright,
        .spectrumBottom = teal,
        .peak = RGBA::hex(0xF0FDFA),
        .graphTop = RGBA::hex(0x5EEAD4),
        .graphMiddle = tealBright,
        .graphBottom = teal,
        .playlistCurrent = RGBA::hex(0xFFFFFF),
        .playlistSelected = RGBA::hex(0x0F3D39),
    };
    return value;
}

const Palette& palette()
{
    static const Palette value(theme());
    return value;
}

} // namespace skinkit::VardleDarkTheme
