// Writes a small view, drawn at device scale 2 over a card-like backdrop, to
// <build>/Tests/ModernUI/view-shots/<name>-dark.png or -light.png for a look.
#pragma once

#include "ModernUI/Drawing/Png.hpp"
#include "ModernUI/Model/ModernTheme.hpp"

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <filesystem>
#include <string>

namespace modernui::viewshots {

inline QColor backdrop(SystemAppearance appearance)
{
    return appearance == SystemAppearance::dark ? QColor(38, 38, 44) : QColor(236, 236, 240);
}

// Draws the widget with its children at (margin, margin) of a picture `margin` larger all round.
inline QImage grab(QWidget& view, SystemAppearance appearance, int margin = 12)
{
    QImage image((view.size() + QSize(2 * margin, 2 * margin)) * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(backdrop(appearance));
    QPainter painter(&image);
    view.render(&painter, QPoint(margin, margin), QRegion(), QWidget::DrawChildren);
    painter.end();
    return image;
}

inline bool write(const QImage& image, const std::string& name, SystemAppearance appearance)
{
    const std::filesystem::path folder = std::filesystem::path(VARDLE_BINARY_DIR) / "Tests" / "ModernUI" / "view-shots";
    std::filesystem::create_directories(folder);
    const char* suffix = appearance == SystemAppearance::dark ? "-dark.png" : "-light.png";
    return Png::write(image, folder / (name + suffix)).has_value();
}

} // namespace modernui::viewshots
