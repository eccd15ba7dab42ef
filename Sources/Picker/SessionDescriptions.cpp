/*
 * Renders session events and effects as short one-line texts. Both describe functions visit the
 * variant with a set of lambdas, one for each case, that print the case name and, where there is a
 * payload, its ids, phases, flags or failure classes. Nothing here parses the texts back.
 */
#include "Picker/SessionEffect.hpp"
#include "Picker/SessionEvent.hpp"

#include <fmt/format.h>

namespace picker {

namespace {

// A missing stream prints as "none", so a pick that found nothing reads "picked(jazz, none)".
std::string streamText(const std::optional<catalog::StreamRef>& stream)
{
    return stream ? stream->id().rawValue() : std::string("none");
}

// Merges several lambdas into one callable by inheriting from them; the using declaration brings
// their call operators into a single overload set, so std::visit selects by payload type.
template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};

} // namespace

std::string describe(const SessionEvent& event)
{
    using E = SessionEvent;
    // There is no catch-all lambda, so a case added to SessionEvent::Value fails to compile here
    // until it gets a text of its own.
    return std::visit(
        Overloaded{
            [](const E::selectGenre& e) { return fmt::format("selectGenre({})", e.genre.rawValue()); },
            [](const E::picked& e) { return fmt::format("picked({}, {})", e.genre.rawValue(), streamText(e.stream)); },
            [](const E::resolved& e) { return fmt::format("resolved({})", e.stream.rawValue()); },
            [](const E::resolveFailed& e) {
                return fmt::format("resolveFailed({}, {})", e.stream.rawValue(), toString(e.failure));
            },
            [](const E::started& e) { return fmt::format("started({})", e.stream.rawValue()); },
            [](const E::endOfFile& e) { return fmt::format("endOfFile({})", e.stream.rawValue()); },
            [](const E::playbackFailed& e) {
                return fmt::format("playbackFailed({}, {})", e.stream.rawValue(), toString(e.failure));
            },
            [](const E::playStream& e) { return fmt::format("playStream({})", e.stream.id().rawValue()); },
            [](const E::resolveDeferred& e) { return fmt::format("resolveDeferred({})", e.stream.rawValue()); },
            [](const E::next&) { return std::string("next"); },
            [](const E::play&) { return std::string("play"); },
            [](const E::pause&) { return std::string("pause"); },
            [](const E::togglePause&) { return std::string("togglePause"); },
            [](const E::stop&) { return std::string("stop"); },
            [](const E::retry&) { return std::string("retry"); },
            [](const E::networkLost&) { return std::string("networkLost"); },
            [](const E::networkRestored&) { return std::string("networkRestored"); },
            [](const E::reloadCurrent&) { return std::string("reloadCurrent"); },
        },
        event.value);
}

std::string describe(const SessionEffect& effect)
{
    using E = SessionEffect;
    // As with events, a new effect case needs its own lambda before this compiles. The two
    // booleans print as true or false: "pause(true)" pauses the player and "pause(false)" resumes
    // it, whereas the event of that name prints as a bare "pause".
    return std::visit(
        Overloaded{
            [](const E::pick& e) { return fmt::format("pick({}, fastStart: {})", e.genre.rawValue(), e.fastStart); },
            [](const E::resolve& e) { return fmt::format("resolve({})", e.stream.id().rawValue()); },
            [](const E::load& e) { return fmt::format("load({})", e.stream.id().rawValue()); },
            [](const E::pause& e) { return fmt::format("pause({})", e.paused); },
            [](const E::prefetch& e) { return fmt::format("prefetch({})", e.genre.rawValue()); },
            [](const E::nowPlaying& e) {
                // The phase comes first because it is set in every such effect, while the stream
                // may be absent: going idle gives "nowPlaying(idle, none)".
                return fmt::format("nowPlaying({}, {})", toString(e.phase), streamText(e.stream));
            },
            [](const E::flash& e) { return fmt::format("flash({})", text(e.message)); },
            [](const E::recordOutcome& e) {
                // An outcome counts as a success when it carries no failure class. A transient
                // failure prints as "recordOutcome(id, failure transient)", a success as
                // "recordOutcome(id, success)".
                return fmt::format("recordOutcome({}, {})", e.stream.rawValue(),
                                   e.outcome.failureClass ? fmt::format("failure {}", toString(*e.outcome.failureClass))
                                                          : "success");
            },
            [](const E::stop&) { return std::string("stop"); },
            [](const E::persist&) { return std::string("persist"); },
        },
        effect.value);
}

} // namespace picker
