// One playable stream of the catalogue, and one genre of the genre menu.
//
// A StreamRef only exists with a ref the canonicaliser gives a URL for and an id of its own
// source: make() checks both and returns an error otherwise, so records built from outside data
// (feeds, saved streams, opened links) never hold a broken invariant.
//
//   auto ref = StreamRef::make({.id = *StreamID::make(SourceKind::youtube, "jfKfPfyJRdk"),
//                               .source = SourceKind::youtube, .ref = "jfKfPfyJRdk", ...});
//   ref->url() == "https://www.youtube.com/watch?v=jfKfPfyJRdk"
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "Catalog/GenreSeason.hpp"
#include "Catalog/Identifiers.hpp"
#include "Catalog/SourceKind.hpp"
#include "Catalog/StreamKind.hpp"

namespace catalog {

// A refused StreamRef: the ref has no URL for the source, or the id belongs to another source.
struct StreamRefError {
    enum class Kind { invalidRef, sourceMismatch };
    Kind kind;
    std::string detail;
    std::string description() const;
    bool operator==(const StreamRefError&) const = default;
};

class StreamRef {
public:
    // The ten fields, in order.
    struct Fields {
        StreamID id;
        SourceKind source;
        std::string ref;
        StreamKind kind;
        std::string title;
        std::string creator;
        std::vector<GenreID> genres;
        std::optional<std::int64_t> durationSec;
        double weight = 1.0;
        std::optional<std::string> homepage;
    };

    static std::expected<StreamRef, StreamRefError> make(Fields fields);
    // For a builder whose ref is Canonicaliser::canonicalRef's answer for the source (so it has a
    // URL): checks only the id's source, not the ref again.
    static std::expected<StreamRef, StreamRefError> makeCanonical(Fields fields);

    const StreamID& id() const { return f_.id; }
    SourceKind source() const { return f_.source; }
    const std::string& ref() const { return f_.ref; }
    StreamKind kind() const { return f_.kind; }
    const std::string& title() const { return f_.title; }
    const std::string& creator() const { return f_.creator; }
    const std::vector<GenreID>& genres() const { return f_.genres; }
    std::optional<std::int64_t> durationSec() const { return f_.durationSec; }
    double weight() const { return f_.weight; }
    const std::optional<std::string>& homepage() const { return f_.homepage; }

    bool isRadio() const { return f_.source == SourceKind::radio; }
    // The page URL, or for a radio station its stream URL.
    const std::string& url() const { return url_.empty() ? f_.ref : url_; }

    bool operator==(const StreamRef& other) const;

private:
    StreamRef(Fields fields, std::string url)
        : f_(std::move(fields))
    {
        if (url != f_.ref)
            url_ = std::move(url);
    }
    Fields f_;
    std::string url_; // follows from source and ref; empty when it is the ref (a station's canonical URL)
};

struct Genre {
    GenreID id;
    std::string name;
    std::int64_t order = 0;
    bool inSurpriseMe = true;
    std::optional<GenreSeason> season;

    // Pass the current date and the user's calendar.
    bool isInSeason(core::Date date, const Calendar& calendar) const
    {
        return !season || season->contains(date, calendar);
    }

    bool operator==(const Genre&) const = default;
};

} // namespace catalog

template <>
struct std::hash<catalog::StreamRef> {
    std::size_t operator()(const catalog::StreamRef& s) const noexcept;
};

template <>
struct std::hash<catalog::Genre> {
    std::size_t operator()(const catalog::Genre& g) const noexcept;
};
