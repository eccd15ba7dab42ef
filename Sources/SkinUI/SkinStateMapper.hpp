// Pushed player state + a view's local state + the window kind -> the window's full state.
// Pure functions; equal inputs give equal window states, which the view relies on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SkinKit/Render/WindowKind.hpp"
#include "SkinKit/Render/WindowState.hpp"
#include "SkinUI/SkinLocalState.hpp"
#include "SkinUI/SkinPlayerState.hpp"

namespace skinui::SkinStateMapper {

inline constexpr std::int64_t visibleRows = 13;

skinkit::WindowState windowState(const SkinPlayerState& state, skinkit::WindowKind kind, const SkinLocalState& local);
skinkit::WindowState::EQState eqState(const SkinPlayerState& state, const SkinLocalState& local);
skinkit::WindowState::PlaylistState playlistState(const SkinPlayerState& state, const SkinLocalState& local);

// "9:05", "1:00:00".
std::string clock(double seconds);
// Minutes and seconds only: "121:05".
std::string rowDuration(double seconds);
// "0:30/1:00", with "+" when some row has no duration; empty without rows.
std::string runningTime(const std::vector<SkinPlayerState::PlaylistRow>& rows,
                        const std::vector<std::int64_t>& selected);

std::int64_t maxFirstRow(std::int64_t rowCount);
std::int64_t firstRow(double scroll, std::int64_t rowCount);

} // namespace skinui::SkinStateMapper
