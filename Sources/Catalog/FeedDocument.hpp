// The decoded feed.json (schema 1): revision, dates, catalogue and engine section, with what
// the decoder left out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Catalog/Catalog.hpp"
#include "Catalog/EngineConfig.hpp"
#include "Core/TimeSource.hpp"

namespace catalog {

struct FeedDocument {
    static constexpr std::int64_t supportedSchema = 1;

    std::int64_t schema = supportedSchema;
    std::int64_t revision = 0;
    core::Date generatedAt;
    std::optional<core::Date> expiresAt;
    FeedCatalog catalog;
    EngineConfig engine;

    bool operator==(const FeedDocument&) const = default;
};

// A genre or stream the decoder left out, and why.
struct DroppedItem {
    enum class Section { genre, stream };

    Section section;
    std::int64_t index; // position in its array; -1 when the whole section was not a list
    std::optional<std::string> id;
    std::string reason;

    // "stream[4] 'radio:night-jazz': radio needs a homepage", "genre[-1]: genres is not a list"
    std::string description() const;
    bool operator==(const DroppedItem&) const = default;
};

std::string_view toString(DroppedItem::Section section);

struct FeedDecodeResult {
    FeedDocument document;
    std::vector<DroppedItem> dropped; // genre drops first, then stream drops, each in array order
    std::vector<EngineIssue> engineIssues;

    bool isClean() const { return dropped.empty() && engineIssues.empty(); }
};

// A fault of the document as a whole.
class FeedError {
public:
    enum class Kind { unsupportedSchema, missingField, invalidField, invalidJSON };

    static FeedError unsupportedSchema(std::int64_t schema) { return FeedError(Kind::unsupportedSchema, schema, {}); }
    static FeedError missingField(std::string field) { return FeedError(Kind::missingField, 0, std::move(field)); }
    static FeedError invalidField(std::string field) { return FeedError(Kind::invalidField, 0, std::move(field)); }
    static FeedError invalidJSON() { return FeedError(Kind::invalidJSON, 0, {}); }

    Kind kind() const { return kind_; }
    std::int64_t schema() const { return schema_; }     // unsupportedSchema
    const std::string& field() const { return field_; } // missingField, invalidField

    std::string description() const;
    bool operator==(const FeedError&) const = default;

private:
    FeedError(Kind kind, std::int64_t schema, std::string field)
        : kind_(kind)
        , schema_(schema)
        , field_(std::move(field))
    {
    }
    Kind kind_;
    std::int64_t schema_;
    std::string field_;
};

} // namespace catalog
