// Whether a stream may be picked now, and the first reason against it.
#pragma once

#include <optional>

#include "Catalog/StreamRef.hpp"
#include "Picker/Ineligibility.hpp"
#include "Picker/PickContext.hpp"
#include "Picker/StreamHealth.hpp"

namespace picker::Eligibility {

// The first reason that applies, in Ineligibility's order; none when the stream is eligible.
// No health record means healthy.
std::optional<Ineligibility> reason(const catalog::StreamRef& stream, const StreamHealth* health,
                                    const PickContext& context);

bool isEligible(const catalog::StreamRef& stream, const StreamHealth* health, const PickContext& context);

// Can start without running the engine: a radio station, or a cached resolution.
bool isReady(const catalog::StreamRef& stream, const PickContext& context);

} // namespace picker::Eligibility
