/*
 * Turns the bytes of a skin archive into a Skin with its report, or into the error that refuses
 * the archive. The file and memory loads check the size limit and meet in loadOwned, which opens
 * and classifies the archive before build assembles the skin. build decodes the archive's own
 * sheets first, since the choice of a fallback depends on them, then settles the default colours
 * and style, parses the text files and writes the report. Own and fallback sheets stay in separate
 * maps, and the map that holds a name decides the origin reported for it.
 */
#include "SkinKit/Archive/SkinLoader.hpp"
#include "Core/ASCII.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "Core/FileBytes.hpp"
#include "SkinKit/Generator/VardleDark.hpp"
#include "SkinKit/Generator/VardleDarkTheme.hpp"
#include "SkinKit/Generator/WszWriter.hpp"
#include "SkinKit/Image/SheetDecoder.hpp"
#include "SkinKit/Region/RegionParser.hpp"
#include "SkinKit/Text/PleditParser.hpp"
#include "SkinKit/Text/SkinTextDecoding.hpp"
#include "SkinKit/Text/ViscolorParser.hpp"
#include "SkinKit/Zip/ZipArchive.hpp"

namespace skinkit {

namespace {

// "Skins/X/MAIN.BMP" gives "main": the last path component, lower-cased, up to its first dot
// (a component without any non-empty dot piece stays as it is).
std::string sheetNameOf(const std::string& path)
{
    ZipArchive::Entry entry;
    entry.path = path;
    const std::string component = core::ASCII::lower(entry.basename());
    std::size_t start = 0;
    // Empty pieces are skipped, so ".main.bmp" still gives "main"; a component made of dots alone
    // falls through to the return below.
    while (start < component.size()) {
        std::size_t end = component.find('.', start);
        if (end == std::string::npos)
            end = component.size();
        if (end > start)
            return component.substr(start, end - start);
        start = end + 1;
    }
    return component;
}

} // namespace

const std::vector<std::string>& SkinLoader::reportedSheets()
{
    // build looks these names up among keys that come from the sheets' file bases, so the two
    // spellings must agree in lower case.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (SpriteSheet sheet : allSpriteSheets)
            list.push_back(core::ASCII::lower(std::string(toString(sheet))));
        return list;
    }();
    return names;
}

SkinLoadResult SkinLoader::load(const std::filesystem::path& file, ZipLimits limits)
{
    return load(file, limits, builtInFallback());
}

SkinFallback SkinLoader::builtInFallback()
{
    // The lambda delays making the built-in skin until a load asks for it.
    SkinFallback fallback([] { return std::optional<Skin>(VardleDark::skin()); });
    std::set<std::string> sheets;
    // Takes the names from the writer's size table, which lets a load compare sheets without
    // making the fallback skin.
    for (const auto& [name, size] : WszWriter::sheetSizes())
        sheets.insert(name);
    fallback.sheets = std::move(sheets);
    return fallback;
}

SkinLoadResult SkinLoader::load(const std::filesystem::path& file, ZipLimits limits, const SkinFallback& fallback)
{
    // Taken before the file is read, so the reported duration includes the reading.
    const auto started = std::chrono::steady_clock::now();
    const std::string name = file.stem().string();
    // A negative limit becomes zero. Cast directly, -1 would turn into the largest unsigned value
    // and lift the bound.
    const std::uint64_t bound = limits.maxArchiveBytes > 0 ? static_cast<std::uint64_t>(limits.maxArchiveBytes) : 0;
    auto read = core::FileBytes::read(file, bound);
    if (!read)
        return {std::nullopt, ZipError::corrupt("unreadable file: " + read.error().message())};
    if (read->tooLarge)
        return {std::nullopt,
                ZipError::archiveTooLarge(static_cast<std::int64_t>(std::min<std::uint64_t>(read->size, INT64_MAX)))};
    return loadOwned(std::move(read->bytes), name, fallback, limits, started);
}

SkinLoadResult SkinLoader::load(std::string_view data, const std::string& name, const SkinFallback& fallback,
                                ZipLimits limits)
{
    const auto started = std::chrono::steady_clock::now();
    // The negative test must come first: the cast in the second test would make a huge bound of
    // -1. The bytes are copied only after both have passed.
    if (limits.maxArchiveBytes < 0 || static_cast<std::uint64_t>(limits.maxArchiveBytes) < data.size())
        return {std::nullopt, ZipError::archiveTooLarge(static_cast<std::int64_t>(data.size()))};
    return loadOwned(std::string(data), name, fallback, limits, started);
}

