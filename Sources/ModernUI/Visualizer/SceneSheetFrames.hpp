// The frames file: a recorded run of analyser frames, one JSON object per display tick (1/60 s)
// in a top-level array:
//
//   [{"bars": [0.5, ...], "peaks": [0.6, ...], "scope": [0.1, ...]}, ...]
//
// "bars" and "scope" are required arrays of numbers; "peaks" may be missing or null, and then
// the bars serve as peaks. Numbers are read as 32-bit floats (beyond the float range they become
// infinities, which AudioFeatures cleans like any bad value); list lengths are not checked here;
// other keys are ignored. Kept apart from SceneSheet.hpp so that its decoder builds without Qt.
//
// Pure functions, any thread.
#pragma once

#include "Core/Json.hpp"
#include "ModernUI/Model/ModernVisualizerFrame.hpp"

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace modernui {

// Why a frames file was refused; the whole file fails on the first fault.
struct SceneSheetError {
    enum class Kind {
        json,        // not JSON, or nested too deep (`json` says which)
        notAnArray,  // the top level is not an array
        notAnObject, // element `element` is not an object
        missingKey,  // element `element` lacks the required `key`
        wrongType,   // element `element`'s `key` is not an array of numbers
    };

    Kind kind = Kind::json;
    core::JsonError json = core::JsonError::parse;
    std::size_t element = 0; // index in the array, from 0
    std::string key;

    // "frames file: ...", "frame 2: not an object", "frame 2: missing \"scope\"",
    // "frame 2: \"bars\" is not a list of numbers".
    std::string description() const;

    bool operator==(const SceneSheetError&) const = default;
};

namespace SceneSheet {

using Frames = std::vector<std::optional<ModernVisualizerFrame>>;

// Every element of the result is present (the optional is what AudioFeatures takes).
std::expected<Frames, SceneSheetError> frames(std::string_view json);

} // namespace SceneSheet

} // namespace modernui
