// App-state fixtures: decoding (required keys, nulls, integral numbers, exact raw values) and the
// values derived from them.
#include <gtest/gtest.h>

#include "Audio/EQPresets.hpp"
#include "Shell/Harness/AppStateFixture.hpp"

#include <string>
#include <vector>

namespace appstatefixturetest {

using shell::AppStateFixture;

// A refused text records a failure naming the text and its error, then a default fixture is
// returned so that the calling test runs on. Later expectations in that test may then fail as
// well; the first failure is the one to read.
AppStateFixture decoded(const std::string& text)
{
    auto fixture = AppStateFixture::parse(text);
    EXPECT_TRUE(fixture.has_value()) << text << ": " << (fixture ? "" : fixture.error().description());
    return fixture ? *fixture : AppStateFixture{};
}

// Gives the word "decoded" when the text is accepted, so a text that should have been refused
// shows up as a plain mismatch and error() is not read from an expected that holds a value.
std::string decodingError(const std::string& text)
{
    auto fixture = AppStateFixture::parse(text);
    return fixture ? std::string("decoded") : fixture.error().description();
}

TEST(AppStateFixture, AMainIdleFixtureIsCompleteWithItsDefaults)
{
    // Only the two required keys are given, so every value expected below is a default.
    const auto f = decoded(R"({"window":"main","phase":"idle"})");
    EXPECT_EQ(f.role(), skinui::SkinWindowRole::main);
    EXPECT_FALSE(f.shaded());
    EXPECT_EQ(f.clampedScale(), 1);
    EXPECT_TRUE(f.isFocused());
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(f.chrome(), (skinui::SkinChrome{true, true, false, true}));
    EXPECT_EQ(f.prefs(), shell::SkinPrefs{});
    const auto refs = f.streamRefs();
    // This has to be an ASSERT: the lines below dereference refs, which is undefined when it holds
    // an error.
    ASSERT_TRUE(refs.has_value());
    EXPECT_TRUE(refs->empty());
    const auto snapshot = f.snapshot(*refs);
    EXPECT_EQ(snapshot.phase, picker::PlaybackPhase::idle);
    EXPECT_EQ(snapshot.stream, std::nullopt);
    EXPECT_EQ(snapshot.seekable, std::nullopt);
    EXPECT_EQ(snapshot.statusText, playback::PlayerSnapshot::idleText);
    EXPECT_EQ(snapshot.volume, 80);
    EXPECT_EQ(snapshot.balance, 0);
    EXPECT_EQ(snapshot.engine.state, playback::EngineStatus::State::ready);
    EXPECT_EQ(snapshot.engine.version, "2026.10.21");
    EXPECT_EQ(snapshot.engine.progress, std::nullopt);
    EXPECT_FALSE(snapshot.radioOnly);
    EXPECT_EQ(snapshot.audioFormat, std::nullopt);
    // One expectation covers three flags, so a failure here means at least one of them is set
    // without saying which.
    EXPECT_FALSE(snapshot.favouritesMode || snapshot.shuffleGenres || snapshot.repeatStream);
    EXPECT_EQ(f.equalizerSettings(), audio::EQSettings::flat());
    EXPECT_EQ(f.equalizerSettings().bands.size(), 10u);
    // With no visualizer key the lists are not empty but full-length silence: 19 bars, 76 scope
    // points and 19 peaks, all zero.
    const auto visualizer = f.visualizerSnapshot();
    EXPECT_EQ(visualizer.bars, std::vector<float>(19, 0.0f));
    EXPECT_EQ(visualizer.scope, std::vector<float>(76, 0.0f));
    EXPECT_EQ(visualizer.peaks, std::vector<float>(19, 0.0f));
}

TEST(AppStateFixture, DecodingRefusesWhatTheFormatDoesNotAllow)
{
    struct Case {
        std::string text;
        std::string error;
    };
    // Errors are compared whole, so a change of wording breaks these rows. A fault inside a nested
    // object is prefixed with the outer key: a stream without a creator reads
    // "AppStateFixture.streams: AppStateFixture.Stream.creator: missing". A null in a required key
    // counts as missing, and phase, source and kind names are matched with their case.
    const Case cases[] = {
        {R"({"window":"main"})", "AppStateFixture.phase: missing"},
        {R"({"phase":"idle"})", "AppStateFixture.window: missing"},
        {R"({"window":"main","phase":null})", "AppStateFixture.phase: missing"},
        {R"({"window":"main","phase":"stopped"})", "AppStateFixture.phase: unknown playback phase \"stopped\""},
        {R"({"window":"main","phase":"Idle"})", "AppStateFixture.phase: unknown playback phase \"Idle\""},
        {R"({"window":"main","phase":"idle","scale":2.5})", "AppStateFixture.scale: expected an integer"},
        {R"({"window":"main","phase":"idle","volume":"80"})", "AppStateFixture.volume: expected a number"},
        {R"({"window":"main","phase":"idle","focused":1})", "AppStateFixture.focused: expected a Boolean"},
        {R"({"window":3,"phase":"idle"})", "AppStateFixture.window: expected a text"},
        {R"({"window":"main","phase":"idle","streams":{}})", "AppStateFixture.streams: expected an array"},
        {R"({"window":"main","phase":"idle","streams":[{"source":"youtube","ref":"x","title":"t"}]})",
         "AppStateFixture.streams: AppStateFixture.Stream.creator: missing"},
        {R"({"window":"main","phase":"idle","streams":[{"source":"YouTube","ref":"x","title":"t","creator":"c"}]})",
         "AppStateFixture.streams: AppStateFixture.Stream.source: unknown source kind \"YouTube\""},
        {R"({"window":"main","phase":"idle","streams":[{"source":"radio","ref":"x","title":"t","creator":"c",)"
         R"("kind":"Live"}]})",
         "AppStateFixture.streams: AppStateFixture.Stream.kind: unknown stream kind \"Live\""},
        {R"({"window":"main","phase":"idle","equalizer":{"bands":[1,"2"]}})",
         "AppStateFixture.equalizer: AppStateFixture.Equalizer.bands: expected a number"},
        {R"({"window":"main","phase":"idle","visualizer":[]})",
         "AppStateFixture.visualizer: AppStateFixture.Visualizer: expected an object"},
        {R"([{"window":"main","phase":"idle"}])", "AppStateFixture: expected an object"},
        {R"({"window":"main","phase":"idle")", "AppStateFixture: not valid JSON"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodingError(c.text), c.error) << c.text;
}

TEST(AppStateFixture, NullsAreMissingIntegralNumbersAreIntegersAndUnknownKeysAreIgnored)
{
    // Whole numbers count as integers however they are written: 3.0 reads as 3 and 1e0 as 1, while
    // the 2.5 in the refusal cases is an error. A null in an optional key acts as if the key were
    // absent, so volume falls back to 80.
    const auto f = decoded(R"({"window":"playlist","phase":"paused","scale":3.0,"firstRow":null,)"
                           R"("volume":null,"frobnicate":{"x":[1,2]},"current":1e0})");
    EXPECT_EQ(f.scale, 3);
    EXPECT_EQ(f.current, 1);
    EXPECT_EQ(f.firstRow, std::nullopt);
    EXPECT_EQ(f.snapshot({}).volume, 80);
}

TEST(AppStateFixture, WindowNamesAreExactAndScalesAreClamped)
{
    struct Case {
        std::string window;
        skinui::SkinWindowRole role;
        bool shaded;
        skinkit::WindowKind kind;
    };
    using Role = skinui::SkinWindowRole;
    using Kind = skinkit::WindowKind;
    // An unknown name is not an error but gives the unshaded main window. "Shade" differs from
    // "shade" only in its capital and so loses the shading, while "eq" and "equalizer" are two
    // accepted names for one window.
    const Case cases[] = {
        {"main", Role::main, false, Kind::main},
        {"Main", Role::main, false, Kind::main},
        {"shade", Role::main, true, Kind::shade},
        {"Shade", Role::main, false, Kind::main},
        {"eq", Role::equalizer, false, Kind::eq},
        {"equalizer", Role::equalizer, false, Kind::eq},
        {"eqShade", Role::equalizer, true, Kind::eqShade},
        {"playlist", Role::playlist, false, Kind::playlist},
        {"", Role::main, false, Kind::main},
    };
    for (const auto& c : cases) {
        // The field is set directly on a default fixture, so these rows test the derived values
        // without going through the decoder.
        AppStateFixture f;
        f.window = c.window;
        EXPECT_EQ(f.role(), c.role) << c.window;
        EXPECT_EQ(f.shaded(), c.shaded) << c.window;
        EXPECT_EQ(f.windowKind(), c.kind) << c.window;
    }
    // The range is 1 to 3, and no scale at all means 1. The extreme values guard against narrowing
    // before the clamp: INT64_MAX cut to 32 bits would be -1 and come out as 1 instead of 3.
    const std::pair<std::optional<std::int64_t>, std::int64_t> scales[] = {
        {std::nullopt, 1}, {0, 1}, {-5, 1}, {2, 2}, {3, 3}, {7, 3}, {INT64_MAX, 3}, {INT64_MIN, 1}};
    for (const auto& [given, clamped] : scales) {
        AppStateFixture f;
        f.scale = given;
        EXPECT_EQ(f.clampedScale(), clamped);
        // Scale 3 sets doubleSize just as scale 2 does; the flag only tells whether the window is
        // enlarged.
        EXPECT_EQ(f.chrome().doubleSize, clamped > 1);
    }
}

TEST(AppStateFixture, TheCurrentStreamAndSeekableFollowTheList)
{
    // A fragment without outer braces, spliced into each case's object below. The first two
    // streams have no id and get one made from source and ref, such as "yt:jfKfPfyJRdk"; the radio
    // stream brings its own, because a radio ref without an id is refused.
    const std::string streams =
        R"("streams":[{"source":"youtube","ref":"jfKfPfyJRdk","title":"Mix","creator":"A"},)"
        R"({"source":"youtube-live","ref":"@lofi","title":"Live","creator":"B"},)"
        R"({"id":"radio:fip","source":"radio","ref":"https://stream.example.net/fip","title":"Fip","creator":"F"}])";
    // current is raw JSON text placed unquoted in the object, so it must be a valid number.
    struct Case {
        std::string current;
        std::optional<std::string> id;
        std::optional<bool> seekable;
    };
    // The index counts from zero. With three streams, 2 is the last valid one; 3 and -1 select
    // nothing, and seekable is then unset rather than false, which is kept for live streams and
    // stations.
    const Case cases[] = {
        {"0", "yt:jfKfPfyJRdk", true},     {"1", "ytl:@lofi", false},          {"2", "radio:fip", false},
        {"3", std::nullopt, std::nullopt}, {"-1", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto f = decoded(R"({"window":"main","phase":"playing","genre":"lofi",)" + streams + R"(,"current":)"
                               + c.current + "}");
        const auto refs = f.streamRefs();
        ASSERT_TRUE(refs.has_value()) << refs.error().description;
        ASSERT_EQ(refs->size(), 3u);
        // None of the streams gives a kind, so live and station follow from the source alone.
        EXPECT_EQ((*refs)[1].kind(), catalog::StreamKind::live);
        EXPECT_EQ((*refs)[2].kind(), catalog::StreamKind::station);
        // The genre is written once on the fixture, not on the stream, and is handed on to the
        // ref.
        EXPECT_EQ((*refs)[0].genres(), std::vector<catalog::GenreID>{*catalog::GenreID::fromRawValue("lofi")});
        const auto snapshot = f.snapshot(*refs);
        // The id is read only when there is a stream, so an index outside the list compares as
        // nullopt instead of dereferencing an empty optional.
        EXPECT_EQ(snapshot.stream ? std::optional(snapshot.stream->id.rawValue()) : std::nullopt, c.id) << c.current;
        EXPECT_EQ(snapshot.seekable, c.seekable) << c.current;
    }
}

TEST(AppStateFixture, StreamsWithoutACanonicalRefOrWithAnotherSourcesIdAreRefused)
{
    struct Case {
        AppStateFixture::Stream stream;
        std::string error;
    };
    using catalog::SourceKind;
    // The ref is judged before the id: the ftp row also lacks an id, yet its error names the ref.
    // The first row has a well-formed id, but its ytl prefix belongs to another source than
    // youtube. The second has a good address and fails only because radio cannot do without an id.
    const Case cases[] = {
        {{"ytl:@lofi", SourceKind::youtube, "jfKfPfyJRdk", "t", "c", {}, {}}, "bad stream id for jfKfPfyJRdk"},
        {{std::nullopt, SourceKind::radio, "https://stream.example.net/a", "t", "c", {}, {}},
         "bad stream id for https://stream.example.net/a"},
        {{std::nullopt, SourceKind::youtube, "short", "t", "c", {}, {}}, "non-canonical youtube ref short"},
        {{std::nullopt, SourceKind::youtubeLive, "no channel", "t", "c", {}, {}},
         "non-canonical youtube-live ref no channel"},
        {{std::nullopt, SourceKind::radio, "ftp://stream.example.net", "t", "c", {}, {}},
         "non-canonical radio ref ftp://stream.example.net"},
    };
    for (const auto& c : cases) {
        // The argument is the genre to attach; nullopt means none, which is why the genre list at
        // the end of this test is empty.
        const auto ref = c.stream.streamRef(std::nullopt);
        // It must stop here on success, since error() may not be read from an expected that holds
        // a value.
        ASSERT_FALSE(ref.has_value()) << c.error;
        EXPECT_EQ(ref.error().description, c.error);
    }
    // An id that is not a stream id at all gives way to the one made from the ref, which is kept as written.
    const AppStateFixture::Stream stream{"nonsense", SourceKind::mixcloud, "Some/Mix", "t", "c", 60, std::nullopt};
    const auto ref = stream.streamRef(std::nullopt);
    ASSERT_TRUE(ref.has_value()) << ref.error().description;
    EXPECT_EQ(ref->id(), catalog::StreamID::make(SourceKind::mixcloud, "Some/Mix"));
    // The capitals survive: the ref is not lowered or otherwise normalised.
    EXPECT_EQ(ref->ref(), "Some/Mix");
    EXPECT_EQ(ref->durationSec(), 60);
    EXPECT_EQ(ref->genres(), std::vector<catalog::GenreID>{});
}

TEST(AppStateFixture, EngineTextsGiveTheirStatus)
{
    using State = playback::EngineStatus::State;
    struct Case {
        std::string fields;
        State state;
        std::optional<double> progress;
        std::optional<std::string> download;
        std::optional<std::string> version;
    };
    // Only the exact texts "installing" and "failed" change the state; "missing" and "Installing"
    // give ready with the default version. Installing without a progress starts at 0.0, while
    // failed drops the 0.25 it was given. The version is set only in the ready state.
    const Case cases[] = {
        {R"("engine":"installing")", State::installing, 0.0, "downloading", std::nullopt},
        {R"("engine":"installing","engineProgress":0.25)", State::installing, 0.25, "downloading", std::nullopt},
        {R"("engine":"failed","engineProgress":0.25)", State::failed, std::nullopt, "unreachable", std::nullopt},
        {R"("engine":"missing")", State::ready, std::nullopt, std::nullopt, "2026.10.21"},
        {R"("engine":"Installing")", State::ready, std::nullopt, std::nullopt, "2026.10.21"},
    };
    for (const auto& c : cases) {
        const auto f = decoded(R"({"window":"main","phase":"idle",)" + c.fields + "}");
        const auto snapshot = f.snapshot({});
        EXPECT_EQ(snapshot.engine.state, c.state) << c.fields;
        EXPECT_EQ(snapshot.engine.progress, c.progress) << c.fields;
        EXPECT_EQ(snapshot.engine.download, c.download) << c.fields;
        EXPECT_EQ(snapshot.engine.version, c.version) << c.fields;
        // radioOnly has no key in these texts; it follows from the engine and is true whenever the
        // state is not ready.
        EXPECT_EQ(snapshot.radioOnly, c.state != State::ready) << c.fields;
    }
}

TEST(AppStateFixture, PresetsAreFoundInAnyCaseAndOtherwiseTheFixtureValuesCount)
{
    // front() needs a non-empty list, so at least one built-in preset must exist.
    const auto& preset = audio::EQPresets::builtIn().front();
    std::string upper = preset.name;
    // std::toupper is undefined for negative values other than EOF, which a plain char may hold,
    // hence the cast to unsigned char first.
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // The name is pasted in unescaped, so the first preset's name must not contain a quote or
    // backslash. The preamp and bands are there to be overridden: if they leaked through, the
    // comparison with the preset would fail.
    const auto named = decoded(R"({"window":"eq","phase":"idle","equalizer":{"enabled":false,"preset":")" + upper
                               + R"(","preamp":5,"bands":[9,9]}})");
    // The preset supplies the gains, but the enabled flag still comes from the fixture, here
    // false.
    EXPECT_EQ(named.equalizerSettings(), preset.settings(false));

