// Why a cached or fetched feed is refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "Core/TimeSource.hpp"

namespace feeds {

// Holds one refusal as a variant whose alternative carries the data of that case. The static
// factories build it, kind() derives the case from the variant's index, and reason() and
// description() turn it into text.
class FeedRejection {
public:
    // Must list the cases in the order of the alternatives in Payload, because kind() casts the
    // index; a new case goes at the same position in both.
    enum class Kind { invalid, rollback, expired, minAppVersion, signature };

    static FeedRejection invalid(std::string text) { return FeedRejection(Invalid{std::move(text)}); }
    static FeedRejection rollback(std::int64_t revision, std::int64_t minimum)
    {
        return FeedRejection(Rollback{revision, minimum});
    }
    static FeedRejection expired(core::Date expiresAt) { return FeedRejection(Expired{expiresAt}); }
    static FeedRejection minAppVersion(std::string version) { return FeedRejection(MinAppVersion{std::move(version)}); }
    static FeedRejection signature() { return FeedRejection(Signature{}); }

    // Expired is at index 2 of Payload, and 2 is Kind::expired.
    Kind kind() const { return static_cast<Kind>(payload_.index()); }

    // The case name, for the "reason" field of metrics records.
    std::string_view reason() const;
    std::string description() const;

    // Equal means the same case with equal data, so two rollbacks with different minimums differ.
    bool operator==(const FeedRejection&) const = default;

    struct Invalid {
        std::string text;
        bool operator==(const Invalid&) const = default;
    };
    struct Rollback {
        std::int64_t revision;
        // The floor the revision was held against; description() words it as the cached revision.
        std::int64_t minimum;
        bool operator==(const Rollback&) const = default;
    };
    struct Expired {
        core::Date expiresAt;
        bool operator==(const Expired&) const = default;
    };
    struct MinAppVersion {
        std::string version;
        bool operator==(const MinAppVersion&) const = default;
    };
    struct Signature {
        bool operator==(const Signature&) const = default;
    };
    using Payload = std::variant<Invalid, Rollback, Expired, MinAppVersion, Signature>;

    const Payload& payload() const { return payload_; }

private:
    explicit FeedRejection(Payload payload)
        : payload_(std::move(payload))
    {
    }
    Payload payload_;
};

} // namespace feeds
