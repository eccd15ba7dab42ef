/*
 * Keeps one feed, its signature and its metadata in a folder and reads them back as a set. Reading
 * starts with the metadata, and the other two files are not opened unless it decodes. Storing and
 * clearing therefore both remove the metadata first. The object holds only the folder path, so
 * each call works from what is on disk at that moment.
 */
#include "Feeds/FeedCache.hpp"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "Core/AtomicFile.hpp"
#include "Core/Iso8601.hpp"
#include "Core/Json.hpp"
#include "Core/Numbers.hpp"
#include "Core/FileBytes.hpp"

namespace feeds {

namespace fs = std::filesystem;

namespace {

// A string as one JSON token, "/" left as it is.
std::string jsonString(const std::string& text)
{
    // If writing fails, the empty string token keeps the surrounding object valid JSON.
    auto written = core::Json::write(nlohmann::json(text));
    return written ? *written : "\"\"";
}

std::optional<core::Date> parseWholeSecondUTC(const std::string& text)
{
    auto date = core::Iso8601::parse(text);
    // Only the canonical "YYYY-MM-DDTHH:MM:SSZ" form reads back unchanged.
    if (!date || core::Iso8601::format(*date) != text)
        return std::nullopt;
    return date;
}

std::expected<void, core::FileSystemError> atomicWrite(const fs::path& path, std::string_view bytes)
{
    if (auto written = core::AtomicFile::write(path, bytes); !written)
        return std::unexpected(core::FileSystemError{"write", path, written.error().value()});
    return {};
}

} // namespace

std::string FeedCache::Meta::encode() const
{
    // The layout is built by hand, with the keys already in alphabetical order. The optional etag
    // line can carry its own comma because fetchedAt and revision always follow it.
    std::string out = "{\n";
    if (etag)
        out += "  \"etag\" : " + jsonString(*etag) + ",\n";
    out += "  \"fetchedAt\" : " + jsonString(core::Iso8601::format(fetchedAt)) + ",\n";
    out += "  \"revision\" : " + core::Numbers::format(revision) + "\n}";
    return out;
}

std::optional<FeedCache::Meta> FeedCache::Meta::decode(std::string_view bytes)
{
    auto json = core::Json::parse(bytes);
    if (!json || !json->is_object())
        return std::nullopt;
    Meta meta;

    // A null etag reads the same as a missing one; any other non-text value refuses the whole
    // file.
    if (auto it = json->find("etag"); it != json->end() && !it->is_null()) {
        if (!it->is_string())
            return std::nullopt;
        meta.etag = it->get<std::string>();
    }

    auto fetchedAt = json->find("fetchedAt");
    if (fetchedAt == json->end() || !fetchedAt->is_string())
        return std::nullopt;
    auto date = parseWholeSecondUTC(fetchedAt->get<std::string>());
    if (!date)
        return std::nullopt;
    meta.fetchedAt = *date;

    auto revision = json->find("revision");
    if (revision == json->end())
        return std::nullopt;
    // nlohmann::json counts unsigned numbers as integers too, so this branch excludes them and
    // takes only signed ones. Unsigned values are compared with INT64_MAX before the cast, since a
    // larger one would not fit the signed field. Floating-point numbers fall through and are
    // refused.
    if (revision->is_number_integer() && !revision->is_number_unsigned())
        meta.revision = revision->get<std::int64_t>();
    else if (revision->is_number_unsigned() && revision->get<std::uint64_t>() <= std::uint64_t(INT64_MAX))
        meta.revision = static_cast<std::int64_t>(revision->get<std::uint64_t>());
    else
        return std::nullopt;
    return meta;
}

std::optional<FeedCache::Meta> FeedCache::readMeta() const
{
    auto bytes = core::FileBytes::read(metaFile());
    if (!bytes)
        return std::nullopt;
    return Meta::decode(*bytes);
}

std::optional<FeedCache::Entry> FeedCache::read() const
{
    auto meta = readMeta();
    if (!meta)
        return std::nullopt;
    auto body = core::FileBytes::read(feedFile());
    if (!body)
        return std::nullopt;
    auto signature = core::FileBytes::read(signatureFile());
    if (!signature)
        return std::nullopt;
    return Entry{std::move(*body), std::move(*signature), std::move(*meta)};
}

// Once the old metadata is removed the previous entry is gone, so a failure in a later step leaves
// the cache reading as empty until a store succeeds. Nothing here compares meta.revision with the
// body; the caller must pass values that belong together.
std::expected<void, core::FileSystemError> FeedCache::store(std::string_view body, std::string_view signature,
                                                            const Meta& meta) const
{
    std::error_code error;
    fs::create_directories(directory_, error);
    if (error)
        return std::unexpected(core::FileSystemError{"create folder", directory_, error.value()});

    ::unlink(metaFile().c_str()); // may not exist
    if (auto written = atomicWrite(signatureFile(), signature); !written)
        return written;
    if (auto written = atomicWrite(feedFile(), body); !written)
        return written;
    return atomicWrite(metaFile(), meta.encode());
}

std::expected<void, core::FileSystemError> FeedCache::touch(core::Date fetchedAt) const
{
    auto meta = readMeta();
    if (!meta)
        return {};
    // Only the time changes; the etag and revision just read are written back with it.
    meta->fetchedAt = fetchedAt;
    return atomicWrite(metaFile(), meta->encode());
}

// Metadata goes first, so an interrupted clear already reads as empty. Files that do not exist are
// no problem, and no result is reported.
void FeedCache::clear() const
{
    ::unlink(metaFile().c_str());
    ::unlink(feedFile().c_str());
    ::unlink(signatureFile().c_str());
}

} // namespace feeds
