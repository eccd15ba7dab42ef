/*
 * Shows a list of stations in a card and turns double clicks and Return into play requests. State
 * flows down: the card's apply() stores the stations, the current index and the playing flag, then
 * either rebuilds the table's rows or updates the ones it has, and may scroll to the current row.
 * Input flows up: the table catches mouse and key events, keeps selection and hover itself, and
 * calls callbacks that the card routes to activate(). Table and card refer to stations by index
 * alone, so row n must stand for stations_[n], and stations_ has to be stored before a reload.
 */
#include "ModernUI/Cards/StationsCard.hpp"

#include "ModernUI/Cards/StationCell.hpp"
#include "ModernUI/Components/Layers/PassiveLabel.hpp"
#include "ModernUI/Components/Views/PlayingBars.hpp"
#include "ModernUI/Motion/FrameClock.hpp"
#include "ModernUI/Motion/MediaClock.hpp"
#include "ModernUI/Motion/Motion.hpp"
#include "ModernUI/Motion/MotionPreference.hpp"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFont>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QResizeEvent>
#include <QScrollBar>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace modernui {

namespace {

// Divides the elapsed time in stepScroll(), so it must stay above zero.
constexpr double stationsScrollSeconds = 0.3;

QFont stationsFont(int pixels, QFont::Weight weight)
{
    QFont font;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// Changes one role in a copy of the label's own palette, so its other colours stay as they are.
void stationsTextColor(QLabel& label, const QColor& color)
{
    QPalette colours = label.palette();
    colours.setColor(QPalette::WindowText, color);
    label.setPalette(colours);
}

// Rounds to whole pixels and cuts negative sizes to zero: in a card 100 wide the title's width of
// 100 - 132 becomes 0 rather than -32.
QRect stationsRect(double x, double y, double w, double h)
{
    return QRect(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)),
                 static_cast<int>(std::lround(std::max(0.0, w))), static_cast<int>(std::lround(std::max(0.0, h))));
}

// A thin overlay-like bar: a rounded grey thumb on a clear groove, no arrows.
const char* const stationsScrollBarStyle =
    "QScrollBar:vertical { background: transparent; width: 6px; margin: 4px 1px 8px 0; }"
    "QScrollBar::handle:vertical { background: rgba(128, 128, 128, 140);"
    " border-radius: 2px; min-height: 24px; }"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical"
    " { background: transparent; }";

} // namespace

// --- StationsTable.

StationsTable::StationsTable(QWidget* parent)
    : QScrollArea(parent)
    , document_(new QWidget)
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    document_->setAutoFillBackground(false);
    // Without tracking, moves arrive only while a button is held and the hover would not follow
    // the pointer.
    document_->setMouseTracking(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // layoutRows() sizes the document itself; a resizable widget would be sized by the scroll area
    // instead.
    setWidgetResizable(false);
    setWidget(document_);
    document_->setAutoFillBackground(false); // setWidget() turned it on
    // Both filters lead to eventFilter(): the document's for the mouse, the viewport's for its
    // size.
    document_->installEventFilter(this);
    viewport()->installEventFilter(this);
    setAccessibleName(QStringLiteral("Stations"));
    // A scroll moves rows under a resting pointer without any mouse event, so the hover is worked
    // out again here.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { refreshHover(); });
    scrollLink_ = std::make_unique<FrameClock>([this](double now) { stepScroll(now); });
}

// Defined here because the header only forward-declares FrameClock, and destroying the unique_ptr
// needs the full type.
StationsTable::~StationsTable() = default;

QRect StationsTable::rowRect(int row, int width)
{
    // Rows repeat every 44 pixels: row 2 starts at 4 + 2 * 44 = 92 and its last pixel line is 133.
    return QRect(0, topInset + row * (rowHeight + rowSpacing), width, rowHeight);
}

