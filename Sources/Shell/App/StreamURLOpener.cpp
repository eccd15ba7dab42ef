/*
 * Turns pasted text into something playable: an entry the catalogue already has, or an ad hoc
 * stream built on the spot. resolve() canonicalises the text first, then looks in the catalogue,
 * and only then makes a new StreamRef. Radio takes its own branch, because its identity is a
 * stream address rather than a site's reference. Failures come back as CanonicalError, which
 * explanation() words for the user.
 */
#include "Shell/App/StreamURLOpener.hpp"

#include <QString>
#include <QUrl>

#include "Catalog/Canonicaliser.hpp"
#include "Core/FileDigest.hpp"

namespace shell::StreamURLOpener {

using catalog::CanonicalError;
using catalog::SourceKind;

std::string radioSlug(std::string_view reference)
{
    // Depends on the reference alone, so pasting the same address again gives the same slug and
    // thus the same stream ID.
    return "pasted-" + core::FileDigest::sha256(reference).substr(0, 12);
}

namespace {

std::string siteCreator(SourceKind source)
{
    switch (source) {
    case SourceKind::youtube:
        return "YouTube";
    case SourceKind::youtubeLive:
        return "YouTube Live";
    case SourceKind::soundcloud:
        return "SoundCloud";
    case SourceKind::mixcloud:
        return "Mixcloud";
    case SourceKind::radio:
        // Radio has no site name; resolve() uses the station's host instead.
        break;
    }
    return {};
}

} // namespace

std::expected<Outcome, CanonicalError> resolve(std::string_view text, const catalog::FeedCatalog& catalog,
                                               const std::optional<catalog::GenreID>& genre)
{
    auto pasted = catalog::Canonicaliser::parse(text);
    if (!pasted)
        return std::unexpected(pasted.error());
    std::optional<double> startAt;
    if (pasted->startSeconds)
        startAt = static_cast<double>(*pasted->startSeconds);
    std::vector<catalog::GenreID> genres;
    if (genre)
        genres.push_back(*genre);

    if (pasted->source == SourceKind::radio) {
        // Compared by address, not by ID: the ID built below comes from a hash, which a catalogue
        // station's own ID need not match.
        for (const auto& stream : catalog.streams())
            if (stream.source() == SourceKind::radio && stream.ref() == pasted->ref)
                return Catalog{stream.id(), std::nullopt};
        auto id = catalog::StreamID::fromRawValue("radio:" + radioSlug(pasted->ref));
        if (!id)
            return std::unexpected(CanonicalError::malformedURL());
        // The encoded form keeps an international host name in ASCII. The host serves as both
        // title and creator, with "Internet radio" standing in when there is none.
        const QString host = QUrl(QString::fromStdString(pasted->ref)).host(QUrl::FullyEncoded);
        const std::string title = host.isEmpty() ? std::string("Internet radio") : host.toStdString();
        auto ref = catalog::StreamRef::make({*id, SourceKind::radio, pasted->ref, catalog::StreamKind::station, title,
                                             title, std::move(genres), std::nullopt, 1.0, std::nullopt});
        if (!ref)
            return std::unexpected(CanonicalError::malformedURL());
        return AdHoc{std::move(*ref), startAt};
    }

    auto id = catalog::StreamID::make(pasted->source, pasted->ref);
    if (!id)
        return std::unexpected(CanonicalError::unrecognisedURL());
    // For the sites the ID follows from source and reference, so a lookup by ID is enough, and the
    // pasted start time is kept.
    if (catalog.stream(*id))
        return Catalog{*id, startAt};
    // Only YouTube Live counts as live; the other sites' links, single tracks included, become
    // mixes.
    const auto kind = pasted->source == SourceKind::youtubeLive ? catalog::StreamKind::live : catalog::StreamKind::mix;
    // The reference doubles as the title, since nothing here fetches the real one.
    auto ref =
        catalog::StreamRef::make({*id, pasted->source, pasted->ref, kind, pasted->ref, siteCreator(pasted->source),
                                  std::move(genres), std::nullopt, 1.0, std::nullopt});
    if (!ref)
        return std::unexpected(CanonicalError::unrecognisedURL());
    return AdHoc{std::move(*ref), startAt};
}

std::string explanation(const CanonicalError& error)
{
    switch (error.kind()) {
    case CanonicalError::Kind::unsupportedScheme:
        return "Only http and https links can be played.";
    case CanonicalError::Kind::unrecognisedURL:
        return "That page isn't a single mix, track, live stream or station.";
    // Other kinds are worded from the error's own description, set inside a full sentence.
    default:
        return "That link can't be played: " + error.description() + ".";
    }
}

} // namespace shell::StreamURLOpener
