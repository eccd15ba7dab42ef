/*
 * Turns the state of a skinned window into JSON and back, and works out where the seek thumb
 * stands. Writing goes from the outer state down through nested toJson calls; enums become fixed
 * words and absent optionals leave no key. Reading mirrors this: each fromJson starts from a
 * default value, lets a JsonFields helper fill it key by key, and checks the helper's single error
 * slot before returning. A failure in a nested part therefore surfaces as the error of the whole
 * document. Key names and enum words must stay the same on both sides, or a written state can't be
 * read back.
 */
#include "SkinKit/Render/WindowState.hpp"

#include <cmath>

#include "SkinKit/Render/JsonFields.hpp"

namespace skinkit {

// These words are the stored form of the enum, and playbackFromString compares against them, so
// changing one changes what can be read. The return after the switch covers a value outside the
// three enumerators.
std::string_view toString(WindowState::Playback playback)
{
    switch (playback) {
    case WindowState::Playback::playing:
        return "playing";
    case WindowState::Playback::paused:
        return "paused";
    case WindowState::Playback::stopped:
        return "stopped";
    }
    return "stopped";
}

// Tries each enumerator's toString and returns the first match, so the spelling lives in one
// place. A new enumerator must be added to this list too, or its word is written but rejected on
// reading. The match is exact: "Playing" gives nothing.
std::optional<WindowState::Playback> playbackFromString(std::string_view text)
{
    for (auto p : {WindowState::Playback::playing, WindowState::Playback::paused, WindowState::Playback::stopped}) {
        if (toString(p) == text)
            return p;
    }
    return std::nullopt;
}

std::string_view toString(WindowState::TimeMode mode)
{
    return mode == WindowState::TimeMode::remaining ? "remaining" : "elapsed";
}

// Unlike playbackFromString this repeats the words as literals, so they must be kept equal to
// those in toString above.
std::optional<WindowState::TimeMode> timeModeFromString(std::string_view text)
{
    if (text == "elapsed")
        return WindowState::TimeMode::elapsed;
    if (text == "remaining")
        return WindowState::TimeMode::remaining;
    return std::nullopt;
}

// An explicit position wins over the time, even when no duration is known. Otherwise the fraction
// comes from elapsed and duration: 59.9 s of 120 s counts as 59 whole seconds, 59 / 120, about
// 0.49.
std::optional<double> WindowState::effectivePosition() const
{
    if (position) {
        // NaN has to be caught first, because std::clamp compares with < and would hand it back
        // unchanged.
        if (std::isnan(*position))
            return 0.0;
        return std::clamp(*position, 0.0, 1.0);
    }
    // Written as !(x > 0) so that zero and negative lengths both end here; past this line the
    // divisor is finite and positive.
    if (!duration || !std::isfinite(*duration) || !(*duration > 0))
        return std::nullopt;
    double seconds = elapsed;
    if (std::isnan(seconds) || seconds <= 0)
        seconds = 0;
    // Flooring makes the thumb move once per whole second. The cap turns an infinite elapsed time
    // into a finite number, so the division stays well defined.
    seconds = std::floor(std::min(seconds, 1'000'000'000.0));
    const double fraction = seconds / *duration;
    if (std::isnan(fraction))
        return 0.0;
    // Elapsed time beyond the duration, such as 130 s of 120 s, pins the thumb at 1.
    return std::clamp(fraction, 0.0, 1.0);
}

// Writing -------------------------------------------------------------------------------------

nlohmann::json RenderOptions::toJson() const
{
    return nlohmann::json{{"alwaysSkinFont", alwaysSkinFont},
                          {"systemFontAvailable", systemFontAvailable},
                          {"applyRegion", applyRegion},
                          {"drawDynamicLayers", drawDynamicLayers}};
}

// The key is "auto" while the field is autoOn; fromJson uses the same pair.
nlohmann::json WindowState::EQState::toJson() const
{
    return nlohmann::json{{"on", on}, {"auto", autoOn}, {"preamp", preamp}, {"bands", bands}};
}

nlohmann::json WindowState::PlaylistState::Row::toJson() const
{
    nlohmann::json json{{"title", title}};
    if (duration)
        json["duration"] = *duration;
    if (tag)
        json["tag"] = *tag;
    return json;
}

nlohmann::json WindowState::PlaylistState::toJson() const
{
    // Starts as an array because a default json value is null; a playlist without rows is thus
    // written as [].
    nlohmann::json rowsJson = nlohmann::json::array();
    for (const Row& row : rows)
        rowsJson.push_back(row.toJson());
    nlohmann::json json{{"rows", std::move(rowsJson)}};
    if (current)
        json["current"] = *current;
    json["selected"] = selected;
    json["firstRow"] = firstRow;
    json["scroll"] = scroll;
    json["runningTime"] = runningTime;
    if (openMenu)
        json["openMenu"] = *openMenu;
    if (menuHover)
        json["menuHover"] = *menuHover;
    return json;
}

// Optional fields are tested before they are written, so a missing duration stays distinct from a
// duration of 0 when the state is read again.
nlohmann::json WindowState::toJson() const
{
    nlohmann::json json = nlohmann::json::object();
    if (window)
        json["window"] = std::string(toString(*window));
    json["focused"] = focused;
    json["playback"] = std::string(toString(playback));
    json["working"] = working;
    json["elapsed"] = elapsed;
    if (duration)
        json["duration"] = *duration;
    json["timeMode"] = std::string(toString(timeMode));
    json["blinkVisible"] = blinkVisible;
    json["title"] = title;
    json["marqueeStep"] = marqueeStep;
    json["marqueeDrag"] = marqueeDrag;
    if (kbps)
        json["kbps"] = *kbps;
    if (khz)
        json["khz"] = *khz;
    json["channels"] = channels;
    json["volume"] = volume;
    json["balance"] = balance;
    if (position)
        json["position"] = *position;
    json["shuffle"] = shuffle;
    json["repeat"] = repeat;
    json["eqOpen"] = eqOpen;
    json["playlistOpen"] = playlistOpen;
    json["doubleSize"] = doubleSize;
    if (pressed)
        json["pressed"] = std::string(toString(*pressed));
    if (visualizer)
        json["visualizer"] = visualizer->toJson();
    json["eq"] = eq.toJson();
    json["playlist"] = playlist.toJson();
    json["options"] = options.toJson();
    return json;
}

// Reading -------------------------------------------------------------------------------------

std::expected<RenderOptions, std::string> RenderOptions::fromJson(const nlohmann::json& json, const std::string& path)
{
    JsonFields fields(json, path);
    RenderOptions options;
    fields.boolean("alwaysSkinFont", options.alwaysSkinFont);
    fields.boolean("systemFontAvailable", options.systemFontAvailable);
    fields.boolean("applyRegion", options.applyRegion);
    fields.boolean("drawDynamicLayers", options.drawDynamicLayers);
    if (fields.error)
        return std::unexpected(*fields.error);
    return options;
}

std::expected<WindowState::EQState, std::string> WindowState::EQState::fromJson(const nlohmann::json& json,
                                                                                const std::string& path)
{
    JsonFields fields(json, path);
    EQState eq;
    fields.boolean("on", eq.on);
    fields.boolean("auto", eq.autoOn);
    fields.real("preamp", eq.preamp);
    fields.reals("bands", eq.bands);
    if (fields.error)
        return std::unexpected(*fields.error);
    return eq;
}

std::expected<WindowState::PlaylistState::Row, std::string>
WindowState::PlaylistState::Row::fromJson(const nlohmann::json& json, const std::string& path)
{
    JsonFields fields(json, path);
    Row row;
    // Title is the one required key of a row, so its absence is reported explicitly. Testing the
    // error slot first keeps an earlier failure from being replaced by this one.
    if (!fields.error && !fields.find("title"))
        fields.fail(fields.keyPath("title"), "is missing");
    fields.text("title", row.title);
    fields.text("duration", row.duration);
    fields.text("tag", row.tag);
    if (fields.error)
        return std::unexpected(*fields.error);
    return row;
}

std::expected<WindowState::PlaylistState, std::string> WindowState::PlaylistState::fromJson(const nlohmann::json& json,
                                                                                            const std::string& path)
{
    JsonFields fields(json, path);
    PlaylistState playlist;
    if (const auto* rows = fields.find("rows")) {
        if (!rows->is_array()) {
            fields.fail(fields.keyPath("rows"), "is not an array");
        } else {
            // Stops at the first bad row. The index goes into the path, so the third row is
            // reported under a path ending in [2].
            for (std::size_t i = 0; i < rows->size() && !fields.error; ++i) {
                auto row = Row::fromJson((*rows)[i], fields.keyPath("rows") + "[" + std::to_string(i) + "]");
                if (row)
                    playlist.rows.push_back(std::move(*row));
                else
                    fields.error = row.error();
            }
        }
    }
    // The row numbers are not compared with the size of rows here; code that uses them has to
    // bound them.
    fields.integer("current", playlist.current);
    fields.integers("selected", playlist.selected);
    fields.integer("firstRow", playlist.firstRow);
    fields.real("scroll", playlist.scroll);
    fields.text("runningTime", playlist.runningTime);
    fields.text("openMenu", playlist.openMenu);
    fields.integer("menuHover", playlist.menuHover);
    if (fields.error)
        return std::unexpected(*fields.error);
    return playlist;
}

// Keys left out keep the defaults of a fresh WindowState, such as 75 for volume. The partly filled
// state is dropped if anything failed.
std::expected<WindowState, std::string> WindowState::fromJson(const nlohmann::json& json)
{
    JsonFields fields(json, "");
    WindowState s;
    fields.enumeration("window", s.window, &windowKindFromString);
    fields.boolean("focused", s.focused);
    fields.enumeration("playback", s.playback, &playbackFromString);
    fields.boolean("working", s.working);
    fields.real("elapsed", s.elapsed);
    fields.real("duration", s.duration);
    fields.enumeration("timeMode", s.timeMode, &timeModeFromString);
    fields.boolean("blinkVisible", s.blinkVisible);
    fields.text("title", s.title);
    fields.integer("marqueeStep", s.marqueeStep);
    fields.integer("marqueeDrag", s.marqueeDrag);
    fields.integer("kbps", s.kbps);
    fields.integer("khz", s.khz);
    fields.integer("channels", s.channels);
    fields.integer("volume", s.volume);
    fields.integer("balance", s.balance);
    fields.real("position", s.position);
    fields.boolean("shuffle", s.shuffle);
    fields.boolean("repeat", s.repeat);
    fields.boolean("eqOpen", s.eqOpen);
    fields.boolean("playlistOpen", s.playlistOpen);
    fields.boolean("doubleSize", s.doubleSize);
    fields.enumeration("pressed", s.pressed, &controlFromString);
    // Looked up first so that a document without the key leaves the optional empty instead of
    // holding a default frame.
    if (fields.find("visualizer")) {
        VisualizerFrame frame;
        // The lambda drops the path argument because VisualizerFrame::fromJson is called with the
        // value alone.
        fields.record("visualizer", frame,
                      [](const nlohmann::json& v, const std::string&) { return VisualizerFrame::fromJson(v); });
        // The slot is shared, so a failure in any earlier key also keeps the frame from being
        // stored.
        if (!fields.error)
            s.visualizer = std::move(frame);
    }
    // Default arguments don't apply through a function pointer, so the path for these nested parts
    // comes from record, not from the defaults in the declarations.
    fields.record("eq", s.eq, &EQState::fromJson);
    fields.record("playlist", s.playlist, &PlaylistState::fromJson);
    fields.record("options", s.options, &RenderOptions::fromJson);
    if (fields.error)
        return std::unexpected(*fields.error);
    return s;
}

} // namespace skinkit
