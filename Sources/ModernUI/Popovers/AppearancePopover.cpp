/*
 * Builds a popover of appearance, tint and visualizer controls on demand and turns the user's
 * choices into events for onEvent. The choices live in members that are set before any widget
 * exists; view() creates the widgets, and updateSelection() then copies the members into them.
 * Swatch and tile picks change the member, refresh the widgets and send the event last. The
 * appearance, interval, background and effect controls just store and send, while choosing a tint
 * area changes only what the swatches edit. setTints() takes tints from outside and sends nothing.
 */
#include "ModernUI/Popovers/AppearancePopover.hpp"

#include "ModernUI/Components/Controls/SegmentedControl.hpp"
#include "ModernUI/Components/Layers/FlippedView.hpp"
#include "ModernUI/Components/Layers/PassiveLabel.hpp"
#include "ModernUI/Components/Layers/SymbolImages.hpp"
#include "ModernUI/Components/Platform/AppearanceProvider.hpp"
#include "ModernUI/Popovers/TintSwatch.hpp"
#include "ModernUI/Popovers/VisualizerTile.hpp"
#include "ModernUI/Theme/SystemColors.hpp"
#include "ModernUI/Theme/TintColors.hpp"

#include <QFrame>
#include <QIcon>
#include <QPixmap>
#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace modernui {

namespace {

// Used by buildVisualizerSection(); build() writes the same 16 as literals, so the two have to
// change together.
constexpr double appearanceMargin = 16;

// A string_view need not end in a null character, so its length is passed along.
QString fromView(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Adds the label to `labels` so that recolorChrome() can recolour it later: the palette holds a
// colour already resolved for one appearance and does not follow a change by itself.
PassiveLabel* appearanceLabel(QWidget* parent, const QString& text, QFont::Weight weight, const QRectF& frame,
                              SystemAppearance look, std::vector<PassiveLabel*>& labels)
{
    auto* label = new PassiveLabel(text, parent);
    QFont font;
    font.setPixelSize(11);
    font.setWeight(weight);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(frame.toAlignedRect());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, SystemColors::resolve(SystemColor::secondaryLabel, look));
    label->setPalette(palette);
    labels.push_back(label);
    return label;
}

// Measures against the label's present font and width, so both must be set first. The label keeps
// just the shortened text; callers pass the full one each time.
void setElided(PassiveLabel& label, const QString& text)
{
    label.setText(QFontMetricsF(label.font()).elidedText(text, Qt::ElideRight, std::max(0, label.width())));
}

// A value missing from the list counts as the first case.
template <typename Enum>
int caseIndex(Enum value)
{
    const auto& cases = allCases<Enum>;
    const auto it = std::find(cases.begin(), cases.end(), value);
    return it == cases.end() ? 0 : static_cast<int>(it - cases.begin());
}

// The inverse of caseIndex(), for indexes reported by a segmented control: -1 gives the first case
// and an index past the end gives the last. The list must hold at least one case, or the upper
// bound would be -1.
template <typename Enum>
Enum caseAt(int index)
{
    const auto& cases = allCases<Enum>;
    return cases[static_cast<std::size_t>(std::clamp(index, 0, static_cast<int>(cases.size()) - 1))];
}

SegmentedControl::Segment titledSegment(const char* title, const char* tip)
{
    return {QString::fromUtf8(title), QImage(), QString::fromUtf8(tip), false};
}

} // namespace

AppearancePopover::AppearancePopover(ModernAppearance appearance, ModernTints tints,
                                     ModernPlayerState::Visualizer visualizer, double interval, ArtworkColors colors,
                                     ModernPlayerState::VisualizerEffect effect, QObject* parent)
    : QObject(parent)
    , appearanceChoice_(appearance)
    , tints_(std::move(tints))
    , visualizerChoice_(visualizer)
    , intervalChoice_(interval)
    , colorsChoice_(colors)
    , effectChoice_(effect)
{
}

// The view is created without a parent, so it is deleted here, and its child widgets go with it.
AppearancePopover::~AppearancePopover()
{
    if (view_)
        delete view_.data();
}

QWidget& AppearancePopover::view()
{
    if (!view_) {
        // build() must run before updateSelection(), which uses the controls without checking them
        // one by one.
        view_ = new FlippedView();
        build();
        // The view is the connection's context, so the connection ends with it. The signal names
        // the window that changed, and changes of other windows are ignored.
        connect(&AppearanceProvider::shared(), &AppearanceProvider::appearanceChanged, view_, [this](QWidget* window) {
            if (view_ && window == view_->window())
                updateSelection();
        });
        updateSelection();
    }
    return *view_;
}

