/*
 * Builds and drives the content of a genre picker: a grid of genre tiles, two wide tiles below it
 * and a collapsible list of recent streams. The cells are created when view() is first called;
 * from then on update() compares new choices with the stored ones and either patches single cells
 * or rebuilds. Mouse, keyboard, accessibility and pick() meet in activate(), while highlight()
 * moves the highlight and reports it. Arrow keys rely on the cells' exact frames and on the order
 * of cells(). Whether the recent list is open is a process-wide flag that outlives a popover.
 */
#include "ModernUI/Popovers/GenrePopover.hpp"

#include "ModernUI/Components/Layers/PassiveLabel.hpp"
#include "ModernUI/Components/Platform/AppearanceProvider.hpp"
#include "ModernUI/Motion/MediaClock.hpp"
#include "ModernUI/Popovers/GenreChoiceCell.hpp"
#include "ModernUI/Theme/SystemColors.hpp"

#include <QFrame>
#include <QKeyEvent>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace modernui {

namespace {

// Three tiles and two gaps of 4 fill the grid: 3 × 114.67 + 8 = 352. The pitch is one tile plus
// one gap, 118.67. Change the four values together.
constexpr double genreTilePitch = 356.0 / 3;
constexpr double genreTileWidth = 344.0 / 3;
constexpr double genreTileGap = 4;
constexpr double genreGridWidth = 352;
// A pause of this length on the media clock ends a typed prefix; the next character starts a new
// one.
constexpr double typeSelectWindow = 1;

// Shared by all popovers of the process, so a popover opened later starts with the list as it was
// last left.
bool genreRecentExpandedFlag = false;

QFont genreHeaderFont(QFont::Weight weight)
{
    QFont font;
    font.setPixelSize(11);
    font.setWeight(weight);
    return font;
}

void setGenreLabelColor(PassiveLabel& label, const QColor& color)
{
    QPalette palette = label.palette();
    if (palette.color(QPalette::WindowText) == color)
        return;
    palette.setColor(QPalette::WindowText, color);
    label.setPalette(palette);
}

QString elided(const PassiveLabel& label, const QString& text)
{
    return QFontMetricsF(label.font()).elidedText(text, Qt::ElideRight, std::max(0, label.width()));
}

// The title of GenreChoices::current(), without copying the item.
const std::string* genreCurrentTitle(const GenreChoices& choices)
{
    // The first current entry wins, in the order genres, favourites, surprise, recent. The pointer
    // leads into `choices` and is valid only while those items stay unchanged.
    for (const auto& item : choices.genres) {
        if (item.isCurrent)
            return &item.title;
    }
    if (choices.favourites.isCurrent)
        return &choices.favourites.title;
    if (choices.surprise.isCurrent)
        return &choices.surprise.title;
    for (const auto& item : choices.recent) {
        if (item.isCurrent)
            return &item.title;
    }
    return nullptr;
}

SystemAppearance genreAppearance(const QWidget* view)
{
    return AppearanceProvider::shared().effectiveAppearance(view ? view->window() : nullptr);
}

} // namespace

// MARK: View

GenrePopoverView::GenrePopoverView(GenrePopover* controller)
    : controller_(controller)
{
    // Without a focus policy the view would not take focus by click or Tab, and key presses would
    // not reach keyPressEvent().
    setFocusPolicy(Qt::StrongFocus);
}

void GenrePopoverView::keyPressEvent(QKeyEvent* event)
{
    if (controller_ && controller_->handleKey(*event)) {
        event->accept();
        return;
    }
    FlippedView::keyPressEvent(event);
}

void GenrePopoverView::showEvent(QShowEvent* event)
{
    FlippedView::showEvent(event);
    // Takes the focus on showing, so that arrows and type-select work without a click first.
    setFocus(Qt::PopupFocusReason);
}

// MARK: Popover

GenrePopover::GenrePopover(GenreChoices choices, ModernTint tint, QObject* parent)
    : QObject(parent)
    , choices_(std::move(choices))
    , tint_(tint)
    , currentName_(new PassiveLabel())
{
    currentName_->setFont(genreHeaderFont(QFont::Medium));
    currentName_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    currentName_->setTextFormat(Qt::PlainText);
    connect(&AppearanceProvider::shared(), &AppearanceProvider::appearanceChanged, this, [this](QWidget* window) {
        if (view_ && window == view_->window())
            recolorChrome();
    });
}

