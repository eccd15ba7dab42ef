/*
 * Carries out the commands of a command-line tool that maintains a catalogue folder and the feed
 * made from it. Arguments are split into options and positional words, the command is chosen, and
 * its function returns an exit status with the texts for standard output and standard error
 * instead of printing or exiting. The longest path is the refresh: settings and files are read
 * first, then coroutines probe streams, list accounts and run searches while the caller blocks,
 * the findings may go to a judge, and the result is computed in one step. After that the feed, the
 * state and the report are written in that order, and the state is left alone if the feed could
 * not be stored.
 */
#include "CatalogTool/CatalogTool.hpp"

#include "Catalog/Canonicaliser.hpp"
#include "Catalog/Coverage.hpp"
#include "Catalog/Curation/AudioSniffer.hpp"
#include "Catalog/Curation/CatalogBuilder.hpp"
#include "Catalog/Curation/CatalogLint.hpp"
#include "Catalog/Curation/CatalogSource.hpp"
#include "Catalog/Curation/FeedRefresh.hpp"
#include "Catalog/Curation/Discovery.hpp"
#include "Catalog/Curation/DiscoveryJudge.hpp"
#include "CatalogTool/DiscoverySearchReader.hpp"
#include "CatalogTool/FollowListingReader.hpp"
#include "CatalogTool/JudgeClient.hpp"
#include "Core/AtomicFile.hpp"
#include "Core/BuildInfo.hpp"
#include "Core/Download.hpp"
#include "Core/FileBytes.hpp"
#include "Core/Iso8601.hpp"
#include "Core/Json.hpp"
#include "Core/Numbers.hpp"
#include "Core/Paths.hpp"
#include "Core/ProcessEnvironment.hpp"
#include "Core/SystemProxy.hpp"
#include "Core/URLSplitter.hpp"
#include "Resolver/Resolution/EngineInvocation.hpp"
#include "Resolver/Resolution/ResolveErrorClassifier.hpp"
#include "Resolver/Resolution/ResolverService.hpp"
#include "Resolver/Store/ChecksumSignature.hpp"
#include "Resolver/Store/EngineSigningKey.hpp"
#include "Resolver/Store/EngineStore.hpp"
#include "Resolver/Store/GitHubReleases.hpp"
#include "Resolver/Store/SHA256Sums.hpp"

#include <qcoro/qcorotask.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace catalogtool::CatalogTool {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view prefix = "catalog-tool: ";

// Status 2 marks a wrong command line and adds the usage text; failure() below gives status 1 for
// a command that was understood but could not be done.
Outcome usageError(std::string_view message)
{
    return {2, {}, std::string(prefix) + std::string(message) + "\n" + std::string(usage)};
}

Outcome failure(std::string_view message)
{
    return {1, {}, std::string(prefix) + std::string(message) + "\n"};
}

// A command's words after its name: the values of the options it knows, and the rest in order.
struct Words {
    // An empty slot means the option was not given, so its command falls back to a default or the
    // clock. An option given twice keeps its last value.
    std::optional<std::string> now;
    std::optional<std::string> published;
    std::optional<std::string> report;
    std::optional<std::string> maxExpiryDays;
    std::optional<std::string> engine;
    std::optional<std::string> judgeLimit;
    std::optional<std::string> judgeModel;
    bool offline = false;
    bool online = false;
    std::vector<std::string> positional;
};

// The options each command takes; the last one is a flag without a value.
struct CommandOptions {
    std::vector<std::string_view> values;
    bool takesOffline = false;
    bool takesOnline = false;
};

// Every name listed under values needs a slot in optionSlot, because parseWords dereferences that
// slot unchecked. Options are per command: "--report" is known to refresh and an unknown option
// for vet.
CommandOptions commandOptions(std::string_view command)
{
    if (command == "lint")
        return {{"--now"}, false};
    if (command == "build")
        return {{}, false, true};
    if (command == "refresh")
        return {{"--now", "--published", "--report", "--engine", "--judge-limit", "--judge-model"}, true};
    if (command == "vet")
        return {{"--now", "--max-expiry-days", "--published"}, false};
    return {};
}

std::optional<std::string>* optionSlot(Words& words, std::string_view option)
{
    if (option == "--now")
        return &words.now;
    if (option == "--published")
        return &words.published;
    if (option == "--report")
        return &words.report;
    if (option == "--max-expiry-days")
        return &words.maxExpiryDays;
    if (option == "--engine")
        return &words.engine;
    if (option == "--judge-limit")
        return &words.judgeLimit;
    if (option == "--judge-model")
        return &words.judgeModel;
    return nullptr;
}

// Needs at least the command word in arguments[0]; run() has made sure of it. Options and
// positional words may come in any order.
std::expected<Words, Outcome> parseWords(const std::vector<std::string>& arguments)
{
    const auto options = commandOptions(arguments[0]);
    Words words;
    bool optionsEnded = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        const bool known = std::find(options.values.begin(), options.values.end(), word) != options.values.end();
        // A lone "-" and an empty word count as positional. After "--" everything does, so "lint
        // -- -x" names a folder "-x".
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            words.positional.push_back(word);
        } else if (word == "--") {
            optionsEnded = true;
        } else if (known) {
            // The next word is taken as the value whatever it looks like, even when it begins with
            // a dash.
            if (i + 1 >= arguments.size())
                return std::unexpected(usageError(word == "--now" ? "--now needs a date" : word + " needs a value"));
            *optionSlot(words, word) = arguments[++i];
        } else if (options.takesOffline && word == "--offline") {
            words.offline = true;
        } else if (options.takesOnline && word == "--online") {
            words.online = true;
        } else {
            return std::unexpected(usageError("unknown option " + word + " for " + arguments[0]));
        }
    }
    return words;
}

// The folder as the user named it, for messages, and as the tool opens it.
struct Folder {
    std::string shown;
    fs::path path;

    // Joins the name to the folder as typed: "cat" and "state.json" give "cat/state.json". When no
    // folder was named the file name stands alone, so messages do not show the full working
    // directory.
    std::string show(std::string_view name) const
    {
        return shown.empty() ? std::string(name) : (fs::path(shown) / name).string();
    }
};

