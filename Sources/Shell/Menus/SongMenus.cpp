/*
 * Builds the song menus from the current player snapshot and the found-songs store, and carries
 * out what their items ask for. songMenu() assembles the top menu and has the two fill methods
 * populate its submenus. Items in the lists carry their position as the tag; when one is
 * triggered, the handler reads the tag back through position() and looks up the track or entry.
 * Handlers for the current song ask the context again at the click, so they act on the song of
 * that moment. Enabled states and check marks, by contrast, are fixed when the menu is built.
 */
#include "Shell/Menus/SongMenus.hpp"

#include <chrono>
#include <cmath>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include "Playback/PlainDisplay.hpp"
#include "Shell/App/AppContext.hpp"
#include "Shell/Menus/MenuItem.hpp"

namespace shell {

namespace {

// Limits the menu only; "Copy All" and "Clear" work on the whole store.
constexpr std::size_t foundShown = 40;

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// An item that does something when chosen; `run` gets the triggered action.
template <typename Run>
QAction* commandItem(QMenu& menu, SongMenus& target, const std::string& title, Run run)
{
    // The menu is the action's parent, so the action goes when the menu is cleared or destroyed.
    auto* action = new QAction(&menu);
    MenuItem::setTitle(*action, title);
    MenuItem::setTag(*action, 0);
    // With the target as context object, Qt drops the connection once the SongMenus is destroyed,
    // so the captured `this` of a callback is not used after that. The action is captured so that
    // handlers can read the tag set on it later.
    QObject::connect(action, &QAction::triggered, &target, [run, action] { run(action); });
    menu.addAction(action);
    return action;
}

// A disabled line of text: it has no handler and cannot be chosen.
QAction* information(QMenu& menu, const std::string& title)
{
    auto* action = new QAction(&menu);
    MenuItem::setTitle(*action, title);
    action->setEnabled(false);
    menu.addAction(action);
    return action;
}

void putOnClipboard(const std::string& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(qs(text));
}

// Turns the sender's tag into a list position; a null sender or a negative tag gives none. An
// action without a tag reads as 0 and so counts as the first position, which means list items must
// have theirs set.
std::optional<std::size_t> position(const QAction* sender)
{
    if (sender == nullptr)
        return std::nullopt;
    const int tag = MenuItem::tag(*sender);
    if (tag < 0)
        return std::nullopt;
    return static_cast<std::size_t>(tag);
}

} // namespace

SongMenus::SongMenus(AppContext& context)
    : context_(context)
{
    now = [] { return std::chrono::system_clock::now(); };
    confirmClear = [](const ClearAlert& alert) {
        QMessageBox box;
        box.setIcon(QMessageBox::Warning);
        box.setText(qs(alert.message));
        box.setInformativeText(qs(alert.informative));
        QPushButton* clear = box.addButton(QStringLiteral("Clear"), QMessageBox::DestructiveRole);
        box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        // Enter therefore confirms the clearing. Escape picks Cancel, the only button with the
        // reject role, and the function returns false.
        box.setDefaultButton(clear);
        box.exec();
        return box.clickedButton() == clear;
    };
}

SongMenus::~SongMenus() = default;

std::unique_ptr<QMenu> SongMenus::songMenu()
{
    auto menu = std::make_unique<QMenu>(QStringLiteral("Song"));
    if (const auto entry = context_.currentSongEntry()) {
        information(*menu, entry->song.displayName());
        commandItem(*menu, *this, entry->song.appleMusicURL ? "Open in Apple Music" : "Search on YouTube",
                    [this](QAction*) { openCurrent(); });
        commandItem(*menu, *this, "Copy Song Name", [this](QAction*) { copyCurrent(); });
        // Offered only while the song is not yet in the store.
        if (!context_.songID().found().contains(entry->song))
            commandItem(*menu, *this, "Save to Found Songs", [this](QAction*) { saveCurrent(); });
        menu->addSeparator();
    }
    QAction* identifyItem = commandItem(*menu, *this, "What's This Song?", [this](QAction*) { identify(); });
    // Needs both a stream that can be identified and no identification already running.
    identifyItem->setEnabled(context_.controller().snapshot().canIdentify && !context_.songID().isIdentifying());
    menu->addSeparator();

    // Both submenus are children of the returned menu, so they are freed along with it.
    auto* mix = new QMenu(QStringLiteral("Songs in This Mix"), menu.get());
    fillSongsInMix(*mix);
    menu->addMenu(mix);
    auto* found = new QMenu(QStringLiteral("Found Songs"), menu.get());
    fillFoundSongs(*found);
    menu->addMenu(found);
    return menu;
}

void SongMenus::fillSongsInMix(QMenu& menu)
{
    menu.clear();
    const auto& snapshot = context_.controller().snapshot();
    if (!snapshot.tracklist || snapshot.tracklist->empty()) {
        information(menu, "This stream lists no songs");
        return;
    }
    // A track is marked as current only if the song information came from the track list; with
    // another origin, the index is not used and no item is checked.
    std::optional<std::int64_t> current;
    if (snapshot.song && snapshot.song->origin == playback::SongNow::Origin::tracklist)
        current = snapshot.song->index;
    const auto& tracks = *snapshot.tracklist;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        QAction* item = commandItem(menu, *this, clock(tracks[i].start) + "   " + tracks[i].displayName(),
                                    [this](QAction* sender) { playSong(sender); });
        // Replaces the 0 that commandItem() set; playSong() takes this as the track's index.
        MenuItem::setTag(*item, static_cast<int>(i));
        MenuItem::setChecked(*item, current && *current == static_cast<std::int64_t>(i));
        // Choosing a track means seeking to it, so without seeking the list can be read but not
        // used.
        item->setEnabled(snapshot.canSeek);
    }
}

