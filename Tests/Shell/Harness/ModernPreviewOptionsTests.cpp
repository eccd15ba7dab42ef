/*
 * Checks the preview's command line and the player states it can start from, without opening a
 * window. Command lines go through parse, which yields either a set of options or an error with a
 * message; the helpers add the program name and the mode in front and unwrap the result. The usage
 * text is split into lines and compared in pieces. The named states are compared with the playing
 * state, from which several of them differ in a few fields. The controller's event tests rely on
 * the same numbers, such as 1342 seconds elapsed out of 3720, so a change to the base state
 * affects them too.
 */
#include "Shell/Harness/ModernPreview.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace ModernPreview = shell::ModernPreview;
using modernui::ModernPlayerState;
using Strings = std::vector<std::string>;

namespace {

// The mode has to be present, because parse reads just what follows it; without it a test's
// options would be ignored and the defaults returned.
Strings modernPreviewArguments(const Strings& options)
{
    Strings all{"/usr/bin/vardle", "--modern-preview"};
    all.insert(all.end(), options.begin(), options.end());
    return all;
}

// For command lines that should be accepted. A refusal fails the test with the parser's own
// message and then returns the defaults, so the remaining checks still run.
ModernPreview::Options parsedModernOptions(const Strings& options)
{
    const auto result = ModernPreview::parse(modernPreviewArguments(options));
    // The message is read just when there is no value, since asking a successful result for its
    // error is not allowed.
    EXPECT_TRUE(result.has_value()) << (result ? std::string() : result.error().message);
    return result.value_or(ModernPreview::Options{});
}

// Splits at each newline and keeps empty pieces, so text ending in a newline would give an extra
// empty line. The count of three in the usage test therefore also shows that the text has no
// trailing newline.
std::vector<std::string> modernUsageLines()
{
    std::vector<std::string> lines;
    const std::string& text = ModernPreview::usage();
    std::size_t start = 0;
    while (true) {
        const auto end = text.find('\n', start);
        // The last line has no newline after it, so its length is left open; otherwise the length
        // is the distance to the newline, which is not copied.
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return lines;
        start = end + 1;
    }
}

} // namespace

TEST(ModernPreviewOptions, EachBadCommandLineGivesItsMessage)
{
    struct Case {
        Strings options;
        std::string message;
    };
    // Values are case-sensitive, so Paused, Dark and VHS are refused. A missing value counts as a
    // bad one for some options and has its own message for others. A bad panel list is quoted
    // whole, not just its wrong entry. The seed 18446744073709551616 is two to the power of 64,
    // one more than the type holds, and signs are refused even where the number would fit. An
    // interval of 0 is an error, while a capture delay of 0 is accepted further down. Repeating
    // the mode is an unknown argument.
    const Case cases[] = {
        {{"--state", "Paused"}, "bad --state"},
        {{"--state"}, "bad --state"},
        {{"--visualizer", "Quill"}, "bad --visualizer"},
        {{"--panels", "equalizer,eq"}, "bad --panels equalizer,eq"},
        {{"--panels"}, "--panels needs a list"},
        {{"--controls-tint"}, "bad --controls-tint"},
        {{"--window-tint", "Teal"}, "bad --window-tint"},
        {{"--tint", "grey"}, "bad --tint"},
        {{"--appearance", "Dark"}, "bad --appearance"},
        {{"--open-later", "eq"}, "bad --open-later"},
        {{"--close-later"}, "bad --close-later"},
        {{"--colors", "art"}, "bad --colors"},
        {{"--effect", "VHS"}, "bad --effect"},
        {{"--song", "x"}, "--song needs listed|found"},
        {{"--song-id", "x"}, "--song-id needs listening|found|nomatch|unavailable"},
        {{"--song-id"}, "--song-id needs listening|found|nomatch|unavailable"},
        {{"--seed", "-1"}, "--seed needs a number"},
        {{"--seed", "18446744073709551616"}, "--seed needs a number"},
        {{"--seed", "+1"}, "--seed needs a number"},
        {{"--burst-count", "0"}, "bad --burst-count"},
        {{"--burst-count", "1.5"}, "bad --burst-count"},
        {{"--exit-after", "0"}, "bad --exit-after"},
        {{"--interval", "0"}, "bad --interval"},
        {{"--interval", "-2"}, "bad --interval"},
        {{"--interval", "+2"}, "bad --interval"},
        {{"--capture-delay", "-1"}, "bad --capture-delay"},
        {{"--capture-delay", "soon"}, "bad --capture-delay"},
        // Infinity cannot become a timer.
        {{"--interval", "inf"}, "bad --interval"},
        {{"--capture-delay", "infinity"}, "bad --capture-delay"},
        {{"--exit-after", "1e999"}, "bad --exit-after"},
        {{"--exit-after", "nan"}, "bad --exit-after"},
        {{"--style"}, "--style needs a name"},
        {{"--capture"}, "--capture needs a file"},
        {{"--capture-burst"}, "--capture-burst needs a directory"},
        {{"--artwork-sheet"}, "--artwork-sheet needs a file"},
        {{"--dump-frames"}, "--dump-frames needs a file"},
        {{"--scene-sheet"}, "--scene-sheet needs a file"},
        {{"--frames"}, "--frames needs a file"},
        {{"--modern-preview"}, "unknown argument --modern-preview"},
        {{"--MINI"}, "unknown argument --MINI"},
        // The first error ends the walk.
        {{"--tint", "red", "--bogus", "--state", "x"}, "unknown argument --bogus"},
    };
    for (const auto& c : cases) {
        const auto result = ModernPreview::parse(modernPreviewArguments(c.options));
        // Stops the test at a command line that is wrongly accepted, because there would be no
        // error to read on the next line. The expected message identifies the row.
        ASSERT_FALSE(result.has_value()) << c.message;
        EXPECT_EQ(result.error().message, c.message);
    }
}

