#include "Shell/Harness/ModernPreviewController.hpp"

#include "Core/AtomicFile.hpp"
#include "Core/Json.hpp"
#include "Core/Numbers.hpp"
#include "ModernUI/SaturatingCast.hpp"
#include "Shell/Harness/HarnessStandIn.hpp"
#include "Shell/Harness/SyntheticMusic.hpp"

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <span>
#include <utility>

namespace shell {

namespace {

constexpr std::size_t previewWindowSize = audio::VisualiserAnalyser::windowSize;

void writePreviewLine(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

// round(x × 1000) / 1000 in 32-bit arithmetic, halves away from zero, widened to the double of
// its shortest text so the JSON writer prints "0.123".
double roundedForDump(float value)
{
    return core::Numbers::widen(std::round(value * 1000.0f) / 1000.0f);
}

template <std::size_t count>
nlohmann::json roundedList(const std::array<float, count>& values)
{
    nlohmann::json list = nlohmann::json::array();
    for (float value : values)
        list.push_back(roundedForDump(value));
    return list;
}

// Media seconds as monotonic nanoseconds: truncated, held to the unsigned range (NaN is 0).
std::uint64_t previewNanos(double seconds)
{
    if (!(seconds > 0))
        return 0;
    const double nanos = seconds * 1e9;
    // 2^64 is exact in a double; every double below it converts.
    if (nanos >= 18446744073709551616.0)
        return ~std::uint64_t{0};
    return static_cast<std::uint64_t>(nanos);
}

} // namespace

ModernPreviewController::ModernPreviewController(ModernPreview::Options options, const modernui::MediaClock& clock)
    : options_(std::move(options))
    , clock_(clock)
    , state_(ModernPreview::state(options_.state))
    , analyser_(nullptr, audio::VisualiserAnalyser::Settings{})
{
}

void ModernPreviewController::applicationDidFinishLaunching()
{
    if (options_.artworkSheet)
        HarnessStandIn::notBuilt("the modern preview window");
    if (options_.dumpFrames) {
        QCoreApplication::exit(dumpFrames(*options_.dumpFrames));
        return;
    }
    // The scene sheet and the window come with the window itself.
    HarnessStandIn::notBuilt("the modern preview window");
}

const std::vector<float>& ModernPreviewController::track()
{
    if (!track_)
        track_ = SyntheticMusic().render(trackSamples);
    return *track_;
}

std::optional<modernui::ModernVisualizerFrame> ModernPreviewController::fakeFrame()
{
    const double now = clock_.now();
    if (!trackStart_)
        trackStart_ = now;
    const auto& samples = track();
    // A clock that steps back (only a test's can) reads from the start rather than before it.
    const auto position = std::max<std::int64_t>(0, modernui::saturatingInt64((now - *trackStart_) * 48000));
    const auto start = static_cast<std::size_t>(position) % (samples.size() - previewWindowSize);
    const auto frame =
        analyser_.analyse(std::span<const float>(samples.data() + start, previewWindowSize), previewNanos(now));
    const auto bars = frame.bars();
    const auto peaks = frame.peaks();
    const auto scope = frame.scope();
    return modernui::ModernVisualizerFrame(std::vector<float>(bars.begin(), bars.end()),
                                           std::vector<float>(peaks.begin(), peaks.end()),
                                           std::vector<float>(scope.begin(), scope.end()));
}

nlohmann::json ModernPreviewController::frameDump()
{
    SyntheticMusic music;
    audio::VisualiserAnalyser analyser(nullptr, audio::VisualiserAnalyser::Settings{});
    std::vector<float> window;
    window.reserve(previewWindowSize + dumpSamplesPerFrame);
    nlohmann::json frames = nlohmann::json::array();
    for (std::uint64_t k = 1; k <= dumpFrameCount; ++k) {
        for (int index = 0; index < dumpSamplesPerFrame; ++index)
            window.push_back(music.next());
        if (window.size() > previewWindowSize)
            window.erase(window.begin(), window.end() - previewWindowSize);
        const auto frame = analyser.analyse(window, 1'000'000'000 + k * 16'666'667);
        frames.push_back({{"bars", roundedList(frame.bars())},
                          {"peaks", roundedList(frame.peaks())},
                          {"scope", roundedList(frame.scope())}});
    }
    return frames;
}

int ModernPreviewController::dumpFrames(const std::string& path)
{
    const auto text = core::Json::write(frameDump());
    if (!text) {
        writePreviewLine("modern preview: " + core::description(text.error()) + "\n");
        return 1;
    }
    if (auto written = core::AtomicFile::write(path, *text); !written) {
        writePreviewLine("modern preview: cannot write " + path + ": " + written.error().message() + "\n");
        return 1;
    }
    writePreviewLine("modern preview: wrote " + core::Numbers::format(dumpFrameCount) + " frames to " + path + "\n");
    return 0;
}

} // namespace shell