// Selection and hover are not carried over, since an index may mean another station in the new
// list. No callback reports the cleared selection.
void StationsTable::reload(int count)
{
    ++reloads_;
    for (StationRowView* row : rows_)
        delete row;
    rows_.clear();
    // Cleared before the loop because the card's makeRow reads hoveredRow(); an old index would
    // mark a new row as hovered.
    hoveredRow_ = -1;
    selectedRow_ = -1;
    pendingRow_ = -1;
    const int n = std::max(0, count);
    rows_.reserve(static_cast<std::size_t>(n));
    for (int row = 0; row < n; ++row) {
        auto* view = new StationRowView(document_);
        rows_.push_back(view);
        if (makeRow)
            makeRow(*view, row);
        // A child added to a parent that is already visible stays hidden until it is shown.
        view->show();
    }
    layoutRows();
}

StationRowView* StationsTable::rowView(int row) const
{
    if (row < 0 || row >= numberOfRows())
        return nullptr;
    return rows_[static_cast<std::size_t>(row)];
}

// The gap under a row counts as that row: y = 47 gives floor(43 / 44) = 0, although row 0 ends at
// 45, and y = 48 gives row 1. The top inset, and whatever lies past the last row's gap, give -1.
int StationsTable::rowAt(QPointF point) const
{
    if (point.x() < 0 || point.x() >= document_->width())
        return -1;
    const double y = point.y() - topInset;
    if (y < 0)
        return -1;
    const int row = static_cast<int>(std::floor(y / (rowHeight + rowSpacing)));
    return row < numberOfRows() ? row : -1;
}

void StationsTable::selectRow(int row)
{
    // An index outside the rows clears the selection, just as -1 does.
    const int selected = rowView(row) ? row : -1;
    if (selected == selectedRow_)
        return;
    StationRowView* old = rowView(selectedRow_);
    // Stored before the views are told, so selectedRow() already gives the new row while they
    // update.
    selectedRow_ = selected;
    if (old)
        old->setSelected(false);
    if (StationRowView* now = rowView(selectedRow_))
        now->setSelected(true);
}

// Makes the rows as wide as the viewport and the document as high as all rows with their insets.
// It runs again whenever the viewport resizes, for example when the scroll bar appears and takes
// some of the width.
void StationsTable::layoutRows()
{
    const int w = viewport()->width();
    const int n = numberOfRows();
    // There is one gap fewer than rows: 3 rows give 4 + 126 + 4 + 8 = 142. An empty list has no
    // height, not even its insets.
    const int h = n == 0 ? 0 : topInset + n * rowHeight + (n - 1) * rowSpacing + bottomInset;
    document_->resize(w, h);
    for (int row = 0; row < n; ++row)
        rows_[static_cast<std::size_t>(row)]->setGeometry(rowRect(row, w));
}

void StationsTable::refreshHover()
{
    int row = -1;
    const QWidget* top = window();
    // The pointer is asked for directly, as scrolls and reloads bring no mouse position of their
    // own.
    const QPoint pointer = QCursor::pos();
    if (top && top->isVisible() && QApplication::topLevelAt(pointer) == top) {
        const QPoint inViewport = viewport()->mapFromGlobal(pointer);
        // The document reaches beyond the viewport when the list overflows, so a pointer outside
        // the viewport could otherwise hit a row that is scrolled out of sight.
        if (viewport()->rect().contains(inViewport))
            row = rowAt(QPointF(document_->mapFromGlobal(pointer)));
    }
    setHoveredRow(row);
}

void StationsTable::setHoveredRow(int row)
{
    if (row == hoveredRow_)
        return;
    const int old = hoveredRow_;
    hoveredRow_ = row;
    // The index -1 has no view, so entering or leaving the rows tells just one view.
    if (StationRowView* view = rowView(old))
        view->setHovered(false);
    if (StationRowView* view = rowView(row))
        view->setHovered(true);
}