// A missing word selects the working directory. Joining with "/" lets an absolute path replace the
// working directory, so both kinds of argument work.
Folder folder(const std::vector<std::string>& positional, std::size_t index, const fs::path& workingDirectory)
{
    if (index >= positional.size())
        return {{}, workingDirectory};
    return {positional[index], workingDirectory / positional[index]};
}

// MARK: Online pins

QCoro::Task<std::expected<std::string, std::string>> verifiedPinDigest(std::string version, std::string baseURL,
                                                                       std::optional<std::string> proxy,
                                                                       std::string key, fs::path workParent)
{
    // The coroutine takes its parameters by value, so they live in its frame while it waits on the
    // network. It fetches the checksum list, then the signature, verifies one against the other,
    // and takes the digest of the pinned asset from the list.
    auto http = std::make_shared<const core::HTTPDownloader>(
        core::HTTPDownloader::Configuration{std::chrono::seconds(60), std::move(proxy)}, core::BuildInfo::userAgent);
    const resolver::GitHubReleases releases(std::string(resolver::GitHubReleases::stableRepo), http,
                                            std::move(baseURL));
    auto listing = releases.checksums(version);
    const auto list = co_await std::move(listing);
    if (!list)
        co_return std::unexpected(list.error().description());
    auto signing = releases.checksumSignature(version);
    const auto signature = co_await std::move(signing);
    if (!signature)
        co_return std::unexpected(signature.error().description());
    // Two levels of absence: above, the request for the signature failed; here it succeeded but
    // the release has none. Both end the pinning.
    if (!*signature)
        co_return std::unexpected(std::string("the release has no checksum signature"));
    // Nothing of the list is believed before its signature verifies.
    auto verifying = resolver::ChecksumSignature::verify(*list, **signature, std::move(key), workParent);
    const auto verified = co_await std::move(verifying);
    if (!verified)
        co_return std::unexpected("checksum signature: " + verified.error());
    auto digest = resolver::SHA256Sums::parse(*list).digest(curation::PinLock::asset);
    if (!digest)
        co_return std::unexpected(std::string("the checksum list has no ") + curation::PinLock::asset);
    const std::string found = *digest;
    co_return found;
}

// Adds the verified digest of every missing pin to the lock and writes "pins.json"; on any failure
// nothing is written.
std::optional<Outcome> addOnlinePins(curation::CatalogSource& source, const Folder& dir, std::string_view key)
{
    // Returns none on success and the outcome to report on failure.
    const auto missing = curation::CatalogBuilder::missingPins(source);
    // Returns before any directory is made or any request sent when the lock is already complete.
    if (missing.empty())
        return std::nullopt;
    const auto environment = core::processEnvironment();
    std::string baseURL(resolver::GitHubReleases::defaultBaseURL);
    // A variable that is set but empty counts as unset. The base is made to end in exactly the
    // slash it needs, added only when it is absent.
    if (const auto it = environment.find("VARDLE_RELEASES_URL"); it != environment.end() && !it->second.empty())
        baseURL = it->second.ends_with("/") ? it->second : it->second + "/";
    const resolver::EngineLayout layout(core::Paths::resolve({}, environment));
    if (auto made = layout.createDirectories(); !made)
        return failure(made.error().description());
    // Digests gather in a copy. A failure at the third of three versions therefore leaves both the
    // file and source.pins without the first two.
    auto pins = source.pins;
    for (const auto& version : missing) {
        // Blocks until this version is fetched and verified; versions are handled one after
        // another.
        auto digest = QCoro::waitFor(verifiedPinDigest(version, baseURL, core::SystemProxy::current(environment).url,
                                                       std::string(key), layout.tmp));
        if (!digest)
            return failure("cannot pin engine " + version + ": " + digest.error());
        pins.sha256[version] = *digest;
    }
    if (auto written =
            core::AtomicFile::write(dir.path / curation::CatalogSource::pinsFile, pins.json().pretty(0) + "\n");
        !written)
        return failure("cannot write " + dir.show(curation::CatalogSource::pinsFile) + ": "
                       + written.error().message());
    // Taken over after the file is written, so the build that follows sees the same pins as the
    // disk.
    source.pins = std::move(pins);
    return std::nullopt;
}

// Writes the feed file from the folder's sources. With online set, missing engine pins are fetched
// first.
Outcome build(const Folder& dir, bool online, std::string_view engineKey)
{
    auto source = curation::CatalogSource::load(dir.path);
    if (!source)
        return failure(source.error().description());
    // A trial build that fails while no pin is missing has some other cause and stops here. If
    // pins are missing, the failure may come from them, so they are fetched and the build is tried
    // again below.
    if (online) {
        // Checked before pins.json changes, so a source that cannot build writes nothing.
        if (auto text = curation::CatalogBuilder::build(*source);
            !text && curation::CatalogBuilder::missingPins(*source).empty())
            return failure(text.error().description());
        if (auto failed = addOnlinePins(*source, dir, engineKey))
            return *failed;
    }
    auto text = curation::CatalogBuilder::build(*source);
    if (!text)
        return failure(text.error().description());
    // The new text is compared with the stored feed before writing. A feed that cannot be read is
    // treated as different and written.
    const fs::path target = dir.path / curation::CatalogSource::feedFile;
    // An unchanged feed keeps its file, date and inode.
    if (auto stored = core::FileBytes::read(target); stored && *stored == *text)
        return {};
    if (auto written = core::AtomicFile::write(target, *text); !written)
        return failure("cannot write " + dir.show(curation::CatalogSource::feedFile) + ": "
                       + written.error().message());
    return {};
}

// Goes the other way from build: takes a feed apart into catalogue sources and writes them into
// the folder. The feed path is relative to the working directory, not to that folder.
Outcome split(const std::string& feedArgument, const Folder& dir, const fs::path& workingDirectory)
{
    auto bytes = core::FileBytes::read(workingDirectory / feedArgument);
    if (!bytes)
        return failure("cannot read " + feedArgument + ": " + bytes.error().message());
    auto source = curation::CatalogBuilder::split(*bytes);
    if (!source)
        return failure(source.error().description());
    // When no folder was named, the message shows "." for the working directory.
    if (auto written = source->write(dir.path); !written)
        return failure("cannot write " + (dir.shown.empty() ? std::string(".") : dir.shown) + ": "
                       + written.error().message());
    return {};
}

