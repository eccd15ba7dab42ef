// Whether the resolver engine can be used: an installed build whose files match their manifest,
// an installation whose files cannot be trusted (with why), or no usable installation at all.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace resolver {

class EngineReadiness {
public:
    enum class Kind { ready, corrupt, missing };

    EngineReadiness() = default;

    static EngineReadiness ready(std::string version, std::filesystem::path executable);
    static EngineReadiness corrupt(std::string reason);
    static EngineReadiness missing() { return {}; }

    Kind kind() const { return kind_; }
    bool isReady() const { return kind_ == Kind::ready; }
    bool isCorrupt() const { return kind_ == Kind::corrupt; }
    bool isMissing() const { return kind_ == Kind::missing; }
    // ready only.
    std::optional<std::string> version() const;
    std::optional<std::filesystem::path> executable() const;
    // corrupt only.
    std::optional<std::string> reason() const;

    // "ready(version: 2025.01.02, executable: /p/yt-dlp_linux)", "corrupt(<reason>)", "missing".
    std::string description() const;

    bool operator==(const EngineReadiness&) const = default;

private:
    Kind kind_ = Kind::missing;
    // The version for ready, the reason for corrupt.
    std::string text_;
    std::filesystem::path executable_;
};

// "ready", "corrupt", "missing".
std::string_view toString(EngineReadiness::Kind kind);

} // namespace resolver