// Compares the four intervals one after another and moves on only for a strictly smaller distance,
// so a tie keeps the earlier entry: between neighbours 30 and 60, 45 would give the 30. A NaN
// stays at index 0.
int AppearancePopover::nearestInterval(double x)
{
    const auto& v = ModernPlayerState::visualizerIntervals;
    int index = std::abs(v[1] - x) < std::abs(v[0] - x) ? 1 : 0;
    if (std::abs(v[2] - x) < std::abs(v[static_cast<std::size_t>(index)] - x))
        index = 2;
    if (std::abs(v[3] - x) < std::abs(v[static_cast<std::size_t>(index)] - x))
        index = 3;
    return index;
}

QString AppearancePopover::intervalTitle(double seconds)
{
    // Rounds first, then shows minutes only for whole ones: 90 gives "90s", 120 gives "2m", and
    // 59.6 rounds to 60 and gives "1m".
    const long n = std::lround(seconds);
    return n % 60 != 0 ? QStringLiteral("%1s").arg(n) : QStringLiteral("%1m").arg(n / 60);
}

// Lays the controls out from top to bottom at fixed coordinates. Names, tint selection and segment
// images are left empty here; the updateSelection() call that follows in view() fills them.
void AppearancePopover::build()
{
    QWidget* v = view_;
    const SystemAppearance look = AppearanceProvider::shared().effectiveAppearance(v->window());
    appearanceLabel(v, QStringLiteral("Appearance"), QFont::DemiBold, QRectF(16, 14, 288, 15), look, labels_);
    // The segments must stand in the order of allCases<ModernAppearance>, because caseIndex() and
    // caseAt() translate between position and value.
    std::vector<SegmentedControl::Segment> looks;
    for (const char* symbol : {"circle.lefthalf.filled", "sun.max.fill", "moon.fill"})
        looks.push_back(
            {QString(), SymbolImages::image(symbol, 13, QFont::Normal, 2).value_or(QImage()), QString(), true});
    looks[0].toolTip = QStringLiteral("Automatic");
    looks[1].toolTip = QStringLiteral("Light");
    looks[2].toolTip = QStringLiteral("Dark");
    segmented_ = new SegmentedControl(std::move(looks), v);
    segmented_->setGeometry(16, 35, 288, 24);
    // This index is set here and not in updateSelection(), unlike those of the other segmented
    // controls. It is set before the handler is connected, so the initial choice sends no event.
    segmented_->setSelectedIndex(caseIndex(appearanceChoice_));
    connect(segmented_, &SegmentedControl::selectionChanged, this, [this](int k) {
        appearanceChoice_ = caseAt<ModernAppearance>(std::max(k, 0));
        emitEvent(ModernEvent::SetAppearance{appearanceChoice_});
    });

    appearanceLabel(v, QStringLiteral("Tint"), QFont::DemiBold, QRectF(16, 73, 80, 15), look, labels_);
    tintName_ = appearanceLabel(v, QString(), QFont::Medium, QRectF(124, 73, 180, 15), look, labels_);
    tintName_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Segment 0 stands for the main tint and segments 1 to 3 for the entries of
    // allCases<TintArea>, in that order; pickArea() and updateSelection() both depend on this
    // offset of one.
    areas_ = new SegmentedControl(
        {titledSegment("All", "The tint for the whole window"),
         titledSegment("Window", "A tint of its own for the window's glass"),
         titledSegment("Controls",
                       "A tint of its own for the controls: the play button, sliders, the EQ curve and what's chosen"),
         titledSegment("Visualizer", "A tint of its own for the visualizer's artwork")},
        v);
    areas_->setGeometry(16, 94, 288, 22);
    areas_->setSmall(true);
    areas_->setDistribution(SegmentedControl::Distribution::fillProportionally);
    connect(areas_, &SegmentedControl::selectionChanged, this, [this](int k) { pickArea(k); });

    // Eight swatches to a row: seven steps of 260/7 put the last column at x = 276, and its 28
    // pixels end at 304, level with the controls above. Swatch 9 is in column 1 of row 1, at x =
    // 53.14 rounded to 53 and y = 164.
    for (std::size_t i = 0; i < allCases<ModernTint>.size(); ++i) {
        const ModernTint tint = allCases<ModernTint>[i];
        auto* swatch = new TintSwatch(tint, false, v);
        swatch->setGeometry(
            QRectF(16 + (260.0 / 7) * static_cast<double>(i % 8), 126 + 38 * static_cast<double>(i / 8), 28, 28)
                .toRect());
        swatch->onPick = [this, tint] { pickSwatch(tint); };
        swatches_.push_back(swatch);
    }
    // Takes the last cell of the second row (column 7, y = 164), so the grid has room for 15 tints
    // before a swatch would land on it.
    followSwatch_ = new TintSwatch(tints_.main, true, v);
    followSwatch_->setGeometry(276, 164, 28, 28);
    followSwatch_->onPick = [this] { pickFollow(); };

    // The section starts at 206 and returns 206 + 198 + 132 = 536. The line goes there, the button
    // at 548, and the view is 590 high, which leaves 12 below the button.
    const double s = buildVisualizerSection(206);
    auto* separator = new QFrame(v);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Plain);
    QPalette lines = separator->palette();
    // recolorChrome() sets the same pair of colours again, so a change here belongs there too.
    lines.setColor(QPalette::WindowText,
                   look == SystemAppearance::dark ? QColor(255, 255, 255, 26) : QColor(0, 0, 0, 26));
    separator->setPalette(lines);
    separator->setGeometry(16, static_cast<int>(s), 288, 1);
    separator_ = separator;
    classicButton_ = new QPushButton(QStringLiteral("Switch to Classic Skins"), v);
    classicButton_->setToolTip(QStringLiteral("Use the Winamp-style .wsz skins (Skins menu)"));
    classicButton_->setGeometry(12, static_cast<int>(s + 12), 296, 30);
    connect(classicButton_, &QPushButton::clicked, this, [this] { emitEvent(ModernEvent::SwitchToClassic{}); });

    const QSize size(static_cast<int>(width), static_cast<int>(s + 54));
    v->setFixedSize(size);
    if (size != preferred_) {
        preferred_ = size;
        // Sent from within view(), before the first updateSelection(): a directly connected slot
        // finds the controls in place but their selection not yet filled in.
        Q_EMIT preferredContentSizeChanged(size);
    }
}