Outcome lint(const Folder& dir, core::Date now)
{
    auto source = curation::CatalogSource::load(dir.path);
    if (!source)
        return failure(source.error().description());
    std::optional<std::string> stored;
    const fs::path feed = dir.path / curation::CatalogSource::feedFile;
    std::error_code error;
    // A catalogue that has no feed file yet can still be checked; stored then stays empty and is
    // passed on that way.
    if (fs::exists(feed, error)) {
        auto bytes = core::FileBytes::read(feed);
        if (!bytes)
            return failure("cannot read " + dir.show(curation::CatalogSource::feedFile) + ": "
                           + bytes.error().message());
        stored = std::move(*bytes);
    }
    const auto issues = curation::CatalogLint::lint(*source, stored, catalog::CoverageRule::release(), now);
    Outcome outcome;
    for (const auto& issue : issues)
        outcome.standardOutput += issue.description() + "\n";
    // All issues are printed, but only those that count as errors set status 1, so a list of mere
    // warnings ends with 0.
    const bool failed = std::any_of(issues.begin(), issues.end(), [](const auto& issue) { return issue.isError(); });
    outcome.status = failed ? 1 : 0;
    return outcome;
}

// The instant a command works with: the --now text if given, else the clock cut to whole seconds.
// Text that cannot be parsed is a wrong command line, hence status 2.
std::expected<std::chrono::sys_seconds, Outcome> commandTime(const Words& words, const core::TimeSource& clock)
{
    if (!words.now)
        return std::chrono::floor<std::chrono::seconds>(clock.now());
    auto parsed = core::Iso8601::parseSeconds(*words.now);
    if (!parsed)
        return std::unexpected(usageError("--now needs a date such as 2026-12-13T10:00:00Z, not " + *words.now));
    return *parsed;
}

// A file that may be missing: its bytes, nothing when it does not exist, or the failure.
std::expected<std::optional<std::string>, Outcome> optionalFile(const fs::path& path, const std::string& shown)
{
    std::error_code error;
    if (!fs::exists(path, error))
        return std::optional<std::string>{};
    auto bytes = core::FileBytes::read(path);
    if (!bytes)
        return std::unexpected(failure("cannot read " + shown + ": " + bytes.error().message()));
    return std::optional<std::string>{std::move(*bytes)};
}

// Pairs the name used in messages with the path that is opened.
struct PublishedFile {
    std::string shown;
    fs::path path;
};

// The two cases start from different places: --published is relative to the working directory, the
// default lies inside the catalogue folder.
PublishedFile publishedFile(const Words& words, const Folder& dir, const fs::path& workingDirectory)
{
    if (words.published)
        return {*words.published, workingDirectory / *words.published};
    return {dir.show("published/feed.json"), dir.path / "published" / "feed.json"};
}

// Returns the problem as text instead of an Outcome, so that refresh can note it in the report and
// go on to its other files. Missing parent directories are made first.
std::optional<std::string> writeFile(const fs::path& path, const std::string& shown, std::string_view bytes)
{
    std::error_code error;
    if (path.has_parent_path())
        fs::create_directories(path.parent_path(), error);
    if (error)
        return "cannot write " + shown + ": " + error.message();
    if (auto written = core::AtomicFile::write(path, bytes); !written)
        return "cannot write " + shown + ": " + written.error().message();
    return std::nullopt;
}

// MARK: Radio probes

constexpr std::int64_t radioProbeBytes = 64 * 1024;
constexpr std::chrono::seconds radioProbeTime{10};
// Upper limit on stations probed side by side; each of them takes one lane.
constexpr std::size_t radioProbesAtOnce = 4;

// Sorts a station's answer by how much it proves. 404, 410 or a good answer without audio frames
// means gone; a transport error or a 5xx status means unreachable; what says little about the
// stream, such as 403, is unknown.
curation::HealthVerdict radioVerdict(const core::HTTPDownloader::Result<core::HTTPDownloader::Peek>& peeked)
{
    if (!peeked) {
        if (std::holds_alternative<core::HTTPTransportError>(peeked.error().reason))
            return curation::HealthVerdict::unreachable(peeked.error().description());
        return curation::HealthVerdict::unknown(peeked.error().description());
    }
    const int status = peeked->status;
    const std::string answered = "HTTP " + std::to_string(status);
    if (status == 404 || status == 410)
        return curation::HealthVerdict::gone(answered);
    if (status >= 500 && status <= 599)
        return curation::HealthVerdict::unreachable(answered);
    if (status < 200 || status > 299)
        return curation::HealthVerdict::unknown(answered);
    std::int64_t interval = 0;
    // With the Icy-MetaData request header a station may mix metadata blocks into the audio,
    // icy-metaint bytes apart. They are taken out so that they do not break up the frames the
    // sniffer looks for. A missing or unreadable header passes 0.
    if (auto metaint = peeked->header("icy-metaint"))
        interval = core::Numbers::parseInt(*metaint).value_or(0);
    const auto audio = curation::AudioSniffer::strippingICYMetadata(peeked->body, interval);
    if (!curation::AudioSniffer::sniff(audio, 3, 16384))
        return curation::HealthVerdict::gone("no MPEG, ADTS or Ogg frames");
    return curation::HealthVerdict::ok();
}

// One of the four probe lanes: takes the next station until none is left.
QCoro::Task<void> radioProbeLane(const core::HTTPDownloader& http, const std::vector<curation::HealthTarget>& stations,
                                 std::shared_ptr<std::size_t> next, curation::FeedRefresh::Verdicts& verdicts)
{
    // The test and the increment have no suspension between them, so lanes resumed on one thread
    // cannot take the same station. A slow station holds up its own lane while the others go on.
    while (*next < stations.size()) {
        const curation::HealthTarget& station = stations[(*next)++];
        std::vector<std::pair<std::string, std::string>> headers{{"Icy-MetaData", "1"}};
        auto probe = http.peek(station.ref, std::move(headers), radioProbeBytes, radioProbeTime);
        const auto peeked = co_await std::move(probe);
        // http, stations and verdicts are references, so whoever starts a lane must keep them
        // alive until it has been awaited.
        verdicts[station.id] = radioVerdict(peeked);
    }
}

