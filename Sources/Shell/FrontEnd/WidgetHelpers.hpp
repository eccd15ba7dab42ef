// Small Qt conversions shared by the shell's windows.
#pragma once

#include <string_view>

#include <QColor>
#include <QPalette>
#include <QString>
#include <QWidget>

namespace shell {

inline QString qt(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The dimmed text colour of secondary labels.
inline QColor secondaryColour(const QWidget* widget)
{
    return widget->palette().color(QPalette::PlaceholderText);
}

} // namespace shell
