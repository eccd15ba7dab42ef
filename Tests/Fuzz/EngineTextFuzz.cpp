// libFuzzer harness: any bytes as a checksum list, an update spec, an engine's verbose output and a
// release feed or redirect target.
// None of them fails, and whatever they keep passes the checks they promise.
#include "Core/FileDigest.hpp"
#include "Resolver/Store/EngineVersion.hpp"
#include "Resolver/Store/GitHubReleases.hpp"
#include "Resolver/Store/SHA256Sums.hpp"
#include "Resolver/Store/UpdateSpec.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace resolver;

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const auto sums = SHA256Sums::parse(bytes);
    for (const auto& [name, digest] : sums.entries) {
        require(core::FileDigest::isSHA256Hex(digest));
        require(sums.digest(name) == digest);
        require(name.find('\n') == std::string::npos && name.find('\r') == std::string::npos);
    }

    const auto spec = UpdateSpec::parse(bytes);
    for (const auto& lock : spec.locks)
        require(lock.repo.has_value() == spec.isVersion2);
    const auto identifier = std::string(bytes.substr(0, 200));
    if (const auto tag = spec.lockedTag(identifier, "yt-dlp/yt-dlp"))
        require(EngineVersion::isValid(*tag));

    if (const auto id = UpdateSpec::identifier(bytes))
        require(id->find(" Python ") != std::string::npos);

    const auto tags = GitHubReleases::tags(bytes);
    for (std::size_t i = 0; i < tags.size(); ++i) {
        require(EngineVersion::isValid(tags[i]));
        if (i > 0)
            require(!(*EngineVersion::parse(tags[i - 1]) < *EngineVersion::parse(tags[i])));
    }
    if (const auto tag = GitHubReleases::tag(bytes))
        require(EngineVersion::isValid(*tag));
    return 0;
}