// Places its controls relative to y0 and returns the y at which the caller continues, so the
// section can move without changes inside it.
double AppearancePopover::buildVisualizerSection(double y0)
{
    QWidget* v = view_;
    const SystemAppearance look = AppearanceProvider::shared().effectiveAppearance(v->window());
    const double p = appearanceMargin;
    const double w = width;
    appearanceLabel(v, QStringLiteral("Visualizer"), QFont::DemiBold, QRectF(p, y0, 100, 15), look, labels_);
    visualizerName_ = appearanceLabel(v, QString(), QFont::Medium, QRectF(w - p - 140, y0, 140, 15), look, labels_);
    visualizerName_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Eight tiles share the inner width after seven gaps of 4, which make the 28. For a w of 320
    // that is 260 / 8 = 32.5 per tile and a step of 36.5.
    const double t = (w - 2 * p - 28) / 8;
    const auto& modes = allCases<ModernPlayerState::Visualizer>;
    for (std::size_t i = 0; i < modes.size(); ++i) {
        const ModernPlayerState::Visualizer mode = modes[i];
        auto* tile = new VisualizerTile(mode, v);
        tile->setGeometry(
            QRectF(p + (t + 4) * static_cast<double>(i % 8), y0 + 22 + 34 * static_cast<double>(i / 8), t, 30)
                .toRect());
        // Keeps the exact rectangle, since the geometry above is rounded to whole pixels; both
        // must use the same formula.
        tile->setProperty("frame", QRectF(p + (t + 4) * static_cast<double>(i % 8),
                                          y0 + 22 + 34 * static_cast<double>(i / 8), t, 30));
        tile->onPick = [this, mode] { pickTile(mode); };
        tiles_.push_back(tile);
    }
    // Five rows of tiles end at y0 + 22 + 4 * 34 + 30 = y0 + 188, 10 above this line. A sixth row
    // would run into the controls below.
    const double a = y0 + 198;
    appearanceLabel(v, QStringLiteral("Rotate every"), QFont::Medium, QRectF(p, a + 4, 84, 15), look, labels_);
    std::vector<SegmentedControl::Segment> intervals;
    for (const double seconds : ModernPlayerState::visualizerIntervals)
        intervals.push_back({intervalTitle(seconds), QImage(), QString(), false});
    intervals_ = new SegmentedControl(std::move(intervals), v);
    intervals_->setGeometry(QRectF(p + 86, a, w - 2 * p - 86, 22).toRect());
    // The qualified call sets the tooltip of the whole control, whatever SegmentedControl itself
    // declares under that name.
    intervals_->QWidget::setToolTip(QStringLiteral("How long each scene shows while the visualizer rotates"));
    connect(intervals_, &SegmentedControl::selectionChanged, this, [this](int k) {
        // The clamp to 0...3 matches the four intervals that nearestInterval() also counts on.
        intervalChoice_ = ModernPlayerState::visualizerIntervals[static_cast<std::size_t>(std::clamp(k, 0, 3))];
        emitEvent(ModernEvent::SetVisualizerInterval{intervalChoice_});
    });
    appearanceLabel(v, QStringLiteral("Background"), QFont::Medium, QRectF(p, a + 30, 84, 15), look, labels_);
    backgrounds_ =
        new SegmentedControl({titledSegment("Genre", "Each genre's own colours"),
                              titledSegment("Window", "The window's light or dark, in the tint"),
                              titledSegment("Cycle", "Slowly turns through every colour while playing"),
                              titledSegment("Source", "YouTube red, SoundCloud orange, Mixcloud blue, radio amber")},
                             v);
    backgrounds_->setGeometry(QRectF(p, a + 50, w - 2 * p, 22).toRect());
    connect(backgrounds_, &SegmentedControl::selectionChanged, this, [this](int k) {
        // k is a position in the list above, so the titles must keep the order of
        // allCases<ArtworkColors>. The effects below follow the same rule.
        colorsChoice_ = caseAt<ArtworkColors>(k);
        emitEvent(ModernEvent::SetArtworkColors{colorsChoice_});
    });
    appearanceLabel(v, QStringLiteral("Effect"), QFont::Medium, QRectF(p, a + 80, 84, 15), look, labels_);
    effects_ = new SegmentedControl(
        {titledSegment("None", "The scene as it is"),
         titledSegment("VHS", "An old video tape: scan lines, colour fringes and a tracking wobble on the kicks"),
         titledSegment("Kaleidoscope", "The scene mirrored six ways round the middle, turning slowly")},
        v);
    effects_->setGeometry(QRectF(p, a + 100, w - 2 * p, 22).toRect());
    connect(effects_, &SegmentedControl::selectionChanged, this, [this](int k) {
        effectChoice_ = caseAt<ModernPlayerState::VisualizerEffect>(k);
        emitEvent(ModernEvent::SetVisualizerEffect{effectChoice_});
    });
    for (SegmentedControl* control : {intervals_, backgrounds_, effects_})
        control->setSmall(true);
    return a + 132;
}