GenrePopover::~GenrePopover()
{
    // Once the view exists, the name label is its child and is deleted with it. Before that the
    // label has no parent and must be deleted on its own.
    if (view_)
        delete view_.data();
    else
        delete currentName_.data();
}

bool GenrePopover::recentExpanded()
{
    return genreRecentExpandedFlag;
}

void GenrePopover::setRecentExpanded(bool expanded)
{
    // Sets the flag only; a popover that is already built follows at its next applyExpansion().
    genreRecentExpandedFlag = expanded;
}

GenrePopoverView& GenrePopover::view()
{
    // view_ is assigned before build() runs, because build() parents the cells to it. The height
    // of 400 is provisional: applyExpansion() fixes the real size at the end of the build.
    if (!view_) {
        view_ = new GenrePopoverView(this);
        view_->setGeometry(0, 0, static_cast<int>(width), 400);
        build();
    }
    return *view_;
}

void GenrePopover::setTint(ModernTint tint)
{
    // Stored even when there are no cells yet, since wire() gives the tint to cells created later.
    tint_ = tint;
    // A cell restyles itself only when its tint changes.
    for (GenreChoiceCell* cell : cells())
        cell->setTint(tint);
}

std::vector<GenreChoiceCell*> GenrePopover::cells() const
{
    // Reading order from top to bottom: genres, favourites, surprise, header, recent rows. Left
    // and right step through this order and type-select takes its first match from it.
    std::vector<GenreChoiceCell*> all(tiles_.begin(), tiles_.end());
    if (recentHeader_)
        all.push_back(recentHeader_);
    all.insert(all.end(), recentRows_.begin(), recentRows_.end());
    return all;
}

std::vector<GenreChoiceCell*> GenrePopover::reachable() const
{
    std::vector<GenreChoiceCell*> shown;
    for (GenreChoiceCell* cell : cells()) {
        // isHidden() leaves out the rows of a closed list, yet still works before the popover is
        // on screen, when isVisible() would be false for each cell.
        if (!cell->isHidden() && cell->isChoiceEnabled())
            shown.push_back(cell);
    }
    return shown;
}

void GenrePopover::build()
{
    // Old widgets are hidden at once but deleted later, because a rebuild can start inside a
    // cell's own mouse handler, when the receiver of its event calls update(). The name label is
    // kept for reuse; it is hidden here too and shown again below.
    for (QObject* child : view_->children()) {
        if (auto* widget = qobject_cast<QWidget*>(child); widget && widget != currentName_)
            widget->deleteLater();
        if (auto* widget = qobject_cast<QWidget*>(child))
            widget->hide();
    }
    // These pointers refer to cells now waiting for deletion, so they are dropped before anything
    // can use them. The highlight is reset without an event; update() restores it by tag.
    tiles_.clear();
    recentRows_.clear();
    recentHeader_ = nullptr;
    highlighted_ = nullptr;

    title_ = new PassiveLabel(QStringLiteral("Genre"), view_);
    title_->setFont(genreHeaderFont(QFont::DemiBold));
    title_->setGeometry(16, 14, 80, 15);
    title_->show();
    currentName_->setParent(view_);
    currentName_->setGeometry(80, 14, 288, 15);
    currentName_->show();

    // `f` is the top of the two wide tiles and `h` that of the recent header. With 10 genres there
    // are 4 rows, so f = 42 + 136 = 178 and h = 228; the last genre row ends at 168, 10 above the
    // wide tiles.
    const double rows = std::ceil(static_cast<double>(choices_.genres.size()) / 3);
    const double f = 42 + 34 * rows;
    const double h = f + 50;
    const std::size_t genres = choices_.genres.size();
    for (std::size_t i = 0; i < genres; ++i) {
        auto* tile = new GenreTile(choices_.genres[i], view_);
        const double column = static_cast<double>(i % 3);
        const double y = 36 + static_cast<double>(i / 3) * 34;
        // The tiles of a short last row share its width, so their names are not cut beside an
        // empty cell.
        const std::size_t inRow = std::min<std::size_t>(3, genres - i / 3 * 3);
        // i / 3 * 3 is the index of the first tile in the row. With 11 genres the last row starts
        // at 9 and holds 2, each (352 - 4) / 2 = 174 wide at x 16 and 194, in line with the two
        // wide tiles below. A single leftover takes the full 352.
        if (inRow == 3) {
            wire(*tile, QRectF(16 + column * genreTilePitch, y, genreTileWidth, 30));
        } else {
            const double width =
                (genreGridWidth - genreTileGap * static_cast<double>(inRow - 1)) / static_cast<double>(inRow);
            wire(*tile, QRectF(16 + column * (width + genreTileGap), y, width, 30));
        }
        tiles_.push_back(tile);
    }
    // Favourites and surprise must follow the genres in this order: update() finds them at the
    // index of the genre count and the one after it.
    auto* favourites = new GenreTile(choices_.favourites, view_);
    wire(*favourites, QRectF(16, f, 174, 30));
    tiles_.push_back(favourites);
    auto* surprise = new GenreTile(choices_.surprise, view_);
    wire(*surprise, QRectF(194, f, 174, 30));
    tiles_.push_back(surprise);

    auto* separator = new QFrame(view_);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Plain);
    // The line is decoration, so the mouse passes through it to the view.
    separator->setAttribute(Qt::WA_TransparentForMouseEvents);
    separator->setGeometry(16, static_cast<int>(f + 42), 352, 1);
    separator->show();
    separator_ = separator;
    recolorChrome();

    recentHeader_ = new RecentHeader(view_);
    recentHeader_->setEmpty(choices_.recent.empty());
    wire(*recentHeader_, QRectF(10, h, 364, 24));
    // Both heights must be known before applyExpansion() picks one. For h = 228 the closed height
    // is 262; with 5 recent rows the open one is 228 + 24 + 130 + 4 + 10 = 396.
    collapsedHeight_ = h + 24 + 10;
    for (std::size_t i = 0; i < choices_.recent.size(); ++i) {
        auto* row = new RecentRow(choices_.recent[i], view_);
        wire(*row, QRectF(10, h + 24 + 26 * static_cast<double>(i), 364, 26));
        recentRows_.push_back(row);
    }
    expandedHeight_ = h + 24 + 26 * static_cast<double>(choices_.recent.size()) + 4 + 10;
    // wire() has shown each recent row, so this call is also what hides them again when the list
    // is closed.
    applyExpansion();
    updateHeader();
}

