// The complete description of one engine run: program, argument vector, environment, working
// folder and time limit. Every feed value is validated here again, the page URL must be an https
// page of the source's own site, and it always comes last, after "--".
//
//   auto run = EngineInvocation::make(request, ResolveTier::jsless, settings, layout, engine,
//                                     qjs, proxy, std::nullopt);
//   if (run) co_await runner(run->spec(), token);
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Core/Subprocess.hpp"
#include "Core/TimeSource.hpp"
#include "Resolver/Resolution/ResolveRequest.hpp"
#include "Resolver/Resolution/ResolverError.hpp"
#include "Resolver/Resolution/ResolverSettings.hpp"
#include "Resolver/Store/EngineLayout.hpp"

namespace resolver {

struct EngineInvocation {
    std::filesystem::path executable;
    std::vector<std::string> arguments;
    core::Environment environment;
    std::filesystem::path workingDirectory;
    std::chrono::nanoseconds timeout{0};

    // Bytes kept of each output stream.
    static constexpr std::int64_t outputLimit = 33'554'432;

    // `cacheDirectory` defaults to layout.cacheDir; `proxy` must be http(s)://host[:port] and
    // carry no user information.
    static std::expected<EngineInvocation, ResolverError>
    make(const ResolveRequest& request, ResolveTier tier, const ResolverSettings& settings, const EngineLayout& layout,
         const std::filesystem::path& engine, const std::optional<std::filesystem::path>& qjs,
         const std::optional<std::string>& proxy, const std::optional<std::filesystem::path>& cacheDirectory);

    // The page-URL checks of make.
    static std::expected<void, ResolverError> validate(const ResolveRequest& request);

    // Player clients, extractor arguments and format selector of a source.
    static std::vector<std::string> sourceFlags(catalog::SourceKind source, ResolveTier tier,
                                                const ResolverSettings& settings);

    core::SubprocessSpec spec() const;

    bool operator==(const EngineInvocation&) const = default;
};

} // namespace resolver
