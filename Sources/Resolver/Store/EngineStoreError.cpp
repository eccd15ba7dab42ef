/*
 * Builds the readable text for an engine store failure. The text is computed on demand from the
 * kind and from whichever fields that kind uses, so the error itself stays plain comparable data.
 * Byte counts go through the shared number formatter, and file paths are quoted before they are
 * listed.
 */
#include "Resolver/Store/EngineStoreError.hpp"

#include "Core/QuotedLiteral.hpp"

#include <algorithm>

#include "Core/Numbers.hpp"
#include "Resolver/Store/EngineAsset.hpp"
#include "Resolver/Store/EngineText.hpp"

namespace resolver {

EngineStoreError EngineStoreError::noExecutable()
{
    return badLayout("no executable " + std::string(EngineAsset::executableName) + " at the zip root");
}

std::string EngineStoreError::description() const
{
    switch (kind) {
    case Kind::insufficientSpace:
        return "not enough free space: " + core::Numbers::format(available) + " bytes available, "
               + core::Numbers::format(required) + " needed";
    case Kind::unreachable:
        return "release host unreachable: " + text;
    case Kind::checksumMissing:
        return std::string(EngineAsset::checksumsAsset) + " has no entry for " + text;
    case Kind::checksumMismatch:
        return "SHA-256 mismatch: expected " + text + ", got " + actual;
    case Kind::unpackFailed:
        return "unpack failed: " + text;
    case Kind::badLayout:
        return "unexpected engine layout: " + text;
    case Kind::quarantined: {
        std::string list = "[";
        // At most three paths are listed while the count covers them all: five paths give "found
        // on 5 paths" followed by three quoted names. With no paths the list is "[]" and the count
        // 0.
        const auto shown = std::min<std::size_t>(paths.size(), 3);
        for (std::size_t i = 0; i < shown; ++i) {
            if (i > 0)
                list += ", ";
            list += core::quotedLiteral(paths[i]);
        }
        list += "]";
        return "quarantine attribute found on " + core::Numbers::format(static_cast<std::int64_t>(paths.size()))
               + " paths, e.g. " + list;
    }
    case Kind::smokeTestFailed:
        return "--version smoke test failed: " + text;
    case Kind::noAllowedVersion:
        return "no release satisfies pin/block/_update_spec";
    case Kind::notInstalled:
        return "no engine installed";
    case Kind::noPrevious:
        return "no verified previous build to roll back to";
    case Kind::signatureUnverified:
        return std::string(EngineAsset::checksumsAsset) + " signature check failed: " + text;
    }
    // Reached only when kind holds a value outside the enumerators, since the cases above all
    // return.
    return {};
}

} // namespace resolver