// MARK: Site probes

curation::HealthVerdict siteVerdict(const resolver::ResolveResult& result)
{
    // Failures marked unavailable count as gone and transient ones as unreachable. Other failure
    // classes, and errors that are not a ResolveFailure, become unknown, so a fault of the engine
    // is not held against the stream.
    if (result)
        return curation::HealthVerdict::ok();
    if (const auto* failure = std::get_if<resolver::ResolveFailure>(&result.error())) {
        if (failure->failureClass == resolver::ResolveFailureClass::unavailable)
            return curation::HealthVerdict::gone(failure->description());
        if (failure->failureClass == resolver::ResolveFailureClass::transient)
            return curation::HealthVerdict::unreachable(failure->description());
    }
    return curation::HealthVerdict::unknown(resolver::description(result.error()));
}

// Why `path` cannot be run as the engine, or none when it is an executable file.
std::optional<std::string> unrunnableEngine(const fs::path& path)
{
    std::error_code error;
    // status() follows symbolic links, so a link to an executable file is accepted.
    const auto status = fs::status(path, error);
    // Keeps the system's own reason, such as a denied directory, apart from a plain missing file.
    if (!fs::exists(status))
        return std::string(error && error != std::errc::no_such_file_or_directory ? error.message() : "no such file");
    if (!fs::is_regular_file(status))
        return std::string("not a file");
    if (::access(path.c_str(), X_OK) != 0)
        return std::string("not executable");
    return std::nullopt;
}

Outcome engineRefused(const std::string& shown, const std::string& reason)
{
    return failure("no resolver engine at " + shown + ": " + reason);
}

// The engine a run uses: --engine, else the player's installed one; none when there is neither.
std::optional<fs::path> chosenEngine(const Words& words, const fs::path& workingDirectory,
                                     const resolver::EngineLayout& layout)
{
    // Given on the command line, the engine is taken as named, relative to the working directory;
    // callers check that it can run.
    if (words.engine)
        return workingDirectory / *words.engine;
    // The store is opened only to ask which engine is installed, so several of its collaborators
    // are passed as null.
    const resolver::EngineStore store(layout, nullptr, {}, std::make_shared<core::SystemTimeSource>(), nullptr,
                                      "catalog-tool", std::string(resolver::EngineSigningKey::builtIn()));
    const auto installed = store.current();
    // An entry that lacks its directory or its executable name counts as no engine; joined to the
    // root it would not name the installed file.
    if (!installed || installed->directory.empty() || installed->executable.empty())
        return std::nullopt;
    return layout.enginesRoot / installed->directory / installed->executable;
}

// MARK: Account listings

constexpr std::chrono::seconds listingTime{120};

// The account's uploads page. Accounts were checked by the rule reader, and they reach the engine
// only inside this URL, after "--", so a name that begins with "-" is never read as an option.
std::string accountPage(const curation::FollowRule& rule)
{
    // A YouTube account is either a handle, which begins with "@" and stands directly under the
    // site, or a channel id, which goes under "channel/".
    switch (rule.source) {
    case curation::FollowRule::Source::youtube:
        return rule.account.starts_with("@") ? "https://www.youtube.com/" + rule.account + "/videos"
                                             : "https://www.youtube.com/channel/" + rule.account + "/videos";
    case curation::FollowRule::Source::soundcloud:
        return "https://soundcloud.com/" + rule.account + "/tracks";
    case curation::FollowRule::Source::mixcloud:
        return "https://www.mixcloud.com/" + rule.account + "/uploads/";
    }
    // Reached only by a value outside the enumeration.
    return {};
}

// The resolver's fixed arguments and environment, with a flat listing of `target` in place of a
// resolve's. `page` is a page of the site, checked by the invocation; the target comes after "--".
std::expected<core::SubprocessSpec, std::string>
flatListingSpec(catalog::SourceKind kind, const std::string& page, const std::string& target, const char* count,
                const resolver::EngineLayout& layout, const fs::path& engine, const std::optional<std::string>& proxy)
{
    const resolver::ResolveRequest request{kind, page};
    // Built as for an ordinary resolve, so that a listing runs with the same engine settings,
    // environment and proxy.
    auto invocation =
        resolver::EngineInvocation::make(request, resolver::ResolveTier::jsless, resolver::ResolverSettings::standard(),
                                         layout, engine, std::nullopt, proxy, std::nullopt);
    if (!invocation)
        return std::unexpected(invocation.error().description());
    auto spec = invocation->spec();
    // The arguments before "--no-playlist" are kept. That word and all after it belong to the
    // single resolve and are cut before the listing's own are added.
    const auto fixedEnd = std::find(spec.arguments.begin(), spec.arguments.end(), "--no-playlist");
    spec.arguments.erase(fixedEnd, spec.arguments.end());
    // A flat playlist names its entries without resolving them one by one, and count bounds how
    // many are listed. "--" must come last, directly before the target.
    for (const char* word : {"--flat-playlist", "-J", "--playlist-end", count, "--"})
        spec.arguments.emplace_back(word);
    spec.arguments.push_back(target);
    // Replaces the time limit set for a resolve.
    spec.timeout = listingTime;
    spec.outputLimit = resolver::EngineInvocation::outputLimit;
    return spec;
}

std::expected<core::SubprocessSpec, std::string> listingSpec(const curation::FollowRule& rule,
                                                             const resolver::EngineLayout& layout,
                                                             const fs::path& engine,
                                                             const std::optional<std::string>& proxy)
{
    // The page serves both as the address the invocation checks and as the target to list. At most
    // the first 50 entries are asked for.
    const auto page = accountPage(rule);
    return flatListingSpec(curation::kind(rule.source), page, page, "50", layout, engine, proxy);
}

curation::FollowListing listingOf(const core::SubprocessOutcome& outcome, catalog::SourceKind source)
{
    if (!outcome)
        return std::unexpected(curation::FollowListError{outcome.error().description()});
    const auto& result = *outcome;
    // The output is read only after a normal exit with code 0 inside the time limit; what an
    // engine printed before failing is ignored.
    const bool succeeded =
        !result.timedOut && result.termination.kind == core::Termination::Kind::exited && result.termination.code == 0;
    if (succeeded)
        return FollowListingReader::read(result.stdout, source);
    // Prefers the engine's own error line from standard error, and describes the ending when there
    // is none.
    auto line = resolver::ResolveErrorClassifier::errorLine(result.stderr);
    if (line.empty())
        line = result.timedOut ? "the engine timed out" : "the engine ended with " + result.termination.description();
    return std::unexpected(curation::FollowListError{std::move(line)});
}

