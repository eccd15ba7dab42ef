#include "Catalog/StreamRef.hpp"

#include <cassert>

#include "Catalog/Canonicaliser.hpp"

namespace catalog {

std::string StreamRefError::description() const
{
    switch (kind) {
    case Kind::invalidRef:
        return "stream ref has no URL: " + detail;
    case Kind::sourceMismatch:
        return "stream id " + detail + " belongs to another source";
    }
    return detail;
}

std::expected<StreamRef, StreamRefError> StreamRef::make(Fields fields)
{
    if (fields.id.source() != fields.source)
        return std::unexpected(StreamRefError{StreamRefError::Kind::sourceMismatch, fields.id.rawValue()});
    auto url = Canonicaliser::url(fields.source, fields.ref);
    if (!url) {
        auto refused = Canonicaliser::canonicalRef(fields.ref, fields.source);
        return std::unexpected(StreamRefError{StreamRefError::Kind::invalidRef,
                                              refused ? std::string(toString(fields.source)) + " " + fields.ref
                                                      : refused.error().description()});
    }
    return StreamRef(std::move(fields), std::move(*url));
}

std::expected<StreamRef, StreamRefError> StreamRef::makeCanonical(Fields fields)
{
    if (fields.id.source() != fields.source)
        return std::unexpected(StreamRefError{StreamRefError::Kind::sourceMismatch, fields.id.rawValue()});
    assert(Canonicaliser::canonicalRef(fields.ref, fields.source) == fields.ref);
    // A station's URL is its canonical ref itself: nothing to build.
    std::string url =
        fields.source == SourceKind::radio ? std::string() : Canonicaliser::urlOfCanonical(fields.source, fields.ref);
    return StreamRef(std::move(fields), std::move(url));
}

bool StreamRef::operator==(const StreamRef& other) const
{
    const Fields& a = f_;
    const Fields& b = other.f_;
    return a.id == b.id && a.source == b.source && a.ref == b.ref && a.kind == b.kind && a.title == b.title
           && a.creator == b.creator && a.genres == b.genres && a.durationSec == b.durationSec && a.weight == b.weight
           && a.homepage == b.homepage;
}

} // namespace catalog

namespace {
void mix(std::size_t& seed, std::size_t value)
{
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}
} // namespace

std::size_t std::hash<catalog::StreamRef>::operator()(const catalog::StreamRef& s) const noexcept
{
    std::size_t seed = std::hash<catalog::StreamID>()(s.id());
    mix(seed, std::hash<std::string>()(s.ref()));
    mix(seed, static_cast<std::size_t>(s.kind()));
    mix(seed, std::hash<std::string>()(s.title()));
    mix(seed, std::hash<std::string>()(s.creator()));
    for (const auto& g : s.genres())
        mix(seed, std::hash<catalog::GenreID>()(g));
    mix(seed, std::hash<std::optional<std::int64_t>>()(s.durationSec()));
    mix(seed, std::hash<double>()(s.weight()));
    mix(seed, std::hash<std::optional<std::string>>()(s.homepage()));
    return seed;
}

std::size_t std::hash<catalog::Genre>::operator()(const catalog::Genre& g) const noexcept
{
    std::size_t seed = std::hash<catalog::GenreID>()(g.id);
    mix(seed, std::hash<std::string>()(g.name));
    mix(seed, std::hash<std::int64_t>()(g.order));
    mix(seed, g.inSurpriseMe ? 1 : 0);
    mix(seed, std::hash<std::optional<catalog::GenreSeason>>()(g.season));
    return seed;
}
