// The launch resume: what to pick up of the last session. The shell decides the plan and the
// playback controller carries it out and keeps it for the debug state.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "Catalog/Catalog.hpp"
#include "Catalog/GenreSeason.hpp"
#include "Catalog/Identifiers.hpp"
#include "Core/TimeSource.hpp"
#include "Picker/SessionFile.hpp"

namespace playback {

class ResumePlan {
public:
    // Do not resume; `reason` says why.
    struct None {
        std::string reason;
        bool operator==(const None&) const = default;
    };
    // Start the genre afresh.
    struct Genre {
        catalog::GenreID genre;
        bool operator==(const Genre&) const = default;
    };
    // Play this stream within this genre; no startAt: without a seek (the live edge).
    struct Stream {
        catalog::GenreID genre;
        catalog::StreamID stream;
        std::optional<double> startAt;
        bool operator==(const Stream&) const = default;
    };

    static ResumePlan none(std::string reason) { return ResumePlan(None{std::move(reason)}); }
    static ResumePlan genre(catalog::GenreID genre) { return ResumePlan(Genre{std::move(genre)}); }
    static ResumePlan stream(catalog::GenreID genre, catalog::StreamID stream, std::optional<double> startAt)
    {
        return ResumePlan(Stream{std::move(genre), std::move(stream), startAt});
    }

    const None* asNone() const { return std::get_if<None>(&value_); }
    const Genre* asGenre() const { return std::get_if<Genre>(&value_); }
    const Stream* asStream() const { return std::get_if<Stream>(&value_); }

    // The genre of a genre or stream plan.
    std::optional<catalog::GenreID> genreID() const;

    // "none (<reason>)", "genre jazz", "stream abc in jazz (live edge)", "stream abc in jazz at 754 s".
    std::string description() const;

    bool operator==(const ResumePlan&) const = default;

private:
    explicit ResumePlan(std::variant<None, Genre, Stream> value)
        : value_(std::move(value))
    {
    }
    std::variant<None, Genre, Stream> value_;
};

// What to pick up of the last session at launch; pure.
namespace ResumePolicy {
// A session saved this long ago or longer is not resumed at its position.
inline constexpr double maxAge = 21600;
// A mix with this much or less left after the saved position starts its genre afresh.
inline constexpr double minRemaining = 300;

// `enabled`: auto-resume is allowed now; `engineReady`: the resolver engine can play site streams.
ResumePlan plan(const std::optional<picker::LastSession>& last, const catalog::FeedCatalog& catalog, core::Date now,
                bool enabled, bool engineReady,
                const catalog::Calendar& calendar = catalog::GregorianCalendar::local());
} // namespace ResumePolicy

} // namespace playback