void GenrePopover::wire(GenreChoiceCell& cell, const QRectF& frame)
{
    // Frame and tint are set before the cell is shown, so it first appears in its final place and
    // colour. The callbacks hold a guarded pointer and do nothing once the popover is gone.
    cell.setFrame(frame);
    cell.setTint(tint_);
    QPointer<GenrePopover> self(this);
    cell.onHover = [self](GenreChoiceCell& hovered, bool inside) {
        if (self)
            self->hovered(hovered, inside);
    };
    cell.onActivate = [self](GenreChoiceCell& activated) {
        if (self)
            self->activate(activated);
    };
    cell.show();
}

void GenrePopover::activate(GenreChoiceCell& cell)
{
    // A mouse release calls onActivate for disabled cells as well, so the check belongs here.
    if (!cell.isChoiceEnabled())
        return;
    // The header carries no tag and is handled first: it toggles the shared flag and emits no
    // pick. For other cells choiceTag() returns a copy, so the tag stays valid even if the event
    // leads to a rebuild.
    if (&cell == recentHeader_) {
        genreRecentExpandedFlag = !genreRecentExpandedFlag;
        applyExpansion();
        return;
    }
    if (auto tag = cell.choiceTag())
        emit_(ModernEvent::PickGenre{*tag});
}

void GenrePopover::applyExpansion()
{
    // An empty list is drawn closed without changing the flag, so the list opens again once recent
    // streams arrive.
    const bool expanded = genreRecentExpandedFlag && !choices_.recent.empty();
    if (recentHeader_)
        recentHeader_->setExpanded(expanded);
    for (RecentRow* row : recentRows_)
        row->setVisible(expanded);
    // A highlight on a row that has just been hidden moves to the header, so that the arrow keys
    // continue from a visible cell.
    if (!expanded && highlighted_
        && std::find(recentRows_.begin(), recentRows_.end(), highlighted_) != recentRows_.end())
        highlight(recentHeader_);
    const QSize size(static_cast<int>(width),
                     static_cast<int>(std::lround(expanded ? expandedHeight_ : collapsedHeight_)));
    if (view_) {
        view_->setFixedSize(size);
    }
    // The signal goes out only for a real change, after the view has its new size and preferred_
    // is stored, so a listener that asks for either gets the new value.
    if (size != preferred_) {
        preferred_ = size;
        Q_EMIT preferredContentSizeChanged(size);
    }
}

