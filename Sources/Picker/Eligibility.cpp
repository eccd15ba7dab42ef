/*
 * Runs fixed checks on a stream and returns the reason for the first that fails; isEligible is
 * just the absence of a reason, so the two cannot disagree. isReady ignores bans, health and
 * breakers.
 */
#include "Picker/Eligibility.hpp"

namespace picker::Eligibility {

using catalog::SourceKind;

std::optional<Ineligibility> reason(const catalog::StreamRef& stream, const StreamHealth* health,
                                    const PickContext& context)
{
    const SourceKind source = stream.source();
    if (context.banned.contains(stream.id()))
        return Ineligibility::banned;
    if (health && !health->isEligible(context.now, context.feedRevision))
        return Ineligibility::backingOff;
    if (!context.engine.isSourceEnabled(source))
        return Ineligibility::sourceDisabled;
    // An open youtube breaker also blocks youtubeLive, but an open youtubeLive entry does not
    // block youtube.
    if (context.openBreakers.contains(source)
        || (source == SourceKind::youtubeLive && context.openBreakers.contains(SourceKind::youtube)))
        return Ineligibility::breakerOpen;
    if (source != SourceKind::radio && !context.engineReady)
        return Ineligibility::engineNotReady;
    // A cached resolution needs no token: at 0 tokens a cached stream passes and an uncached one
    // does not.
    if ((source == SourceKind::youtube || source == SourceKind::youtubeLive) && context.youtubeTokens <= 0
        && !context.cachedResolutions.contains(stream.id()))
        return Ineligibility::noYouTubeTokens;
    return std::nullopt;
}

bool isEligible(const catalog::StreamRef& stream, const StreamHealth* health, const PickContext& context)
{
    return !reason(stream, health, context);
}

bool isReady(const catalog::StreamRef& stream, const PickContext& context)
{
    return stream.source() == SourceKind::radio || context.cachedResolutions.contains(stream.id());
}

} // namespace picker::Eligibility