SkinLoadResult SkinLoader::loadOwned(std::string data, const std::string& name, const SkinFallback& fallback,
                                     ZipLimits limits, std::chrono::steady_clock::time_point started)
{
    // Read before the move below, which gives the bytes to the archive.
    const auto archiveBytes = static_cast<std::int64_t>(data.size());
    auto archive = ZipArchive::open(std::move(data), limits);
    if (!archive)
        return {std::nullopt, archive.error()};
    auto classified = SkinArchive::classify(*archive);
    if (!classified)
        return {std::nullopt, classified.error()};
    // Cursors alone do not make a skin. Entries that failed to read are absent from these maps, so
    // an archive whose images and text files all failed is refused here too.
    if (classified->images.empty() && classified->texts.empty())
        return {std::nullopt, ZipError::notASkin()};
    // Lives outside the lambda because build keeps using the pointer it gets until it returns.
    std::optional<Skin> fallbackSkin;
    const auto fallbackFor = [&](const std::map<std::string, Bitmap>& decoded) -> const Skin* {
        if (!fallback)
            return nullptr;
        // A fallback whose sheets are known, and all decoded here, would fill in nothing.
        if (fallback.sheets && classified->texts.contains(SkinTextFile::viscolor)
            && classified->texts.contains(SkinTextFile::pledit)
            && std::all_of(fallback.sheets->begin(), fallback.sheets->end(),
                           [&](const std::string& sheet) { return decoded.contains(sheet); }))
            return nullptr;
        // Making the fallback may itself yield nothing; build then gets a null pointer and uses
        // the theme's defaults.
        fallbackSkin = fallback.make();
        return fallbackSkin ? &*fallbackSkin : nullptr;
    };
    return {build(*classified, name, archiveBytes, fallbackFor, limits, started), std::nullopt};
}

Skin SkinLoader::build(const SkinArchive& archive, const std::string& name, std::int64_t archiveBytes,
                       const Skin* fallback, ZipLimits limits, std::chrono::steady_clock::time_point started)
{
    // Wraps a ready-made fallback as a function that disregards the decoded sheets, so both forms
    // share one implementation. Null stays null and means no fallback.
    return build(
        archive, name, archiveBytes, [fallback](const std::map<std::string, Bitmap>&) { return fallback; }, limits,
        started);
}

