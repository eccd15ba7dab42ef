/*
 * Picks a fixed colour for a role and an appearance: the text roles share one ink, white on dark
 * and black on light, and differ only in alpha, while the accent has its own pair.
 */
#include "ModernUI/Theme/SystemColors.hpp"

namespace modernui::SystemColors {

QColor resolve(SystemColor color, SystemAppearance appearance)
{
    const bool dark = isDark(appearance);
    const float ink = dark ? 1.0f : 0.0f;
    switch (color) {
    case SystemColor::label:
        return QColor::fromRgbF(ink, ink, ink, 0.85f);
    case SystemColor::secondaryLabel:
        return QColor::fromRgbF(ink, ink, ink, dark ? 0.55f : 0.5f);
    case SystemColor::tertiaryLabel:
        return QColor::fromRgbF(ink, ink, ink, dark ? 0.25f : 0.26f);
    case SystemColor::controlAccent:
        return RGB::fromHex(dark ? 0x0A84FF : 0x007AFF).cgColor();
    }
    // A value outside the enum is painted as a label.
    return QColor::fromRgbF(ink, ink, ink, 0.85f);
}

} // namespace modernui::SystemColors