// MARK: Discovery searches

constexpr std::int64_t mixcloudReplyLimit = 8 * 1024 * 1024;
constexpr std::chrono::seconds mixcloudSearchTime{60};
constexpr std::string_view mixcloudDefaultURL = "https://api.mixcloud.com/";

// Site names as they appear in the report's list of failed searches.
std::string siteName(curation::FollowRule::Source site)
{
    switch (site) {
    case curation::FollowRule::Source::youtube:
        return "YouTube";
    case curation::FollowRule::Source::soundcloud:
        return "SoundCloud";
    case curation::FollowRule::Source::mixcloud:
        return "Mixcloud";
    }
    return {};
}

// The phrase reaches the engine only percent-encoded inside the search page URL, or after the
// "scsearch40:" prefix; both come after "--".
std::expected<core::SubprocessSpec, std::string>
searchSpec(curation::FollowRule::Source site, const std::string& phrase, bool byViews,
           const resolver::EngineLayout& layout, const fs::path& engine, const std::optional<std::string>& proxy)
{
    // A YouTube search is a page of the site, so page and target are the same. For SoundCloud the
    // target is a search prefix and the site's front page stands in as the page to check. Mixcloud
    // must not come here; searchAll asks its API directly.
    if (site == curation::FollowRule::Source::youtube) {
        auto page = "https://www.youtube.com/results?search_query=" + core::URLSplitter::percentEncode(phrase);
        if (byViews)
            page += "&sp=CAM%253D";
        return flatListingSpec(catalog::SourceKind::youtube, page, page, "40", layout, engine, proxy);
    }
    return flatListingSpec(catalog::SourceKind::soundcloud, "https://soundcloud.com/", "scsearch40:" + phrase, "40",
                           layout, engine, proxy);
}

// The base has to end in "/", which gatherOnline makes sure of.
std::string mixcloudSearchURL(const std::string& base, const std::string& phrase, bool popular)
{
    auto url = base + "search/?type=cloudcast&limit=40&q=" + core::URLSplitter::percentEncode(phrase);
    if (popular)
        url += "&order=popular";
    return url;
}

// Judges the engine's ending by the same rule as listingOf, but reads the output as search
// candidates for the genre and phrase that found them. An error comes back as plain text for the
// report.
DiscoverySearchReader::Candidates engineSearchResult(const core::SubprocessOutcome& outcome, catalog::SourceKind source,
                                                     const catalog::GenreID& genre, const std::string& phrase)
{
    if (!outcome)
        return std::unexpected(outcome.error().description());
    const auto& result = *outcome;
    if (!result.timedOut && result.termination.kind == core::Termination::Kind::exited && result.termination.code == 0)
        return DiscoverySearchReader::engine(result.stdout, source, genre, phrase);
    auto line = resolver::ResolveErrorClassifier::errorLine(result.stderr);
    if (line.empty())
        line = result.timedOut ? "the engine timed out" : "the engine ended with " + result.termination.description();
    return std::unexpected(std::move(line));
}

// Everything the probing coroutines need. probeAll takes it by value and the coroutines it starts
// refer into that copy, so it must last until they have all ended.
struct Probing {
    std::vector<curation::HealthTarget> stations;
    std::vector<curation::HealthTarget> sites;
    std::vector<curation::FollowRule> follows;
    resolver::EngineLayout layout;
    fs::path engine;
    std::optional<std::string> proxy;
    std::map<std::string, curation::DiscoverRule, curation::TextOrder::Less> discover;
    // Chooses a genre's phrase and the ordering of results, so one run uses the same day
    // throughout.
    std::int64_t day = 0;
    std::string mixcloudURL;
};

// What a run brought back from the network. A default-made one, with everything empty, stands for
// a run that had nothing to do or was offline.
struct Gathered {
    curation::FeedRefresh::Verdicts health;
    // By the follow rule's key. A listing that failed is stored as an error, not left out.
    std::map<std::string, curation::FollowListing> listings;
    std::vector<curation::DiscoveryCandidate> found;
    curation::FeedRefreshReport::Search search;
};

// Runs one search for each site of each genre that has phrases, one after another: two genres with
// three sites each make six. Results and failures both go into gathered.
QCoro::Task<void> searchAll(const Probing& probing, const core::HTTPDownloader& http, Gathered& gathered)
{
    for (const auto& [genre, rule] : probing.discover) {
        // Without phrases there is nothing for rule.query to choose from.
        if (rule.queries.empty())
            continue;
        for (const auto site : rule.sources) {
            const std::string& phrase = rule.query(site, probing.day);
            // Counted before the request, so the total includes searches that fail.
            ++gathered.search.searches;
            DiscoverySearchReader::Candidates results;
            if (site == curation::FollowRule::Source::mixcloud) {
                auto fetching = http.data(mixcloudSearchURL(probing.mixcloudURL, phrase,
                                                            curation::DiscoverRule::mixcloudPopular(probing.day)),
                                          {}, mixcloudReplyLimit);
                const auto reply = co_await std::move(fetching);
                results = reply ? DiscoverySearchReader::mixcloud(*reply, rule.genre, phrase)
                                : std::unexpected(reply.error().description());
            } else {
                auto spec = searchSpec(site, phrase, rule.youtubeByViews(probing.day), probing.layout, probing.engine,
                                       probing.proxy);
                if (!spec) {
                    results = std::unexpected(spec.error());
                } else {
                    auto running = core::Subprocess::run(std::move(*spec));
                    const auto outcome = co_await std::move(running);
                    results = engineSearchResult(outcome, curation::kind(site), rule.genre, phrase);
                }
            }
            if (!results) {
                // A failed search is noted with its site and phrase, and the remaining ones still
                // run.
                gathered.search.failed.push_back(siteName(site) + " \"" + phrase + "\": " + results.error());
                continue;
            }
            gathered.search.results += std::int64_t(results->size());
            for (auto& candidate : *results)
                gathered.found.push_back(std::move(candidate));
        }
    }
}

