/*
 * Sets up a glass card with a fixed natural height and a title label inside its content widget,
 * and recolours the label when a palette is applied.
 */
#include "ModernUI/StationsCard.hpp"

#include "ModernUI/Components/PassiveLabel.hpp"

#include <QFont>
#include <QPalette>

namespace modernui {

StationsCard::StationsCard(QWidget* parent)
    : GlassCard(QRect(), parent)
    , title_(new PassiveLabel("Stations", &content()))
{
    setNaturalHeight(fullHeight);
    QFont font = title_->font();
    font.setPixelSize(15);
    font.setWeight(QFont::DemiBold);
    title_->setFont(font);
    title_->setGeometry(24, 18, 200, 22);
}

StationsCard::~StationsCard() = default;

void StationsCard::apply(const ModernPalette& palette)
{
    // The base card takes the palette first; the title then changes only its text colour.
    GlassCard::apply(palette);
    QPalette colours = title_->palette();
    colours.setColor(QPalette::WindowText, palette.label());
    title_->setPalette(colours);
}

} // namespace modernui
