// The last accepted feed on disk: "feed.json" and "feed.json.sig" exactly as received, and
// "meta.json" with the ETag, the last contact time and the revision.
//
// "meta.json" is the commit mark: store() removes it first and writes it last, and read() gives
// nothing while it is missing, so an interrupted store reads as an empty cache, never as a body
// paired with another body's signature. Every file is replaced atomically.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Core/FileSystemError.hpp"
#include "Core/TimeSource.hpp"

namespace feeds {

class FeedCache {
public:
    struct Meta {
        std::optional<std::string> etag; // exactly as the endpoint sent it, quotes included
        core::Date fetchedAt;            // whole seconds on disk
        std::int64_t revision = 0;

        // Pretty-printed, keys sorted, "/" not escaped, no "etag" key when there is none.
        std::string encode() const;
        // Refuses fractional seconds, a missing or non-integer revision, a non-text etag.
        static std::optional<Meta> decode(std::string_view bytes);

        bool operator==(const Meta&) const = default;
    };

    struct Entry {
        std::string body;
        std::string signature;
        Meta meta;
        bool operator==(const Entry&) const = default;
    };

    explicit FeedCache(std::filesystem::path directory)
        : directory_(std::move(directory))
    {
    }

    const std::filesystem::path& directory() const { return directory_; }
    std::filesystem::path feedFile() const { return directory_ / "feed.json"; }
    std::filesystem::path signatureFile() const { return directory_ / "feed.json.sig"; }
    std::filesystem::path metaFile() const { return directory_ / "meta.json"; }

    std::optional<Entry> read() const;
    std::optional<Meta> readMeta() const;

    std::expected<void, core::FileSystemError> store(std::string_view body, std::string_view signature,
                                                     const Meta& meta) const;
    // Renews fetchedAt; an empty or undecodable cache is left alone without error.
    std::expected<void, core::FileSystemError> touch(core::Date fetchedAt) const;
    void clear() const;

    bool operator==(const FeedCache&) const = default;

private:
    std::filesystem::path directory_;
};

} // namespace feeds