// Starts the radio lanes, then works through sites, followed accounts and searches one by one
// while the lanes advance whenever this coroutine waits. The lanes are collected at the end.
QCoro::Task<Gathered> probeAll(Probing probing)
{
    const core::HTTPDownloader http(core::HTTPDownloader::Configuration{radioProbeTime, probing.proxy},
                                    core::BuildInfo::userAgent);
    curation::FeedRefresh::Verdicts verdicts;
    curation::FeedRefresh::Verdicts siteVerdicts;
    // The index of the next station, shared by the lanes.
    auto next = std::make_shared<std::size_t>(0);
    std::vector<QCoro::Task<void>> lanes;
    // Starts as many lanes as there are stations, up to four. These tasks begin to run when they
    // are called, not when they are awaited.
    for (std::size_t i = 0; i < radioProbesAtOnce && i < probing.stations.size(); ++i)
        lanes.push_back(radioProbeLane(http, probing.stations, next, verdicts));

    // The service runs one engine at a time; the radio lanes go on meanwhile.
    resolver::ResolverService service(resolver::ResolverService::Configuration{
        .layout = probing.layout, .engine = probing.engine, .proxy = probing.proxy});
    for (const auto& site : probing.sites) {
        const auto page = catalog::Canonicaliser::url(site.source, site.ref);
        // A stream whose page cannot be formed is noted as unknown without starting the engine.
        if (!page) {
            siteVerdicts[site.id] = curation::HealthVerdict::unknown("no page URL for " + site.ref);
            continue;
        }
        auto resolving = service.resolveWithLadder(resolver::ResolveRequest{site.source, *page},
                                                   resolver::ResolvePriority::background);
        const auto result = co_await std::move(resolving);
        siteVerdicts[site.id] = siteVerdict(result);
    }
    Gathered gathered;
    for (const auto& rule : probing.follows) {
        auto spec = listingSpec(rule, probing.layout, probing.engine, probing.proxy);
        if (!spec) {
            // The error is stored under this rule's key, so one account that cannot be listed does
            // not stop the others.
            gathered.listings.insert_or_assign(rule.key(), std::unexpected(curation::FollowListError{spec.error()}));
            continue;
        }
        auto running = core::Subprocess::run(std::move(*spec));
        const auto outcome = co_await std::move(running);
        gathered.listings.insert_or_assign(rule.key(), listingOf(outcome, curation::kind(rule.source)));
    }
    {
        // A downloader of its own, since a search reply is allowed 60 seconds where a radio probe
        // gets 10.
        const core::HTTPDownloader searchHTTP(core::HTTPDownloader::Configuration{mixcloudSearchTime, probing.proxy},
                                              core::BuildInfo::userAgent);
        auto searching = searchAll(probing, searchHTTP, gathered);
        co_await std::move(searching);
    }
    // The lanes use http, probing and verdicts of this frame, so they must all have ended before
    // it returns.
    for (auto& lane : lanes)
        co_await std::move(lane);
    // Merged once the lanes are done, since until then they write to verdicts. An id already
    // present keeps its entry.
    verdicts.merge(siteVerdicts);
    gathered.health = std::move(verdicts);
    co_return gathered;
}

// The verdicts of this run's probes, by stream id, and the listings of the followed accounts; or
// the failure when no engine is at hand.
std::expected<Gathered, Outcome> gatherOnline(const Words& words, const fs::path& workingDirectory,
                                              const curation::CatalogSource& source,
                                              const curation::RefreshState& state, std::chrono::sys_seconds now)
{
    // Collects the work first and starts the probes last, so a missing engine or a failed
    // directory is reported before any request. An engine is required even if only radio stations
    // are due.
    const auto environment = core::processEnvironment();
    Probing probing;
    probing.layout = resolver::EngineLayout(core::Paths::resolve({}, environment));
    const auto engine = chosenEngine(words, workingDirectory, probing.layout);
    if (!engine)
        return std::unexpected(failure("no resolver engine: pass --engine <path> or install one with the player"));
    // An engine that cannot run would leave every site check unknown and the run looking fine.
    if (auto reason = unrunnableEngine(*engine))
        return std::unexpected(engineRefused(engine->string(), *reason));
    probing.engine = *engine;
    probing.proxy = core::SystemProxy::current(environment).url;
    // Radio stations are probed over HTTP and all other kinds through the engine, hence the two
    // lists.
    for (auto& target : curation::FeedRefresh::streamsToCheck(source, state, now, curation::RotationPolicy()))
        (target.source == catalog::SourceKind::radio ? probing.stations : probing.sites).push_back(std::move(target));
    probing.follows = curation::FeedRefresh::rules(source).rules;
    probing.discover = curation::Discovery::rules(source).rules;
    probing.day = curation::Discovery::day(now);
    probing.mixcloudURL = std::string(mixcloudDefaultURL);
    // Set but empty keeps the default address; a slash is added when absent because the search URL
    // is appended to it directly.
    if (const auto it = environment.find("VARDLE_MIXCLOUD_API_URL"); it != environment.end() && !it->second.empty())
        probing.mixcloudURL = it->second.ends_with("/") ? it->second : it->second + "/";
    // With nothing to probe, list or search, no directory is made and no coroutine started.
    if (probing.stations.empty() && probing.sites.empty() && probing.follows.empty() && probing.discover.empty())
        return Gathered{};
    if (auto made = probing.layout.createDirectories(); !made)
        return std::unexpected(failure(made.error().description()));
    // Blocks here until every probe has ended.
    return QCoro::waitFor(probeAll(std::move(probing)));
}

// MARK: Judging

// The genre files' "name" texts by genre id.
std::map<std::string, std::string> genreNames(const curation::CatalogSource& source)
{
    std::map<std::string, std::string> names;
    for (const auto& file : source.genres) {
        const curation::OrderedJSON* id = file.json["id"];
        const curation::OrderedJSON* name = file.json["name"];
        const std::string* idText = id ? id->stringValue() : nullptr;
        const std::string* nameText = name ? name->stringValue() : nullptr;
        // A file that lacks a textual id or name is left out. If two files share an id, the later
        // one's name is kept.
        if (idText && nameText)
            names.insert_or_assign(*idText, *nameText);
    }
    return names;
}

