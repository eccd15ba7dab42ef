// The modern window's column of glass cards: the now-playing card on top, then the equalizer and
// stations panels. Pure functions from the open panels, the mini state and the in-between
// animation values to card frames and the window size, in the window content's coordinates
// (points, top left, y down). Any thread.
#pragma once

#include "ModernUI/Model/ModernPanel.hpp"
#include "ModernUI/Model/ModernTheme.hpp"

#include <QRectF>
#include <QSizeF>

#include <array>
#include <map>
#include <set>

namespace modernui {

namespace ModernGeometry {

// Top to bottom; every loop over the cards visits them in this order.
enum class Card {
    nowPlaying,
    equalizer,
    stations,
};

// Transparent margin between the window edge and the cards, on every side.
inline constexpr double cardInset = 40;
inline constexpr double cardWidth = 380;
inline constexpr double windowWidth = cardInset + cardWidth + cardInset;
inline constexpr double cardGap = 12;
inline constexpr double nowPlayingHeight = 262;
// 262 − 206 = 56 points in mini mode.
inline constexpr double miniShrink = 206;
inline constexpr double equalizerHeight = 216;
inline constexpr double stationsHeight = 312;

// 0 closed … 1 open; a card missing from the map counts as 0.
using Presence = std::map<Card, double>;
using Frames = std::map<Card, QRectF>;

// Resting presence: always all three cards.
Presence presence(const std::set<ModernPanel>& open, bool mini);
// Frames of all three cards (a closed one has zero height). `mini` is the mininess, 0 … 1.
Frames frames(const Presence& presence, double mini);
// Resting frames of the shown cards: now playing always, a panel when open and not mini.
Frames frames(const std::set<ModernPanel>& open, bool mini);
QSizeF windowSize(const std::set<ModernPanel>& open, bool mini);

} // namespace ModernGeometry

template <>
inline constexpr std::array<ModernGeometry::Card, 3> allCases<ModernGeometry::Card>{
    ModernGeometry::Card::nowPlaying, ModernGeometry::Card::equalizer, ModernGeometry::Card::stations};

// The alpha of a card's content while the cards move: it fades in late and out early.
namespace CardSpring {

// `progress` is the fraction 0 … 1 of the move.
double fade(double progress, double from, double to);

} // namespace CardSpring

} // namespace modernui
