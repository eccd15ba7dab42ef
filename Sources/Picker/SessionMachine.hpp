// The rule book of a listening session: a pure reducer from (state, event) to the next state and
// the effects its executor must carry out, in order. No clock, no randomness, no I/O. Answers that
// do not belong to the current attempt (another stream, another genre, a pick no longer awaited,
// the wrong phase) leave the state unchanged and give no effects.
//
// An endOfFile of the current stream while buffering (before first audio) counts as a transient
// failure: a genre whose streams all close at once would otherwise open stream after stream forever.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "Picker/SessionEffect.hpp"
#include "Picker/SessionEvent.hpp"
#include "Picker/SessionState.hpp"

namespace picker::SessionMachine {

// Consecutive failed attempts at which the session gives up.
inline constexpr std::int64_t maxFailuresInARow = 5;

std::pair<SessionState, std::vector<SessionEffect>> reduce(const SessionState& state, const SessionEvent& event);

} // namespace picker::SessionMachine
