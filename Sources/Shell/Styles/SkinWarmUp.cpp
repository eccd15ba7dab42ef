#include "Shell/Styles/SkinWarmUp.hpp"

#include <mutex>
#include <malloc.h>
#include <thread>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include "Shell/Styles/SkinLibrary.hpp"
#include "SkinKit/Generator/VardleDark.hpp"

namespace shell::SkinWarmUp {

namespace {

struct Loaded {
    std::string id;
    std::filesystem::path file;
    skinkit::Skin skin;
};

std::mutex mutex;
// Joined at the latest when the process ends normally: a running std::thread would end it with
// std::terminate.
std::jthread worker;
// Written by the thread, read after it has been joined.
std::optional<Loaded> loaded;
// The thread's own library load must not wait for the thread.
thread_local bool onWorker = false;

void run(const std::optional<SkinRequest>& request)
{
    onWorker = true;
    if (request) {
        // A library of its own, over the same folders as the style host's.
        SkinLibrary library(request->bundledDirectory, request->userDirectory);
        const std::optional<SkinEntry> entry = library.entry(request->id);
        if (entry && entry->origin != SkinEntry::Origin::builtIn && entry->url) {
            // A complete skin needs nothing of the built-in one, which is then not painted.
            if (auto skin = library.load(*entry)) {
                loaded = Loaded{entry->id, *entry->url, std::move(*skin)};
                return;
            }
        }
    }
    // The window shows the built-in skin.
    (void)skinkit::VardleDark::skin();
}

// A reader asked for a named built-in format makes Qt's list of image plugins from their metadata
// and loads none of them (listing the supported formats would load every plugin and its codec
// library, which sheets never use: they are BMP or PNG, decoded by Qt's own readers).
void makeImagePluginList()
{
    QByteArray signature = QByteArrayLiteral("\x89PNG\r\n\x1a\n");
    QBuffer buffer(&signature);
    if (!buffer.open(QIODevice::ReadOnly))
        return;
    QImageReader reader(&buffer, QByteArrayLiteral("png"));
    reader.setAutoDetectImageFormat(false);
    (void)reader.canRead();
}

void runAndGiveBack(const std::optional<SkinRequest>& request)
{
    run(request);
    // The painting's scratch pictures came from this thread's own malloc arena, which would keep
    // their pages after the thread has gone.
    ::malloc_trim(0);
}

void join()
{
    if (worker.joinable())
        worker.join();
}

} // namespace

bool wanted(const std::string& settingsSkinClass, const ShellArguments& arguments, bool plain,
            const std::optional<std::string>& scriptStyle)
{
    if (plain)
        return false;
    const std::optional<std::string>& style = arguments.style ? arguments.style : scriptStyle;
    if (style == "modern")
        return false;
    if (style == "classic")
        return true;
    return !arguments.skinFiles.empty() || settingsSkinClass == "classic";
}

void start(std::optional<SkinRequest> request)
{
    const std::lock_guard lock(mutex);
    if (worker.joinable())
        return;
    loaded.reset();
    // Qt's list of image plugins is made here, before the application object: made by the
    // thread's first sheet read, it read the library paths the application's constructor was
    // freeing on the main thread meanwhile.
    if (request)
        makeImagePluginList();
    worker = std::jthread([request = std::move(request)] { runAndGiveBack(request); });
}

void wait()
{
    const std::lock_guard lock(mutex);
    join();
}

std::optional<skinkit::Skin> take(const std::string& id, const std::filesystem::path& file)
{
    if (onWorker)
        return std::nullopt;
    const std::lock_guard lock(mutex);
    join();
    if (!loaded || loaded->id != id || loaded->file != file)
        return std::nullopt;
    std::optional<skinkit::Skin> skin(std::move(loaded->skin));
    loaded.reset();
    return skin;
}

} // namespace shell::SkinWarmUp
