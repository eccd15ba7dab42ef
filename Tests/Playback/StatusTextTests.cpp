/*
 * Checks the lines of text that the player shows for its state. One table drives
 * StatusText::playback, which turns a set of inputs into the main line, and the other drives
 * StatusText::songID, which gives a message about song recognition or nothing. Rows start from a
 * playing stream or from bare inputs and change what they are about.
 */
#include <gtest/gtest.h>

#include "ControllerTestSupport.hpp"
#include "Playback/StatusText.hpp"

namespace {

using namespace playback;
using picker::PlaybackPhase;
using playbacktest::mix;
using playbacktest::radio;
using playbacktest::stream;

// Only the distance between two such times matters, as between skippedAt and now. A fixed base
// keeps the table independent of the real clock.
core::Date at(double seconds)
{
    return core::dateFromSeconds(1'800'000'000 + seconds);
}

// The ordinary case, a stream playing in the Jazz genre with no song, fault or skip. Each row
// alters the inputs from here.
StatusText::Inputs playing(catalog::StreamRef current)
{
    StatusText::Inputs inputs;
    inputs.phase = PlaybackPhase::playing;
    inputs.now = at(0);
    inputs.current = std::move(current);
    inputs.genreName = "Jazz";
    return inputs;
}

// The title is "Rain Mix" and the creator "Night Owl"; the expected lines put the creator first,
// so swapping the two would show.
catalog::StreamRef nightOwl()
{
    return stream(catalog::SourceKind::youtube, "yt:nightowl001", "nightowl001", catalog::StreamKind::mix, {"jazz"},
                  "Rain Mix", "Night Owl", 3600);
}

TEST(StatusText, PlaybackTable)
{
    struct Case {
        std::string name;
        StatusText::Inputs inputs;
        std::string want;
    };
    // Many rows are pushed first and then adjusted through cases.back(), so an adjustment must
    // stand before the next push or it changes the wrong row.
    std::vector<Case> cases;

    cases.push_back({"stream line with the tracklist song", playing(nightOwl()),
                     "[JAZZ] NIGHT OWL - RAIN MIX *** ARU \u2013 KIKO"});
    cases.back().inputs.song = SongNow("Kiko", std::string("Aru"));

    cases.push_back({"stream line without a song", playing(nightOwl()), "[JAZZ] NIGHT OWL - RAIN MIX"});

    cases.push_back({"genre names are upper-cased in full", playing(nightOwl()), "[LO-FI BEATS] NIGHT OWL - RAIN MIX"});
    cases.back().inputs.genreName = "Lo-Fi Beats";

    // The sharp s turns into two letters, so the result is longer than the input. Upper-casing one
    // character at a time couldn't produce "WEISS".
    cases.push_back({"full case mapping",
                     playing(stream(catalog::SourceKind::youtube, "yt:strasse0001", "strasse0001",
                                    catalog::StreamKind::mix, {"jazz"}, "Straße", "Weiß")),
                     "[JAZZ] WEISS - STRASSE"});

    cases.push_back({"no genre in the catalogue", playing(nightOwl()), "NIGHT OWL - RAIN MIX"});
    cases.back().inputs.genreName.reset();

    cases.push_back({"favourites prefix", playing(nightOwl()), "[FAVOURITES] NIGHT OWL - RAIN MIX"});
    // The genre name is still Jazz here, so the row shows that the favourites prefix takes its
    // place and isn't added to it.
    cases.back().inputs.favouritePrefix = true;

    cases.push_back({"a station's ICY title as it came", playing(radio("nightowl", {"jazz"})), "[JAZZ] Aru - Kiko"});
    cases.back().inputs.icyTitle = "Aru - Kiko";
    // Set on purpose to show that the station's own title wins over a known song. That title also
    // keeps its case, unlike the rest of the line.
    cases.back().inputs.song = SongNow("ignored");

    cases.push_back(
        {"an empty ICY title", playing(radio("nightowl", {"jazz"})), "[JAZZ] RADIO NIGHTOWL - STATION NIGHTOWL"});
    // An empty title counts as none, and the line falls back to the station's creator and title.
    cases.back().inputs.icyTitle = "";

    cases.push_back({"a mix ignores the ICY title", playing(nightOwl()), "[JAZZ] NIGHT OWL - RAIN MIX"});
    cases.back().inputs.icyTitle = "Something else";

    cases.push_back({"paused shows the stream line", playing(nightOwl()), "[JAZZ] NIGHT OWL - RAIN MIX"});
    cases.back().inputs.phase = PlaybackPhase::paused;

    cases.push_back({"playing without a stream", playing(nightOwl()), "TUNING\u2026"});
    // The phase says playing, but without a stream there is nothing to name, so the text is that
    // of tuning.
    cases.back().inputs.current.reset();

    // One set of inputs is changed from row to row. push_back stores a copy, so later changes
    // leave the earlier rows alone. The skip message lasts less than 2 s: it shows at 1.99 and is
    // gone at exactly 2. It applies while buffering as well.
    StatusText::Inputs tuning;
    tuning.phase = PlaybackPhase::tuning;
    tuning.now = at(1.99);
    tuning.skippedAt = at(0);
    cases.push_back({"a skip flashed 1.99 s ago", tuning, "SKIPPING - UNAVAILABLE"});
    tuning.now = at(2);
    cases.push_back({"a skip flashed 2 s ago", tuning, "TUNING\u2026"});
    tuning.phase = PlaybackPhase::buffering;
    tuning.now = at(0.5);
    cases.push_back({"buffering after a skip", tuning, "SKIPPING - UNAVAILABLE"});
    tuning.skippedAt.reset();
    cases.push_back({"buffering", tuning, "TUNING\u2026"});

    // The phase isn't set, so these rows rest on the default of Inputs.
    StatusText::Inputs idle;
    idle.now = at(0);
    cases.push_back({"idle", idle, "*** CLICK HERE TO PICK A GENRE ***"});
    idle.engine.state = EngineStatus::State::installing;
    // A fraction that is shown as a whole percentage: 0.4 gives 40%.
    idle.engine.progress = 0.4;
    cases.push_back({"idle while installing", idle, "PREPARING STREAM ENGINE 40%"});
    // Starts from a fresh status so that the 0.4 of the row above doesn't carry over into the
    // missing state.
    idle.engine = EngineStatus{};
    idle.engine.state = EngineStatus::State::missing;
    cases.push_back({"idle with the engine missing", idle, "*** CLICK HERE TO PICK A GENRE ***"});

    StatusText::Inputs other;
    other.now = at(0);
    other.phase = PlaybackPhase::offline;
    cases.push_back({"offline", other, "OFFLINE"});
    other.phase = PlaybackPhase::failed;
    cases.push_back({"failed", other, "CAN'T REACH STREAMS - CLICK TO RETRY"});

    // The inputs hold a complete stream line, so the row for each phase shows that a fault comes
    // before everything else. The fault's own text, "a; b", is not displayed.
    for (auto phase : picker::allPlaybackPhases) {
        auto faulted = playing(nightOwl());
        faulted.phase = phase;
        faulted.audioFault = "a; b";
        cases.push_back({"audio fault in " + std::string(picker::toString(phase)), faulted, "AUDIO ENGINE ERROR"});
    }

    for (const auto& c : cases)
        EXPECT_EQ(StatusText::playback(c.inputs), c.want) << c.name;
}

// A message needs both a phase of playing or paused and a recognition the user would want to hear
// about. The same listening status gives text while playing and none while buffering, and an
// automatic one stays silent even while playing. Found and idle give no message, so the caller
// must expect an empty optional.
TEST(StatusText, SongIdentificationTable)
{
    using Phase = SongIDStatus::Phase;
    struct Case {
        PlaybackPhase phase;
        SongIDStatus status;
        std::optional<std::string> want;
    };
    const std::vector<Case> cases = {
        {PlaybackPhase::playing, SongIDStatus(Phase::listening), "LISTENING FOR THE SONG\u2026"},
        {PlaybackPhase::paused, SongIDStatus(Phase::listening), "LISTENING FOR THE SONG\u2026"},
        {PlaybackPhase::playing, SongIDStatus(Phase::noMatch), "NO MATCH FOR THIS SONG"},
        {PlaybackPhase::playing, SongIDStatus(Phase::unavailable), "SONG ID ISN'T AVAILABLE IN THIS BUILD"},
        {PlaybackPhase::playing, SongIDStatus(Phase::found), std::nullopt},
        {PlaybackPhase::playing, SongIDStatus(Phase::idle), std::nullopt},
        {PlaybackPhase::playing, SongIDStatus(Phase::listening, true), std::nullopt}, // automatic
        {PlaybackPhase::buffering, SongIDStatus(Phase::listening), std::nullopt},
        {PlaybackPhase::idle, SongIDStatus(Phase::noMatch), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StatusText::songID(c.phase, c.status), c.want)
            << picker::toString(c.phase) << " " << toString(c.status.phase);
}

} // namespace
