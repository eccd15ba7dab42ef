/*
 * Turns the open panels and the mini state into card frames and a window size. Frames come from
 * one downward pass over the cards, where each card's presence scales both its height and the gap
 * below it, so the cards beneath slide smoothly. The resting overload runs the same pass with
 * presences of 0 or 1 and drops the closed panels, and the window size is read off its result. The
 * fade curve stands apart and shares only the clamp.
 */
#include "ModernUI/Model/ModernGeometry.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace modernui {

namespace {

double clampGeometryUnit(double value)
{
    // NaN counts as 0, like a missing card.
    if (!(value > 0))
        return 0;
    return std::min(value, 1.0);
}

std::optional<ModernPanel> panelOfGeometryCard(ModernGeometry::Card card)
{
    switch (card) {
    case ModernGeometry::Card::equalizer:
        return ModernPanel::equalizer;
    case ModernGeometry::Card::stations:
        return ModernPanel::stations;
    case ModernGeometry::Card::nowPlaying:
        break;
    }
    return std::nullopt;
}

double fullCardHeight(ModernGeometry::Card card, double mini)
{
    switch (card) {
    case ModernGeometry::Card::nowPlaying:
        return ModernGeometry::nowPlayingHeight - ModernGeometry::miniShrink * mini;
    case ModernGeometry::Card::equalizer:
        return ModernGeometry::equalizerHeight;
    case ModernGeometry::Card::stations:
        return ModernGeometry::stationsHeight;
    }
    return 0;
}

} // namespace

namespace ModernGeometry {

Presence presence(const std::set<ModernPanel>& open, bool mini)
{
    // Now playing has no panel, so it gets 1 even in mini mode, which closes both panels.
    Presence result;
    for (Card card : allCases<Card>) {
        const auto panel = panelOfGeometryCard(card);
        result[card] = !panel || (!mini && open.contains(*panel)) ? 1.0 : 0.0;
    }
    return result;
}

Frames frames(const Presence& presence, double mini)
{
    const double m = clampGeometryUnit(mini);
    double y = cardInset;
    Frames result;
    for (Card card : allCases<Card>) {
        const auto found = presence.find(card);
        const double p = found == presence.end() ? 0.0 : clampGeometryUnit(found->second);
        const double h = fullCardHeight(card, m);
        result[card] = QRectF(cardInset, y, cardWidth, h * p);
        // The gap scales with the card, so a closed one takes no room. With the equalizer at 0.5,
        // stations starts at 314 + (216 + 12) * 0.5 = 428.
        y += (h + cardGap) * p;
    }
    return result;
}

Frames frames(const std::set<ModernPanel>& open, bool mini)
{
    const std::set<ModernPanel> shown = mini ? std::set<ModernPanel>{} : open;
    // Mini has already emptied the set, so presence gets false and only the height shrinks.
    Frames all = frames(presence(shown, false), mini ? 1.0 : 0.0);
    Frames result;
    for (const auto& [card, frame] : all) {
        const auto panel = panelOfGeometryCard(card);
        if (!panel || shown.contains(*panel))
            result.emplace(card, frame);
    }
    return result;
}

QSizeF windowSize(const std::set<ModernPanel>& open, bool mini)
{
    const Frames shown = frames(open, mini);
    if (shown.empty())
        return {windowWidth, 2 * cardInset};
    double bottom = 0;
    for (const auto& [card, frame] : shown)
        bottom = std::max(bottom, frame.bottom());
    return {windowWidth, bottom + cardInset};
}

} // namespace ModernGeometry

namespace CardSpring {

double fade(double progress, double from, double to)
{
    if (from == to)
        return to;
    // Fading in runs from progress 0.16 to 0.58, fading out from 0 to 0.34. The smoothstep below
    // eases both ends: progress 0.37 on the way in gives u = 0.5 and an alpha halfway.
    double u = from < to ? (progress - 0.16) / 0.42 : progress / 0.34;
    u = clampGeometryUnit(u);
    const double s = u * u * (3 - 2 * u);
    return from + (to - from) * s;
}

} // namespace CardSpring

} // namespace modernui