void GenrePopover::update(const GenreChoices& choices)
{
    // Nothing to patch yet: build() reads choices_ when the view is first asked for.
    if (!view_) {
        choices_ = choices;
        return;
    }
    // One pass over the entries: while they keep their tags and kinds, only the items that changed
    // are copied and restyled (tiles_ holds the genres, Favourites and Surprise; recentRows_ the
    // recent streams); any other change rebuilds the content.
    bool changed = false;
    // The "+ 2" stands for favourites and surprise. Checking the cell counts as well as the item
    // counts keeps the index accesses below in range.
    bool reshaped = choices.genres.size() != choices_.genres.size() || choices.recent.size() != choices_.recent.size()
                    || tiles_.size() != choices.genres.size() + 2 || recentRows_.size() != choices.recent.size();
    const auto follow = [&](GenreChoices::Item& mine, const GenreChoices::Item& theirs, GenreChoiceCell& cell) {
        if (reshaped || mine == theirs)
            return;
        changed = true;
        // A different tag or kind means that the cell stands for another entry. Items patched
        // before this point do no harm, since the rebuild replaces choices_ as a whole.
        if (mine.tag != theirs.tag || mine.kind.index() != theirs.kind.index()) {
            reshaped = true;
            return;
        }
        mine = theirs;
        cell.setItem(mine);
    };
    const std::size_t genres = choices.genres.size();
    for (std::size_t i = 0; i < genres && !reshaped; ++i)
        follow(choices_.genres[i], choices.genres[i], *tiles_[i]);
    if (!reshaped) {
        follow(choices_.favourites, choices.favourites, *tiles_[genres]);
        follow(choices_.surprise, choices.surprise, *tiles_[genres + 1]);
    }
    for (std::size_t i = 0; i < choices.recent.size() && !reshaped; ++i)
        follow(choices_.recent[i], choices.recent[i], *recentRows_[i]);
    if (reshaped) {
        choices_ = choices;
        // Read before build(), which clears highlighted_. The tag is a copy and survives the old
        // cell, so the new cell with the same tag can take over the highlight if it is enabled.
        const std::optional<std::string> tag = highlighted_ ? highlighted_->choiceTag() : std::nullopt;
        build();
        if (tag) {
            for (GenreChoiceCell* cell : cells()) {
                if (cell->choiceTag() == tag && cell->isChoiceEnabled()) {
                    highlight(cell);
                    break;
                }
            }
        }
    } else {
        if (!changed)
            return;
        if (recentHeader_)
            recentHeader_->setEmpty(choices_.recent.empty());
        // A cell that has just become disabled may not keep the highlight; dropping it also tells
        // the receiver that nothing is highlighted.
        if (highlighted_ && !highlighted_->isChoiceEnabled())
            highlight(nullptr);
    }
    updateHeader();
}

bool GenrePopover::pick(const std::string& tag)
{
    // Builds the view if needed, because the search runs over cells. It uses cells() rather than
    // reachable(), so a recent stream can be picked while its list is closed. An unknown tag or a
    // disabled cell gives false.
    view();
    for (GenreChoiceCell* cell : cells()) {
        if (cell->choiceTag() == tag) {
            if (!cell->isChoiceEnabled())
                return false;
            activate(*cell);
            return true;
        }
    }
    return false;
}

void GenrePopover::highlight(GenreChoiceCell* cell)
{
    // At most one cell is highlighted, and asking for the same one again emits nothing. No cell
    // and the recent header both report an empty tag, since the header has none.
    if (cell == highlighted_)
        return;
    if (highlighted_)
        highlighted_->setHighlighted(false);
    highlighted_ = cell;
    if (!cell) {
        emit_(ModernEvent::HighlightGenre{std::nullopt});
        return;
    }
    cell->setHighlighted(true);
    emit_(ModernEvent::HighlightGenre{cell->choiceTag()});
}