Skin SkinLoader::build(const SkinArchive& archive, const std::string& name, std::int64_t archiveBytes,
                       const FallbackFor& fallbackFor, ZipLimits limits, std::chrono::steady_clock::time_point started)
{
    Skin skin;
    // A reference into the skin, so everything recorded below is already in the object that is
    // returned.
    SkinLoadReport& report = skin.report_;

    // 1. Entry errors first, in the classification's order.
    for (const auto& failed : archive.entryErrors)
        report.problems.push_back({failed.path, std::string(failed.error.kind()), failed.error.description()});

    // 2. Sheets in ascending key order.
    std::map<std::string, std::string> sheetErrors;
    for (const auto& [key, file] : archive.images) {
        auto decoded = SheetDecoder::decode(file.data);
        if (decoded) {
            skin.sheets_.emplace(key, std::move(*decoded));
        } else {
            // A sheet that does not decode is noted twice: by key for its sheet line and by path
            // among the problems. The load goes on.
            sheetErrors[key] = decoded.error().description();
            report.problems.push_back({file.path, "undecodable", decoded.error().description()});
        }
    }

    // 3. An image entry that failed extraction gives its sheet the ZIP error's text.
    const auto& imageNames = SkinArchive::imageNames();
    // Step 1 has already listed these failures as problems. Here they just supply the text for a
    // sheet line, and an error already noted for that sheet stays.
    for (const auto& failed : archive.entryErrors) {
        const std::string sheetName = sheetNameOf(failed.path);
        if (!sheetErrors.contains(sheetName) && imageNames.contains(sheetName))
            sheetErrors[sheetName] = failed.error.description();
    }

    // 4. Fallback sheets and defaults.
    const Skin* fallback = fallbackFor(skin.sheets_);
    std::vector<RGBA> defaultColors;
    PlaylistStyle defaultStyle;
    if (fallback) {
        // The fallback's own sheets go in first; its own fallback sheets follow by emplace, which
        // does not overwrite, so they fill gaps only.
        skin.fallbackSheets_ = fallback->sheets_;
        for (const auto& [key, bitmap] : fallback->fallbackSheets_)
            skin.fallbackSheets_.emplace(key, bitmap);
        defaultColors = fallback->viscolors_;
        defaultStyle = fallback->playlistStyle_;
    } else {
        // Reached without a fallback, and also when the fallback was skipped because it had
        // nothing to add.
        defaultColors = VardleDarkTheme::palette().viscolors;
        defaultStyle = VardleDarkTheme::palette().playlistStyle;
    }

    // 5-7. Text files.
    auto viscolor = archive.texts.find(SkinTextFile::viscolor);
    // The defaults serve twice, as the parser's second argument and as the whole result when the
    // file is absent, so step 4 has to come first.
    skin.viscolors_ = viscolor != archive.texts.end()
                          ? ViscolorParser::parse(SkinTextDecoding::decode(viscolor->second.data), defaultColors)
                          : defaultColors;
    auto pledit = archive.texts.find(SkinTextFile::pledit);
    skin.playlistStyle_ = pledit != archive.texts.end()
                              ? PleditParser::parse(SkinTextDecoding::decode(pledit->second.data), defaultStyle)
                              : defaultStyle;
    auto region = archive.texts.find(SkinTextFile::region);
    // Regions have no default: without the file the skin has none, even if the fallback skin does.
    if (region != archive.texts.end())
        skin.regions_ = RegionParser::parse(SkinTextDecoding::decode(region->second.data));

    // 8. Sheet lines.
    std::vector<std::string> names = reportedSheets();
    // "genex" gets a line when the archive's own was read or failed; one that exists just in the
    // fallback is not listed.
    if (archive.images.contains("genex") || sheetErrors.contains("genex"))
        names.push_back("genex");
    for (const auto& sheetName : names) {
        SkinLoadReport::Sheet line;
        line.name = sheetName;
        auto image = archive.images.find(sheetName);
        if (auto own = skin.sheets_.find(sheetName); own != skin.sheets_.end()) {
            line.origin = SkinOrigin::skin;
            line.width = own->second.width();
            line.height = own->second.height();
            // The image iterator is valid here, because each own sheet was decoded from an entry
            // of archive.images under the same key.
            line.path = image->second.path;
        } else {
            if (auto spare = skin.fallbackSheets_.find(sheetName); spare != skin.fallbackSheets_.end()) {
                line.origin = SkinOrigin::fallback;
                line.width = spare->second.width();
                line.height = spare->second.height();
            } else {
                line.origin = SkinOrigin::missing;
            }
            // A damaged Main.BMP with a fallback gives origin fallback, the fallback's width and
            // height, the path of Main.BMP and the decoder's message. If the entry could not even
            // be extracted, it is not in archive.images and the line has an error but no path.
            if (image != archive.images.end())
                line.path = image->second.path;
            if (auto error = sheetErrors.find(sheetName); error != sheetErrors.end())
                line.error = error->second;
        }
        report.sheets.push_back(std::move(line));
    }

    // 9. Text origins.
    auto textOrigin = [&](SkinTextFile file) {
        // Presence decides, not how much of the file could be parsed.
        if (archive.texts.contains(file))
            return SkinOrigin::skin;
        // A skipped fallback is null as well, but it is skipped only when both text files are
        // present, so that case has returned already. Missing means that the theme's defaults are
        // in use.
        return fallback ? SkinOrigin::fallback : SkinOrigin::missing;
    };
    report.viscolor = textOrigin(SkinTextFile::viscolor);
    report.pledit = textOrigin(SkinTextFile::pledit);

    // 10. The rest of the report.
    report.name = name;
    report.archiveBytes = archiveBytes;
    report.entryCount = archive.entryCount;
    report.ignoredEntries = archive.ignoredCount;
    for (const auto& [section, polygons] : skin.regions_)
        report.regionSections.push_back(section); // std::map keeps them ascending
    for (const auto& [cursor, file] : archive.cursors)
        report.cursors.push_back(cursor);
    report.limits = SkinLoadReport::Limits::of(limits);

    // 11. The skin itself.
    skin.name_ = name;
    std::optional<TextColors> colors;
    if (auto own = skin.sheets_.find("text"); own != skin.sheets_.end())
        colors = Skin::textColorsOf(own->second);
    // Also reached when the skin has its own "text" sheet but no colours could be taken from it.
    // White and black are the last resort.
    if (!colors) {
        if (auto spare = skin.fallbackSheets_.find("text"); spare != skin.fallbackSheets_.end())
            colors = Skin::textColorsOf(spare->second);
    }
    skin.textColors_ = colors.value_or(TextColors{RGBA::white, RGBA::black});
    // Has to follow the region parsing and the sheet steps above, as does the digit set query
    // below.
    skin.computeRegionMasks();

    // 12. Digit set and duration.
    report.digitSet = skin.digitSet();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    // Rounds to tenths of a millisecond: 0.01234 s becomes 123.4, then 123, then 12.3.
    report.loadMillis = std::round(elapsed.count() * 1000 * 10) / 10;
    return skin;
}

} // namespace skinkit
