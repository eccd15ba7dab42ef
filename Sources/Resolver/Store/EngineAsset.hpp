// The names of the engine build this machine installs: the release asset, the executable at its
// root and the checksum list. EngineStore derives from this, so EngineStore::asset and the others
// name the same constants.
#pragma once

#include <cstdint>
#include <string_view>

namespace resolver {

struct EngineAsset {
#if defined(__aarch64__)
    static constexpr std::string_view asset = "yt-dlp_linux_aarch64.zip";
    static constexpr std::string_view executableName = "yt-dlp_linux_aarch64";
#else
    static constexpr std::string_view asset = "yt-dlp_linux.zip";
    static constexpr std::string_view executableName = "yt-dlp_linux";
#endif
    static constexpr std::string_view checksumsAsset = "SHA2-256SUMS";
    // Free bytes needed before a download, less the bytes of the archive already on disk.
    static constexpr std::int64_t requiredFreeBytes = 180'000'000;
};

} // namespace resolver