void SongMenus::fillFoundSongs(QMenu& menu)
{
    menu.clear();
    const auto& songs = context_.songID().found().songs();
    if (songs.empty()) {
        information(menu, "No songs found yet");
        information(menu, "Press I while a song plays");
        return;
    }
    // Taken once, so that the entries are all measured from the same moment.
    const core::Date moment = now();
    for (std::size_t i = 0; i < songs.size() && i < foundShown; ++i) {
        const FoundSong& entry = songs[i];
        QAction* item =
            commandItem(menu, *this, entry.song.displayName(), [this](QAction* sender) { openFound(sender); });
        MenuItem::setTag(*item, static_cast<int>(i));
        std::string subtitle = relativeDate(entry.foundAt, moment);
        if (entry.streamTitle && !entry.streamTitle->empty())
            subtitle += " \u00B7 " + *entry.streamTitle;
        // The subtitle sets the tool tip as well; the tool tip here says what a click does.
        MenuItem::setSubtitle(*item, subtitle);
        item->setToolTip(entry.song.appleMusicURL ? QStringLiteral("Open in Apple Music")
                                                  : QStringLiteral("Search for it on YouTube"));
    }
    menu.addSeparator();
    commandItem(menu, *this, "Copy All", [this](QAction*) { copyAllFound(); });
    commandItem(menu, *this, "Clear Found Songs\u2026", [this](QAction*) { clearFound(); });
}

std::string SongMenus::clock(double seconds)
{
    return playback::PlainDisplay::clock(seconds);
}

// Picks the largest unit that fits and drops the fraction. For a date 36 hours back, seconds is
// -129600: too large for the hour step (limit 86400) but below a week, so it is divided by a day
// to -1.5 and cut to -1, which reads "yesterday". Dates in the future give positive values.
std::string SongMenus::relativeDate(core::Date date, core::Date now)
{
    const double seconds = std::chrono::duration<double>(date - now).count();
    const double magnitude = std::fabs(seconds);
    struct Step {
        double limit;
        double size;
        URelativeDateTimeUnit unit;
    };
    constexpr double minute = 60, hour = 3600, day = 86400, week = 7 * day, month = 30 * day, year = 365 * day;
    // Ordered by rising limit, since the loop stops at the first one above the magnitude. A limit
    // belongs to the next unit: 29 days is still 4 weeks, 30 days is 1 month.
    static constexpr Step steps[] = {
        {minute, 1, UDAT_REL_UNIT_SECOND}, {hour, minute, UDAT_REL_UNIT_MINUTE}, {day, hour, UDAT_REL_UNIT_HOUR},
        {week, day, UDAT_REL_UNIT_DAY},    {month, week, UDAT_REL_UNIT_WEEK},    {year, month, UDAT_REL_UNIT_MONTH},
    };
    // Stands when no step matches, from 365 days on: 800 days back gives -2.19, cut to -2.
    double value = seconds / year;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_YEAR;
    for (const auto& step : steps) {
        if (magnitude < step.limit) {
            value = seconds / step.size;
            unit = step.unit;
            break;
        }
    }
    value = std::trunc(value);
    if (value == 0)
        value = 0; // no "-0"
    UErrorCode status = U_ZERO_ERROR;
    // The menus speak English everywhere else, so the date does too.
    icu::RelativeDateTimeFormatter formatter(icu::Locale::getEnglish(), nullptr, UDAT_STYLE_LONG,
                                             UDISPCTX_CAPITALIZATION_NONE, status);
    icu::UnicodeString text;
    if (U_SUCCESS(status))
        formatter.format(value, unit, text, status);
    // Covers a failed constructor as well as a failed format call; the caller gets an empty text.
    if (U_FAILURE(status))
        return {};
    std::string result;
    text.toUTF8String(result);
    return result;
}

void SongMenus::playSong(const QAction* sender)
{
    if (const auto index = position(sender))
        context_.controller().playSong(static_cast<std::int64_t>(*index));
}

void SongMenus::openFound(const QAction* sender)
{
    const auto index = position(sender);
    const auto& songs = context_.songID().found().songs();
    // The store may have shrunk since the menu was built, so the position is checked against its
    // present size.
    if (!index || *index >= songs.size())
        return;
    // Copied because `songs` refers into the store, and the entry should not depend on it while it
    // is being opened.
    const FoundSong entry = songs[*index];
    context_.open(entry);
}

void SongMenus::copyAllFound()
{
    putOnClipboard(context_.songID().found().plainText());
}

void SongMenus::clearFound()
{
    FoundSongs& found = context_.songID().found();
    // The count is that of the whole store: with 55 songs the menu lists 40, but the message says
    // 55.
    const ClearAlert alert{"Clear Found Songs?",
                           fmt::format("This removes all {} songs from the list.", found.songs().size())};
    // Without a confirmation function, nothing is cleared.
    if (confirmClear && confirmClear(alert))
        found.clear();
}

void SongMenus::openCurrent()
{
    if (const auto entry = context_.currentSongEntry())
        context_.open(*entry);
}

void SongMenus::copyCurrent()
{
    if (const auto entry = context_.currentSongEntry())
        putOnClipboard(entry->song.displayName());
}

void SongMenus::saveCurrent()
{
    context_.saveCurrentSong();
}

void SongMenus::identify()
{
    context_.songID().identify(false);
}

} // namespace shell
