/*
 * Answers lookups from a fixed list without looking at the samples, after an optional wait. The
 * mode is picked once, from the environment or by the constructor, and decides the kind of answer.
 * Copies of a recogniser advance one shared counter, so together they walk through the songs in
 * order.
 */
#include "Shell/SongID/FakeRecognizer.hpp"

#include <array>

namespace shell {

namespace {

// Indexed by the value of Mode, and cast back the other way when parsing, so the order must match
// the enumerators. Mode::match is spelled "fake".
constexpr std::array<std::string_view, 3> modeNames = {"fake", "nomatch", "unavailable"};

} // namespace

std::string_view toString(FakeRecognizer::Mode mode)
{
    return modeNames[static_cast<std::size_t>(mode)];
}

std::optional<FakeRecognizer::Mode> fakeRecognizerModeFromString(std::string_view rawValue)
{
    for (std::size_t i = 0; i < modeNames.size(); ++i)
        if (modeNames[i] == rawValue)
            return static_cast<FakeRecognizer::Mode>(i);
    return std::nullopt;
}

FakeRecognizer::FakeRecognizer(Mode mode, std::shared_ptr<core::Sleeper> sleeper)
    : mode_(mode)
    , sleeper_(std::move(sleeper))
    , counter_(std::make_shared<Counter>())
{
}

std::optional<FakeRecognizer> FakeRecognizer::from(const core::Environment& environment,
                                                   std::shared_ptr<core::Sleeper> sleeper)
{
    auto value = environment.find("VARDLE_SONGID");
    if (value == environment.end())
        return std::nullopt;
    auto mode = fakeRecognizerModeFromString(value->second);
    if (!mode)
        return std::nullopt;
    return FakeRecognizer(*mode, std::move(sleeper));
}

const std::vector<playback::IdentifiedSong>& FakeRecognizer::songs()
{
    static const std::vector<playback::IdentifiedSong> canned = {
        {"Harbour Lights at Noon", "The Quiet Pylons", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 42},
        {"Paper Satellites", "Mira Calloway", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 18},
        {"Slow Weather", "Undertow Choir", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 77},
    };
    return canned;
}

QCoro::Task<SongRecognition> FakeRecognizer::recognize(std::vector<float>, double)
{
    // Copies of what the answer needs: the caller need not keep this value alive across the wait.
    const Mode mode = mode_;
    const auto counter = counter_;
    const auto artwork = artworkURL;
    // Without a sleeper the answer comes at once.
    if (auto sleeper = sleeper_)
        (void)co_await sleeper->sleep(delay); // an interrupted wait still answers
    switch (mode) {
    case Mode::unavailable:
        co_return SongRecognition::unavailable("VARDLE_SONGID=unavailable");
    case Mode::noMatch:
        co_return SongRecognition::noMatch();
    case Mode::match:
        break;
    }
    std::int64_t value = 0;
    {
        // The counter starts at -1, so the first match gets song 0, the third song 2 and the
        // fourth song 0 again. Only matches advance it. The lock is released before the song is
        // looked up.
        std::lock_guard lock(counter->mutex);
        value = ++counter->value;
    }
    // A copy, so setting the artwork leaves the canned list unchanged.
    auto song = songs()[static_cast<std::size_t>(value % static_cast<std::int64_t>(songs().size()))];
    song.artworkURL = artwork;
    co_return SongRecognition::match(std::move(song));
}

} // namespace shell