void AppearancePopover::setTints(const ModernTints& tints)
{
    // Picks store their tints before sending the event, so an owner that answers by handing the
    // same tints back ends here without another refresh.
    if (tints == tints_)
        return;
    tints_ = tints;
    if (view_)
        updateSelection();
}

// Brings the controls in line with the stored choices and the window's present appearance. Without
// a view there is nothing to do, as view() calls this once the controls are built.
void AppearancePopover::updateSelection()
{
    if (!view_)
        return;
    ++selectionUpdates_;
    const bool dark = AppearanceProvider::shared().effectiveAppearance(view_->window()) == SystemAppearance::dark;
    // With an area, its override; none when the area follows the main tint.
    ModernTint shown = tints_.main;
    bool hasShown = true;
    // Example: with the Controls area chosen and no override for it, no tint swatch is selected,
    // the follow swatch is, and the name reads "Same as All" with the main tint's title.
    if (area_) {
        const auto it = tints_.overrides.find(*area_);
        hasShown = it != tints_.overrides.end();
        if (hasShown)
            shown = it->second;
    }
    for (TintSwatch* swatch : swatches_) {
        swatch->setSelected(hasShown && swatch->tint() == shown);
        swatch->updateColors();
    }
    followSwatch_->setTint(tints_.main);
    // Following the main tint makes sense for an area only, so the swatch is hidden while the main
    // tint itself is edited.
    followSwatch_->setVisible(area_.has_value());
    followSwatch_->setSelected(area_.has_value() && !hasShown);
    followSwatch_->updateColors();
    if (!hasShown)
        setElided(*tintName_, QStringLiteral("Same as All \u00B7 ") + fromView(title(tints_.main)));
    else
        setElided(*tintName_, fromView(title(shown)));
    areas_->setSelectedIndex(area_ ? 1 + caseIndex(*area_) : 0);
    areas_->setImage(0, swatchImage(tints_.main, dark, 10));
    for (std::size_t i = 0; i < allCases<TintArea>.size(); ++i)
        areas_->setImage(static_cast<int>(i) + 1, swatchImage(tints_[allCases<TintArea>[i]], dark, 10));
    for (VisualizerTile* tile : tiles_) {
        tile->setTint(tints_.controls());
        tile->setSelected(tile->mode() == visualizerChoice_);
        tile->updateColors();
    }
    setElided(*visualizerName_, fromView(title(visualizerChoice_)));
    recolorChrome(dark);
    // The stored interval may be none of the four offered; the nearest one is shown and
    // intervalChoice_ keeps its value.
    intervals_->setSelectedIndex(nearestInterval(intervalChoice_));
    backgrounds_->setSelectedIndex(caseIndex(colorsChoice_));
    effects_->setSelectedIndex(caseIndex(effectChoice_));
}

