// The desktop's dynamic colours, fixed per appearance from one table so that nothing painted
// depends on the desktop's theme. Any thread.
#pragma once

#include "ModernUI/Model/ModernTheme.hpp"

#include <QColor>

namespace modernui {

enum class SystemColor {
    label,
    secondaryLabel,
    tertiaryLabel,
    controlAccent,
};

namespace SystemColors {

// label: black or white at 0.85; secondaryLabel: black at 0.5 or white at 0.55; tertiaryLabel:
// black at 0.26 or white at 0.25; controlAccent: #007AFF or #0A84FF (light, dark).
QColor resolve(SystemColor color, SystemAppearance appearance);

} // namespace SystemColors

} // namespace modernui
