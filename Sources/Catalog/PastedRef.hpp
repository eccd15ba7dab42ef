// A link the listener pasted, read as a source and a canonical ref, with the start time the link
// asks for (only video and audio-site links carry one).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Catalog/Identifiers.hpp"
#include "Catalog/SourceKind.hpp"

namespace catalog {

struct PastedRef {
    SourceKind source = SourceKind::youtube;
    std::string ref; // canonical for source
    std::optional<std::int64_t> startSeconds;

    // Absent for radio (its ref is a URL, not a slug); otherwise StreamID::make(source, ref).
    std::optional<StreamID> streamID() const;

    bool operator==(const PastedRef&) const = default;
};

} // namespace catalog
