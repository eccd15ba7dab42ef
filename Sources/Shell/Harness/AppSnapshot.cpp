/*
 * Draws made-up player states off screen and turns each into a PNG, its raw bytes and a digest,
 * which is compared with a stored one when there is a golden table. run prepares the output folder
 * and the application, reads the golden table once and passes the states one by one to
 * snapshotState. That function clears the old digest, reads the fixture, calls render and writes
 * the results, in that order. render resolves the skin, builds the player state and composites a
 * view whose clock stands still. A failure inside a state travels up as std::expected and ends in
 * that state's report object, so the following states still run.
 */
#include "Shell/Harness/AppSnapshot.hpp"

#include "Core/AtomicFile.hpp"
#include "Core/FileBytes.hpp"
#include "Core/Json.hpp"
#include "Shell/App/ShellArguments.hpp"
#include "Shell/Harness/HarnessApplication.hpp"
#include "Shell/Harness/HarnessPlatform.hpp"
#include "Shell/Styles/SkinDisplay.hpp"
#include "SkinKit/Generator/VardleDark.hpp"
#include "SkinUI/SkinView.hpp"

#include <QApplication>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>

namespace shell::AppSnapshot {

namespace fs = std::filesystem;

namespace {

// Fixtures draw as if this many seconds had passed, so marquee and blink are the same every run.
constexpr double snapshotClock = 100.0;

void writeSnapshotOutput(std::FILE* stream, std::string_view text)
{
    // The length comes from the view, so the text needs no terminating null.
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

std::string snapshotWorkingDirectory()
{
    // The error_code form does not throw when the current folder cannot be read; "/" then stands
    // in, so relative paths still get an absolute base.
    std::error_code error;
    const fs::path path = fs::current_path(error);
    return error ? std::string("/") : path.string();
}

// A render called outside run() (and outside a test's application) makes its own; it is kept for
// the process's life and its loop never runs.
bool ensureSnapshotApplication()
{
    // Qt allows one application object per process, so an existing one without widget support
    // cannot be replaced, and the answer is false.
    if (QCoreApplication::instance())
        return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    // Called before the application is made, because Qt chooses its platform plugin while
    // constructing it.
    HarnessPlatform::useWithoutWindows();
    static const std::unique_ptr<QApplication> made = HarnessApplication::ensureWidgets();
    return made != nullptr;
}

// The golden digests by state name; none when the file is missing, too large or any other shape.
std::optional<std::map<std::string, std::string>> readGoldens(const std::string& firstState)
{
    // For "f/main.json" this is "f/goldens.json"; a bare "main.json" has an empty parent path and
    // gives "goldens.json" in the current folder.
    const fs::path file = fs::path(firstState).parent_path() / goldensName;
    auto bytes = core::FileBytes::read(file, maxFileBytes);
    if (!bytes || bytes->tooLarge)
        return std::nullopt;
    auto json = core::Json::parse(bytes->bytes);
    if (!json || !json->is_object())
        return std::nullopt;
    std::map<std::string, std::string> goldens;
    for (const auto& [name, digest] : json->items()) {
        // One value that is not a string discards the whole table, so a run is never compared
        // against part of it.
        if (!digest.is_string())
            return std::nullopt;
        goldens.emplace(name, digest.get<std::string>());
    }
    return goldens;
}

std::expected<AppStateFixture, SkinPicture::Failure> readFixture(const std::string& state)
{
    auto bytes = core::FileBytes::read(fs::path(state), maxFileBytes);
    if (!bytes)
        return std::unexpected(SkinPicture::Failure{state + ": " + bytes.error().message()});
    // An oversized file arrives as a result with a flag, not as an error, and needs its own check.
    // The text spells out the limit held in maxFileBytes, so the two must change together.
    if (bytes->tooLarge)
        return std::unexpected(SkinPicture::Failure{state + ": larger than 16 MiB"});
    auto fixture = AppStateFixture::parse(bytes->bytes);
    if (!fixture)
        return std::unexpected(SkinPicture::Failure{fixture.error().description()});
    return std::move(*fixture);
}

std::expected<void, SkinPicture::Failure> writeSnapshotFile(const fs::path& file, std::string_view bytes)
{
    if (auto written = core::AtomicFile::write(file, bytes); !written)
        return std::unexpected(
            SkinPicture::Failure{"cannot write " + file.string() + ": " + written.error().message()});
    return {};
}

// The picture, its bytes, then the digest: a digest on disk always describes the picture beside it.
std::expected<std::string, SkinPicture::Failure> writePicture(const fs::path& directory, const Rendered& rendered)
{
    // Encoding comes before the first write, so a picture that cannot be encoded leaves no new
    // files.
    const std::optional<std::string> png = rendered.bitmap.pngData();
    if (!png)
        return std::unexpected(SkinPicture::Failure{"PNG encoding failed"});
    const std::string rgba = rendered.bitmap.rgbaData();
    if (auto written = writeSnapshotFile(directory / (rendered.name + ".png"), *png); !written)
        return std::unexpected(written.error());
    if (auto written = writeSnapshotFile(directory / (rendered.name + ".rgba"), rgba); !written)
        return std::unexpected(written.error());
    // The digest covers the raw RGBA bytes, not the PNG, so a different PNG compression would not
    // change it. The file gets a trailing newline; the returned digest, which is compared with the
    // goldens, does not.
    std::string digest = SkinPicture::sha256(rgba);
    if (auto written = writeSnapshotFile(directory / (rendered.name + ".sha256"), digest + "\n"); !written)
        return std::unexpected(written.error());
    return digest;
}

// The old digest goes before anything else of the state is written, so a failed state leaves none.
std::expected<void, SkinPicture::Failure> removeOldDigest(const fs::path& directory, const std::string& name)
{
    const fs::path file = directory / (name + ".sha256");
    std::error_code error;
    // A missing file is not an error for fs::remove, so the first run into an empty folder passes.
    fs::remove(file, error);
    if (error)
        return std::unexpected(SkinPicture::Failure{"cannot remove " + file.string() + ": " + error.message()});
    return {};
}

// The object becomes one entry of the report's "states"; ok is false after a failure and also
// after a digest that does not match its golden.
struct StateOutcome {
    nlohmann::json object;
    bool ok = true;
};

StateOutcome snapshotState(const fs::path& directory, const std::string& state,
                           const std::optional<std::map<std::string, std::string>>& goldens)
{
    // "f/main.json" gives "main", which names the three output files and is the key into the
    // goldens, so the states of one run need distinct stems.
    const std::string name = fs::path(state).stem().string();
    StateOutcome outcome{nlohmann::json{{"name", name}, {"state", state}}, true};
    // Adds the error to the object that already holds name and state, and returns a copy of it; a
    // failed state therefore has no size or digest in the report.
    auto fail = [&](const SkinPicture::Failure& failure) {
        outcome.object["error"] = failure.description;
        outcome.ok = false;
        return outcome;
    };
    if (auto removed = removeOldDigest(directory, name); !removed)
        return fail(removed.error());
    auto fixture = readFixture(state);
    if (!fixture)
        return fail(fixture.error());
    auto rendered = render(*fixture, name);
    if (!rendered)
        return fail(rendered.error());
    auto digest = writePicture(directory, *rendered);
    if (!digest)
        return fail(digest.error());
    outcome.object["window"] = rendered->window;
    outcome.object["scale"] = rendered->scale;
    outcome.object["width"] = rendered->bitmap.width();
    outcome.object["height"] = rendered->bitmap.height();
    outcome.object["sha256"] = *digest;
    // Without a golden table the state passes once it is written, and "golden" and "match" are
    // left out. With a table, a name it lacks is reported as a null golden with match false, and
    // fails the run.
    if (goldens) {
        const auto golden = goldens->find(name);
        outcome.object["golden"] = golden == goldens->end() ? nlohmann::json(nullptr) : nlohmann::json(golden->second);
        const bool match = golden != goldens->end() && golden->second == *digest;
        outcome.object["match"] = match;
        outcome.ok = match;
    }
    return outcome;
}

// Takes its own copy of the report because the repair changes the strings in place.
void printSnapshotReport(nlohmann::json report)
{
    // Paths and error texts may carry bytes that are not UTF-8.
    core::Json::repairUTF8(report);
    const auto text = core::Json::write(report, core::JsonWriteOptions{.escapeSlash = false, .indented = true});
    if (text)
        writeSnapshotOutput(stdout, *text + "\n");
}

} // namespace

int run(const std::string& directory, const std::vector<std::string>& states)
{
    const fs::path output = ShellArguments::absolute(directory, snapshotWorkingDirectory());
    std::error_code error;
    fs::create_directories(output, error);
    // A path that exists but is not a folder ends in the same message and exit status 73,
    // whichever of the two calls notices it.
    if (!error) {
        const bool folder = fs::is_directory(output, error);
        if (!error && !folder)
            error = std::make_error_code(std::errc::not_a_directory);
    }
    if (error) {
        writeSnapshotOutput(stderr, "vardle: cannot create " + output.string() + ": " + error.message() + "\n");
        return 73;
    }
    // Stays null when the process already has an application. Otherwise it owns the new one until
    // run returns, after every view has gone, and render finds it through
    // QCoreApplication::instance().
    std::unique_ptr<QApplication> application;
    if (!QCoreApplication::instance()) {
        HarnessPlatform::useWithoutWindows();
        application = HarnessApplication::ensureWidgets();
    }

    // front() on an empty list is undefined, hence the test. With no states the report has an
    // empty list and the exit status is 0.
    const auto goldens = states.empty() ? std::nullopt : readGoldens(states.front());
    bool ok = true;
    nlohmann::json stateObjects = nlohmann::json::array();
    for (const std::string& state : states) {
        // Lets a caller pass every JSON file of a folder, the golden table included.
        if (fs::path(state).filename() == goldensName)
            continue;
        StateOutcome outcome = snapshotState(output, state, goldens);
        // The state has already run when the results are combined, so an earlier failure does not
        // skip later states.
        ok = ok && outcome.ok;
        stateObjects.push_back(std::move(outcome.object));
    }
    printSnapshotReport({
        {"compared", goldens.has_value()},
        {"directory", output.string()},
        {"ok", ok},
        {"states", std::move(stateObjects)},
    });
    return ok ? 0 : 1;
}

std::expected<skinkit::Skin, SkinPicture::Failure> resolveSkin(const std::optional<std::string>& skin,
                                                               SkinLibrary& library)
{
    // The painted skin is built in code, so this case never consults the library.
    if (!skin || *skin == SkinLibrary::defaultID)
        return skinkit::VardleDark::skin();
    // The library is asked first, so an id wins over a file of the same name in the current
    // folder.
    const std::optional<SkinEntry> entry = library.entry(*skin);
    std::expected<skinkit::Skin, SkinRejection> loaded =
        entry ? library.load(*entry)
              : SkinLibrary::loadFile(ShellArguments::absolute(*skin, snapshotWorkingDirectory()));
    if (!loaded)
        return std::unexpected(SkinPicture::Failure{"skin " + *skin + ": " + loaded.error().reason});
    return std::move(*loaded);
}

std::expected<Rendered, SkinPicture::Failure> render(const AppStateFixture& fixture, const std::string& name,
                                                     SkinLibrary* library)
{
    if (!ensureSnapshotApplication())
        return std::unexpected(SkinPicture::Failure{"snapshots need a widget application"});
    // Declared outside the branch so that the library stays alive for as long as the pointer to it
    // is used; it is filled only when the caller gave none.
    std::optional<SkinLibrary> shippedOnly;
    if (!library)
        library = &shippedOnly.emplace(SkinLibrary::defaultBundledDirectory(), "/nonexistent");
    auto skin = resolveSkin(fixture.skin, *library);
    if (!skin)
        return std::unexpected(skin.error());
    auto refs = fixture.streamRefs();
    if (!refs)
        return std::unexpected(refs.error());

    // The snapshot and the playlist are built from the same refs in the same order, so the
    // fixture's current index means the same stream in both.
    const playback::PlayerSnapshot snapshot = fixture.snapshot(*refs);
    std::vector<playback::StreamInfo> playlist;
    playlist.reserve(refs->size());
    for (const catalog::StreamRef& ref : *refs)
        playlist.push_back(playback::StreamInfo::from(ref));
    const skinui::SkinPlayerState state = SkinDisplay::playerState(snapshot, playlist, fixture.equalizerSettings(),
                                                                   fixture.prefs(), fixture.rememberedGenre);

    const std::int64_t scale = fixture.clampedScale();
    skinui::SkinView view(fixture.role(), *skin, static_cast<double>(scale), fixture.shaded());
    // Set before the view receives any state, so whatever asks it for the time gets the same fixed
    // value that is passed to tick below.
    view.clock = [] { return snapshotClock; };
    view.setFocused(fixture.isFocused());
    view.setChrome(fixture.chrome());
    // The lambda holds its own copy of the values and returns the same ones at each call, so
    // repeated drawing cannot differ through it.
    view.visualizerProvider = [visualizer = fixture.visualizerSnapshot()] {
        return std::optional<skinui::VisualizerSnapshot>(visualizer);
    };
    view.setPlayerState(state);
    // Scrolling follows setPlayerState because the playlist's rows arrive with that state.
    if (fixture.firstRow)
        view.scrollPlaylist(*fixture.firstRow);
    view.tick(snapshotClock);

    std::optional<skinkit::Bitmap> picture = SkinPicture::composite(view);
    if (!picture)
        return std::unexpected(SkinPicture::Failure{"nothing drawn"});
    // The composited picture is enlarged by a whole factor: 100 by 50 at scale 2 becomes 200 by
    // 100. Scale is already clamped to 1 to 3, so only 1 skips this step.
    if (scale > 1)
        picture = SkinPicture::resized(*picture, {picture->width() * scale, picture->height() * scale});
    return Rendered{name, std::move(*picture), fixture.window, scale};
}

} // namespace shell::AppSnapshot
