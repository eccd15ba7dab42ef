/*
 * Turns pushed player state and a view's local state into the state of one window. windowState
 * fills the shared fields, then calls eqState or playlistState for the window kinds that carry
 * those parts. A slider override in the local state wins over the pushed value, so a push does not
 * move a slider that has one. Slider values, times and row indices are also brought into range
 * here, because the pushed state carries no checks.
 */
#include "SkinUI/SkinStateMapper.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "SkinUI/Rounding.hpp"

namespace skinui::SkinStateMapper {

namespace {

using skinkit::WindowState;

// Whole non-negative seconds; non-finite counts as zero.
std::int64_t wholeSeconds(double seconds)
{
    if (!std::isfinite(seconds))
        return 0;
    // Flooring keeps 59.9 at 59, so a minute turns only once it is complete.
    return floorToInteger(std::max(seconds, 0.0));
}

// Decibels to a slider percentage, 0 at the bottom, 50 at 0 dB.
double percent(double decibels)
{
    if (std::isnan(decibels) || decibels <= -12)
        return 0;
    // Gains clip at 12 dB either way: -6 gives 25, 6 gives 75 and 30 gives 100.
    return std::min(decibels, 12.0) / 12.0 * 50.0 + 50.0;
}

double clampUnit(double value)
{
    if (std::isnan(value) || value <= 0)
        return 0;
    return std::min(value, 1.0);
}

} // namespace

std::int64_t maxFirstRow(std::int64_t rowCount)
{
    // 20 rows give 7, so the last page is full; 13 rows or fewer give 0.
    return std::max<std::int64_t>(rowCount - visibleRows, 0);
}

std::int64_t firstRow(double scroll, std::int64_t rowCount)
{
    double c = 0;
    if (std::isnan(scroll) || scroll <= 0)
        c = 0;
    else if (scroll > 1)
        c = 1;
    else
        c = scroll;
    // With 20 rows, scroll 0.4 is 2.8 of 7 and rounds to row 3.
    return roundHalfAway(c * static_cast<double>(maxFirstRow(rowCount)));
}

std::string clock(double seconds)
{
    const std::int64_t t = wholeSeconds(seconds);
    // 3599 seconds reads 59:59 and 3600 reads 1:00:00.
    if (t < 3600)
        return fmt::format("{}:{:02}", t / 60, t % 60);
    return fmt::format("{}:{:02}:{:02}", t / 3600, (t / 60) % 60, t % 60);
}

std::string rowDuration(double seconds)
{
    const std::int64_t t = wholeSeconds(seconds);
    return fmt::format("{}:{:02}", t / 60, t % 60);
}

std::string runningTime(const std::vector<SkinPlayerState::PlaylistRow>& rows,
                        const std::vector<std::int64_t>& selected)
{
    if (rows.empty())
        return {};
    double total = 0;
    bool open = false;
    for (const auto& row : rows) {
        // A row without a duration makes the total a lower bound, which the "+" marks. A
        // non-finite duration is left out of the sum but does not add the mark.
        if (!row.duration)
            open = true;
        else if (std::isfinite(*row.duration))
            total += *row.duration;
    }
    double chosen = 0;
    const auto count = static_cast<std::int64_t>(rows.size());
    for (std::int64_t index : selected) {
        // playlistState passes a selection that is already filtered, but a direct caller may not.
        // An index listed twice is counted twice.
        if (index < 0 || index >= count)
            continue;
        const auto& duration = rows[static_cast<std::size_t>(index)].duration;
        if (duration && std::isfinite(*duration))
            chosen += *duration;
    }
    // The sums are floored only here, so two rows of 0.5 seconds add up to 0:01.
    std::string text = clock(chosen) + "/" + clock(total);
    if (open)
        text += "+";
    return text;
}

WindowState::EQState eqState(const SkinPlayerState& state, const SkinLocalState& local)
{
    WindowState::EQState eq;
    eq.on = state.equalizer.enabled;
    eq.autoOn = state.equalizer.autoOn;
    eq.preamp = percent(local.overrides.preamp.value_or(state.equalizer.preamp));
    eq.bands.assign(10, 0.0);
    for (std::size_t i = 0; i < 10; ++i) {
        double d = 0;
        // The override comes first, then the pushed band, then 0 dB when the pushed vector is too
        // short.
        if (const auto entry = local.overrides.bands.find(static_cast<std::int64_t>(i));
            entry != local.overrides.bands.end())
            d = entry->second;
        else if (i < state.equalizer.bands.size())
            d = state.equalizer.bands[i];
        // Done before percent(), which would send NaN to the bottom of the slider; a non-finite
        // band lands at the middle, 50.
        if (!std::isfinite(d))
            d = 0;
        eq.bands[i] = percent(d);
    }
    return eq;
}

WindowState::PlaylistState playlistState(const SkinPlayerState& state, const SkinLocalState& local)
{
    WindowState::PlaylistState playlist;
    const auto n = static_cast<std::int64_t>(state.playlist.size());
    playlist.rows.reserve(state.playlist.size());
    for (const auto& row : state.playlist) {
        WindowState::PlaylistState::Row out;
        out.title = row.title;
        if (row.tag)
            out.tag = std::string(toString(*row.tag));
        // Only a missing duration takes the live label; one that is present but not finite prints
        // as 0:00.
        out.duration = row.duration ? std::optional<std::string>(rowDuration(*row.duration)) : state.liveLabel;
        playlist.rows.push_back(std::move(out));
    }
    if (state.currentRow && *state.currentRow >= 0 && *state.currentRow < n)
        playlist.current = state.currentRow;
    for (std::int64_t index : local.playlistSelected) {
        if (index >= 0 && index < n)
            playlist.selected.push_back(index);
    }
    const std::int64_t maxFirst = maxFirstRow(n);
    // Without an override the stored row leads and the fraction follows from it: row 3 of 20 gives
    // 3/7. With one, the fraction leads and the row follows: 0.4 shows row 3 while scroll stays at
    // 0.4, so the thumb does not snap to whole rows.
    if (!local.overrides.scroll) {
        // The stored row may be out of date after the list shrinks: a stored 12 with 20 rows
        // becomes 7.
        playlist.firstRow = std::min(maxFirst, std::max<std::int64_t>(local.playlistFirstRow, 0));
        // 14 is visibleRows + 1, the smallest count with a maxFirst above 0, so the division never
        // has a zero divisor. Change the two together.
        playlist.scroll = n >= 14 ? static_cast<double>(playlist.firstRow) / static_cast<double>(maxFirst) : 0.0;
    } else {
        const double s = *local.overrides.scroll;
        playlist.scroll = std::isnan(s) ? 0.0 : std::clamp(s, 0.0, 1.0);
        playlist.firstRow = firstRow(s, n);
    }
    playlist.runningTime = runningTime(state.playlist, playlist.selected);
    return playlist;
}

WindowState windowState(const SkinPlayerState& state, skinkit::WindowKind kind, const SkinLocalState& local)
{
    using skinkit::WindowKind;
    WindowState out;
    out.window = kind;
    out.focused = local.focused;
    switch (state.playState) {
    case SkinPlayerState::PlayState::stopped:
        out.playback = WindowState::Playback::stopped;
        break;
    case SkinPlayerState::PlayState::playing:
        out.playback = WindowState::Playback::playing;
        break;
    case SkinPlayerState::PlayState::paused:
        out.playback = WindowState::Playback::paused;
        break;
    }
    out.working = state.working;
    // Whole seconds keep this field equal between ticks: 12.3 and 12.9 both give 12.
    out.elapsed = std::isfinite(state.elapsed) ? std::floor(std::max(state.elapsed, 0.0)) : 0.0;
    // A zero, negative or non-finite duration stays unset, which also switches off the position
    // override further down.
    if (state.duration && *state.duration > 0 && std::isfinite(*state.duration))
        out.duration = state.duration;
    out.timeMode = state.timeDisplay == SkinPlayerState::TimeDisplay::remaining ? WindowState::TimeMode::remaining
                                                                                : WindowState::TimeMode::elapsed;
    out.blinkVisible = local.blinkVisible;
    out.title = state.title;
    out.marqueeStep = local.marqueeStep;
    out.marqueeDrag = local.marqueeDrag;
    out.kbps = state.kbps;
    out.khz = state.khz;
    out.channels = state.stereo ? (*state.stereo ? 2 : 1) : 0;

    const double v = local.overrides.volume.value_or(state.volume);
    out.volume = (std::isnan(v) || v <= 0) ? 0 : roundHalfAway(std::min(v, 1.0) * 100.0);
    const double b = local.overrides.balance.value_or(state.balance);
    // NaN needs its own branch: it fails the comparison below, and std::min would return it
    // unchanged into the rounding.
    if (std::isnan(b))
        out.balance = 0;
    else if (b <= -1)
        out.balance = -100;
    else
        out.balance = roundHalfAway(std::min(b, 1.0) * 100.0);

    // Tests out.duration, not the pushed one, so it must come after the duration has been
    // validated above.
    if (local.overrides.position && out.duration)
        out.position = clampUnit(*local.overrides.position);
    out.shuffle = state.shuffle;
    out.repeat = state.repeat;
    out.eqOpen = local.eqOpen;
    out.playlistOpen = local.playlistOpen;
    out.doubleSize = local.doubleSize;
    out.pressed = local.pressed;
    // Other kinds keep the default eq, so a pushed band change leaves their window state equal.
    // The playlist below works the same way.
    if (kind == WindowKind::eq || kind == WindowKind::eqShade)
        out.eq = eqState(state, local);
    if (kind == WindowKind::playlist)
        out.playlist = playlistState(state, local);
    out.options.alwaysSkinFont = state.alwaysSkinFont;
    out.options.systemFontAvailable = local.systemFontAvailable;
    out.options.applyRegion = local.applyRegion;
    out.options.drawDynamicLayers = false;
    return out;
}

} // namespace skinui::SkinStateMapper
