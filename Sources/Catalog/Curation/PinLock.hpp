// The engine pin lock "pins.json": the SHA-256 of the engine's release asset for each pinned
// version, so that engine.json can name a version and the built feed carries its digest.
//
//   {"asset": "yt-dlp_linux.zip", "sha256": {"2026.10.22": "<64 lower-case hex digits>"}}
//
// A feed pin carries one digest, that of the x86_64 asset Linux players install.
#pragma once

#include <expected>
#include <map>
#include <string>

#include "Catalog/Curation/CatalogBuildError.hpp"
#include "Catalog/Curation/OrderedJSON.hpp"
#include "Catalog/Curation/TextOrder.hpp"

namespace curation {

struct CatalogSourceFile;

struct PinLock {
    static constexpr const char* asset = "yt-dlp_linux.zip";

    // Version to digest, in text order.
    std::map<std::string, std::string, TextOrder::Less> sha256;

    // Reads a parsed pins.json; errors name the file.
    static std::expected<PinLock, CatalogBuildError> fromFile(const CatalogSourceFile& file);
    // {"asset": ..., "sha256": {...}} with the versions in text order.
    OrderedJSON json() const;

    bool operator==(const PinLock&) const = default;
};

} // namespace curation
