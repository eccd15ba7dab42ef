// Streams, catalogues and a scripted generator for the picker's tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Catalog/Catalog.hpp"
#include "Catalog/StreamRef.hpp"
#include "Core/TimeSource.hpp"

namespace pickertest {

using catalog::GenreID;
using catalog::SourceKind;
using catalog::StreamID;
using catalog::StreamRef;

inline GenreID gid(const std::string& raw)
{
    return *GenreID::fromRawValue(raw);
}
inline StreamID sid(const std::string& raw)
{
    return *StreamID::fromRawValue(raw);
}

inline core::Date at(std::int64_t secondsSince1970)
{
    return core::Date{std::chrono::seconds{secondsSince1970}};
}

// Fixed clock readings the tests start from.
inline const core::Date march1 = at(1'740'852'245); // 2025-03-01T18:04:05Z
inline const core::Date feb19 = at(1'740'000'000);  // 2025-02-19T21:20:00Z

// A stream of the source named by `name`: youtube gets an 11-character video id made from it,
// soundcloud and mixcloud "name/mix", youtubeLive "@name", radio the slug `name`.
inline StreamRef stream(SourceKind source, const std::string& name, std::vector<GenreID> genres = {gid("jazz")},
                        double weight = 1.0)
{
    std::string ref;
    switch (source) {
    case SourceKind::youtube:
        ref = (name + "___________").substr(0, 11);
        break;
    case SourceKind::youtubeLive:
        ref = "@" + name;
        break;
    case SourceKind::soundcloud:
    case SourceKind::mixcloud:
        ref = name + "/mix";
        break;
    case SourceKind::radio:
        ref = "https://" + name + ".example.net/live";
        break;
    }
    const auto id = source == SourceKind::radio ? StreamID::make(source, name) : StreamID::make(source, ref);
    const auto kind = source == SourceKind::radio         ? catalog::StreamKind::station
                      : source == SourceKind::youtubeLive ? catalog::StreamKind::live
                                                          : catalog::StreamKind::mix;
    return StreamRef::make(
               {*id, source, ref, kind, name, "creator", std::move(genres), std::nullopt, weight, std::nullopt})
        .value();
}

inline catalog::Genre genre(const std::string& id, bool inSurpriseMe = true,
                            std::optional<catalog::GenreSeason> season = std::nullopt)
{
    return catalog::Genre{gid(id), id, 0, inSurpriseMe, season};
}

// Hands out the scripted words in turn and fails the test when it runs dry.
struct ScriptedBits {
    using result_type = std::uint64_t;
    std::vector<std::uint64_t> words;
    std::size_t taken = 0;
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return std::numeric_limits<result_type>::max(); }
    result_type operator()()
    {
        if (taken >= words.size()) {
            // Once only, and a word no rejection sampling refuses, so a dry run cannot loop.
            if (taken++ == words.size())
                ADD_FAILURE() << "the generator ran dry after " << words.size() << " draws";
            return max();
        }
        return words[taken++];
    }
    std::size_t left() const { return words.size() - std::min(taken, words.size()); }
};

// The word that unitInterval turns into u (u a multiple of 2^-53 in [0, 1)).
inline std::uint64_t unitWord(double u)
{
    return static_cast<std::uint64_t>(std::ldexp(u, 53)) << 11;
}
// The word that a closed range of `span` values turns into its lowest value + offset (above the
// rejection threshold, which is below span).
inline std::uint64_t rangeWord(std::uint64_t offset, std::uint64_t span)
{
    return span * (std::uint64_t{1} << 32) + offset;
}

} // namespace pickertest