TEST(ModernPreviewOptions, NoOptionsGiveTheDefaults)
{
    const auto options = parsedModernOptions({});
    // Equality with a default object cannot notice a changed default, since both sides would
    // change together; the literal values below pin the ones that matter.
    EXPECT_EQ(options, ModernPreview::Options{});
    EXPECT_EQ(options.state, "playing");
    EXPECT_EQ(options.appearance, modernui::ModernAppearance::automatic);
    EXPECT_EQ(options.tint, modernui::ModernTint::teal);
    EXPECT_EQ(options.burstCount, 90);
    EXPECT_EQ(options.captureDelay, 1.6);
    EXPECT_EQ(options.seed, 1u);
    EXPECT_EQ(options.sheetStyle, "genre:deep-house");
    EXPECT_TRUE(options.areaTints.empty());
    EXPECT_TRUE(options.panels.empty());
    // Arguments before the mode are not read; without the mode everything is a default.
    EXPECT_EQ(ModernPreview::parse({"--tint", "red"}).value(), ModernPreview::Options{});
    // The same word after the mode is an error, as the table above shows; in front of it, it is
    // skipped.
    EXPECT_EQ(ModernPreview::parse({"--bogus", "--modern-preview"}).value(), ModernPreview::Options{});
}

TEST(ModernPreviewOptions, AcceptedValues)
{
    using modernui::ModernPanel;
    // The largest 64-bit unsigned value, one below the number the error table refuses.
    EXPECT_EQ(parsedModernOptions({"--seed", "18446744073709551615"}).seed, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(parsedModernOptions({"--capture-delay", "0"}).captureDelay, 0.0);
    // Empty entries between commas are skipped, so a lone comma gives an empty set and not an
    // error. Leaving the list out altogether is an error, as the table above shows.
    EXPECT_EQ(parsedModernOptions({"--panels", "equalizer,,stations"}).panels,
              (std::set<ModernPanel>{ModernPanel::equalizer, ModernPanel::stations}));
    EXPECT_TRUE(parsedModernOptions({"--panels", ","}).panels.empty());
    // The panels form a set, so naming one twice has no further effect.
    EXPECT_EQ(parsedModernOptions({"--panels", "stations,stations"}).panels,
              std::set<ModernPanel>{ModernPanel::stations});

    // An option that needs a value takes the next argument whatever it looks like. Here --mini
    // becomes the file name and the mini flag stays off.
    const auto capture = parsedModernOptions({"--capture", "--mini"});
    EXPECT_EQ(capture.capture, "--mini");
    EXPECT_FALSE(capture.mini);

    // Tints are kept per area and the last one for an area wins: the window goes from pink to red,
    // while the visualizer keeps its own mint.
    const auto tints =
        parsedModernOptions({"--window-tint", "pink", "--window-tint", "red", "--visualizer-tint", "mint"});
    EXPECT_EQ(tints.areaTints, (std::map<modernui::TintArea, modernui::ModernTint>{
                                   {modernui::TintArea::window, modernui::ModernTint::red},
                                   {modernui::TintArea::visualizer, modernui::ModernTint::mint}}));

    EXPECT_EQ(parsedModernOptions({"--visualizer", "quill"}).visualizer, ModernPlayerState::Visualizer::quill);
    EXPECT_EQ(parsedModernOptions({"--visualizer", "vu-meters"}).visualizer, ModernPlayerState::Visualizer::vuMeters);
    // Repeating an option is no error; the later 7 replaces the 3.
    EXPECT_EQ(parsedModernOptions({"--burst-count", "3", "--burst-count", "7"}).burstCount, 7);
    EXPECT_EQ(parsedModernOptions({"--interval", "2.5"}).interval, 2.5);
    // Exponent notation is accepted as long as the result is finite and above zero, so 1e-3 passes
    // where 1e999 is refused.
    EXPECT_EQ(parsedModernOptions({"--exit-after", "1e-3"}).exitAfter, 0.001);
    EXPECT_EQ(parsedModernOptions({"--song-id", "nomatch"}).songID, "nomatch");
    // As with --capture, the next argument is taken as the value, even though it is an option's
    // name.
    EXPECT_EQ(parsedModernOptions({"--style", "--tint"}).sheetStyle, "--tint");

    // One long command line shows that the options do not disturb each other, and that flags
    // without a value do not swallow the argument after them.
    const auto many = parsedModernOptions({"--appearance",
                                           "dark",
                                           "--tint",
                                           "pink",
                                           "--state",
                                           "engine",
                                           "--backdrop",
                                           "--popover",
                                           "--genre-popover",
                                           "--toggle-mini-later",
                                           "--ignore-occlusion",
                                           "--probe-hits",
                                           "--open-later",
                                           "stations",
                                           "--close-later",
                                           "equalizer",
                                           "--colors",
                                           "cycle",
                                           "--effect",
                                           "vhs",
                                           "--dump-frames",
                                           "f.json",
                                           "--scene-sheet",
                                           "s.png",
                                           "--frames",
                                           "g.json",
                                           "--capture-burst",
                                           "shots",
                                           "--artwork-sheet",
                                           "a.png",
                                           "--song",
                                           "found"});
    EXPECT_EQ(many.appearance, modernui::ModernAppearance::dark);
    EXPECT_EQ(many.tint, modernui::ModernTint::pink);
    EXPECT_EQ(many.state, "engine");
    EXPECT_TRUE(many.backdrop && many.popover && many.genrePopover && many.toggleMiniLater && many.ignoreOcclusion
                && many.probeHits);
    EXPECT_EQ(many.openLater, ModernPanel::stations);
    EXPECT_EQ(many.closeLater, ModernPanel::equalizer);
    EXPECT_EQ(many.colors, modernui::ArtworkColors::cycle);
    EXPECT_EQ(many.effect, ModernPlayerState::VisualizerEffect::vhs);
    EXPECT_EQ(many.dumpFrames, "f.json");
    EXPECT_EQ(many.sceneSheet, "s.png");
    // The value of --frames is stored under a different name from the option, next to the scene
    // sheet's file.
    EXPECT_EQ(many.sheetFrames, "g.json");
    EXPECT_EQ(many.captureBurst, "shots");
    EXPECT_EQ(many.artworkSheet, "a.png");
    EXPECT_EQ(many.song, "found");
}

TEST(ModernPreviewOptions, UsageHasThreeLinesBuiltFromTheLists)
{
    const auto lines = modernUsageLines();
    ASSERT_EQ(lines.size(), 3u);
    // The choices are spelled out in order, so adding, removing or reordering a tint means
    // changing this text as well.
    EXPECT_TRUE(lines[0].starts_with(
        "usage: vardle --modern-preview [--appearance auto|light|dark] [--tint "
        "white|black|clear|graphite|red|orange|yellow|green|mint|teal|cyan|blue|indigo|purple|pink] "))
        << lines[0];
    EXPECT_NE(lines[0].find("[--state playing|paused|idle|live|tuning|failed|engine]"), std::string::npos);
    EXPECT_NE(lines[0].find("[--visualizer spectrum|oscilloscope|leds|vu-meters|"), std::string::npos);
    // The closing bracket after off matters: it shows that off ends the list of visualizers.
    EXPECT_NE(lines[0].find("|demoscene|rotate|off] [--interval <s>] [--colors genre|window|cycle|source]"),
              std::string::npos);
    EXPECT_NE(lines[0].find("[--effect none|vhs|kaleidoscope]"), std::string::npos);
    EXPECT_TRUE(lines[0].ends_with("[--song listed|found] [--song-id listening|found|nomatch|unavailable]"));
    // The continuation lines are indented by seven spaces, the width of the word usage with its
    // colon and space, so the commands line up.
    EXPECT_EQ(lines[1], "       vardle --modern-preview --dump-frames <file.json>");
    EXPECT_TRUE(lines[2].starts_with("       vardle --modern-preview --scene-sheet <file.png> --visualizer <scene> "));
    EXPECT_TRUE(lines[2].ends_with("[--style dark|light|genre:<key>|source:<name>|cycle:<0\u2026"
                                   "1>] [--tint <name>] [--seed <n>]"))
        << lines[2];
    // Accepted but not shown.
    for (const char* hidden : {"--probe-hits", "--open-later", "--close-later", "--artwork-sheet"})
        EXPECT_EQ(ModernPreview::usage().find(hidden), std::string::npos) << hidden;
    // Compares addresses, not text: both calls must return the same stored string, so a reference
    // to it stays usable.
    EXPECT_EQ(&ModernPreview::usage(), &ModernPreview::usage());
}

TEST(ModernPreviewStates, PlayingIsTheBase)
{
    // The other named states are checked against this one, so its values are written out here as
    // literals.
    const auto state = ModernPreview::state("playing");
    EXPECT_EQ(state.playback, ModernPlayerState::Playback::playing);
    EXPECT_EQ(state.title, "Sunset Sessions Vol. 7 (Extended Balearic Mix)");
    EXPECT_EQ(state.elapsed, 1342);
    EXPECT_EQ(state.duration, 3720);
    // Stops the test if the count is wrong, because stations 0 and 7 are read by index below.
    ASSERT_EQ(state.stations.size(), 8u);
    EXPECT_EQ(state.currentStation, 1);
    EXPECT_EQ(state.equalizer.preset, "Club");
    EXPECT_EQ(state.equalizer.bands, (std::vector<double>{4.5, 3.2, 1.5, 0, -1.2, -0.5, 1.4, 3.1, 4.2, 5.0}));
    EXPECT_EQ(state.format, "128 kbps \u00B7 48 kHz");
    // Radio entries have no length, which is why playing station 0 turns the player live in the
    // event tests. The last entry is a recording of 5400 seconds, an hour and a half.
    EXPECT_EQ(state.stations[0], (ModernPlayerState::Station{ModernPlayerState::SourceTag::radio, "Deep House Radio",
                                                             "Brindemar", std::nullopt}));
    EXPECT_EQ(state.stations[7], (ModernPlayerState::Station{ModernPlayerState::SourceTag::youtube,
                                                             "Rooftop Sunset Mix", "Altaloma", 5400.0}));
    // Untouched fields keep the window model's defaults.
    EXPECT_EQ(state.visualizer, ModernPlayerState::Visualizer::spectrum);
    EXPECT_FALSE(state.canIdentify);
    // A name that matches no state, including one with the wrong case or an empty one, falls back
    // to playing. The command line is stricter and refuses a name such as Paused before it gets
    // this far.
    EXPECT_EQ(ModernPreview::state("Playing"), state);
    EXPECT_EQ(ModernPreview::state(""), state);
}

TEST(ModernPreviewStates, NamedVariants)
{
    const auto base = ModernPreview::state("playing");

    // Changing one field of the base and comparing the whole state shows that paused differs in
    // nothing else.
    auto paused = base;
    paused.playback = ModernPlayerState::Playback::paused;
    EXPECT_EQ(ModernPreview::state("paused"), paused);

    // Idle has no stations, so there must be no current station either; an index left over from
    // the base would point into an empty list.
    const auto idle = ModernPreview::state("idle");
    EXPECT_TRUE(idle.stations.empty());
    EXPECT_FALSE(idle.currentStation.has_value());
    EXPECT_FALSE(idle.genre.has_value());
    EXPECT_EQ(idle.playback, ModernPlayerState::Playback::stopped);
    EXPECT_EQ(idle.title, "Pick a genre to start listening");
    EXPECT_EQ(idle.volume, 0.72);
    EXPECT_EQ(idle.stationsTitle, "Stations");

    // Live stands for radio: without a length there is nothing to seek in, but the elapsed time
    // still has a value, 754 seconds.
    const auto live = ModernPreview::state("live");
    EXPECT_EQ(live.source, ModernPlayerState::SourceTag::radio);
    EXPECT_TRUE(live.isLive);
    EXPECT_FALSE(live.duration.has_value());
    EXPECT_FALSE(live.canSeek);
    EXPECT_EQ(live.currentStation, 0);
    EXPECT_EQ(live.elapsed, 754);
    EXPECT_EQ(live.title, "Deep House Radio \u2014 Dorian Vesk: Rain");

    // Tuning counts as playing even though nothing is heard yet; the working flag tells the two
    // apart, and the event tests rely on it to keep the clock still. Unlike live, it leaves
    // seeking on although the length is missing.
    const auto tuning = ModernPreview::state("tuning");
    EXPECT_TRUE(tuning.working);
    EXPECT_EQ(tuning.elapsed, 0);
    EXPECT_FALSE(tuning.duration.has_value());
    EXPECT_FALSE(tuning.format.has_value());
    EXPECT_EQ(tuning.playback, ModernPlayerState::Playback::playing);
    EXPECT_TRUE(tuning.canSeek);
    EXPECT_EQ(tuning.title, "Tuning\u2026");

    // A failure stops playback and drops the format but keeps the length of 3720 seconds, so the
    // failed state is not simply the idle one with a notice.
    const auto failed = ModernPreview::state("failed");
    EXPECT_EQ(failed.notice, ModernPlayerState::Notice::problem("Five streams failed in a row"));
    EXPECT_TRUE(failed.offersRetry);
    EXPECT_EQ(failed.duration, 3720);
    EXPECT_EQ(failed.playback, ModernPlayerState::Playback::stopped);
    EXPECT_FALSE(failed.format.has_value());

    // Radio plays while the engine is being prepared, so the state is live and cannot seek. It
    // still keeps the elapsed time and format of the base, where the live state has its own
    // elapsed time.
    const auto engine = ModernPreview::state("engine");
    EXPECT_EQ(engine.notice, ModernPlayerState::Notice::info("Preparing stream engine 63% \u00B7 radio meanwhile"));
    EXPECT_EQ(engine.elapsed, 1342);
    EXPECT_EQ(engine.format, base.format);
    EXPECT_TRUE(engine.isLive);
    EXPECT_FALSE(engine.canSeek);
    EXPECT_EQ(engine.title, "Deep House Radio");
}
