// The appearance popover's content: one 320-point column with the light/dark choice, the main
// tint and a tint per window area, the visualiser scene, its rotation interval, where the
// artwork colours come from, the post effect and the switch to classic skins. Every choice goes
// out as a ModernEvent through onEvent; the popover keeps its own copy of the choices so that its
// selection follows the clicks at once. The window controller hosts view() in a popover window,
// follows preferredContentSize() and pushes new tints through setTints().
// Thread: main thread only.
#pragma once

#include "ModernUI/Model/ModernEvent.hpp"
#include "ModernUI/Model/ModernPlayerState.hpp"
#include "ModernUI/Model/ModernTheme.hpp"
#include "ModernUI/Theme/ModernTints.hpp"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QPushButton;

namespace modernui {

class PassiveLabel;
class SegmentedControl;
class TintSwatch;
class VisualizerTile;

class AppearancePopover final : public QObject {
    Q_OBJECT
public:
    static constexpr double width = 320;

    AppearancePopover(ModernAppearance appearance, ModernTints tints, ModernPlayerState::Visualizer visualizer,
                      double interval, ArtworkColors colors, ModernPlayerState::VisualizerEffect effect,
                      QObject* parent = nullptr);
    ~AppearancePopover() override;

    std::function<void(const ModernEvent&)> onEvent;

    // Built on first use; owned by the popover.
    QWidget& view();
    bool isViewLoaded() const { return !view_.isNull(); }
    QSize preferredContentSize() const { return preferred_; }

    const ModernTints& tints() const { return tints_; }
    // An equal value does nothing.
    void setTints(const ModernTints& tints);
    const std::optional<TintArea>& area() const { return area_; }
    ModernPlayerState::Visualizer visualizerChoice() const { return visualizerChoice_; }

    // The index of the entry of visualizerIntervals nearest to `seconds`; ties keep the earlier.
    static int nearestInterval(double seconds);
    // "10s", "20s", "30s", "1m".
    static QString intervalTitle(double seconds);

    SegmentedControl& segmented() const { return *segmented_; }
    SegmentedControl& areas() const { return *areas_; }
    SegmentedControl& intervals() const { return *intervals_; }
    SegmentedControl& backgrounds() const { return *backgrounds_; }
    SegmentedControl& effects() const { return *effects_; }
    const std::vector<TintSwatch*>& swatches() const { return swatches_; }
    TintSwatch& followSwatch() const { return *followSwatch_; }
    const std::vector<VisualizerTile*>& tiles() const { return tiles_; }
    const PassiveLabel& tintName() const { return *tintName_; }
    const PassiveLabel& visualizerName() const { return *visualizerName_; }
    QPushButton& classicButton() const { return *classicButton_; }
    QWidget& separator() const { return *separator_; }
    // How often the selection was redrawn.
    int selectionUpdates() const { return selectionUpdates_; }

    void updateSelection();

Q_SIGNALS:
    void preferredContentSizeChanged(QSize size);

private:
    void build();
    double buildVisualizerSection(double y0);
    void pickSwatch(ModernTint tint);
    void pickFollow();
    void pickArea(int index);
    void pickTile(ModernPlayerState::Visualizer mode);
    void emitEvent(const ModernEvent& event);
    void recolorChrome(bool dark);

    ModernAppearance appearanceChoice_;
    ModernTints tints_;
    std::optional<TintArea> area_;
    ModernPlayerState::Visualizer visualizerChoice_;
    double intervalChoice_;
    ArtworkColors colorsChoice_;
    ModernPlayerState::VisualizerEffect effectChoice_;

    QPointer<QWidget> view_;
    SegmentedControl* segmented_ = nullptr;
    std::vector<TintSwatch*> swatches_;
    TintSwatch* followSwatch_ = nullptr;
    SegmentedControl* areas_ = nullptr;
    PassiveLabel* tintName_ = nullptr;
    std::vector<VisualizerTile*> tiles_;
    PassiveLabel* visualizerName_ = nullptr;
    SegmentedControl* intervals_ = nullptr;
    SegmentedControl* backgrounds_ = nullptr;
    SegmentedControl* effects_ = nullptr;
    QPushButton* classicButton_ = nullptr;
    QWidget* separator_ = nullptr;
    std::vector<PassiveLabel*> labels_; // headers and captions, recoloured with the appearance
    QSize preferred_;
    int selectionUpdates_ = 0;
};

} // namespace modernui