// The judge's verdicts and report section, with the counts of candidates that were skipped when
// the queue was made.
struct Judged {
    curation::DiscoveryJudge::Verdicts verdicts;
    curation::FeedRefreshReport::Judge report;
    std::map<std::string, std::int64_t> skipped;
};

// First narrows the candidates to a queue of those worth judging, within the limit, and then asks
// the judge about that queue. found is only read, because refresh still needs all of it.
Judged judgeFound(const JudgeClient::Settings& settings, std::int64_t limit,
                  const std::vector<curation::DiscoveryCandidate>& found, const curation::CatalogSource& source,
                  const curation::RefreshState& state, const curation::Blocklist& blocked, std::chrono::sys_seconds now)
{
    const auto queue =
        curation::Discovery::toJudge(found, source, state, blocked, curation::DiscoveryPolicy(), now, limit);
    const auto discover = curation::Discovery::rules(source).rules;
    std::vector<curation::DiscoverRule> rules;
    std::vector<std::string> genres;
    // rules and genres are filled in the same pass, so equal positions speak of the same genre.
    for (const auto& [genre, rule] : discover) {
        rules.push_back(rule);
        genres.push_back(genre);
    }
    const auto system = curation::DiscoveryJudge::systemPrompt(rules, genreNames(source));
    auto judged = JudgeClient::judge(settings, queue.candidates, system, genres);
    return {std::move(judged.verdicts), std::move(judged.report), queue.skipped};
}

// Order matters throughout: options and settings are checked first, then the files are read, then
// the network is used, and files are written last. A run that fails before the end of the
// gathering has changed neither feed nor state.
Outcome refresh(const Words& words, const Folder& dir, const fs::path& workingDirectory, std::chrono::sys_seconds now)
{
    const auto environment = core::processEnvironment();
    // Treats a variable that is set but empty like one that is not set.
    const auto setting = [&environment](const char* name) -> std::optional<std::string> {
        const auto it = environment.find(name);
        if (it == environment.end() || it->second.empty())
            return std::nullopt;
        return it->second;
    };
    JudgeClient::Settings judging;
    judging.baseURL = setting("VARDLE_JUDGE_URL").value_or(std::string(JudgeClient::defaultBaseURL));
    // Tested on every refresh, offline ones included, before anything is read.
    if (!JudgeClient::acceptsBaseURL(judging.baseURL))
        return failure(JudgeClient::notHTTPS);
    // Strips all trailing slashes, so a base ending in two is the same as one with none.
    while (judging.baseURL.ends_with("/"))
        judging.baseURL.pop_back();
    judging.key = setting("VARDLE_JUDGE_KEY");
    judging.model = words.judgeModel.value_or(std::string(curation::DiscoveryJudge::defaultModel));
    judging.proxy = core::SystemProxy::current(environment).url;
    std::int64_t judgeLimit = 200;
    if (words.judgeLimit) {
        auto limit = core::Numbers::parseInt(*words.judgeLimit);
        // Zero is allowed; negative numbers and text that is not a number are wrong usage.
        if (!limit || *limit < 0)
            return usageError("--judge-limit needs a number of at least 0, not " + *words.judgeLimit);
        judgeLimit = *limit;
    }
    // Before any file of the catalogue is read or any request made.
    if (words.engine)
        if (auto reason = unrunnableEngine(workingDirectory / *words.engine))
            return engineRefused(*words.engine, *reason);
    auto source = curation::CatalogSource::load(dir.path);
    if (!source)
        return failure(source.error().description());
    const auto stateName = dir.show("state.json");
    auto stateBytes = optionalFile(dir.path / "state.json", stateName);
    if (!stateBytes)
        return stateBytes.error();
    // Without a state.json the run starts from an empty state, as in a new catalogue.
    curation::RefreshState state;
    if (*stateBytes) {
        auto decoded = curation::RefreshState::decode(**stateBytes);
        if (!decoded)
            return failure("state.json: " + decoded.error().description());
        state = std::move(*decoded);
    }
    // Parsed before the probes, so a broken blocklist ends the run before any request is made.
    auto blocked = source->blocklist();
    if (!blocked)
        return failure("blocked.json: " + blocked.error().message);
    const auto published = publishedFile(words, dir, workingDirectory);
    auto previous = optionalFile(published.path, published.shown);
    if (!previous)
        return previous.error();

    // Offline, nothing is probed, listed, searched or judged.
    Gathered gathered;
    if (!words.offline) {
        auto online = gatherOnline(words, workingDirectory, *source, state, now);
        if (!online)
            return online.error();
        gathered = std::move(*online);
    }
    // Stays empty when there was no judging, and the report then gets neither a search nor a judge
    // section.
    std::optional<Judged> judged;
    // A catalogue without discover rules has nothing to search or judge, and no judge section.
    if (!words.offline && !curation::Discovery::rules(*source).rules.empty())
        judged = judgeFound(judging, judgeLimit, gathered.found, *source, state, *blocked, now);
    // The revision that stays in force when the new feed cannot be stored.
    const std::int64_t keptRevision = state.revision;
    // source, state, listings and health are moved from here on, which is why judging ran earlier
    // and the revision was copied first. gathered.found and gathered.search are still whole.
    curation::FeedRefreshInput input(std::move(*source), std::move(state), std::move(*previous),
                                     std::move(gathered.listings), std::move(gathered.health), now);
    input.blocked = std::move(*blocked);
    // Every candidate with a canonical id, so that streams found again are refreshed.
    for (auto& candidate : gathered.found)
        if (candidate.id())
            input.found.push_back(std::move(candidate));
    if (judged)
        input.verdicts = std::move(judged->verdicts);
    auto output = curation::FeedRefresh::run(input);
    // Added after the refresh has run, since the search and judge figures belong to the report and
    // are no input to it.
    if (judged) {
        gathered.search.skipped = std::move(judged->skipped);
        output.report.search = std::move(gathered.search);
        output.report.judge = std::move(judged->report);
    }
    // Taken before a write problem can be added to the list, so it speaks of the refresh itself.
    const bool hasErrors = !output.report.errors.empty();

    Outcome outcome;
    outcome.status = hasErrors ? 1 : 0;
    std::optional<std::string> problem;
    // With publish false the stored feed is left as it is.
    if (output.publish)
        problem = writeFile(published.path, published.shown, output.feed);
    if (problem) {
        // Nothing was published: the report says so and why, and no summary claims a new feed.
        output.report.publish = false;
        // Goes back to the revision of the feed that is still in place, or to the state's earlier
        // one when there was no previous feed.
        output.report.revision = output.report.previousRevision.value_or(keptRevision);
        output.report.errors.push_back("publish: " + *problem);
    } else {
        outcome.standardOutput = output.report.markdown();
    }
    // The state follows the feed: it is saved only after a refresh without errors whose feed, if
    // due, was stored. Otherwise it would record a revision that nobody can fetch, and the next
    // run starts from the old state instead.
    if (!hasErrors && !problem) {
        auto encoded = output.state.encoded();
        problem = encoded ? writeFile(dir.path / "state.json", stateName, *encoded)
                          : "cannot write " + stateName + ": " + core::description(encoded.error());
    }
    // Written after failures as well, since that is when the report is needed to tell what went
    // wrong.
    if (words.report) {
        auto json =
            core::Json::write(output.report.encode(), core::JsonWriteOptions{.escapeSlash = false, .indented = true});
        const auto shown = *words.report;
        auto reportProblem = json ? writeFile(workingDirectory / shown, shown, *json + "\n")
                                  : "cannot write " + shown + ": " + core::description(json.error());
        // The first problem is the one shown, so a report that cannot be written does not hide a
        // feed or state that could not be.
        if (!problem)
            problem = std::move(reportProblem);
    }
    // If only the state or the report failed, the summary set above remains in standard output
    // beside the error.
    if (problem) {
        outcome.status = 1;
        outcome.standardError = std::string(prefix) + *problem + "\n";
    }
    return outcome;
}

