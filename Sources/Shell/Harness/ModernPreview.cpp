/*
 * Runs a preview of the modern player from the command line. Parsing walks the arguments after
 * "--modern-preview" once, finds each option in a table and lets its handler take a value and fill
 * in Options; the first error stops the walk. run() then keeps a fixed order: platform,
 * application, controller, event loop, and it leaves by ending the process instead of returning.
 * The canned player states are also built here, each one a base state with a few fields changed or
 * reset.
 */
#include "Shell/Harness/ModernPreview.hpp"

#include "Core/Numbers.hpp"
#include "Core/ProcessEnvironment.hpp"
#include "Shell/App/ActivationPolicy.hpp"
#include "Shell/Harness/HarnessPlatform.hpp"
#include "Shell/Harness/ModernPreviewController.hpp"

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace shell::ModernPreview {

// Null until run() has made its controller, then points at that local object. It does not dangle,
// because run() ends the process without leaving its scope.
ModernPreviewController* controller = nullptr;

namespace {

using modernui::ModernPlayerState;
using UsageError = SkinPreview::UsageError;

// Follows the order of allCases, so a new enumeration case shows up in the usage text by itself.
// Cases a, b and c give "a|b|c".
template <typename Enum>
std::string joinedRawValues()
{
    std::string text;
    for (Enum value : modernui::allCases<Enum>) {
        if (!text.empty())
            text += '|';
        text += modernui::toString(value);
    }
    return text;
}

template <std::size_t count>
std::string joinedNames(const std::array<std::string_view, count>& names)
{
    std::string text;
    for (std::string_view name : names) {
        if (!text.empty())
            text += '|';
        text += name;
    }
    return text;
}

// An exact match: case counts, and a prefix is not enough.
template <std::size_t count>
bool listed(const std::array<std::string_view, count>& names, std::string_view text)
{
    return std::find(names.begin(), names.end(), text) != names.end();
}

// The tint, state, visualizer, colour and effect choices come from their enumerations and lists.
// The rest is literal text, so a new option has to be added here by hand as well as to
// modernPreviewHandlers().
std::string builtUsage()
{
    return "usage: vardle --modern-preview [--appearance auto|light|dark] [--tint "
           + joinedRawValues<modernui::ModernTint>()
           + "] [--window-tint|--controls-tint|--visualizer-tint <name>] [--panels equalizer,stations] [--state "
           + joinedNames(states) + "] [--visualizer " + joinedRawValues<ModernPlayerState::Visualizer>()
           + "] [--interval <s>] [--colors " + joinedRawValues<modernui::ArtworkColors>()
           + "] [--mini] [--toggle-mini-later] [--effect " + joinedRawValues<ModernPlayerState::VisualizerEffect>()
           + "] [--backdrop] [--popover] [--genre-popover] [--capture <file.png>] [--capture-delay <s>] "
             "[--capture-burst <dir> [--burst-count n]] [--ignore-occlusion] [--exit-after <s>] "
             "[--song listed|found] [--song-id listening|found|nomatch|unavailable]\n"
             "       vardle --modern-preview --dump-frames <file.json>\n"
             "       vardle --modern-preview --scene-sheet <file.png> --visualizer <scene> [--frames <file.json>] "
             "[--style dark|light|genre:<key>|source:<name>|cycle:<0\u2026"
             "1>] [--tint <name>] [--seed <n>]";
}

// The walk over the arguments after "--modern-preview": `index` is the last argument taken.
struct ModernPreviewWalk {
    // A reference, so the argument list must outlive the walk.
    const std::vector<std::string>& arguments;
    std::size_t index = 0;
    // Stays put while value() moves `index` on, so an error message still names the option and not
    // its value.
    std::size_t optionIndex = 0; // the option being read

    const std::string& option() const { return arguments[optionIndex]; }
    // The next argument, whatever it looks like; absent at the end.
    std::optional<std::string> value()
    {
        if (index + 1 >= arguments.size())
            return std::nullopt;
        // After "--capture", an argument "--mini" is taken as the file name; the loop in parse()
        // then steps past it and never sees it as an option.
        return arguments[++index];
    }
};

using ModernPreviewHandler = std::optional<UsageError> (*)(ModernPreviewWalk&, Options&);

// Handlers return an empty optional for success, so this wraps a message into the "failed" form of
// that result.
std::optional<UsageError> failure(std::string message)
{
    return UsageError{std::move(message)};
}

std::optional<UsageError> bad(const ModernPreviewWalk& walk)
{
    return failure("bad " + walk.option());
}

// A raw value of the enumeration, else "bad <option>".
template <typename Enum, std::optional<Enum> (*fromString)(std::string_view)>
std::optional<UsageError> readCase(ModernPreviewWalk& walk, std::optional<Enum>& field)
{
    // A missing value and an unknown one give the same error, and `field` is left as it was in
    // both cases.
    const auto text = walk.value();
    const auto value = text ? fromString(*text) : std::nullopt;
    if (!value)
        return bad(walk);
    field = value;
    return std::nullopt;
}

// For fields that have a default instead of being optional. Without an error the overload above
// has set `value`, so it can be dereferenced.
template <typename Enum, std::optional<Enum> (*fromString)(std::string_view)>
std::optional<UsageError> readCase(ModernPreviewWalk& walk, Enum& field)
{
    std::optional<Enum> value;
    if (auto error = readCase<Enum, fromString>(walk, value))
        return error;
    field = *value;
    return std::nullopt;
}

// Any text; missing: "<option> needs a <what>".
std::optional<UsageError> readText(ModernPreviewWalk& walk, std::optional<std::string>& field, std::string_view what)
{
    auto text = walk.value();
    if (!text)
        return failure(walk.option() + " needs a " + std::string(what));
    field = std::move(text);
    return std::nullopt;
}

// A finite decimal number that passes `accepts`, else "bad <option>". Infinity cannot become a
// timer, so it is refused like any other bad value.
std::optional<UsageError> readSeconds(ModernPreviewWalk& walk, double& field, bool (*accepts)(double))
{
    const auto text = walk.value();
    const auto value = text ? core::Numbers::parseDouble(*text) : std::nullopt;
    if (!value || !std::isfinite(*value) || !accepts(*value))
        return bad(walk);
    field = *value;
    return std::nullopt;
}

// Reads into a local first, so a refused value leaves the optional field absent instead of set to
// 0.
std::optional<UsageError> readSeconds(ModernPreviewWalk& walk, std::optional<double>& field, bool (*accepts)(double))
{
    double value = 0;
    if (auto error = readSeconds(walk, value, accepts))
        return error;
    field = value;
    return std::nullopt;
}

bool isPositive(double value)
{
    return value > 0;
}

// Lets 0 through for "--capture-delay", whereas "--interval" and "--exit-after" must be above 0.
bool isNotNegative(double value)
{
    return value >= 0;
}

std::optional<UsageError> readAreaTint(ModernPreviewWalk& walk, Options& options)
{
    // "--window-tint" names the area "window", and so on.
    const std::string& option = walk.option();
    // Drops the 2 characters of "--" and the 5 of "-tint": "--window-tint" has 13, so 6 are kept
    // from position 2, which gives "window".
    const auto area = modernui::tintAreaFromString(std::string_view(option).substr(2, option.size() - 7));
    std::optional<modernui::ModernTint> tint;
    if (auto error = readCase<modernui::ModernTint, modernui::modernTintFromString>(walk, tint))
        return error;
    // `area` is not checked here. The handler relies on being registered only under option names
    // whose middle part tintAreaFromString() knows. A later option for the same area replaces the
    // earlier tint.
    options.areaTints[*area] = *tint;
    return std::nullopt;
}

std::optional<UsageError> readPanels(ModernPreviewWalk& walk, Options& options)
{
    const auto text = walk.value();
    if (!text)
        return failure("--panels needs a list");
    // Filled in a local set, so a bad name leaves the options untouched, and a panel named twice
    // counts once.
    std::set<modernui::ModernPanel> panels;
    std::size_t start = 0;
    // `start` may equal the size: "equalizer," has 10 characters, so the second round starts at
    // 10, sees an empty piece and moves to 11, which ends the loop.
    while (start <= text->size()) {
        // The last piece has no comma after it; min() turns the "not found" value into the end of
        // the text.
        const auto comma = std::min(text->find(',', start), text->size());
        const auto piece = std::string_view(*text).substr(start, comma - start);
        // Empty pieces are skipped, so doubled or trailing commas are accepted and an empty list
        // gives an empty set.
        if (!piece.empty()) {
            const auto panel = modernui::modernPanelFromString(piece);
            if (!panel)
                return failure("bad --panels " + *text);
            panels.insert(*panel);
        }
        start = comma + 1;
    }
    options.panels = std::move(panels);
    return std::nullopt;
}

// One of the listed names, else "<option> needs a|b|c".
template <std::size_t count>
std::optional<UsageError> readListed(ModernPreviewWalk& walk, std::optional<std::string>& field,
                                     const std::array<std::string_view, count>& names)
{
    // Unlike "--state", a wrong value here is answered with the list of accepted names.
    auto text = walk.value();
    if (!text || !listed(names, *text))
        return failure(walk.option() + " needs " + joinedNames(names));
    field = std::move(text);
    return std::nullopt;
}

std::optional<UsageError> readState(ModernPreviewWalk& walk, Options& options)
{
    auto text = walk.value();
    if (!text || !listed(states, *text))
        return bad(walk);
    options.state = std::move(*text);
    return std::nullopt;
}

std::optional<UsageError> readBurstCount(ModernPreviewWalk& walk, Options& options)
{
    const auto text = walk.value();
    const auto count = text ? core::Numbers::parseInt(*text) : std::nullopt;
    // Text that is no integer, zero and negative counts are all refused, so a parsed burst has at
    // least one picture.
    if (!count || *count < 1)
        return bad(walk);
    options.burstCount = *count;
    return std::nullopt;
}

std::optional<UsageError> readSeed(ModernPreviewWalk& walk, Options& options)
{
    const auto text = walk.value();
    const auto seed = text ? core::Numbers::parseUnsigned(*text) : std::nullopt;
    if (!seed)
        return failure("--seed needs a number");
    options.seed = *seed;
    return std::nullopt;
}

std::optional<UsageError> readStyle(ModernPreviewWalk& walk, Options& options)
{
    // Any text is accepted at this point; the spelling of the style is not checked while parsing.
    std::optional<std::string> style;
    if (auto error = readText(walk, style, "name"))
        return error;
    options.sheetStyle = std::move(*style);
    return std::nullopt;
}

// The field is a template argument, so each flag gets its own plain function that fits
// ModernPreviewHandler. A flag takes no value and leaves the walk where it is.
template <bool Options::*field>
std::optional<UsageError> setFlag(ModernPreviewWalk&, Options& options)
{
    options.*field = true;
    return std::nullopt;
}

const std::vector<std::pair<std::string_view, ModernPreviewHandler>>& modernPreviewHandlers()
{
    using modernui::ArtworkColors;
    using modernui::ModernPanel;
    using Visualizer = ModernPlayerState::Visualizer;
    using Effect = ModernPlayerState::VisualizerEffect;
    using W = ModernPreviewWalk;
    using O = Options;
    // Built on the first call and kept. The lambdas capture nothing, which is what lets them
    // convert to the plain function pointers stored here; one that captures would not compile.
    static const std::vector<std::pair<std::string_view, ModernPreviewHandler>> handlers{
        {"--appearance",
         [](W& w, O& o) {
             return readCase<modernui::ModernAppearance, modernui::modernAppearanceFromString>(w, o.appearance);
         }},
        {"--tint",
         [](W& w, O& o) { return readCase<modernui::ModernTint, modernui::modernTintFromString>(w, o.tint); }},
        {"--window-tint", readAreaTint},
        {"--controls-tint", readAreaTint},
        {"--visualizer-tint", readAreaTint},
        {"--panels", readPanels},
        {"--state", readState},
        {"--backdrop", setFlag<&O::backdrop>},
        {"--mini", setFlag<&O::mini>},
        {"--toggle-mini-later", setFlag<&O::toggleMiniLater>},
        {"--ignore-occlusion", setFlag<&O::ignoreOcclusion>},
        {"--popover", setFlag<&O::popover>},
        {"--genre-popover", setFlag<&O::genrePopover>},
        {"--probe-hits", setFlag<&O::probeHits>},
        {"--open-later",
         [](W& w, O& o) { return readCase<ModernPanel, modernui::modernPanelFromString>(w, o.openLater); }},
        {"--close-later",
         [](W& w, O& o) { return readCase<ModernPanel, modernui::modernPanelFromString>(w, o.closeLater); }},
        {"--artwork-sheet", [](W& w, O& o) { return readText(w, o.artworkSheet, "file"); }},
        {"--capture", [](W& w, O& o) { return readText(w, o.capture, "file"); }},
        {"--capture-burst", [](W& w, O& o) { return readText(w, o.captureBurst, "directory"); }},
        {"--burst-count", readBurstCount},
        {"--visualizer",
         [](W& w, O& o) { return readCase<Visualizer, modernui::visualizerFromString>(w, o.visualizer); }},
        {"--colors",
         [](W& w, O& o) { return readCase<ArtworkColors, modernui::artworkColorsFromString>(w, o.colors); }},
        {"--effect", [](W& w, O& o) { return readCase<Effect, modernui::visualizerEffectFromString>(w, o.effect); }},
        {"--interval", [](W& w, O& o) { return readSeconds(w, o.interval, isPositive); }},
        {"--dump-frames", [](W& w, O& o) { return readText(w, o.dumpFrames, "file"); }},
        {"--seed", readSeed},
        {"--scene-sheet", [](W& w, O& o) { return readText(w, o.sceneSheet, "file"); }},
        {"--frames", [](W& w, O& o) { return readText(w, o.sheetFrames, "file"); }},
        {"--style", readStyle},
        {"--song", [](W& w, O& o) { return readListed(w, o.song, songs); }},
        {"--song-id", [](W& w, O& o) { return readListed(w, o.songID, songIDs); }},
        {"--capture-delay", [](W& w, O& o) { return readSeconds(w, o.captureDelay, isNotNegative); }},
        {"--exit-after", [](W& w, O& o) { return readSeconds(w, o.exitAfter, isPositive); }},
    };
    return handlers;
}

// Compares whole names from the top, so the first entry would win if a name stood in the table
// twice. Null tells parse() that the option is unknown.
ModernPreviewHandler handlerFor(std::string_view option)
{
    for (const auto& [name, handler] : modernPreviewHandlers()) {
        if (name == option)
            return handler;
    }
    return nullptr;
}

// The base state's eight stations: source, title, subtitle, duration.
std::vector<ModernPlayerState::Station> baseStations()
{
    using Tag = ModernPlayerState::SourceTag;
    // The order matters: baseState() marks index 1, the SoundCloud set, as current, and
    // applyLive() marks index 0, the radio station. An absent duration stands for an entry without
    // a known length.
    return {
        {Tag::radio, "Deep House Radio", "Brindemar", std::nullopt},
        {Tag::soundcloud, "Sunset Sessions Vol. 7", "Solar Crew", 3720},
        {Tag::youtube, "Nightdrive (Extended Mix)", "Hollowlane", 461},
        {Tag::mixcloud, "Warehouse Session 004", "Dorian Vesk", 3492},
        {Tag::youtube, "Lo-fi Beats to Relax To", "Mossfield Beats", std::nullopt},
        {Tag::soundcloud, "Afterhours Tape", "Aurel Tessmar", 2711},
        {Tag::radio, "Quayside Deep", "Quayside Radio", std::nullopt},
        {Tag::youtube, "Rooftop Sunset Mix", "Altaloma", 5400},
    };
}

// The starting point of the named states, so a change here shows in all of them except "idle",
// which resets it. The title, artist, source and the 3,720 s duration belong to station 1 in the
// list, and 1,342 s elapsed puts the position at 22:22 of 62:00.
ModernPlayerState baseState()
{
    ModernPlayerState state;
    state.playback = ModernPlayerState::Playback::playing;
    state.title = "Sunset Sessions Vol. 7 (Extended Balearic Mix)";
    state.subtitle = "Solar Crew";
    state.genre = "Deep House";
    state.genreKey = "deep-house";
    state.source = ModernPlayerState::SourceTag::soundcloud;
    state.format = "128 kbps \u00B7 48 kHz";
    state.elapsed = 1342;
    state.duration = 3720;
    state.canSeek = true;
    state.volume = 0.72;
    state.isFavourite = true;
    state.canFavourite = true;
    state.equalizer.enabled = true;
    state.equalizer.preamp = 2.0;
    state.equalizer.bands = {4.5, 3.2, 1.5, 0, -1.2, -0.5, 1.4, 3.1, 4.2, 5.0};
    state.equalizer.preset = "Club";
    state.stationsTitle = "Deep House";
    state.stations = baseStations();
    state.currentStation = 1;
    return state;
}

void applyIdle(ModernPlayerState& state)
{
    // Throws the whole base state away, stations and equalizer settings included. That is why the
    // volume has to be set again below.
    state = ModernPlayerState();
    state.title = "Pick a genre to start listening";
    state.subtitle = "A random stream from a curated list plays right away";
    state.volume = 0.72;
    state.stationsTitle = "Stations";
}

void applyLive(ModernPlayerState& state)
{
    state.title = "Deep House Radio \u2014 Dorian Vesk: Rain";
    state.subtitle = "Brindemar Radio";
    state.source = ModernPlayerState::SourceTag::radio;
    state.isLive = true;
    // A live stream has no end, so the duration is cleared together with the right to seek.
    state.duration = std::nullopt;
    state.canSeek = false;
    state.elapsed = 754;
    state.isFavourite = false;
    state.format = "320 kbps \u00B7 44 kHz";
    state.currentStation = 0;
}

// Laid over the base state: playback, source and stations stay, while the texts, times and format
// give way to the search for a stream.
void applyTuning(ModernPlayerState& state)
{
    state.working = true;
    state.title = "Tuning\u2026";
    state.subtitle = "Deep House";
    state.elapsed = 0;
    state.duration = std::nullopt;
    state.format = std::nullopt;
}

void applyFailed(ModernPlayerState& state)
{
    state.playback = ModernPlayerState::Playback::stopped;
    state.title = "Can't reach streams";
    state.subtitle = "Deep House";
    // The notice carries the reason while the title stays short; offersRetry is set along with it.
    state.notice = ModernPlayerState::Notice::problem("Five streams failed in a row");
    state.offersRetry = true;
    state.elapsed = 0;
    state.format = std::nullopt;
}

// Shows radio playing while the engine is being prepared, so this is an information notice, not a
// problem, and playback stays on.
void applyEngine(ModernPlayerState& state)
{
    state.source = ModernPlayerState::SourceTag::radio;
    state.isLive = true;
    state.duration = std::nullopt;
    state.canSeek = false;
    state.title = "Deep House Radio";
    state.subtitle = "Brindemar Radio";
    state.notice = ModernPlayerState::Notice::info("Preparing stream engine 63% \u00B7 radio meanwhile");
}

void writeToStandardError(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

// std::exit() does not unwind the stack, so locals of run(), the application and the controller
// among them, are not destroyed on this way out.
[[noreturn]] void endModernPreview(int status)
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(status);
}

// The windowless renders stay offscreen unless the caller chose a platform (a display does not
// count when nothing is shown on it); the window shapes go to the display when there is one.
void chooseModernPreviewPlatform(const Options& options)
{
    // A copy, so removing DISPLAY below changes only what forWindows() sees, not the process
    // environment. Without DISPLAY the choice is "offscreen" unless QT_QPA_PLATFORM is set.
    auto environment = core::processEnvironment();
    if (showsNoWindow(options))
        environment.erase("DISPLAY");
    ::setenv("QT_QPA_PLATFORM", HarnessPlatform::forWindows(environment).c_str(), 1);
}

} // namespace

const std::string& usage()
{
    // Built on the first call; later calls return a reference to the same text.
    static const std::string text = builtUsage();
    return text;
}

std::expected<Options, SkinPreview::UsageError> parse(const std::vector<std::string>& arguments)
{
    Options options;
    // Arguments before "--modern-preview" are ignored, and without it the default options come
    // back, not an error.
    const auto mode = std::find(arguments.begin(), arguments.end(), "--modern-preview");
    if (mode == arguments.end())
        return options;
    // Starts at the first argument after the mode. With "--seed 7 --mini" behind it, the seed
    // handler moves `index` on to "7", and the loop's own step then lands on "--mini".
    ModernPreviewWalk walk{arguments, static_cast<std::size_t>(mode - arguments.begin()) + 1};
    for (; walk.index < arguments.size(); ++walk.index) {
        walk.optionIndex = walk.index;
        const auto handler = handlerFor(walk.option());
        if (handler == nullptr)
            return std::unexpected(UsageError{"unknown argument " + walk.option()});
        // The first error wins; the options read so far are dropped with it.
        if (auto error = handler(walk, options))
            return std::unexpected(std::move(*error));
    }
    return options;
}

modernui::ModernPlayerState state(std::string_view name)
{
    // A name that none of the branches knows gets the base state unchanged.
    auto state = baseState();
    if (name == "paused")
        state.playback = ModernPlayerState::Playback::paused;
    else if (name == "idle")
        applyIdle(state);
    else if (name == "live")
        applyLive(state);
    else if (name == "tuning")
        applyTuning(state);
    else if (name == "failed")
        applyFailed(state);
    else if (name == "engine")
        applyEngine(state);
    return state;
}

bool showsNoWindow(const Options& options)
{
    // The artwork sheet comes first at launch, and it shows a window.
    return !options.artworkSheet && (options.dumpFrames || options.sceneSheet);
}

void run(const std::vector<std::string>& arguments)
{
    auto options = parse(arguments);
    if (!options) {
        // Bad arguments end the process with status 2 before a Qt object exists.
        writeToStandardError("modern preview: " + options.error().message + "\n" + usage() + "\n");
        endModernPreview(2);
    }
    // Has to come before the QApplication, which reads QT_QPA_PLATFORM while it is being
    // constructed.
    chooseModernPreviewPlatform(*options);
    // Qt keeps references to both for the object's life; the real arguments are ours to read
    // ("--style" would otherwise be Qt's own).
    static int previewArgc = 1;
    static char previewName[] = "vardle";
    static char* previewArgv[] = {previewName, nullptr};
    QApplication application(previewArgc, previewArgv);
    Activation::set(ActivationPolicy::regular);
    ModernPreviewController preview(std::move(*options));
    // Set before the event loop starts, so code that runs from the loop finds it.
    controller = &preview;
    // A zero timer fires from the event loop, so the launch work starts only once exec() is
    // running. `preview` is also the context object, which ties the call to its lifetime.
    QTimer::singleShot(0, &preview, [&preview] { preview.applicationDidFinishLaunching(); });
    // The event loop's result becomes the exit status of the process.
    endModernPreview(application.exec());
}

} // namespace shell::ModernPreview
