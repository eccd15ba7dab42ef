/*
 * Turns a resolve request into the command line, environment and time limit for running the
 * engine. The request is checked before any argument is built, and the settings are read in their
 * validated form. Arguments are then assembled in a fixed order, ending with the page URL, and the
 * result can be converted into a subprocess description. Failures come back as error values, not
 * exceptions.
 */
#include "Resolver/Resolution/EngineInvocation.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "Core/URLSplitter.hpp"

namespace resolver {

using catalog::SourceKind;

namespace {

std::string lowered(std::string text)
{
    // Changes only ASCII letters and ignores the locale; other bytes, including those of UTF-8
    // sequences, pass through unchanged.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

// Credentials would stand on the engine's command line, readable by every local user.
bool isAcceptedProxy(const std::string& proxy)
{
    const auto parts = core::URLSplitter::split(proxy);
    // A host is required as well as a scheme, and userinfo is refused even if it is only a user
    // name.
    if (!parts || !parts->scheme || !parts->host || parts->host->empty() || parts->userinfo)
        return false;
    const auto scheme = lowered(*parts->scheme);
    return scheme == "http" || scheme == "https";
}

} // namespace

std::expected<void, ResolverError> EngineInvocation::validate(const ResolveRequest& request)
{
    const auto& url = request.url;
    const auto parts = core::URLSplitter::split(url);
    if (!parts || parts->scheme != "https")
        return std::unexpected(ResolverError::invalidRequest("not https: " + url));
    // An explicit 443 is accepted because it is the https default; any other port is refused.
    if (parts->userinfo || (parts->port && *parts->port != 443))
        return std::unexpected(ResolverError::invalidRequest("userinfo or port in " + url));
    // The host must equal a listed one in full. A subdomain of a listed host does not match unless
    // it is listed itself.
    const auto hosts = ResolveRequest::pageHosts(request.source);
    const std::string host = parts->host ? lowered(*parts->host) : std::string();
    if (!parts->host || std::find(hosts.begin(), hosts.end(), host) == hosts.end())
        return std::unexpected(ResolverError::invalidRequest(fmt::format(
            "host {} is not a {} page", parts->host ? *parts->host : "nil", catalog::toString(request.source))));
    return {};
}

std::vector<std::string> EngineInvocation::sourceFlags(SourceKind source, ResolveTier tier,
                                                       const ResolverSettings& settings)
{
    std::vector<std::string> flags;
    // Only the two YouTube sources take a client list, and it is chosen by tier; without one the
    // flag is omitted.
    if (source == SourceKind::youtube || source == SourceKind::youtubeLive) {
        if (const auto clients = settings.clientList(tier)) {
            flags.push_back("--extractor-args");
            flags.push_back("youtube:player_client=" + *clients);
        }
    }
    if (const auto args = settings.extractorArgs.find(source); args != settings.extractorArgs.end()) {
        for (const auto& arg : args->second) {
            // The option is repeated for each value, so every setting stays a separate argument
            // pair.
            flags.push_back("--extractor-args");
            flags.push_back(arg);
        }
    }
    if (const auto format = settings.formats.find(source); format != settings.formats.end()) {
        flags.push_back("-f");
        flags.push_back(format->second);
    }
    return flags;
}

std::expected<EngineInvocation, ResolverError>
EngineInvocation::make(const ResolveRequest& request, ResolveTier tier, const ResolverSettings& settings,
                       const EngineLayout& layout, const std::filesystem::path& engine,
                       const std::optional<std::filesystem::path>& qjs, const std::optional<std::string>& proxy,
                       const std::optional<std::filesystem::path>& cacheDirectory)
{
    // Radio is refused before the URL is looked at, so the caller gets notResolvable rather than a
    // complaint about the host.
    if (request.source == SourceKind::radio)
        return std::unexpected(ResolverError::notResolvable(SourceKind::radio));
    if (auto valid = validate(request); !valid)
        return std::unexpected(valid.error());
    // Everything below reads this checked copy, not the settings passed in, so corrected values
    // reach both the flags and the timeout.
    const ResolverSettings checked = settings.validated().settings;

    // These come first so that configuration files and plugins on the machine do not alter the
    // run. The runtime list is cleared here as well, and the quickjs tier then adds its single
    // runtime after it; in the reverse order it would be cleared again.
    std::vector<std::string> args = {"--ignore-config", "--no-plugin-dirs", "--no-update", "--no-js-runtimes"};
    if (tier == ResolveTier::quickjs) {
        if (!qjs)
            return std::unexpected(ResolverError::tierUnavailable(ResolveTier::quickjs));
        args.push_back("--js-runtimes");
        args.push_back("quickjs:" + qjs->string());
    }
    if (proxy) {
        // The message is fixed text and does not repeat the proxy, which may hold a password.
        if (!isAcceptedProxy(*proxy))
            return std::unexpected(ResolverError::invalidRequest("proxy must be http(s)://host:port"));
        args.push_back("--proxy");
        args.push_back(*proxy);
    }
    args.push_back("--cache-dir");
    // A directory given by the caller replaces the one from the layout.
    args.push_back(cacheDirectory.value_or(layout.cacheDir).string());
    args.push_back("--no-playlist");
    args.push_back("--socket-timeout");
    args.push_back(fmt::format("{}", checked.socketTimeout));
    // Asks for the metadata as a single JSON document on standard output, without downloading the
    // media.
    args.push_back("-J");
    for (auto& flag : sourceFlags(request.source, tier, checked))
        args.push_back(std::move(flag));
    // Ends option parsing, so what follows is read as a URL and not as a flag.
    args.push_back("--");
    args.push_back(request.url);

    // The output limit is not set here, so it keeps the default of the type.
    return EngineInvocation{
        .executable = engine,
        .arguments = std::move(args),
        .environment = layout.environment(),
        .workingDirectory = layout.home,
        .timeout = checked.timeout(tier),
    };
}

core::SubprocessSpec EngineInvocation::spec() const
{
    // Copies the fields, so the invocation can be used again afterwards.
    return core::SubprocessSpec{
        .executable = executable,
        .arguments = arguments,
        .environment = environment,
        .workingDirectory = workingDirectory,
        .timeout = timeout,
        .outputLimit = outputLimit,
    };
}

} // namespace resolver