// Checks a finished feed against the catalogue, the published feed and the state without writing
// anything.
Outcome vet(const Words& words, const std::string& feedArgument, const Folder& dir, const fs::path& workingDirectory,
            std::chrono::sys_seconds now)
{
    std::int64_t maxExpiryDays = 182;
    if (words.maxExpiryDays) {
        auto days = core::Numbers::parseInt(*words.maxExpiryDays);
        // Accepts 0 to 100000 days: -1, 100001 and text that is not a number are wrong usage.
        if (!days || *days < 0 || *days > 100'000)
            return usageError("--max-expiry-days needs a number of days, not " + *words.maxExpiryDays);
        maxExpiryDays = *days;
    }
    auto feed = core::FileBytes::read(workingDirectory / feedArgument);
    if (!feed)
        return failure("cannot read " + feedArgument + ": " + feed.error().message());
    auto source = curation::CatalogSource::load(dir.path);
    if (!source)
        return failure(source.error().description());
    const auto published = publishedFile(words, dir, workingDirectory);
    // The published feed and the state may both be absent. They are then handed on as empty, while
    // a file that exists but cannot be read ends the command.
    auto previous = optionalFile(published.path, published.shown);
    if (!previous)
        return previous.error();
    auto state = optionalFile(dir.path / "state.json", dir.show("state.json"));
    if (!state)
        return state.error();
    const auto problems = curation::FeedRefresh::vet(*feed, *source, *previous, *state, now, maxExpiryDays);
    Outcome outcome;
    // Problems are the command's result, not a fault of the tool, so they go to standard output,
    // one a line, with status 1.
    for (const auto& problem : problems)
        outcome.standardOutput += problem + "\n";
    outcome.status = problems.empty() ? 0 : 1;
    return outcome;
}

} // namespace

// Entry point: checks the command word, parses the rest and calls the command with paths already
// resolved. The clock and the working directory come from the caller, so nothing here depends on
// the process's current folder.
Outcome run(const std::vector<std::string>& arguments, const fs::path& workingDirectory, const core::TimeSource& clock,
            std::string_view engineKey)
{
    if (arguments.empty())
        return usageError("no command");
    const std::string& command = arguments.front();
    if (command == "help" || command == "--help" || command == "-h")
        return {0, std::string(usage), {}};
    // Tested before the options, so a mistyped command is named as such and not reported as an
    // unknown option.
    if (command != "build" && command != "split" && command != "lint" && command != "refresh" && command != "vet")
        return usageError("unknown command " + command);

    auto words = parseWords(arguments);
    if (!words)
        return words.error();
    const auto& positional = words->positional;

    if (command == "build") {
        if (positional.size() > 1)
            return usageError("build takes one folder");
        return build(folder(positional, 0, workingDirectory), words->online, engineKey);
    }
    if (command == "split") {
        // Both words are required here, unlike the other commands, whose folder may be left out.
        if (positional.size() != 2)
            return usageError("split takes a feed file and a folder");
        return split(positional[0], folder(positional, 1, workingDirectory), workingDirectory);
    }
    if (command == "refresh" || command == "vet") {
        // The time is fixed once and passed down, so every step of a run sees the same instant.
        auto now = commandTime(*words, clock);
        if (!now)
            return now.error();
        if (command == "refresh") {
            if (positional.size() > 1)
                return usageError("refresh takes one folder");
            return refresh(*words, folder(positional, 0, workingDirectory), workingDirectory, *now);
        }
        // The feed is required and the folder optional; without it the working directory is used.
        if (positional.empty() || positional.size() > 2)
            return usageError("vet takes a feed file and a folder");
        return vet(*words, positional[0], folder(positional, 1, workingDirectory), workingDirectory, *now);
    }
    // The other commands have returned by now, so what remains is lint.
    if (positional.size() > 1)
        return usageError("lint takes one folder");
    core::Date now;
    if (words->now) {
        // Lint works with a core::Date instead of whole seconds, so it parses --now itself in
        // place of calling commandTime.
        auto parsed = core::Iso8601::parse(*words->now, core::Iso8601::ParseMode::strict);
        if (!parsed)
            return usageError("--now needs a date such as 2026-12-13T10:00:00Z, not " + *words->now);
        now = *parsed;
    } else {
        now = std::chrono::floor<std::chrono::seconds>(clock.now());
    }
    return lint(folder(positional, 0, workingDirectory), now);
}

} // namespace catalogtool::CatalogTool
