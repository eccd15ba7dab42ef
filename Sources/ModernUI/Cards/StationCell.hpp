// One row of the stations list. StationRowView paints the soft-cornered wash behind the row (the
// current station, the selection or the hover) and holds the row's StationCell: the source badge
// (or, on the current station, the playing bars), the title, the subtitle and the duration.
// Neither takes the mouse: the list handles clicks and hover.
// Thread: main thread only.
#pragma once

#include "ModernUI/Components/Controls/AccessibleControl.hpp"
#include "ModernUI/Components/Layers/LayerHost.hpp"
#include "ModernUI/Theme/ModernPalette.hpp"
#include "ModernUI/Model/ModernPlayerState.hpp"

#include <QColor>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

namespace modernui {

class BadgeView;
class PassiveLabel;
class PlayingBars;

class StationCell final : public QWidget, public AccessibleElement {
    Q_OBJECT
public:
    explicit StationCell(QWidget* parent = nullptr);
    ~StationCell() override;

    void configure(const ModernPlayerState::Station& station);
    void setCurrent(bool current, bool playing);
    void apply(const ModernPalette& palette);

    const std::optional<ModernPlayerState::Station>& station() const { return station_; }
    bool isCurrent() const { return isCurrent_; }
    const std::optional<ModernPalette>& palette() const { return palette_; }

    BadgeView& badge() const { return *badge_; }
    PlayingBars& bars() const { return *bars_; }
    PassiveLabel& title() const { return *title_; }
    PassiveLabel& subtitle() const { return *subtitle_; }
    PassiveLabel& duration() const { return *duration_; }
    // The title's colour: the accent (or the system accent without a palette) on the current row.
    QColor titleColor() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutCell();
    void recolourTitle();

    BadgeView* badge_;
    PlayingBars* bars_;
    PassiveLabel* title_;
    PassiveLabel* subtitle_;
    PassiveLabel* duration_;
    std::optional<ModernPalette> palette_;
    std::optional<ModernPlayerState::Station> station_;
    bool isCurrent_ = false;
    QString titleText_;
    QString subtitleText_;
};

class StationRowView final : public LayerHost {
    Q_OBJECT
public:
    explicit StationRowView(QWidget* parent = nullptr);

    const std::optional<ModernPalette>& palette() const { return palette_; }
    void setPalette(const ModernPalette& palette) { palette_ = palette; }
    bool isCurrent() const { return isCurrent_; }
    bool isHovered() const { return isHovered_; }
    bool isSelected() const { return isSelected_; }
    // Each redraws the wash when the value changed.
    void setCurrent(bool current);
    void setHovered(bool hovered);
    void setSelected(bool selected);
    // Colours the wash from the flags; nothing without a palette.
    void updateWash();

    StillLayer& wash() const { return *wash_; }
    StationCell& cell() const { return *cell_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::optional<ModernPalette> palette_;
    bool isCurrent_ = false;
    bool isHovered_ = false;
    bool isSelected_ = false;
    std::shared_ptr<StillLayer> wash_;
    StationCell* cell_;
};

} // namespace modernui
