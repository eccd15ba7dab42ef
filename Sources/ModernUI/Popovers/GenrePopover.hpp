// The genre picker's content: a header, a grid of genre tiles, the Favourites and Surprise tiles,
// a separator and the collapsible "Recently Played" section. One entry is highlighted; the
// listener picks with the mouse, the keyboard (arrows, Return, Space, type-select), accessibility
// or automation (pick). It reports pickGenre and highlightGenre through onEvent and asks to be
// closed through onDismiss; the window controller hosts view() in a popover window and follows
// preferredContentSize().
//
// The view is built on first use. An update of the same shape restyles only the cells whose item
// changed; adding, removing or reordering entries rebuilds the content. Whether the recent section
// is open is shared by every popover of the run.
// Thread: main thread only.
#pragma once

#include "ModernUI/Components/Layers/FlippedView.hpp"
#include "ModernUI/Components/Layers/PassiveLabel.hpp"
#include "ModernUI/Model/GenreChoices.hpp"
#include "ModernUI/Model/ModernEvent.hpp"
#include "ModernUI/Model/ModernTheme.hpp"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QKeyEvent;

namespace modernui {

class GenreChoiceCell;
class GenrePopover;
class GenreTile;
class RecentHeader;
class RecentRow;

// Takes the keyboard focus when shown; keys go to the popover first.
class GenrePopoverView final : public FlippedView {
    Q_OBJECT
public:
    explicit GenrePopoverView(GenrePopover* controller);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QPointer<GenrePopover> controller_;
};

class GenrePopover final : public QObject {
    Q_OBJECT
public:
    enum class Direction {
        left,
        right,
        up,
        down,
    };

    static constexpr double width = 384;

    GenrePopover(GenreChoices choices, ModernTint tint, QObject* parent = nullptr);
    ~GenrePopover() override;

    std::function<void(const ModernEvent&)> onEvent;
    std::function<void()> onDismiss;

    // Built on first use; owned by the popover.
    GenrePopoverView& view();
    bool isViewLoaded() const { return !view_.isNull(); }
    QSize preferredContentSize() const { return preferred_; }

    const GenreChoices& choices() const { return choices_; }
    void update(const GenreChoices& choices);
    // Activates the first cell with the tag; false for none or a disabled one.
    bool pick(const std::string& tag);
    bool handleKey(const QKeyEvent& event);
    void highlight(GenreChoiceCell* cell);
    GenreChoiceCell* highlighted() const { return highlighted_; }

    ModernTint tint() const { return tint_; }
    // Restyles the existing cells; cells wired later take it too.
    void setTint(ModernTint tint);

    const std::vector<GenreTile*>& tiles() const { return tiles_; }
    RecentHeader* recentHeader() const { return recentHeader_; }
    const std::vector<RecentRow*>& recentRows() const { return recentRows_; }
    // tiles, the header, then the recent rows.
    std::vector<GenreChoiceCell*> cells() const;
    // The cells shown and enabled, in that order.
    std::vector<GenreChoiceCell*> reachable() const;
    const PassiveLabel& currentName() const { return *currentName_; }
    QColor currentNameColor() const;
    double collapsedHeight() const { return collapsedHeight_; }
    double expandedHeight() const { return expandedHeight_; }

    // Shared by the run's popovers.
    static bool recentExpanded();
    static void setRecentExpanded(bool expanded);

Q_SIGNALS:
    void preferredContentSizeChanged(QSize size);

private:
    void build();
    void wire(GenreChoiceCell& cell, const QRectF& frame);
    void activate(GenreChoiceCell& cell);
    void applyExpansion();
    void hovered(GenreChoiceCell& cell, bool inside);
    void updateHeader();
    void recolorChrome();
    void move(Direction direction);
    void typeSelect(const QString& characters);
    void emit_(const ModernEvent& event);

    GenreChoices choices_;
    ModernTint tint_;
    QPointer<GenrePopoverView> view_;
    std::vector<GenreTile*> tiles_;
    RecentHeader* recentHeader_ = nullptr;
    std::vector<RecentRow*> recentRows_;
    GenreChoiceCell* highlighted_ = nullptr;
    QPointer<PassiveLabel> currentName_;
    PassiveLabel* title_ = nullptr;
    QWidget* separator_ = nullptr;
    std::optional<std::string> hoverNote_;
    std::string shownName_;
    int shownNameWidth_ = -1;
    // Names shown lately and their elided texts at shownNameWidth_, oldest first.
    std::vector<std::pair<std::string, QString>> elidedNames_;
    QString typed_;
    double typedAt_ = 0;
    double collapsedHeight_ = 0;
    double expandedHeight_ = 0;
    QSize preferred_;
};

} // namespace modernui