void GenrePopover::hovered(GenreChoiceCell& cell, bool inside)
{
    if (inside) {
        // A disabled cell does not take the highlight; its note replaces the name in the header
        // while the pointer is inside.
        hoverNote_ = cell.isChoiceEnabled() ? std::nullopt : cell.note();
        if (cell.isChoiceEnabled())
            highlight(&cell);
    } else {
        hoverNote_.reset();
        // The arrow keys may have moved the highlight away from the cell under the pointer; in
        // that case leaving the cell must not clear it.
        if (&cell == highlighted_)
            highlight(nullptr);
    }
    updateHeader();
}

void GenrePopover::updateHeader()
{
    // Lets `text` be a reference in each case, without copying the name.
    static const std::string noName;
    const std::string* shown = hoverNote_ ? &*hoverNote_ : genreCurrentTitle(choices_);
    const std::string& text = shown ? *shown : noName;
    const SystemAppearance look = genreAppearance(view_);
    // Set before the early return below: a change of appearance, or from name to note, needs a new
    // colour even when the text is the same.
    setGenreLabelColor(*currentName_, SystemColors::resolve(
                                          hoverNote_ ? SystemColor::tertiaryLabel : SystemColor::secondaryLabel, look));
    const int width = currentName_->width();
    if (text == shownName_ && width == shownNameWidth_)
        return;
    shownName_ = text;
    // The cached strings were cut for the old width and are useless at another one.
    if (width != shownNameWidth_)
        elidedNames_.clear();
    shownNameWidth_ = width;
    // The header cycles through a few names (current titles, hover notes); shaping one again on
    // every change would cost more than the rest of an update.
    auto it =
        std::find_if(elidedNames_.begin(), elidedNames_.end(), [&](const auto& entry) { return entry.first == text; });
    if (it == elidedNames_.end()) {
        // The cache holds at most 16 names; the one added first goes first.
        if (elidedNames_.size() >= 16)
            elidedNames_.erase(elidedNames_.begin());
        elidedNames_.emplace_back(text, elided(*currentName_, QString::fromStdString(text)));
        it = std::prev(elidedNames_.end());
    }
    currentName_->setText(it->second);
}

void GenrePopover::recolorChrome()
{
    const SystemAppearance look = genreAppearance(view_);
    if (title_)
        setGenreLabelColor(*title_, SystemColors::resolve(SystemColor::secondaryLabel, look));
    if (separator_) {
        // A plain QFrame line is drawn in the palette's WindowText colour, so that role sets the
        // separator's colour. Alpha 26 of 255 is about 10 percent.
        QPalette lines = separator_->palette();
        lines.setColor(QPalette::WindowText,
                       look == SystemAppearance::dark ? QColor(255, 255, 255, 26) : QColor(0, 0, 0, 26));
        separator_->setPalette(lines);
    }
    updateHeader();
}

QColor GenrePopover::currentNameColor() const
{
    return currentName_->palette().color(QPalette::WindowText);
}

void GenrePopover::emit_(const ModernEvent& event)
{
    if (onEvent)
        onEvent(event);
}

bool GenrePopover::handleKey(const QKeyEvent& event)
{
    // Key combinations with Control or Meta are left to the base class, so that shortcuts still
    // work. On macOS Qt reports the Command key as Control.
    if (event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier))
        return false;
    const double now = MediaClock::shared().now();
    switch (event.key()) {
    case Qt::Key_Space:
        // Space belongs to the typed prefix while that is fresh, so a title of two words can be
        // typed; otherwise it falls through and activates like Return.
        if (!typed_.isEmpty() && now - typedAt_ < typeSelectWindow) {
            typeSelect(QStringLiteral(" "));
            return true;
        }
        [[fallthrough]];
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (highlighted_ && highlighted_->isChoiceEnabled())
            activate(*highlighted_);
        // The key counts as handled even with nothing highlighted, so it does not travel on to a
        // parent widget.
        return true;
    case Qt::Key_Escape:
        if (onDismiss)
            onDismiss();
        return true;
    case Qt::Key_Left:
        move(Direction::left);
        return true;
    case Qt::Key_Right:
        move(Direction::right);
        return true;
    case Qt::Key_Down:
        move(Direction::down);
        return true;
    case Qt::Key_Up:
        move(Direction::up);
        return true;
    default:
        break;
    }
    const QString characters = event.text();
    if (characters.isEmpty())
        return false;
    for (const QChar c : characters) {
        // Backspace and Tab carry control characters as their text; they are refused here and go
        // to the base class.
        if (c.category() == QChar::Other_Control)
            return false;
    }
    typeSelect(characters);
    return true;
}

