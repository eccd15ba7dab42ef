/*
 * Turns the JSON text of a recorded run into analyser frames, or into an error that names the
 * first fault. The text is parsed under a depth limit, then each element is checked and converted
 * in file order. A fault returns at once, so the caller gets either the whole run or an error, and
 * no partial list.
 */
#include "ModernUI/Visualizer/SceneSheetFrames.hpp"

#include "Core/Numbers.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace modernui {

namespace {

// Deeper than a frames file ever is (array, object, array), small enough to bound the parse.
constexpr int sceneFramesMaxDepth = 8;

// Doubles outside float's range become infinities rather than undefined casts.
float sceneFramesFloat(double value)
{
    // Doubles hold float's largest value exactly, so the comparisons are exact. NaN fails both and
    // reaches the cast, which keeps it NaN.
    constexpr double largest = std::numeric_limits<float>::max();
    if (value > largest)
        return std::numeric_limits<float>::infinity();
    if (value < -largest)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

std::optional<std::vector<float>> sceneFramesNumbers(const nlohmann::json& value)
{
    // An empty array passes and gives an empty list; one item that is not a number refuses the
    // whole list.
    if (!value.is_array())
        return std::nullopt;
    std::vector<float> numbers;
    numbers.reserve(value.size());
    for (const auto& item : value) {
        if (!item.is_number())
            return std::nullopt;
        numbers.push_back(sceneFramesFloat(item.get<double>()));
    }
    return numbers;
}

SceneSheetError sceneFramesFault(SceneSheetError::Kind kind, std::size_t element, std::string key = {})
{
    SceneSheetError error;
    error.kind = kind;
    error.element = element;
    error.key = std::move(key);
    return error;
}

} // namespace

std::string SceneSheetError::description() const
{
    const std::string frame = "frame " + core::Numbers::format(static_cast<std::uint64_t>(element)) + ": ";
    switch (kind) {
    case Kind::json:
        return "frames file: " + core::description(json);
    case Kind::notAnArray:
        return "frames file: not an array";
    case Kind::notAnObject:
        return frame + "not an object";
    case Kind::missingKey:
        return frame + "missing \"" + key + "\"";
    case Kind::wrongType:
        return frame + "\"" + key + "\" is not a list of numbers";
    }
    // Reached only when `kind` holds a value outside the enum; without a default case the compiler
    // can warn about an enumerator the switch lacks.
    return "frames file: unreadable";
}

namespace SceneSheet {

std::expected<Frames, SceneSheetError> frames(std::string_view json)
{
    auto parsed = core::Json::parse(json, sceneFramesMaxDepth);
    if (!parsed) {
        // `kind` already defaults to json, so only the parser's reason has to be filled in.
        SceneSheetError error;
        error.json = parsed.error();
        return std::unexpected(error);
    }
    if (!parsed->is_array())
        return std::unexpected(sceneFramesFault(SceneSheetError::Kind::notAnArray, 0));

    Frames result;
    result.reserve(parsed->size());
    std::size_t index = 0;
    for (const auto& element : *parsed) {
        if (!element.is_object())
            return std::unexpected(sceneFramesFault(SceneSheetError::Kind::notAnObject, index));
        // Slot 0 takes the bars and slot 1 the scope. An element that lacks both is reported for
        // "bars", the first one looked up.
        std::optional<std::vector<float>> lists[2];
        const char* required[] = {"bars", "scope"};
        for (int k = 0; k < 2; ++k) {
            const auto found = element.find(required[k]);
            if (found == element.end())
                return std::unexpected(sceneFramesFault(SceneSheetError::Kind::missingKey, index, required[k]));
            lists[k] = sceneFramesNumbers(*found);
            if (!lists[k])
                return std::unexpected(sceneFramesFault(SceneSheetError::Kind::wrongType, index, required[k]));
        }
        std::optional<std::vector<float>> peaks;
        // Null is tested before conversion because sceneFramesNumbers would refuse it as not an
        // array.
        if (const auto found = element.find("peaks"); found != element.end() && !found->is_null()) {
            peaks = sceneFramesNumbers(*found);
            if (!peaks)
                return std::unexpected(sceneFramesFault(SceneSheetError::Kind::wrongType, index, "peaks"));
        }
        // The loop above returns unless both slots are filled, so the dereferences hold here.
        result.emplace_back(ModernVisualizerFrame(std::move(*lists[0]), std::move(peaks), std::move(*lists[1])));
        ++index;
    }
    return result;
}

} // namespace SceneSheet

} // namespace modernui
