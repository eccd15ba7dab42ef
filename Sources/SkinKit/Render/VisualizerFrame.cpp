/*
 * Turns a visualiser frame into JSON and back, writing the mode as a lower-case word. Reading
 * hands each key to one JsonFields object, whose error is checked once at the end, so a bad value
 * yields its message and no half-filled frame.
 */
#include "SkinKit/Render/VisualizerFrame.hpp"

#include "SkinKit/Render/JsonFields.hpp"

namespace skinkit {

std::string_view toString(VisualizerFrame::Mode mode)
{
    switch (mode) {
    case VisualizerFrame::Mode::spectrum:
        return "spectrum";
    case VisualizerFrame::Mode::oscilloscope:
        return "oscilloscope";
    case VisualizerFrame::Mode::off:
        return "off";
    }
    return "spectrum";
}

std::optional<VisualizerFrame::Mode> visualizerModeFromString(std::string_view text)
{
    // Matches through toString, so both directions share one spelling. A new mode must join this
    // list too, or it could be written but not read.
    for (auto mode :
         {VisualizerFrame::Mode::spectrum, VisualizerFrame::Mode::oscilloscope, VisualizerFrame::Mode::off}) {
        if (toString(mode) == text)
            return mode;
    }
    return std::nullopt;
}

nlohmann::json VisualizerFrame::toJson() const
{
    return nlohmann::json{{"mode", std::string(toString(mode))}, {"bars", bars}, {"peaks", peaks}, {"scope", scope}};
}

std::expected<VisualizerFrame, std::string> VisualizerFrame::fromJson(const nlohmann::json& json)
{
    JsonFields fields(json, "visualizer");
    VisualizerFrame frame;
    fields.enumeration("mode", frame.mode, &visualizerModeFromString);
    fields.integers("bars", frame.bars);
    fields.integers("peaks", frame.peaks);
    fields.integers("scope", frame.scope);
    if (fields.error)
        return std::unexpected(*fields.error);
    return frame;
}

} // namespace skinkit