// Moves no further than needed and keeps the present position if the row is already in view. With
// 10 rows (450 high), a viewport of 100 and the bar at 0, row 2 ends at 134 and gives 34.
int StationsTable::scrollTarget(int row) const
{
    const int value = verticalScrollBar()->value();
    if (!rowView(row))
        return value;
    const int n = numberOfRows();
    const QRect rect = rowRect(row, document_->width());
    // The first and last rows take their inset along, so reaching them scrolls right to the end of
    // the range.
    const int top = row == 0 ? 0 : rect.top();
    // QRect::bottom() is the last pixel inside the rectangle, hence the + 1.
    const int bottom = row == n - 1 ? document_->height() : rect.bottom() + 1;
    const int visible = viewport()->height();
    int target = value;
    if (top < value)
        target = top;
    else if (bottom > value + visible)
        target = bottom - visible;
    // When the whole list fits, the upper limit is 0 and the list stays at the top.
    return std::clamp(target, 0, std::max(0, document_->height() - visible));
}

void StationsTable::scrollToVisible(int row)
{
    if (!rowView(row))
        return;
    if (!isVisible()) {
        pendingRow_ = row;
        return;
    }
    pendingRow_ = -1;
    const int target = scrollTarget(row);
    if (MotionPreference::reduceMotion()) {
        // A scroll still running would overwrite the new position on its next frame.
        scrollLink_->setPaused(true);
        verticalScrollBar()->setValue(target);
        return;
    }
    // Starts from where the bar is now, so a request during a running scroll turns it towards the
    // new row without a jump.
    scrollFrom_ = verticalScrollBar()->value();
    scrollTo_ = target;
    scrollStart_ = MediaClock::shared().now();
    if (scrollFrom_ == scrollTo_) {
        // The row is in view already, but an earlier scroll may still be heading elsewhere.
        scrollLink_->setPaused(true);
        return;
    }
    scrollLink_->setPaused(false);
}

bool StationsTable::isScrolling() const
{
    return !scrollLink_->isPaused();
}

void StationsTable::stepScroll(double now)
{
    const double t = (now - scrollStart_) / stationsScrollSeconds;
    // Written as a negation so that a NaN time also ends the scroll at its target.
    if (!(t < 1)) {
        scrollLink_->setPaused(true);
        verticalScrollBar()->setValue(static_cast<int>(scrollTo_));
        return;
    }
    // A frame time earlier than scrollStart_ gives a negative t, which is held at the starting
    // position.
    const double f = Motion::easeInOut().value(std::max(0.0, t));
    verticalScrollBar()->setValue(static_cast<int>(std::lround(scrollFrom_ + (scrollTo_ - scrollFrom_) * f)));
}

bool StationsTable::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == viewport()) {
        // The viewport can change size while the table does not, as when the scroll bar comes or
        // goes, so resizeEvent() alone would miss it.
        if (event->type() == QEvent::Resize)
            layoutRows();
        return QScrollArea::eventFilter(watched, event);
    }
    if (watched != document_)
        return QScrollArea::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            setFocus(Qt::MouseFocusReason);
            selectRow(rowAt(mouse->position()));
        }
        // Swallows the press: QWidget's own handler would ignore it and so pass it on to the
        // parents.
        return true;
    }
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Qt delivers the second press of a double click as this event; the first one has already
        // selected the row.
        if (mouse->button() == Qt::LeftButton && onDoubleClick)
            onDoubleClick(rowAt(mouse->position()));
        return true;
    }
    case QEvent::MouseButtonRelease:
        return true;
    case QEvent::Enter:
    case QEvent::MouseMove:
        refreshHover();
        break;
    case QEvent::Leave:
        setHoveredRow(-1);
        break;
    default:
        break;
    }
    return QScrollArea::eventFilter(watched, event);
}

void StationsTable::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: // the keypad's
        if (onReturn)
            onReturn();
        // Accepted even without a callback, so Return does not travel on to a parent widget.
        event->accept();
        return;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const int n = numberOfRows();
        if (n == 0)
            break;
        const int step = event->key() == Qt::Key_Up ? -1 : 1;
        // With no selection Down starts at the first row and Up at the last. Otherwise the step
        // stops at the ends without wrapping: in 5 rows, Down on row 4 stays on 4.
        const int next = selectedRow_ < 0 ? (step > 0 ? 0 : n - 1) : std::clamp(selectedRow_ + step, 0, n - 1);
        selectRow(next);
        scrollToVisible(next);
        event->accept();
        return;
    }
    default:
        break;
    }
    QScrollArea::keyPressEvent(event);
}