// The palettes and the icon hold fixed colours, so they have to be set again for each appearance.
// Each palette is copied and changed in place, which keeps its other roles.
void AppearancePopover::recolorChrome(bool dark)
{
    const SystemAppearance look = dark ? SystemAppearance::dark : SystemAppearance::light;
    for (PassiveLabel* label : labels_) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, SystemColors::resolve(SystemColor::secondaryLabel, look));
        label->setPalette(palette);
    }
    QPalette lines = separator_->palette();
    lines.setColor(QPalette::WindowText, dark ? QColor(255, 255, 255, 26) : QColor(0, 0, 0, 26));
    separator_->setPalette(lines);
    QPalette button = classicButton_->palette();
    button.setColor(QPalette::Button, dark ? QColor(66, 66, 72) : QColor(252, 252, 252));
    button.setColor(QPalette::ButtonText, SystemColors::resolve(SystemColor::label, look));
    classicButton_->setPalette(button);
    // The tint is painted into the pixels, hence a new icon each time; if the symbol is not found,
    // the button keeps the icon it had.
    if (auto icon = SymbolImages::image("square.stack.3d.down.right", 13, QFont::Normal, 2)) {
        const QImage tinted = SymbolImages::tinted(*icon, SystemColors::resolve(SystemColor::label, look));
        classicButton_->setIcon(QIcon(QPixmap::fromImage(tinted)));
    }
}

void AppearancePopover::pickSwatch(ModernTint tint)
{
    if (!area_) {
        // Replaces the main tint and carries the overrides over, so areas with a tint of their own
        // keep it.
        tints_ = ModernTints(tint, tints_.overrides);
        updateSelection();
        emitEvent(ModernEvent::SetTint{tint});
        return;
    }
    // Adds the area's override or replaces the one it had; the main tint is untouched.
    tints_.overrides[*area_] = tint;
    updateSelection();
    emitEvent(ModernEvent::SetAreaTint{*area_, tint});
}

// Removes the chosen area's override, so that it follows the main tint again; the event says so
// with an empty tint. Does nothing while no area is chosen.
void AppearancePopover::pickFollow()
{
    if (!area_)
        return;
    tints_.overrides.erase(*area_);
    updateSelection();
    emitEvent(ModernEvent::SetAreaTint{*area_, std::nullopt});
}

void AppearancePopover::pickArea(int index)
{
    // Index 1 gives the first area and 3 the third; 0, a negative or a larger index goes back to
    // the main tint. No event is sent, since no tint has changed.
    area_ = index >= 1 && index <= 3 ? std::optional<TintArea>(allCases<TintArea>[static_cast<std::size_t>(index - 1)])
                                     : std::nullopt;
    updateSelection();
}

// Picking the tile already chosen is not filtered out: it refreshes and sends the event again.
void AppearancePopover::pickTile(ModernPlayerState::Visualizer mode)
{
    visualizerChoice_ = mode;
    updateSelection();
    emitEvent(ModernEvent::SetVisualizer{mode});
}

// Without a handler the event is dropped, but the choice stays stored, as callers set it
// beforehand.
void AppearancePopover::emitEvent(const ModernEvent& event)
{
    if (onEvent)
        onEvent(event);
}

} // namespace modernui