    const auto unknown = decoded(R"({"window":"eq","phase":"idle","equalizer":{"preset":"No Such","preamp":3}})");
    // An unknown preset is no error: preamp 3 is used and enabled, which is not given, defaults to
    // true.
    EXPECT_EQ(unknown.equalizerSettings(), audio::EQSettings(true, 3, {}));
    // Absent bands are filled up to ten zeros.
    EXPECT_EQ(unknown.equalizerSettings().bands, std::vector<float>(10, 0.0f));

    // Out of range gains are clamped, extra bands cut, even numbers beyond float's range.
    const auto wild = decoded(R"({"window":"eq","phase":"idle","equalizer":{"preamp":1e300,)"
                              R"("bands":[-1e300,20,1,2,3,4,5,6,7,8,9,10]}})");
    // Twelve bands go in and ten come out: -1e300 becomes -12, 20 becomes 12, 1 to 8 pass
    // unchanged, and 9 and 10 are cut. The limit has to be applied before the conversion to float,
    // because converting a double outside float's range is undefined.
    EXPECT_EQ(wild.equalizerSettings(), audio::EQSettings(true, 12, {-12, 12, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(AppStateFixture, AudioFormatHoldsOnlyWhatTheFixtureGives)
{
    const auto f = decoded(R"({"window":"main","phase":"playing","kbps":128})");
    // One of the three values is enough to create the format, and the others stay unset rather
    // than zero. With none of them, as in the idle fixture, there is no format at all.
    EXPECT_EQ(f.snapshot({}).audioFormat, (playback::AudioFormatInfo{128, std::nullopt, std::nullopt}));
    const auto all = decoded(R"({"window":"main","phase":"playing","kbps":320,"sampleRate":44100,"channels":2})");
    EXPECT_EQ(all.snapshot({}).audioFormat, (playback::AudioFormatInfo{320, 44100, 2}));
}

TEST(AppStateFixture, ARefusedGenreIsNoGenreAndTheOtherFieldsPassThrough)
{
    const auto f = decoded(R"({"window":"main","phase":"paused","genre":"Deep House","genreName":"Deep House",)"
                           R"("statusText":"x","icyTitle":"Song","position":12.5,"duration":60,"volume":10,)"
                           R"("balance":-0.5,"favouritesMode":true,"shuffle":true,"repeat":true,)"
                           R"("timeRemaining":true,"visualizerMode":"off","eqAuto":true,"eqOpen":false,)"
                           R"("playlistOpen":false,"focused":false,"rememberedGenre":"Lo-Fi"})");
    // "Deep House" is not accepted as a genre id, so the genre is dropped without failing the
    // decode. genreName is separate display text and keeps the same words.
    EXPECT_EQ(f.genreID(), std::nullopt);
    const auto snapshot = f.snapshot({});
    EXPECT_EQ(snapshot.genre, std::nullopt);
    EXPECT_EQ(snapshot.genreName, "Deep House");
    EXPECT_EQ(snapshot.statusText, "x");
    EXPECT_EQ(snapshot.icyTitle, "Song");
    EXPECT_EQ(snapshot.position, 12.5);
    EXPECT_EQ(snapshot.duration, 60);
    EXPECT_EQ(snapshot.volume, 10);
    EXPECT_EQ(snapshot.balance, -0.5);
    EXPECT_TRUE(snapshot.favouritesMode && snapshot.shuffleGenres && snapshot.repeatStream);
    EXPECT_EQ(f.prefs(), (shell::SkinPrefs{true, skinkit::VisualizerFrame::Mode::off, false, true}));
    EXPECT_EQ(f.chrome(), (skinui::SkinChrome{false, false, false, true}));
    EXPECT_FALSE(f.isFocused());
    // Unlike genre, this stays raw text and is not checked as an id.
    EXPECT_EQ(f.rememberedGenre, "Lo-Fi");
    EXPECT_EQ(decoded(R"({"window":"main","phase":"idle","visualizerMode":"oscilloscope"})").prefs().visualizer,
              skinkit::VisualizerFrame::Mode::oscilloscope);
    // Mode names are matched with their case: "Off" is not "off" and falls back to spectrum.
    EXPECT_EQ(decoded(R"({"window":"main","phase":"idle","visualizerMode":"Off"})").prefs().visualizer,
              skinkit::VisualizerFrame::Mode::spectrum);
}

TEST(AppStateFixture, VisualizerListsKeepTheLengthGiven)
{
    // Each list defaults on its own: the single bar is kept without padding to 19, while the
    // absent scope and peaks still get their zeros.
    const auto one = decoded(R"({"window":"main","phase":"playing","visualizer":{"bars":[0.5]}})");
    const auto visualizer = one.visualizerSnapshot();
    EXPECT_EQ(visualizer.bars, std::vector<float>{0.5f});
    EXPECT_EQ(visualizer.scope, std::vector<float>(76, 0.0f));
    EXPECT_EQ(visualizer.peaks, std::vector<float>(19, 0.0f));
    std::string thousand = "[";
    // The comma goes before each element but the first, so the array has no leading or trailing
    // comma.
    for (int i = 0; i < 1000; ++i)
        thousand += (i ? ",0.25" : "0.25");
    thousand += "]";
    const auto many =
        decoded(R"({"window":"main","phase":"playing","visualizer":{"scope":)" + thousand + R"(,"peaks":[]}})");
    EXPECT_EQ(many.visualizerSnapshot().scope.size(), 1000u);
    // An empty list that was given stays empty; only an absent one is replaced by 19 zeros.
    EXPECT_EQ(many.visualizerSnapshot().peaks, std::vector<float>{});
}

} // namespace appstatefixturetest
