/*
 * Shows the player's skinned windows by themselves, started from a command line. run() parses the
 * arguments, loads or builds the skin and reports it on standard error, and creates the
 * QApplication after that, so a bad argument or a rejected skin ends the process before an
 * application object exists. From there the work belongs to one PreviewController, reached through
 * a global pointer that is set before the event loop starts and cleared once the loop has ended.
 */
#include "Shell/Harness/SkinPreview.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include <QApplication>
#include <QTimer>

#include "Core/Numbers.hpp"
#include "Shell/App/ActivationPolicy.hpp"
#include "Shell/Harness/HarnessPlatform.hpp"
#include "Shell/Harness/PreviewController.hpp"
#include "SkinKit/Archive/SkinLoader.hpp"
#include "SkinKit/Generator/VardleDark.hpp"
#include "SkinKit/Zip/ZipLimits.hpp"
#include "SkinUI/SkinScale.hpp"

namespace shell::SkinPreview {

// The extern declaration in the header gives this constant external linkage; a const at namespace
// scope would otherwise be private to this source.
const std::string usage = "usage: vardle --skin-preview [--skin <file.wsz>] [--scale 1|1.2|1.5|2|2.5|3] "
                          "[--exit-after <seconds>] [--verify-capture] [--exercise] [--ignore-occlusion]";

PreviewController* controller = nullptr;

namespace {

// "1, 1.2, 1.5, 2, 2.5, 3": the scale labels without their "x".
std::string allowedScalesText()
{
    std::string text;
    for (const double scale : skinui::SkinScale::allowed) {
        auto label = skinui::SkinScale::label(scale);
        // Drops the trailing "x", so a label must not be empty here.
        label.pop_back();
        text += (text.empty() ? "" : ", ") + label;
    }
    return text;
}

std::optional<double> allowedPreviewScale(std::string_view text)
{
    // The parsed number is compared exactly, not rounded to the nearest step: 1.25 is refused
    // rather than taken as 1.2.
    const auto value = core::Numbers::parseDouble(text);
    if (!value
        || std::find(skinui::SkinScale::allowed.begin(), skinui::SkinScale::allowed.end(), *value)
               == skinui::SkinScale::allowed.end())
        return std::nullopt;
    return *value;
}

std::optional<double> positivePreviewSeconds(std::string_view text)
{
    // parseDouble refuses infinity and not-a-number, which no timer can wait for.
    const auto value = core::Numbers::parseDouble(text);
    // Written as !(x > 0), so zero and negative numbers are refused together.
    if (!value || !std::isfinite(*value) || !(*value > 0))
        return std::nullopt;
    return *value;
}

void writeSkinPreviewMessage(const std::string& message)
{
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fflush(stderr);
}

// std::exit runs static destructors but does not unwind the caller's locals. Both calls in run()
// come before the QApplication is created, so no live application object is left behind.
[[noreturn]] void exitSkinPreview(int status)
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(status);
}

std::optional<skinkit::Skin> choosePreviewSkin(const Options& options)
{
    // An empty result means that the reason has already been written; the caller only picks the
    // exit status.
    if (!options.skinPath)
        return skinkit::VardleDark::skin();
    auto result = skinkit::SkinLoader::load(std::filesystem::path(*options.skinPath), skinkit::ZipLimits::skin);
    if (!result.skin) {
        writeSkinPreviewMessage("skin preview: skin rejected: "
                                + (result.rejection ? result.rejection->description() : std::string("unknown error"))
                                + "\n");
        return std::nullopt;
    }
    // The skin is a member of a local, which a plain return would copy, hence the explicit move.
    return std::move(*result.skin);
}

} // namespace

std::expected<Options, UsageError> parse(const std::vector<std::string>& arguments)
{
    Options options;
    // Without the flag the defaults come back, not an error. A second "--skin-preview" after the
    // first is reported as an unknown argument.
    const auto start = std::find(arguments.begin(), arguments.end(), "--skin-preview");
    if (start == arguments.end())
        return options;
    for (auto it = start + 1; it != arguments.end(); ++it) {
        const std::string& argument = *it;
        const bool hasValue = it + 1 != arguments.end();
        if (argument == "--skin") {
            if (!hasValue)
                return std::unexpected(UsageError{"--skin needs a path"});
            // The next argument is the path whatever it looks like: "--skin --scale 2" takes
            // "--scale" as the path and then fails on "2".
            options.skinPath = *++it;
        } else if (argument == "--scale") {
            // The iterator moves on only when a value exists, so it cannot pass the end. A missing
            // value and a refused one give the same message, and a repeated option keeps its last
            // value.
            const auto scale = hasValue ? allowedPreviewScale(*++it) : std::nullopt;
            if (!scale)
                return std::unexpected(UsageError{"--scale must be one of " + allowedScalesText()});
            options.scale = scale;
        } else if (argument == "--exit-after") {
            const auto seconds = hasValue ? positivePreviewSeconds(*++it) : std::nullopt;
            if (!seconds)
                return std::unexpected(UsageError{"--exit-after needs a positive number of seconds"});
            options.exitAfter = seconds;
        } else if (argument == "--verify-capture") {
            options.verifyCapture = true;
        } else if (argument == "--exercise") {
            options.exercise = true;
        } else if (argument == "--ignore-occlusion") {
            options.ignoreOcclusion = true;
        } else {
            return std::unexpected(UsageError{"unknown argument " + argument});
        }
    }
    return options;
}

std::string quotedList(const std::vector<std::string>& items)
{
    std::string text = "[";
    // Even an empty item adds two quotes, so a length above 1 means an item is already there and a
    // comma is due.
    for (const auto& item : items)
        text += (text.size() > 1 ? ", \"" : "\"") + item + "\"";
    return text + "]";
}

void run(const std::vector<std::string>& arguments)
{
    const auto options = parse(arguments);
    if (!options) {
        writeSkinPreviewMessage("skin preview: " + options.error().message + "\n" + usage + "\n");
        exitSkinPreview(2);
    }
    auto skin = choosePreviewSkin(*options);
    if (!skin)
        exitSkinPreview(3);
    writeSkinPreviewMessage("skin preview: skin=\"" + skin->name()
                            + "\" fallbackSheets=" + quotedList(skin->report().fallbackSheets())
                            + " regions=" + quotedList(skin->report().regionSections) + "\n");

    HarnessPlatform::useForWindows();
    // Qt keeps references to both for the application's life.
    static int previewArgc = 1;
    static char previewName[] = "vardle";
    static char* previewArgv[] = {previewName, nullptr};
    QApplication application(previewArgc, previewArgv);
    // Closing the equalizer or the playlist never ends the preview.
    QApplication::setQuitOnLastWindowClosed(false);
    Activation::set(ActivationPolicy::regular);

    // The skin is moved away here, so the message that reads its name and report has to come
    // earlier.
    controller = new PreviewController(std::move(*skin), *options);
    // The controller is the context object, so deleting it also ends this connection. The lambda
    // reads the global pointer, which stays valid until the loop has returned.
    QObject::connect(&application, &QCoreApplication::aboutToQuit, controller,
                     [] { controller->applicationWillTerminate(); });
    // Launch has finished once the event loop runs.
    QTimer::singleShot(0, controller, [] { controller->applicationDidFinishLaunching(); });
    application.exec();
    // The windows go before the application object does.
    delete controller;
    controller = nullptr;
}

} // namespace shell::SkinPreview
