// Refusals of the engine command-line builder and of the resolver service.
#pragma once

#include <string>

#include "Catalog/SourceKind.hpp"
#include "Resolver/Resolution/ResolveRequest.hpp"

namespace resolver {

struct ResolverError {
    enum class Kind {
        notResolvable,   // "<source> streams are not resolved"
        invalidRequest,  // "invalid request: <text>"
        tierUnavailable, // "tier <n> unavailable (no QuickJS-NG)"
        engineMissing,   // "no yt-dlp engine installed"
        preempted,       // "pre-empted by a user pick"
    };

    Kind kind = Kind::invalidRequest;
    catalog::SourceKind source = catalog::SourceKind::radio; // notResolvable
    std::string text;                                        // invalidRequest
    ResolveTier tier = ResolveTier::quickjs;                 // tierUnavailable

    static ResolverError notResolvable(catalog::SourceKind source) { return {Kind::notResolvable, source, {}, {}}; }
    static ResolverError invalidRequest(std::string text) { return {Kind::invalidRequest, {}, std::move(text), {}}; }
    static ResolverError tierUnavailable(ResolveTier tier) { return {Kind::tierUnavailable, {}, {}, tier}; }
    static ResolverError engineMissing() { return {Kind::engineMissing, {}, {}, {}}; }
    static ResolverError preempted() { return {Kind::preempted, {}, {}, {}}; }

    std::string description() const;

    bool operator==(const ResolverError&) const = default;
};

} // namespace resolver
