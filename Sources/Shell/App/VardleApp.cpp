#include "Shell/App/VardleApp.hpp"
#include "Core/ProcessEnvironment.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include <QApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QUrl>

#include <cctype>
#include <memory>

#include <fmt/format.h>
#include <malloc.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include "Audio/SDLAudioOutput.hpp"
#include "Core/AutomationScript.hpp"
#include "Core/FileBytes.hpp"
#include "Core/HugePageHeap.hpp"
#include "Core/InstanceChannel.hpp"
#include "Core/InstanceLock.hpp"
#include "Core/Log.hpp"
#include "Core/Numbers.hpp"
#include "Core/Utf8.hpp"
#include "MPV/LibMPV.hpp"
#include "ModernUI/Cards/NowPlayingCard.hpp"
#include "ModernUI/Components/Layers/SymbolImages.hpp"
#include "Shell/App/ActivationPolicy.hpp"
#include "Shell/App/AppContext.hpp"
#include "Shell/App/AppDelegate.hpp"
#include "Shell/App/AppPresence.hpp"
#include "Shell/App/FontWarmUp.hpp"
#include "Shell/App/OpenRequests.hpp"
#include "Shell/App/ShellArguments.hpp"
#include "Shell/Harness/AppSnapshot.hpp"
#include "Shell/Harness/EngineSelfTest.hpp"
#include "Shell/Harness/ShellAutomationScript.hpp"
#include "Shell/Harness/ModernPreview.hpp"
#include "Shell/Harness/SelfTest.hpp"
#include "Shell/Harness/SkinPreview.hpp"
#include "Shell/Styles/SkinLibrary.hpp"
#include "Shell/Styles/SkinWarmUp.hpp"
#include "Playback/AppSettings.hpp"

