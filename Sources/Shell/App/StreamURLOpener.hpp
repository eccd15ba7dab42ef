// Pasted or opened links: a stream of the catalogue, or an ad-hoc stream made on the spot.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "Catalog/CanonicalError.hpp"
#include "Catalog/Catalog.hpp"
#include "Catalog/Identifiers.hpp"
#include "Catalog/StreamRef.hpp"

namespace shell::StreamURLOpener {

struct Catalog {
    catalog::StreamID id;
    std::optional<double> startAt;
    bool operator==(const Catalog&) const = default;
};
struct AdHoc {
    catalog::StreamRef ref;
    std::optional<double> startAt;
    bool operator==(const AdHoc&) const = default;
};
using Outcome = std::variant<Catalog, AdHoc>;

std::expected<Outcome, catalog::CanonicalError> resolve(std::string_view text, const catalog::FeedCatalog& catalog,
                                                        const std::optional<catalog::GenreID>& genre);

// The sentence shown when a link is refused.
std::string explanation(const catalog::CanonicalError& error);

// "pasted-" and the first 12 hex digits of the reference's SHA-256.
std::string radioSlug(std::string_view reference);

} // namespace shell::StreamURLOpener
