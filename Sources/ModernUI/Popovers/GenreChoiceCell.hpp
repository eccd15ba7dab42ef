// The cells of the genre popover: a GenreTile for every genre and for the Favourites and Surprise
// entries, the RecentHeader that opens and closes "Recently Played", and a RecentRow per recent
// stream. The base turns pointer and accessibility input into onHover and onActivate and gives the
// popover one interface for navigation and type-select; cells never emit events themselves.
//
// A cell takes every click itself (its parts never take the mouse) while it shows; a press
// released outside it cancels. Its exact frame is kept as given (the widget's geometry is that
// frame rounded), since the popover navigates by it. Disabled cells are drawn at alpha 0.4 and
// still report hover. Colours follow the window's effective appearance.
// Thread: main thread only.
#pragma once

#include "ModernUI/Components/Controls/AccessibleControl.hpp"
#include "ModernUI/Components/Layers/LayerHost.hpp"
#include "ModernUI/Model/GenreChoices.hpp"
#include "ModernUI/Model/ModernTheme.hpp"
#include "ModernUI/Theme/GenreBadgeStyle.hpp"

#include <QImage>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace modernui {

class BadgeView;
class PassiveImageView;
class PassiveLabel;
class StillGradientLayer;

class GenreChoiceCell : public LayerHost, public AccessibleElement {
    Q_OBJECT
public:
    ModernTint tint() const { return tint_; }
    // A different tint recolours.
    void setTint(ModernTint tint);
    bool isHighlighted() const { return isHighlighted_; }
    void setHighlighted(bool highlighted);

    std::function<void(GenreChoiceCell&, bool)> onHover;
    std::function<void(GenreChoiceCell&)> onActivate;

    virtual std::optional<std::string> choiceTag() const { return std::nullopt; }
    virtual std::string title() const { return {}; }
    virtual bool isChoiceEnabled() const { return true; }
    virtual std::optional<std::string> note() const { return std::nullopt; }
    // An equal item does nothing.
    virtual void setItem(const GenreChoices::Item& item);

    const QRectF& frame() const { return frame_; }
    void setFrame(const QRectF& frame);
    // 1, or 0.4 for a disabled cell.
    double alpha() const { return alpha_; }

    // Recolours for the tint, highlight and appearance.
    void updateColors();
    // How often updateColors() ran.
    int restyleCount() const { return restyles_; }

    // White at 0.16 on dark, black at 0.10 on light.
    static QColor highlightFill(bool dark);
    // ceil(ascent + descent + 1) of the font.
    static double lineHeight(const QFont& font);

protected:
    GenreChoiceCell(AccessibleRole role, QWidget* parent);

    virtual void recolor() { }
    virtual void layoutParts() { }
    bool isDark() const;
    void setAlpha(double alpha);

    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    ModernTint tint_ = ModernTint::teal;
    bool isHighlighted_ = false;
    bool pressed_ = false;
    double alpha_ = 1;
    QRectF frame_;
    int restyles_ = 0;
};

class GenreTile final : public GenreChoiceCell {
    Q_OBJECT
public:
    explicit GenreTile(const GenreChoices::Item& item, QWidget* parent = nullptr);

    const GenreChoices::Item& item() const { return item_; }
    const GenreBadgeStyle& style() const { return style_; }
    std::optional<std::string> choiceTag() const override { return item_.tag; }
    std::string title() const override { return item_.title; }
    bool isChoiceEnabled() const override { return item_.isEnabled; }
    std::optional<std::string> note() const override { return item_.note; }
    void setItem(const GenreChoices::Item& item) override;

    // The symbol shown: the style's, or "music.note" when it has no image.
    const std::string& symbolName() const { return symbolName_; }
    const StillLayer& plate() const { return *plate_; }
    const StillGradientLayer& badge() const { return *badge_; }
    const PassiveLabel& label() const { return *label_; }
    const PassiveImageView& glyph() const { return *glyph_; }
    QColor labelColor() const;

protected:
    void recolor() override;
    void layoutParts() override;

private:
    void itemChanged();
    void describe();

    GenreChoices::Item item_;
    GenreBadgeStyle style_;
    std::string symbolName_;
    std::shared_ptr<StillLayer> plate_;
    std::shared_ptr<StillGradientLayer> badge_;
    PassiveImageView* glyph_;
    PassiveLabel* label_;
};

class RecentHeader final : public GenreChoiceCell {
    Q_OBJECT
public:
    explicit RecentHeader(QWidget* parent = nullptr);

    std::string title() const override { return std::string(GenreChoices::recentTitle); }
    bool isChoiceEnabled() const override { return !isEmpty_; }
    bool isExpanded() const { return isExpanded_; }
    void setExpanded(bool expanded);
    bool isEmpty() const { return isEmpty_; }
    void setEmpty(bool empty);

    const StillLayer& plate() const { return *plate_; }
    const PassiveLabel& label() const { return *label_; }
    const PassiveLabel& emptyLabel() const { return *empty_; }
    const PassiveImageView& chevron() const { return *chevron_; }
    const std::string& chevronSymbol() const { return chevronSymbol_; }

protected:
    void recolor() override;
    void layoutParts() override;

private:
    void refresh();

    bool isExpanded_ = false;
    bool isEmpty_ = false;
    std::string chevronSymbol_;
    std::shared_ptr<StillLayer> plate_;
    PassiveLabel* label_;
    PassiveLabel* empty_;
    PassiveImageView* chevron_;
};

class RecentRow final : public GenreChoiceCell {
    Q_OBJECT
public:
    explicit RecentRow(const GenreChoices::Item& item, QWidget* parent = nullptr);

    const GenreChoices::Item& item() const { return item_; }
    std::optional<std::string> choiceTag() const override { return item_.tag; }
    std::string title() const override { return item_.title; }
    bool isChoiceEnabled() const override { return item_.isEnabled; }
    std::optional<std::string> note() const override { return item_.note; }
    void setItem(const GenreChoices::Item& item) override;

    const StillLayer& plate() const { return *plate_; }
    const BadgeView& badge() const { return *badge_; }
    const PassiveLabel& label() const { return *label_; }

protected:
    void recolor() override;
    void layoutParts() override;

private:
    void itemChanged();

    GenreChoices::Item item_;
    std::shared_ptr<StillLayer> plate_;
    BadgeView* badge_;
    PassiveLabel* label_;
};

} // namespace modernui