namespace shell::VardleApp {

namespace fs = std::filesystem;

const std::string usageLines =
    "  skinned player: vardle [<skin.wsz>] [--scale 1|1.2|1.5|2|2.5|3] [--no-region] [--ignore-occlusion] "
    "(default; --plain for M2's window)\n"
    "  snapshots:      vardle --snapshot <dir> --states <state.json> \xE2\x80\xA6";

namespace {

// A forwarded launch waits this long for the running instance's answer.
constexpr double forwardTimeout = 3.0;
// The malloc arenas of the player process: the main thread's and one that the others share.
constexpr int startUpArenas = 2;
// When the memory freed by start-up is given back: after the first frame's work and the player
// library's background open.
constexpr std::chrono::seconds settledAfterLaunch{3};

void write(std::FILE* stream, std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

void writeError(std::string_view text)
{
    write(stderr, text);
}

[[noreturn]] void finish(int status)
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(status);
}

[[noreturn]] void usageError(const std::string& description)
{
    writeError("vardle: " + description + "\n" + core::LaunchArgumentsError::usage + "\n" + usageLines + "\n");
    finish(64);
}

void logQtMessage(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    static const auto log = core::Log::logger("app");
    const std::string text = "qt: " + message.toStdString();
    switch (type) {
    case QtDebugMsg:
        log.debug(text);
        break;
    case QtInfoMsg:
        log.info(text);
        break;
    case QtWarningMsg:
        log.notice(text);
        break;
    case QtCriticalMsg:
    case QtFatalMsg:
        log.error(text);
        break;
    }
}

// The player's line for a display it cannot reach, made before the application object.
std::string noDisplayLine;

// While the application object is made: a platform plugin that cannot start is a fatal message,
// after which Qt aborts; the player says why and ends with status 1 instead.
void logQtMessageOrLeaveWithoutDisplay(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    logQtMessage(type, context, message);
    if (type != QtFatalMsg)
        return;
    std::fflush(stdout);
    writeError(noDisplayLine);
    std::_Exit(1);
}

bool isSetAndNotEmpty(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

std::string noDisplayLineFor()
{
    if (isSetAndNotEmpty("QT_QPA_PLATFORM"))
        return fmt::format("vardle: cannot start the window system \"{}\" (QT_QPA_PLATFORM)\n",
                           std::getenv("QT_QPA_PLATFORM"));
    if (isSetAndNotEmpty("DISPLAY"))
        return fmt::format("vardle: cannot open the display {}\n", std::getenv("DISPLAY"));
    if (isSetAndNotEmpty("WAYLAND_DISPLAY"))
        return fmt::format("vardle: cannot open the display {} (the skinned windows need X11: set DISPLAY to "
                           "an X server or XWayland)\n",
                           std::getenv("WAYLAND_DISPLAY"));
    return "vardle: no display to show the player on (DISPLAY is not set)\n";
}

bool contains(const std::vector<std::string>& arguments, std::string_view wanted)
{
    return std::find(arguments.begin(), arguments.end(), wanted) != arguments.end();
}

std::optional<std::string> workingDirectory()
{
    std::error_code error;
    auto path = fs::current_path(error);
    if (error)
        return std::nullopt;
    return path.string();
}

bool isSpaceOrNewline(char32_t c)
{
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029)
        return true;
    return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

// The pid the lock file records, as text; "?" when it cannot be read.
std::string recordedHolder(const fs::path& lockFile)
{
    auto bytes = core::FileBytes::read(lockFile, 4096);
    if (!bytes || bytes->tooLarge || !core::Utf8::isValid(bytes->bytes))
        return "?";
    const auto trimmed = core::Utf8::trim(bytes->bytes, isSpaceOrNewline);
    return trimmed.empty() ? std::string("?") : std::string(trimmed);
}

// The script as typed: "~" expanded, read whole, then parsed; any read failure names the expanded path.
std::expected<ShellAutomationScript, core::AutomationScriptError> readAutomationScript(const std::string& typed)
{
    const auto expanded = core::expandTilde(typed, core::SystemFileManager::shared());
    auto bytes = core::FileBytes::read(expanded);
    if (!bytes)
        return std::unexpected(core::AutomationScriptError::unreadable(expanded));
    return ShellAutomationScript::parse(*bytes);
}

[[noreturn]] void runPlayer(const std::vector<std::string>& arguments, int argc, char** argv)
{
    // A repaint into X's shared-memory image first waits for the server to finish reading the last
    // one over the same pixels: a round trip, and a wake of the event reader, on every marquee step
    // and animation frame. The windows' updates are small; they go as plain requests. A value set
    // by the user is kept. Set before any thread starts: setenv races every getenv.
    ::setenv("QT_XCB_NO_MITSHM", "1", 0);
    // The program compiles no regular expressions of its own. Qt's few (the file-name filters of
    // its scan of the certificate folders at the launch's first HTTPS request, among them) would be
    // compiled to machine code: the compiler's pages and its executable memory, a few hundred KiB,
    // then stay resident in a stopped player. PCRE2's interpreter matches them as well.
    ::setenv("QT_ENABLE_REGEXP_JIT", "0", 0);
    // Every thread that allocates would get a malloc arena of its own, each keeping the pages it
    // once held; the player's threads allocate little after start-up.
    ::mallopt(M_ARENA_MAX, startUpArenas);
    const std::vector<std::string> afterProgram(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end());

    auto shellArguments = ShellArguments::parse(afterProgram);
    if (!shellArguments)
        usageError(shellArguments.error().description());
    auto launch = core::LaunchArguments::parse(shellArguments->remaining);
    if (!launch)
        usageError(launch.error().description());

    if (shellArguments->snapshotDirectory) {
        if (!shellArguments->states.empty())
            finish(AppSnapshot::run(*shellArguments->snapshotDirectory, shellArguments->states));
        writeError("vardle: --snapshot needs --states <state.json> \xE2\x80\xA6\n");
        finish(64);
    }

    for (const auto& argument : launch->unknown)
        writeError("vardle: ignoring unknown argument " + argument + "\n");

    std::optional<ShellAutomationScript> script;
    if (launch->automation) {
        auto loaded = readAutomationScript(*launch->automation);
        if (!loaded) {
            writeError("vardle: " + *launch->automation + ": " + loaded.error().description() + "\n");
            finish(64);
        }
        loaded->appendSkips(launch->skips, launch->skipDwell.value_or(core::AutomationScript::defaultSkipDwell));
        script = std::move(*loaded);
    }

    const auto paths = core::Paths::resolve(arguments, core::processEnvironment());
    const auto log = core::Log::logger("app");
    for (const auto& moved : paths.migrateLegacyFolders(core::SystemFileManager::shared()))
        log.notice("moved the vardle folder to " + core::Log::pub(moved.string()));

    auto lock = core::InstanceLock::acquire(paths.instanceLock());
    if (!lock) {
        const auto& error = lock.error();
        if (error.kind == core::InstanceLockError::Kind::cannotOpen) {
            writeError("vardle: " + error.description() + "\n");
            finish(73);
        }
        if (script) {
            const std::string holder =
                error.holder ? core::Numbers::format(static_cast<std::int64_t>(*error.holder)) : std::string("?");
            writeError("vardle: profile in use (" + error.path + " is locked by pid " + holder + ")\n");
            finish(75);
        }
        const auto forwarded = ShellArguments::forwardedArguments(afterProgram, workingDirectory().value_or(""));
        finish(forward(*launch, forwarded, paths));
    }

    // The skinned windows' built-in skin is painted, and the skin they show loaded, while Qt
    // connects to the display.
    const auto settings = playback::AppSettings::load(paths);
    const bool classic =
        SkinWarmUp::wanted(settings.skinClass, *shellArguments, launch->plain, script ? script->style : std::nullopt);
    if (classic) {
        std::optional<SkinWarmUp::SkinRequest> request;
        // Skin files on the command line go before the settings' skin.
        if (settings.skin && shellArguments->skinFiles.empty())
            request = SkinWarmUp::SkinRequest{*settings.skin, SkinLibrary::defaultBundledDirectory(),
                                              paths.appSupport / "Skins"};
        SkinWarmUp::start(std::move(request));
    } else {
        // The modern window's first frame has text, which would wait for the font configuration:
        // it is read while Qt starts. (The skinned windows draw theirs from the skin's pictures,
        // and another thread would only take time from their warm-up.)
        FontWarmUp::start();
    }
    // And the player engine's audio is made on a thread of its own: SDL's libraries and the
    // device's trial.
    auto audio = AppContext::startAudio(*launch, settings);
    // A launch that plays opens libmpv now too: its client is then made as soon as the stream is
    // picked, rather than after the library's open that would start only once Qt is up.
    if (!script && OpenRequests::startsPlayback(launch->urls))
        mpv::LibMPV::preload();

    // Qt's own messages go to the log, not to the terminal (the usual entry prints only its own lines).
    noDisplayLine = noDisplayLineFor();
    qInstallMessageHandler(logQtMessageOrLeaveWithoutDisplay);
    QApplication application(argc, argv);
    qInstallMessageHandler(logQtMessage);
    FontWarmUp::applicationMade();
    // The modern window's first symbols are drawn meanwhile, beside the composition root's build.
    const bool modern = !classic && !launch->plain;
    if (modern)
        modernui::SymbolImages::prepare(modernui::NowPlayingCard::launchSymbols());
    QGuiApplication::setDesktopFileName(QStringLiteral("quillbox"));
    std::shared_ptr<core::InstanceLock> held(std::move(*lock));
    auto delegate = std::make_unique<AppDelegate>(std::move(*launch), std::move(*shellArguments), paths,
                                                  std::move(held), std::move(script));
    delegate->setAudio(std::move(audio));
    // Before the loop runs, so a tray-only configuration never shows taskbar entries.
    Activation::set(AppPresence::launchPolicy(paths, delegate->automation()));
    // What start-up freed (decoded sheets, the first compositions, the library's set-up) goes back
    // to the system once the launch has settled.
    QTimer::singleShot(settledAfterLaunch, [] { ::malloc_trim(0); });
    const int status = delegate->run(application);
    // The loop ends once the quit path or the automation run is done: everything is saved.
    SkinWarmUp::wait();
    FontWarmUp::wait();
    if (modern)
        modernui::SymbolImages::finishPreparing();
    delegate.reset();
    // The application object is left standing: its end waits for Qt's pooled work, a name lookup
    // that may not answer for many seconds among it, and the exit handlers would take down what
    // those threads still use. Nothing of it holds anything to save.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

} // namespace

Mode mode(const std::vector<std::string>& arguments)
{
    const bool selfTest = contains(arguments, "--selftest");
    if (selfTest && contains(arguments, "--engine-check"))
        return Mode::engineSelfTest;
    if (contains(arguments, "--skin-preview"))
        return Mode::skinPreview;
    if (contains(arguments, "--modern-preview"))
        return Mode::modernPreview;
    if (selfTest)
        return Mode::selfTest;
    return Mode::player;
}

std::vector<std::string> desktopArguments(std::vector<std::string> arguments)
{
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        auto& argument = arguments[index];
        if (argument.size() < 5 || !std::equal(argument.begin(), argument.begin() + 5, "file:", [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == b;
            }))
            continue;
        const QUrl url(QString::fromStdString(argument), QUrl::StrictMode);
        if (!url.isValid() || !url.isLocalFile())
            continue;
        const QString host = url.host();
        if (!host.isEmpty() && host != QStringLiteral("localhost"))
            continue;
        // The desktop always passes absolute file URLs; anything else is left for the parsers.
        const QString path = host.isEmpty() ? url.toLocalFile() : url.path(QUrl::FullyDecoded);
        if (path.startsWith(QLatin1Char('/')))
            argument = path.toStdString();
    }
    return arguments;
}

void main(int argc, char** argv)
{
    const auto arguments = desktopArguments(std::vector<std::string>(argv, argv + std::max(argc, 0)));
    const Mode chosen = mode(arguments);
    // First of all, while the environment is still the one it was given: the player may run
    // itself again with its heap on huge pages.
    if (chosen == Mode::player)
        core::HugePageHeap::adopt(argv);
    // Before any thread starts: the audio threads' setenv would race every getenv.
    audio::SDLAudioSystem::presetEnvironment();
    const bool pretty = !contains(arguments, "--json");
    // Every mode prints only its own lines: Qt's messages go to the log from the start.
    qInstallMessageHandler(logQtMessage);
    switch (chosen) {
    case Mode::engineSelfTest: {
        const auto report = EngineSelfTest::run(arguments);
        write(stdout, EngineSelfTest::json(report, pretty) + "\n");
        finish(report.ok ? 0 : 1);
    }
    case Mode::skinPreview:
        SkinPreview::run(arguments);
        return;
    case Mode::modernPreview:
        ModernPreview::run(arguments);
        return;
    case Mode::selfTest: {
        const auto report = SelfTest::run(arguments);
        write(stdout, report.json(pretty) + "\n");
        finish(report.ok ? 0 : 1);
    }
    case Mode::player:
        runPlayer(arguments, argc, argv);
    }
}

std::int32_t forward(const core::LaunchArguments& launch, const std::vector<std::string>& arguments,
                     const core::Paths& paths)
{
    const core::InstanceMessage message(arguments, launch.urls, static_cast<std::int32_t>(::getpid()),
                                        workingDirectory());
    const auto socket = paths.instanceSocket();
    auto sent = core::InstanceClient::send(message, socket, forwardTimeout);
    if (sent)
        return 0;
    writeError("vardle: profile in use (pid " + recordedHolder(paths.instanceLock()) + ") and it did not answer on "
               + socket.string() + ": " + sent.error().description() + "\n");
    return 75;
}

} // namespace shell::VardleApp