void StationsTable::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    layoutRows();
}

void StationsTable::showEvent(QShowEvent* event)
{
    // The bar's style sheet is the process's first and costs the start a style of its own: it is
    // set at the table's first show, before its first paint. A window's show polishes its hidden
    // children too, so the polish would pay it for a closed bar.
    if (verticalScrollBar()->styleSheet().isEmpty())
        verticalScrollBar()->setStyleSheet(QString::fromLatin1(stationsScrollBarStyle));
    QScrollArea::showEvent(event);
    // Taken and cleared in one go, so a later show keeps the position the user left.
    const int row = std::exchange(pendingRow_, -1);
    if (!rowView(row))
        return;
    // scrollTarget() reads the document's height, so the rows are fitted to the shown viewport
    // first. The list then opens at its place without an animation.
    layoutRows();
    scrollLink_->setPaused(true);
    verticalScrollBar()->setValue(scrollTarget(row));
}

// --- StationsCard.

StationsCard::StationsCard(QWidget* parent)
    : GlassCard(QRect(), parent)
    , titleLabel_(new PassiveLabel(QString()))
    , countLabel_(new PassiveLabel(QString()))
    , table_(new StationsTable)
    , emptyLabel_(new PassiveLabel(QStringLiteral("Pick a genre to see its stations")))
{
    titleLabel_->setFont(stationsFont(13, QFont::DemiBold));
    countLabel_->setFont(stationsFont(12, QFont::Medium)); // 11.5 points, the nearest whole pixel size
    countLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    emptyLabel_->setFont(stationsFont(12, QFont::Normal));
    emptyLabel_->setAlignment(Qt::AlignCenter);
    // The labels and the table were made without a parent; from here the card's content widget
    // owns them.
    for (QWidget* view : {static_cast<QWidget*>(titleLabel_), static_cast<QWidget*>(countLabel_),
                          static_cast<QWidget*>(table_), static_cast<QWidget*>(emptyLabel_)})
        view->setParent(&content());
    // layoutCard() places the views by the natural height, so this comes before it.
    setNaturalHeight(fullHeight);

    // The callbacks hold a guarded pointer, which turns null once the card is gone, and then do
    // nothing.
    const QPointer<StationsCard> self(this);
    table_->makeRow = [self](StationRowView& view, int row) {
        if (self)
            self->makeRow(view, row);
    };
    table_->onDoubleClick = [self](int row) {
        if (self)
            self->activate(row);
    };
    table_->onReturn = [self] {
        if (self)
            self->activate(self->table_->selectedRow());
    };
    layoutCard();
    // Sets the default title and an empty count. The list is empty before and after, so no reload
    // happens.
    apply({}, std::nullopt, std::string(), false);
}

StationsCard::~StationsCard() = default;

// Takes the full state on each push and works out what changed. An equal list keeps its row views,
// and with them selection, hover and scroll position; a different list rebuilds them.
void StationsCard::apply(const std::vector<ModernPlayerState::Station>& stations, std::optional<int> current,
                         const std::string& title, bool playing)
{
    // All comparisons come before the members are overwritten, or nothing would seem to have
    // changed.
    const bool sameStations = stations == stations_;
    const bool sameCurrent = current == current_;
    const bool rowsChanged = !sameCurrent || playing != isPlaying_;
    if (!sameStations)
        stations_ = stations;
    current_ = current;
    isPlaying_ = playing;

    titleLabel_->setText(title.empty() ? QStringLiteral("Stations") : QString::fromStdString(title));
    const std::size_t n = stations_.size();
    if (n == 0)
        countLabel_->setText(QString());
    else if (n == 1)
        countLabel_->setText(QStringLiteral("1 station"));
    else
        countLabel_->setText(QString::fromStdString(fmt::format("{} stations", n)));
    emptyLabel_->setHidden(n > 0);

    if (sameStations) {
        if (rowsChanged) {
            ++reconfigures_;
            for (int row = 0; row < table_->numberOfRows(); ++row)
                configureRow(*table_->rowView(row), row);
        }
        // Pausing, resuming or a new title must not pull a list the user has scrolled back to the
        // current row.
        if (sameCurrent)
            return;
    } else {
        table_->reload(static_cast<int>(n));
        // The reload cleared the hover, but the pointer may be resting on one of the new rows.
        table_->refreshHover();
    }
    // An index outside the list marks no row and causes no scroll.
    if (current_ && *current_ >= 0 && static_cast<std::size_t>(*current_) < n)
        scrollToVisible(*current_);
}

