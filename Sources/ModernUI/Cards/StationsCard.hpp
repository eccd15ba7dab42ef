// The stations panel card: a scrolling list of the current genre's stations with the current one
// marked and, while it plays, bouncing bars in place of its source badge. A double click or
// Return on a row asks the host to play that station (playStation). The window pushes the list on
// every state change and the palette on every palette change.
// Thread: main thread only.
#pragma once

#include "ModernUI/Components/Chrome/GlassCard.hpp"
#include "ModernUI/Model/ModernEvent.hpp"
#include "ModernUI/Model/ModernPlayerState.hpp"

#include <QPointer>
#include <QScrollArea>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace modernui {

class FrameClock;
class PassiveLabel;
class StationRowView;

// The list: a scroll area whose document holds one StationRowView per station, 42 high and 2
// apart, inset 4 at the top and 8 at the bottom. Rows are made only by reload(). A click selects a
// row, a double click activates the clicked row, Return or keypad Enter the selected one. The thin
// vertical scroll bar shows only while the list overflows.
class StationsTable final : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int rowHeight = 42;
    static constexpr int rowSpacing = 2;
    static constexpr int topInset = 4;
    static constexpr int bottomInset = 8;

    explicit StationsTable(QWidget* parent = nullptr);
    ~StationsTable() override;

    // Return or keypad Enter.
    std::function<void()> onReturn;
    // A double click, with the row under the pointer (-1 below the last row).
    std::function<void(int)> onDoubleClick;
    // Called for each new row view (to configure it).
    std::function<void(StationRowView&, int)> makeRow;

    // Drops every row view and makes `count` new ones.
    void reload(int count);
    int numberOfRows() const { return static_cast<int>(rows_.size()); }
    // The row view, or nullptr outside the rows.
    StationRowView* rowView(int row) const;
    // The row at a point of the document, or -1.
    int rowAt(QPointF documentPoint) const;
    // A row's frame in the document.
    static QRect rowRect(int row, int width);

    int selectedRow() const { return selectedRow_; }
    void selectRow(int row); // -1 clears
    int hoveredRow() const { return hoveredRow_; }
    // The row under QCursor::pos() when this list's window is shown and is the top-level window
    // under the pointer; else -1.
    void refreshHover();
    int reloads() const { return reloads_; }

    // Scrolls so that the row is visible: over 0.3 s, or at once under Reduce Motion.
    void scrollToVisible(int row);
    // The scroll position a scroll to the row ends at.
    int scrollTarget(int row) const;
    bool isScrolling() const;
    // The scroll animation's display link, for tests.
    FrameClock& scrollLink() const { return *scrollLink_; }

    QWidget& document() const { return *document_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void layoutRows();
    void setHoveredRow(int row);
    void stepScroll(double now);

    QWidget* document_;
    std::vector<StationRowView*> rows_;
    int selectedRow_ = -1;
    int hoveredRow_ = -1;
    int reloads_ = 0;
    std::unique_ptr<FrameClock> scrollLink_;
    double scrollFrom_ = 0;
    double scrollTo_ = 0;
    double scrollStart_ = 0;
    // A row asked for while hidden: the list has no size yet, so it is scrolled to when shown.
    int pendingRow_ = -1;
};

class StationsCard final : public GlassCard {
    Q_OBJECT
public:
    static constexpr double fullHeight = 312;

    explicit StationsCard(QWidget* parent = nullptr);
    ~StationsCard() override;

    std::function<void(const ModernEvent&)> onEvent;

    void apply(const std::vector<ModernPlayerState::Station>& stations, std::optional<int> current,
               const std::string& title, bool playing);
    void apply(const ModernPalette& palette) override;
    void scrollToVisible(int row);
    // Re-runs every row's bars (the Reduce Motion setting changed).
    void refreshMotion();
    // The visualiser's display link ticks: the shown playing bars move on its ticks (LayerHost::tick).
    void tick();
    // The link stopped: the bars move on their own frames again.
    void endTicks();

    const std::vector<ModernPlayerState::Station>& stations() const { return stations_; }
    const std::optional<int>& current() const { return current_; }
    bool isPlaying() const { return isPlaying_; }

    PassiveLabel& titleLabel() const { return *titleLabel_; }
    PassiveLabel& countLabel() const { return *countLabel_; }
    PassiveLabel& emptyLabel() const { return *emptyLabel_; }
    StationsTable& table() const { return *table_; }
    // How often rows were configured again without a reload.
    int reconfigures() const { return reconfigures_; }

    void layoutCard();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void configureRow(StationRowView& rowView, int row);
    void makeRow(StationRowView& rowView, int row);
    void activate(int row);

    PassiveLabel* titleLabel_;
    PassiveLabel* countLabel_;
    StationsTable* table_;
    PassiveLabel* emptyLabel_;
    std::vector<ModernPlayerState::Station> stations_;
    std::optional<int> current_;
    bool isPlaying_ = false;
    int reconfigures_ = 0;
};

} // namespace modernui
