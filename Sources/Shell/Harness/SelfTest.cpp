/*
 * Checks that a small text file in the data folder reads as expected, then plays something through
 * EngineOutcome for a set time, and merges both results into one report. run() keeps a fixed
 * order: application object, resources, playback, verdict, and last the figures taken out of the
 * outcome. With "--play" the given source is played and the resource result has no say in the
 * verdict; otherwise a fixture file is found or made, and both halves must pass. Problems travel
 * as values: a bad resource is {false, detail}, and a missing fixture is a failed EngineOutcome,
 * so the report is filled in either way.
 */
#include "Shell/Harness/SelfTest.hpp"

#include "Core/BuildInfo.hpp"
#include "Core/FileBytes.hpp"
#include "Core/Numbers.hpp"
#include "Core/ProcessEnvironment.hpp"
#include "Core/Utf8.hpp"
#include "MPV/MPVEvent.hpp"
#include "MPV/PullAO.hpp"
#include "MPV/RampFixture.hpp"
#include "Shell/Harness/EngineOutcome.hpp"
#include "Shell/Harness/HarnessApplication.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <iterator>
#include <system_error>

namespace shell::SelfTest {

namespace fs = std::filesystem;

namespace {

constexpr const char* selfTestFileName = "selftest.txt";
constexpr const char* selfTestContent = "vardle resources ok";
// Far more than the one line the file holds; anything larger is not ours.
constexpr std::uint64_t selfTestFileLimit = 4096;
constexpr double selfTestFixtureSeconds = 1;
constexpr double selfTestPlaySeconds = 10;

// Decides what trim() strips around the file's text. Tab to carriage return and U+0085 are control
// characters by Unicode category, so they need their own test; the plain space and the no-break
// space are caught by category.
bool isSelfTestSpace(char32_t c)
{
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85)
        return true;
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

// The data folder to look in: the build tree's when the executable is in it, else the install's.
std::optional<feeds::ApplicationPackage::DataFolder> selfTestFolder(const feeds::ApplicationPackage& package)
{
    const auto folders = package.dataFolders();
    for (const auto& folder : folders)
        if (folder.kind == feeds::ApplicationPackage::DataFolder::Kind::buildTree)
            return folder;
    if (!folders.empty())
        return folders.front();
    return std::nullopt;
}

SelfTestReport::Resources readSelfTestFile(const fs::path& file)
{
    auto bytes = core::FileBytes::read(file, selfTestFileLimit);
    // An unreadable file, one over the limit and one that is not UTF-8 end alike: not ok, with the
    // path as the detail. Validity is tested first because trim() works on decoded code points.
    if (!bytes || bytes->tooLarge || !core::Utf8::isValid(bytes->bytes))
        return {false, file.string()};
    return {core::Utf8::trim(bytes->bytes, isSelfTestSpace) == selfTestContent, file.string()};
}

std::expected<fs::path, std::string> fixturePath(const std::vector<std::string>& arguments)
{
    std::error_code error;
    const fs::path here = fs::current_path(error);
    if (auto given = value("--fixture", arguments)) {
        const fs::path path(*given);
        // A relative path is joined to the working directory, or used as given when that directory
        // could not be read. Existence is not tested here, so a wrong path shows up only when it
        // is played.
        return path.is_absolute() || error ? path : here / path;
    }
    if (!error) {
        const fs::path local = here / mpv::RampFixture::defaultRelativePath;
        if (fs::is_regular_file(local, error))
            return local;
    }
    // Never a fixed name in the shared temporary folder: a private per-user folder, no links.
    auto location = mpv::RampFixture::defaultLocation(core::processEnvironment());
    if (!location)
        return std::unexpected(location.error().description());
    auto ensured = mpv::RampFixture::ensure(*location);
    if (!ensured)
        return std::unexpected(ensured.error().description());
    return *ensured;
}

EngineOutcome playFixture(const std::vector<std::string>& arguments)
{
    auto fixture = fixturePath(arguments);
    if (!fixture)
        return EngineOutcome::failure("fixture: " + fixture.error(), "fixture");
    return EngineOutcome::run(fixture->string(), mpv::LoadFileOptions{}, seconds(arguments, selfTestFixtureSeconds),
                              "fixture");
}

} // namespace

SelfTestReport::Resources checkResources(const feeds::ApplicationPackage& package)
{
    const auto folder = selfTestFolder(package);
    if (!folder) {
        const auto beside = package.executable ? package.executable->parent_path().string() : std::string();
        return {false, std::string(selfTestFileName) + " not found in " + beside};
    }
    std::error_code error;
    // Only the installed kind tests the folder by itself, so that the detail can name it: a
    // missing <prefix>/share/quillbox gives "quillbox not in <prefix>/share". A missing build tree
    // folder ends at the file test below.
    if (folder->kind == feeds::ApplicationPackage::DataFolder::Kind::installed
        && !fs::is_directory(folder->path, error))
        return {false, folder->path.filename().string() + " not in " + folder->path.parent_path().string()};
    const fs::path file = folder->path / selfTestFileName;
    if (!fs::exists(file, error))
        return {false, std::string(selfTestFileName) + " not found in " + folder->path.string()};
    return readSelfTestFile(file);
}

std::optional<std::string> value(const std::string& option, const std::vector<std::string>& arguments)
{
    const auto found = std::find(arguments.begin(), arguments.end(), option);
    if (found == arguments.end() || std::next(found) == arguments.end())
        return std::nullopt;
    return *std::next(found);
}

double seconds(const std::vector<std::string>& arguments, double fallback)
{
    const auto text = value("--seconds", arguments);
    if (!text)
        return fallback;
    const auto parsed = core::Numbers::parseDouble(*text);
    // Finiteness has to be tested before the clamp, or infinity would turn into the maximum
    // instead of the fallback. So "-1" gives the fallback, "0" stays 0, and "100000" becomes
    // 86400.
    if (!parsed || !std::isfinite(*parsed) || *parsed < 0)
        return fallback;
    return std::min(*parsed, maximumSeconds);
}

SelfTestReport run(const std::vector<std::string>& arguments)
{
    // libmpv needs the application object first: it sets LC_NUMERIC after Qt set the locale.
    const auto application = HarnessApplication::ensure();

    SelfTestReport report;
    report.resources = checkResources(feeds::ApplicationPackage::current());

    EngineOutcome outcome;
    if (auto source = value("--play", arguments)) {
        outcome =
            EngineOutcome::run(*source, mpv::LoadFileOptions::radio(), seconds(arguments, selfTestPlaySeconds), "play");
        // Playing a given source checks the audio path only.
        report.ok = outcome.engine.audioRendered && outcome.guards.aoInitCount > 0 && outcome.guards.aoErrorCount == 0;
    } else {
        outcome = playFixture(arguments);
        report.ok = report.resources.ok && outcome.engine.audioRendered && outcome.guards.ok();
    }

    report.version = core::BuildInfo::version;
    report.mpvClientAPI = mpv::MPVInfo::clientAPIVersion();
    report.aoDescription = mpv::PullAO::driverDescription();
    report.mpvVersion = outcome.guards.mpvVersion;
    report.aoInitCount = outcome.guards.aoInitCount;
    report.aoErrorCount = outcome.guards.aoErrorCount;
    report.audioOutParams = outcome.guards.audioOutParams;
    // Moved out last: the verdict above has already read outcome.engine, which is left unspecified
    // after this.
    report.engine = std::move(outcome.engine);
    return report;
}

} // namespace shell::SelfTest