void StationsCard::apply(const ModernPalette& palette)
{
    GlassCard::apply(palette);
    stationsTextColor(*titleLabel_, palette.label());
    stationsTextColor(*countLabel_, palette.tertiaryLabel());
    stationsTextColor(*emptyLabel_, palette.tertiaryLabel());
    // Updates the rows that exist now; rows made later get their colours in makeRow().
    for (int row = 0; row < table_->numberOfRows(); ++row) {
        StationRowView& view = *table_->rowView(row);
        view.setPalette(palette);
        view.updateWash();
        view.cell().apply(palette);
    }
}

void StationsCard::scrollToVisible(int row)
{
    if (row < 0 || static_cast<std::size_t>(row) >= stations_.size())
        return;
    table_->scrollToVisible(row);
}

void StationsCard::refreshMotion()
{
    for (int row = 0; row < table_->numberOfRows(); ++row)
        table_->rowView(row)->cell().bars().update();
}

void StationsCard::tick()
{
    // Tests the card's own hidden flag, so a card inside a hidden parent still passes.
    if (isHidden())
        return;
    for (int row = 0; row < table_->numberOfRows(); ++row) {
        PlayingBars& bars = table_->rowView(row)->cell().bars();
        if (!bars.isHidden()) // only the current station's row shows its bars
            bars.tick();
    }
}

void StationsCard::endTicks()
{
    // Goes to every row, hidden bars and a hidden card included, unlike tick().
    for (int row = 0; row < table_->numberOfRows(); ++row)
        table_->rowView(row)->cell().bars().endTicks();
}

void StationsCard::makeRow(StationRowView& view, int row)
{
    // Before the first palette there is none to give; apply(palette) then colours the rows later.
    if (palette()) {
        view.setPalette(*palette());
        view.updateWash();
        view.cell().apply(*palette());
    }
    view.cell().configure(stations_[static_cast<std::size_t>(row)]);
    // Comparing the optional with a number is false when it is empty, so without a current station
    // no row is marked.
    view.cell().setCurrent(current_ == row, isPlaying_);
    view.setCurrent(current_ == row);
    view.setHovered(row == table_->hoveredRow());
}

// Updates marks and bars alone: it runs when the list is unchanged, so the station's content and
// colours still hold.
void StationsCard::configureRow(StationRowView& view, int row)
{
    view.setCurrent(current_ == row);
    view.setHovered(row == table_->hoveredRow());
    view.cell().setCurrent(current_ == row, isPlaying_);
}

void StationsCard::activate(int row)
{
    // Drops the -1 that the table sends for Return without a selection or a double click below the
    // rows.
    if (row >= 0 && static_cast<std::size_t>(row) < stations_.size() && onEvent)
        onEvent(ModernEvent::PlayStation{row});
}

void StationsCard::resizeEvent(QResizeEvent* event)
{
    GlassCard::resizeEvent(event);
    layoutCard();
}

void StationsCard::layoutCard()
{
    const double W = width();
    const double H = naturalHeight();
    titleLabel_->setGeometry(stationsRect(18, 19, W - 132, 18));
    countLabel_->setGeometry(stationsRect(W - 116, 20, 98, 16));
    // At the full height of 312 the table gets 260: 5 rows need 230 and fit, while 6 need 274 and
    // scroll.
    table_->setGeometry(stationsRect(8, 44, W - 16, H - 52));
    emptyLabel_->setGeometry(stationsRect(16, H / 2 - 8, W - 32, 18));
}

} // namespace modernui