void GenrePopover::move(Direction direction)
{
    view();
    const std::vector<GenreChoiceCell*> cells = reachable();
    const auto at = std::find(cells.begin(), cells.end(), highlighted_);
    // With no usable highlight the first key goes to the current tile, whatever its direction. If
    // there is none to reach, right and down start at the first cell, left and up at the last.
    if (!highlighted_ || at == cells.end()) {
        for (GenreTile* tile : tiles_) {
            if (tile->item().isCurrent && std::find(cells.begin(), cells.end(), tile) != cells.end()) {
                highlight(tile);
                return;
            }
        }
        if (cells.empty())
            highlight(nullptr);
        else
            highlight(direction == Direction::right || direction == Direction::down ? cells.front() : cells.back());
        return;
    }
    const std::size_t i = static_cast<std::size_t>(at - cells.begin());
    const QRectF here = highlighted_->frame();
    switch (direction) {
    case Direction::left:
        // Left and right walk the reading order across row ends and stop at the first and last
        // cell.
        if (i >= 1)
            highlight(cells[i - 1]);
        return;
    case Direction::right:
        if (i + 1 < cells.size())
            highlight(cells[i + 1]);
        return;
    case Direction::down:
    case Direction::up: {
        const bool down = direction == Direction::down;
        std::vector<GenreChoiceCell*> candidates;
        for (GenreChoiceCell* cell : cells) {
            const QRectF frame = cell->frame();
            // Keeps cells that lie wholly below or above. The tolerance of 1 admits frames that
            // touch, such as the header and the first recent row, despite rounding.
            if (down ? frame.top() >= here.bottom() - 1 : frame.bottom() <= here.top() + 1)
                candidates.push_back(cell);
        }
        if (candidates.empty())
            return;
        // First finds the nearest row, then the cell in it whose centre is horizontally closest.
        double row = down ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
        for (GenreChoiceCell* cell : candidates)
            row = down ? std::min(row, cell->frame().top()) : std::max(row, cell->frame().top());
        GenreChoiceCell* best = nullptr;
        double bestDistance = std::numeric_limits<double>::infinity();
        for (GenreChoiceCell* cell : candidates) {
            if (std::abs(cell->frame().top() - row) >= 1)
                continue;
            const double distance = std::abs(cell->frame().center().x() - here.center().x());
            // A tie keeps the earlier cell. Going up from the header, centre 192, favourites at
            // 103 and surprise at 281 are both 89 away, so favourites wins if both are enabled.
            if (distance < bestDistance) {
                best = cell;
                bestDistance = distance;
            }
        }
        if (best)
            highlight(best);
        return;
    }
    }
}

void GenrePopover::typeSelect(const QString& characters)
{
    const double now = MediaClock::shared().now();
    // Too long a pause drops the old prefix. handleKey() passes text that is not empty, so typed_
    // has a first character when it is read below.
    if (!typed_.isEmpty() && now - typedAt_ >= typeSelectWindow)
        typed_.clear();
    typedAt_ = now;
    typed_ += characters.toLower();
    std::vector<GenreChoiceCell*> candidates;
    for (GenreChoiceCell* cell : reachable()) {
        if (cell->choiceTag())
            candidates.push_back(cell);
    }
    const auto titleOf = [](const GenreChoiceCell* cell) { return QString::fromStdString(cell->title()).toLower(); };
    // One letter typed repeatedly steps through the titles that start with it. With three matches,
    // "r", "rr" and "rrr" give indexes 0, 1 and 2, and a fourth "r" gives 3 % 3 = 0, the first
    // again. A single character takes this path too.
    const bool repeated = std::all_of(typed_.begin(), typed_.end(), [&](QChar c) { return c == typed_.front(); });
    if (repeated) {
        std::vector<GenreChoiceCell*> matches;
        for (GenreChoiceCell* cell : candidates) {
            if (titleOf(cell).startsWith(typed_.front()))
                matches.push_back(cell);
        }
        if (!matches.empty())
            highlight(matches[static_cast<std::size_t>(typed_.size() - 1) % matches.size()]);
        return;
    }
    // A mixed prefix takes the first title that starts with it. Without a match the highlight
    // stays, and the typed text is kept until the pause ends it.
    for (GenreChoiceCell* cell : candidates) {
        if (titleOf(cell).startsWith(typed_)) {
            highlight(cell);
            return;
        }
    }
}

} // namespace modernui
