// A skin archive (a file or bytes) to a Skin with its load report, or a refusal of the whole
// archive. Short of a refusal nothing stops a load: damaged or missing pieces are recorded in the
// report and taken from the fallback skin.
//
//   auto result = SkinLoader::load(path, ZipLimits::skin);   // the built-in skin as the fallback
//   if (result.rejection) show(result.rejection->description());
//
// Pure value code: any thread may load, side by side. Callers load off the main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "SkinKit/Archive/Skin.hpp"
#include "SkinKit/Archive/SkinArchive.hpp"
#include "SkinKit/Zip/ZipError.hpp"
#include "SkinKit/Zip/ZipLimits.hpp"

namespace skinkit {

struct SkinLoadResult {
    // Exactly one of the two.
    std::optional<Skin> skin;
    std::optional<ZipError> rejection;
};

// Called at most once, and only for an accepted archive that leaves it something to fill. An
// empty one means no fallback.
struct SkinFallback {
    std::function<std::optional<Skin>()> make;
    // The sheets `make` gives, when they are known without making it, for a fallback whose colours
    // and playlist style are the built-in defaults: an archive that decodes every one of them and
    // has both text files takes nothing from it, and it is not made.
    std::optional<std::set<std::string>> sheets;

    SkinFallback() = default;
    template <typename Make>
    requires std::is_invocable_r_v<std::optional<Skin>, Make&>
    SkinFallback(Make function) // NOLINT(google-explicit-constructor): a plain function is a fallback
        : make(std::move(function))
    {
    }
    explicit operator bool() const { return static_cast<bool>(make); }
};

class SkinLoader {
public:
    // The 16 classic sheet names in sheet order, lower case: every report's first 16 lines.
    static const std::vector<std::string>& reportedSheets();

    // The name is the file name without its last extension ("Neon.Retro.wsz" gives "Neon.Retro").
    // The file is read once and bounded (see ZipArchive::openFile): an unreadable file is
    // "corrupt archive: unreadable file: ...", a FIFO or device included; an over-sized one is
    // refused before it is read.
    // Without a fallback argument the built-in skin (VardleDark::skin()) fills in the missing
    // sheets, colours and playlist style; it is built only once an archive has been accepted.
    static SkinLoadResult load(const std::filesystem::path& file, ZipLimits limits);
    // The built-in skin as a fallback, made only for an archive that lacks one of its sheets or a
    // text file.
    static SkinFallback builtInFallback();
    static SkinLoadResult load(const std::filesystem::path& file, ZipLimits limits, const SkinFallback& fallback);
    static SkinLoadResult load(std::string_view data, const std::string& name, const SkinFallback& fallback,
                               ZipLimits limits);

    // A skin from an archive already classified; `started` is when the load began (a steady
    // time, so the reported duration cannot go negative when the clock is set). Never fails.
    static Skin build(const SkinArchive& archive, const std::string& name, std::int64_t archiveBytes,
                      const Skin* fallback, ZipLimits limits, std::chrono::steady_clock::time_point started);

private:
    // The fallback for the sheets decoded so far, or none.
    using FallbackFor = std::function<const Skin*(const std::map<std::string, Bitmap>& decoded)>;
    static Skin build(const SkinArchive& archive, const std::string& name, std::int64_t archiveBytes,
                      const FallbackFor& fallbackFor, ZipLimits limits, std::chrono::steady_clock::time_point started);
    static SkinLoadResult loadOwned(std::string data, const std::string& name, const SkinFallback& fallback,
                                    ZipLimits limits, std::chrono::steady_clock::time_point started);
};

} // namespace skinkit
