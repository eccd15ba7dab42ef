/*
 * Turns the resolver's persistent state into JSON text and back, and moves that text to and from
 * disk. Saving runs encode, fileText and save in turn; reading runs load and then decode. Loading
 * reports no failure, it falls back to a default state, while saving hands an error text to its
 * caller.
 */
#include "Resolver/Resolution/ResolverState.hpp"

#include <cmath>
#include <system_error>

#include "Core/AtomicFile.hpp"
#include "Core/FileBytes.hpp"
#include "Core/Json.hpp"
#include "Resolver/Store/StoredDate.hpp"

namespace resolver {

nlohmann::json ResolverState::encode() const
{
    nlohmann::json json = {{"version", version}, {"tier", tier.encode()}};
    if (youtubeBlockedUntil)
        json["youtubeBlockedUntil"] = core::secondsSince1970(*youtubeBlockedUntil);
    if (bucket)
        json["bucket"] = bucket->encode();
    return json;
}

std::optional<ResolverState> ResolverState::decode(const nlohmann::json& json)
{
    if (!json.is_object())
        return std::nullopt;
    ResolverState state;
    const auto version = json.find("version");
    // An unsigned value above INT64_MAX would turn negative in the conversion below and slip past
    // the newer-version test in load, so it is refused here.
    if (version == json.end() || !version->is_number_integer()
        || (version->is_number_unsigned() && version->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)))
        return std::nullopt;
    state.version = version->get<std::int64_t>();
    const auto tier = json.find("tier");
    if (tier == json.end())
        return std::nullopt;
    auto decodedTier = TierAdaptation::decode(*tier);
    if (!decodedTier)
        return std::nullopt;
    state.tier = *decodedTier;
    // An absent key leaves the pause unset; a present but malformed one fails the whole record
    // instead of being dropped.
    if (const auto until = json.find("youtubeBlockedUntil"); until != json.end()) {
        state.youtubeBlockedUntil = storedDate(*until);
        if (!state.youtubeBlockedUntil)
            return std::nullopt;
    }
    if (const auto bucket = json.find("bucket"); bucket != json.end()) {
        state.bucket = TokenBucket::decode(*bucket);
        if (!state.bucket)
            return std::nullopt;
    }
    return state;
}

std::expected<std::string, std::string> ResolverState::fileText() const
{
    auto text = core::Json::write(encode(), {.indented = true});
    if (!text)
        return std::unexpected(core::description(text.error()));
    return *text + "\n";
}

ResolverState ResolverState::load(const std::filesystem::path& file)
{
    // The record is tiny; anything this large is not ours.
    const auto bytes = core::FileBytes::read(file, 1 << 20);
    if (!bytes || bytes->tooLarge)
        return {};
    const auto json = core::Json::parse(bytes->bytes, 16);
    if (!json)
        return {};
    auto state = decode(*json);
    // With currentVersion 1, a file that says 2 yields the default state, since its keys may mean
    // something else.
    if (!state || state->version > currentVersion)
        return {};
    return *state;
}

std::expected<void, std::string> ResolverState::save(const std::filesystem::path& file) const
{
    const auto text = fileText();
    if (!text)
        return std::unexpected(text.error());
    std::error_code error;
    // A bare file name has no parent, so there is no folder to create. A folder that already
    // exists leaves error clear.
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path(), error);
    if (error)
        return std::unexpected(error.message());
    if (auto written = core::AtomicFile::write(file, *text); !written)
        return std::unexpected(written.error().message());
    return {};
}

} // namespace resolver
