// Build constants: the version text and the system-log subsystem name.
#pragma once

namespace core {

struct CoreModule {
    static constexpr const char* name = "Core";
};

namespace BuildInfo {
inline constexpr const char* version = "0.1.0-dev";
inline constexpr const char* logSubsystem = "app.vardle";
inline constexpr const char* userAgent = "Quillbox/0.1.0-dev";
} // namespace BuildInfo

} // namespace core
