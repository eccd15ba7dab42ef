/*
 * Turns a comma-separated switch text into flags, and the flags into failures shaped like those of
 * a real engine run. All but one of the injected failures go through ResolveErrorClassifier with
 * imitated stderr text or a timeout, so they get their class by the same rules as genuine ones.
 * The result depends only on the flags, the request and the tier; no state is kept between calls.
 */
#include "Resolver/Resolution/ResolverFaults.hpp"

#include <chrono>

#include "Core/Numbers.hpp"
#include "Core/URLSplitter.hpp"
#include "Resolver/Resolution/ResolveErrorClassifier.hpp"
#include "Resolver/Resolution/ResolverSettings.hpp"

namespace resolver {

namespace {

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// The page URL's last path component, as a file URL's name would read.
std::string lastPathComponent(const std::string& url)
{
    // Trailing slashes go first, so "/a/b/" becomes "/a/b" and yields "b". A URL that does not
    // split gives an empty name, and a name that cannot be percent-decoded is returned as it
    // stands.
    const auto parts = core::URLSplitter::split(url);
    if (!parts)
        return {};
    std::string_view path = parts->path;
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    if (path == "/")
        return "/";
    const auto slash = path.rfind('/');
    const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return core::URLSplitter::percentDecode(name).value_or(std::string(name));
}

} // namespace

ResolverFaults ResolverFaults::from(const core::Environment&)
{
    return none();
}

ResolverFaults ResolverFaults::parse(std::string_view text)
{
    static constexpr std::string_view delayPrefix = "resolve:delay=";
    ResolverFaults faults;
    for (;;) {
        // For the last piece comma is npos, and substr then takes the rest of the text.
        const auto comma = text.find(',');
        const auto piece = trimmed(text.substr(0, comma));
        if (piece == "youtube:jsless-fail")
            faults.jslessFail = true;
        else if (piece == "youtube:403")
            faults.youtube403 = true;
        else if (piece == "youtube:botcheck")
            faults.youtubeBotCheck = true;
        else if (piece == "youtube:timeout")
            faults.youtubeTimeout = true;
        else if (piece == "mixcloud:repeat_play")
            faults.mixcloudRepeatPlay = true;
        else if (piece.starts_with(delayPrefix)) {
            const auto value = core::Numbers::parseDouble(piece.substr(delayPrefix.size()));
            // A delay outside the range leaves the earlier value in place, so
            // "resolve:delay=5,resolve:delay=200" keeps 5.
            if (value && *value > 0 && *value <= 120)
                faults.resolveDelay = *value;
        }
        // This must come before remove_prefix: npos + 1 wraps to 0, so the last piece would be
        // read again without end.
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    return faults;
}

std::optional<ResolveFailure> ResolverFaults::injectedFailure(const ResolveRequest& request, ResolveTier tier) const
{
    using catalog::SourceKind;
    const int tierNumber = rawValue(tier);
    const auto fabricated = [&](const std::string& stderrText, bool timedOut, double elapsedMs) {
        auto failure =
            ResolveErrorClassifier::classify(stderrText, core::Termination::exited(1), timedOut, tierNumber, elapsedMs);
        failure.message = "VARDLE_FAULT: " + failure.message;
        return failure;
    };
    if (request.source == SourceKind::youtube || request.source == SourceKind::youtubeLive) {
        const auto name = lastPathComponent(request.url);
        // With several YouTube switches on, the first match in this order wins: bot check, 403,
        // timeout, then the tier 1 failure.
        if (youtubeBotCheck)
            return fabricated("ERROR: [youtube] " + name
                                  + ": Sign in to confirm you\u2019re not a bot. Use --cookies-from-browser or "
                                    "--cookies for the authentication.",
                              false, 0);
        if (youtube403)
            return fabricated("ERROR: [youtube] " + name
                                  + ": Unable to download webpage: HTTP Error 403: Forbidden "
                                    "(caused by <HTTPError 403: Forbidden>)",
                              false, 0);
        if (youtubeTimeout) {
            // The failure reports the tier's whole limit as its elapsed time, cut to full seconds:
            // 20 s gives 20000 ms.
            const auto limit =
                std::chrono::duration_cast<std::chrono::seconds>(ResolverSettings::standard().timeout(tier));
            return fabricated("", true, static_cast<double>(limit.count()) * 1000);
        }
        // Only the jsless tier fails here, so a quickjs attempt at the same request can still go
        // ahead.
        if (jslessFail && tier == ResolveTier::jsless)
            return ResolveFailure{ResolveFailureClass::engine, "faultJSLess", "VARDLE_FAULT=youtube:jsless-fail", 1, 0};
        return std::nullopt;
    }
    if (request.source == SourceKind::mixcloud && mixcloudRepeatPlay)
        return fabricated("ERROR: [mixcloud] " + lastPathComponent(request.url)
                              + ": You have reached your play limit for this track",
                          false, 0);
    return std::nullopt;
}

} // namespace resolver
