// The stream resolver's refusals, raised before any engine run.
//
//   StreamResolveError::notResolvable(SourceKind::radio).description() == "radio is not resolved"
//   StreamResolveError::sourceBlocked(SourceKind::youtube, until).description()
//       == "youtube paused until 2025-03-01 18:04:05 +0000"
#pragma once

#include <string>

#include "Catalog/SourceKind.hpp"
#include "Core/TimeSource.hpp"
#include "Resolver/Resolution/TokenBucket.hpp"

namespace resolver {

struct StreamResolveError {
    enum class Kind {
        notResolvable, // "<source> is not resolved"
        noToken,       // "no YouTube token for <purpose>"
        sourceBlocked, // "<source> paused until <UTC date>"
        engineMissing, // "yt-dlp is not installed"
    };

    Kind kind = Kind::engineMissing;
    catalog::SourceKind source = catalog::SourceKind::youtube; // notResolvable, sourceBlocked
    ResolvePurpose purpose = ResolvePurpose::userPick;         // noToken
    core::Date until;                                          // sourceBlocked

    static StreamResolveError notResolvable(catalog::SourceKind source)
    {
        return {Kind::notResolvable, source, {}, {}};
    }
    static StreamResolveError noToken(ResolvePurpose purpose) { return {Kind::noToken, {}, purpose, {}}; }
    static StreamResolveError sourceBlocked(catalog::SourceKind source, core::Date until)
    {
        return {Kind::sourceBlocked, source, {}, until};
    }
    static StreamResolveError engineMissing() { return {Kind::engineMissing, {}, {}, {}}; }

    std::string description() const;

    // Equal by case and the values that case carries.
    bool operator==(const StreamResolveError& other) const;
};

// "2025-03-01 18:04:05 +0000": the date in UTC to the second.
std::string dateDescription(core::Date date);

} // namespace resolver
